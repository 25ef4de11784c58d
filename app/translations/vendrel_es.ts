<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>LocalShellProcess</name>
    <message>
        <source>Could not start the shell (%1)</source>
        <translation>No se pudo iniciar el shell (%1)</translation>
    </message>
    <message>
        <source>Terminated by signal %1</source>
        <translation>Terminado por la señal %1</translation>
    </message>
</context>
<context>
    <name>SessionProcess</name>
    <message>
        <source>Malformed data from session helper</source>
        <translation>Datos mal formados del asistente de sesión</translation>
    </message>
</context>
<context>
    <name>Shell</name>
    <message>
        <source>vendrel: needs a desktop session (DISPLAY and WAYLAND_DISPLAY are unset); to try it under Xvfb: xvfb-run -a vendrel</source>
        <translation>vendrel: necesita una sesión de escritorio (DISPLAY y WAYLAND_DISPLAY no están definidas); para probarlo con Xvfb: xvfb-run -a vendrel</translation>
    </message>
</context>
<context>
    <name>vendrel::SessionFiles</name>
    <message>
        <source>is missing</source>
        <translation>falta</translation>
    </message>
    <message>
        <source>must be a string</source>
        <translation>debe ser una cadena</translation>
    </message>
    <message>
        <source>must be a whole number</source>
        <translation>debe ser un número entero</translation>
    </message>
    <message>
        <source>must be true or false</source>
        <translation>debe ser true o false</translation>
    </message>
    <message>
        <source>is not a UUID</source>
        <translation>no es un UUID</translation>
    </message>
    <message>
        <source>must be a number of seconds</source>
        <translation>debe ser un número de segundos</translation>
    </message>
    <message>
        <source>must be an object</source>
        <translation>debe ser un objeto</translation>
    </message>
    <message>
        <source>holds "%1", which is not a string</source>
        <translation>contiene «%1», que no es una cadena</translation>
    </message>
    <message>
        <source>must be a list</source>
        <translation>debe ser una lista</translation>
    </message>
    <message>
        <source>must hold only strings</source>
        <translation>solo debe contener cadenas</translation>
    </message>
    <message>
        <source>Not valid JSON (%1 at byte %2)</source>
        <translation>JSON no válido (%1 en el byte %2)</translation>
    </message>
    <message>
        <source>Not a JSON object</source>
        <translation>No es un objeto JSON</translation>
    </message>
</context>
<context>
    <name>vendrel::SessionStore</name>
    <message>
        <source>Saved by a newer version of Vendrel (schema version %1)</source>
        <translation>Guardado por una versión más reciente de Vendrel (versión de esquema %1)</translation>
    </message>
    <message>
        <source>Not a readable session file: %1</source>
        <translation>No es un archivo de sesión legible: %1</translation>
    </message>
    <message>
        <source>Holds the same session as the newer %1</source>
        <translation>Contiene la misma sesión que el archivo más reciente %1</translation>
    </message>
</context>
<context>
    <name>vendrel::Snippet</name>
    <message>
        <source>"savedAt" is missing</source>
        <translation>falta «savedAt»</translation>
    </message>
    <message>
        <source>"sessionIDs" must hold only UUIDs</source>
        <translation>«sessionIDs» solo puede contener UUID</translation>
    </message>
</context>
</TS>
