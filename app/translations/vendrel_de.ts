<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>JsonFields</name>
    <message>
        <source>is missing</source>
        <translation>fehlt</translation>
    </message>
    <message>
        <source>must be a string</source>
        <translation>muss eine Zeichenkette sein</translation>
    </message>
    <message>
        <source>must be a whole number</source>
        <translation>muss eine ganze Zahl sein</translation>
    </message>
    <message>
        <source>must be true or false</source>
        <translation>muss true oder false sein</translation>
    </message>
    <message>
        <source>is not a UUID</source>
        <translation>ist keine UUID</translation>
    </message>
    <message>
        <source>must be a number of seconds</source>
        <translation>muss eine Anzahl Sekunden sein</translation>
    </message>
    <message>
        <source>must be an object</source>
        <translation>muss ein Objekt sein</translation>
    </message>
    <message>
        <source>holds &quot;%1&quot;, which is not a string</source>
        <translation>enthält „%1“, das keine Zeichenkette ist</translation>
    </message>
    <message>
        <source>must be a list</source>
        <translation>muss eine Liste sein</translation>
    </message>
    <message>
        <source>must hold only strings</source>
        <translation>darf nur Zeichenketten enthalten</translation>
    </message>
</context>
<context>
    <name>KeyLibrary</name>
    <message>
        <source>The stored key file could not be read back</source>
        <translation>Die gespeicherte Schlüsseldatei konnte nicht zurückgelesen werden</translation>
    </message>
    <message>
        <source>Default Settings</source>
        <translation>Standardeinstellungen</translation>
    </message>
</context>
<context>
    <name>KeyStoreFormat</name>
    <message>
        <source>ZVK v3</source>
        <translation>ZVK v3</translation>
    </message>
    <message>
        <source>OpenSSH</source>
        <translation>OpenSSH</translation>
    </message>
</context>
<context>
    <name>KeygenService</name>
    <message>
        <source>Key generation failed</source>
        <translation>Die Schlüsselerzeugung ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>The key generator exited without a result</source>
        <translation>Der Schlüsselgenerator wurde ohne Ergebnis beendet</translation>
    </message>
</context>
<context>
    <name>SessionProcess</name>
    <message>
        <source>Malformed data from session helper</source>
        <translation>Fehlerhafte Daten vom Sitzungshelfer</translation>
    </message>
</context>
<context>
    <name>SessionStoreError</name>
    <message>
        <source>Saved by a newer version of Vendrel (schema version %1)</source>
        <translation>Von einer neueren Version von Vendrel gespeichert (Schemaversion %1)</translation>
    </message>
    <message>
        <source>Not a readable session file: %1</source>
        <translation>Keine lesbare Sitzungsdatei: %1</translation>
    </message>
    <message>
        <source>Holds the same session as the newer %1</source>
        <translation>Enthält dieselbe Sitzung wie die neuere Datei %1</translation>
    </message>
</context>
<context>
    <name>Shell</name>
    <message>
        <source>vendrel: needs a desktop session (DISPLAY and WAYLAND_DISPLAY are unset); to try it under Xvfb: xvfb-run -a vendrel</source>
        <translation>vendrel: braucht eine Desktop-Sitzung (DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt); zum Ausprobieren unter Xvfb: xvfb-run -a vendrel</translation>
    </message>
</context>
<context>
    <name>vendrel</name>
    <message>
        <source>Not valid JSON (%1 at byte %2)</source>
        <translation>Kein gültiges JSON (%1 bei Byte %2)</translation>
    </message>
    <message>
        <source>Not a JSON object</source>
        <translation>Kein JSON-Objekt</translation>
    </message>
</context>
</TS>
