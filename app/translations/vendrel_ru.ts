<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru">
<context>
    <name>JsonFields</name>
    <message>
        <source>is missing</source>
        <translation>отсутствует</translation>
    </message>
    <message>
        <source>must be a string</source>
        <translation>должно быть строкой</translation>
    </message>
    <message>
        <source>must be a whole number</source>
        <translation>должно быть целым числом</translation>
    </message>
    <message>
        <source>must be true or false</source>
        <translation>должно быть true или false</translation>
    </message>
    <message>
        <source>is not a UUID</source>
        <translation>не является UUID</translation>
    </message>
    <message>
        <source>must be a number of seconds</source>
        <translation>должно быть числом секунд</translation>
    </message>
    <message>
        <source>must be an object</source>
        <translation>должно быть объектом</translation>
    </message>
    <message>
        <source>holds &quot;%1&quot;, which is not a string</source>
        <translation>содержит «%1», что не является строкой</translation>
    </message>
    <message>
        <source>must be a list</source>
        <translation>должно быть списком</translation>
    </message>
    <message>
        <source>must hold only strings</source>
        <translation>должно содержать только строки</translation>
    </message>
</context>
<context>
    <name>SessionProcess</name>
    <message>
        <source>Malformed data from session helper</source>
        <translation>Некорректные данные от вспомогательной программы сеанса</translation>
    </message>
</context>
<context>
    <name>SessionStoreError</name>
    <message>
        <source>Saved by a newer version of Vendrel (schema version %1)</source>
        <translation>Сохранено более новой версией Vendrel (версия схемы %1)</translation>
    </message>
    <message>
        <source>Not a readable session file: %1</source>
        <translation>Не удаётся прочитать файл сеанса: %1</translation>
    </message>
    <message>
        <source>Holds the same session as the newer %1</source>
        <translation>Содержит тот же сеанс, что и более новый файл %1</translation>
    </message>
</context>
<context>
    <name>Shell</name>
    <message>
        <source>vendrel: needs a desktop session (DISPLAY and WAYLAND_DISPLAY are unset); to try it under Xvfb: xvfb-run -a vendrel</source>
        <translation>vendrel: нужен сеанс рабочего стола (переменные DISPLAY и WAYLAND_DISPLAY не заданы); чтобы попробовать под Xvfb: xvfb-run -a vendrel</translation>
    </message>
</context>
<context>
    <name>vendrel</name>
    <message>
        <source>Not valid JSON (%1 at byte %2)</source>
        <translation>Недопустимый JSON (%1 в байте %2)</translation>
    </message>
    <message>
        <source>Not a JSON object</source>
        <translation>Не является объектом JSON</translation>
    </message>
</context>
<context>
    <name>vendrel::SessionLibrary</name>
    <message>
        <source>No saved session named &quot;%1&quot;</source>
        <translation>Нет сохранённого сеанса с именем «%1»</translation>
    </message>
    <message>
        <source>Local Shell</source>
        <translation>Локальная оболочка</translation>
    </message>
    <message>
        <source>Couldn&apos;t write the jump-host session file: %1</source>
        <translation>Не удалось записать файл сеанса промежуточного узла: %1</translation>
    </message>
    <message>
        <source>the setting %1 holds a line break</source>
        <translation>параметр %1 содержит перевод строки</translation>
    </message>
    <message>
        <source>Some saved sessions could not be read: %1</source>
        <translation>Не удалось прочитать некоторые сохранённые сеансы: %1</translation>
    </message>
    <message>
        <source>%1 copy</source>
        <translation>%1 (копия)</translation>
    </message>
</context>
</TS>
