<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>Shell</name>
    <message>
        <source>vendrel: needs a desktop session (DISPLAY and WAYLAND_DISPLAY are unset); to try it under Xvfb: xvfb-run -a vendrel</source>
        <translation>vendrel: necesita una sesión de escritorio (DISPLAY y WAYLAND_DISPLAY no están definidas); para probarlo con Xvfb: xvfb-run -a vendrel</translation>
    </message>
</context>
</TS>
