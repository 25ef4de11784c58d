<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>Shell</name>
    <message>
        <source>vendrel: needs a desktop session (DISPLAY and WAYLAND_DISPLAY are unset); to try it under Xvfb: xvfb-run -a vendrel</source>
        <translation>vendrel: braucht eine Desktop-Sitzung (DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt); zum Ausprobieren unter Xvfb: xvfb-run -a vendrel</translation>
    </message>
</context>
</TS>
