<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>JsonFields</name>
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
        <source>holds &quot;%1&quot;, which is not a string</source>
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
</context>
<context>
    <name>SessionProcess</name>
    <message>
        <source>Malformed data from session helper</source>
        <translation>Datos mal formados del asistente de sesión</translation>
    </message>
</context>
<context>
    <name>SessionStoreError</name>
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
    <name>Shell</name>
    <message>
        <source>vendrel: needs a desktop session (DISPLAY and WAYLAND_DISPLAY are unset); to try it under Xvfb: xvfb-run -a vendrel</source>
        <translation>vendrel: necesita una sesión de escritorio (DISPLAY y WAYLAND_DISPLAY no están definidas); para probarlo con Xvfb: xvfb-run -a vendrel</translation>
    </message>
</context>
<context>
    <name>vendrel</name>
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
    <name>vendrel::SessionLibrary</name>
    <message>
        <source>No saved session named &quot;%1&quot;</source>
        <translation>No hay ninguna sesión guardada llamada «%1»</translation>
    </message>
    <message>
        <source>Local Shell</source>
        <translation>Shell local</translation>
    </message>
    <message>
        <source>Couldn&apos;t write the jump-host session file: %1</source>
        <translation>No se pudo escribir el archivo de sesión del host de salto: %1</translation>
    </message>
    <message>
        <source>the setting %1 holds a line break</source>
        <translation>el ajuste %1 contiene un salto de línea</translation>
    </message>
    <message>
        <source>Some saved sessions could not be read: %1</source>
        <translation>No se pudieron leer algunas sesiones guardadas: %1</translation>
    </message>
    <message>
        <source>%1 copy</source>
        <translation>%1 copia</translation>
    </message>
</context>
</TS>
