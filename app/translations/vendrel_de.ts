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
<context>
    <name>vendrel::SessionLibrary</name>
    <message>
        <source>No saved session named &quot;%1&quot;</source>
        <translation>Keine gespeicherte Sitzung namens „%1“</translation>
    </message>
    <message>
        <source>Local Shell</source>
        <translation>Lokale Shell</translation>
    </message>
    <message>
        <source>Couldn&apos;t write the jump-host session file: %1</source>
        <translation>Die Sitzungsdatei des Jump-Hosts konnte nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <source>the setting %1 holds a line break</source>
        <translation>die Einstellung %1 enthält einen Zeilenumbruch</translation>
    </message>
    <message>
        <source>Some saved sessions could not be read: %1</source>
        <translation>Einige gespeicherte Sitzungen konnten nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>%1 copy</source>
        <translation>%1 Kopie</translation>
    </message>
</context>
</TS>
