<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru">
<context>
    <name>Shell</name>
    <message>
        <source>vendrel: needs a desktop session (DISPLAY and WAYLAND_DISPLAY are unset); to try it under Xvfb: xvfb-run -a vendrel</source>
        <translation>vendrel: нужен сеанс рабочего стола (переменные DISPLAY и WAYLAND_DISPLAY не заданы); чтобы попробовать под Xvfb: xvfb-run -a vendrel</translation>
    </message>
</context>
</TS>
