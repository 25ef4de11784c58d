<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru">
<context>
    <name>AppCommands</name>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Правка</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Вид</translation>
    </message>
    <message>
        <source>New Session</source>
        <translation>Новый сеанс</translation>
    </message>
    <message>
        <source>Saved Sessions</source>
        <translation>Сохранённые сеансы</translation>
    </message>
    <message>
        <source>Duplicate Session</source>
        <translation>Дублировать сеанс</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Настройки…</translation>
    </message>
    <message>
        <source>Lock Vendrel</source>
        <translation>Заблокировать Vendrel</translation>
    </message>
    <message>
        <source>Quit Vendrel</source>
        <translation>Завершить Vendrel</translation>
    </message>
    <message>
        <source>Find…</source>
        <translation>Найти…</translation>
    </message>
    <message>
        <source>Find Next</source>
        <translation>Найти далее</translation>
    </message>
    <message>
        <source>Find Previous</source>
        <translation>Найти назад</translation>
    </message>
    <message>
        <source>Use Selection for Find</source>
        <translation>Искать выделенное</translation>
    </message>
    <message>
        <source>Hide Find</source>
        <translation>Скрыть поиск</translation>
    </message>
    <message>
        <source>Focus Next Pane</source>
        <translation>Перейти к следующей панели</translation>
    </message>
    <message>
        <source>Focus Previous Pane</source>
        <translation>Перейти к предыдущей панели</translation>
    </message>
</context>
<context>
    <name>AppIcon</name>
    <message>
        <source>Matrix</source>
        <translation>Матрица</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>Монитор</translation>
    </message>
    <message>
        <source>Outline</source>
        <translation>Контур</translation>
    </message>
    <message>
        <source>Peek</source>
        <translation>Взгляд</translation>
    </message>
</context>
<context>
    <name>AppLock</name>
    <message>
        <source>Vendrel can&apos;t lock: authentication through PAM is not available.</source>
        <translation>Vendrel не может заблокироваться: аутентификация через PAM недоступна.</translation>
    </message>
    <message>
        <source>Unlock Vendrel</source>
        <translation>Разблокировать Vendrel</translation>
    </message>
    <message>
        <source>Vendrel is locked</source>
        <translation>Vendrel заблокирован</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>Разблокировать</translation>
    </message>
</context>
<context>
    <name>ChangeSettingsSheet</name>
    <message>
        <source>The settings editor is not available.</source>
        <translation>Редактор настроек недоступен.</translation>
    </message>
    <message>
        <source>Change Settings</source>
        <translation>Изменить настройки</translation>
    </message>
    <message>
        <source>Changes apply to this window only and are not saved. Host, connection type and port take effect after Restart Session.</source>
        <translation>Изменения действуют только в этом окне и не сохраняются. Хост, тип подключения и порт вступят в силу после «Перезапустить сеанс».</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Применить</translation>
    </message>
</context>
<context>
    <name>ConnectionDetail</name>
    <message>
        <source>LOCAL</source>
        <translation>ЛОКАЛЬНО</translation>
    </message>
    <message>
        <source>port %1</source>
        <translation>порт %1</translation>
    </message>
    <message>
        <source>via %1</source>
        <translation>через %1</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Найти</translation>
    </message>
    <message>
        <source>Find in scrollback (Ctrl+Shift+F)</source>
        <translation>Поиск в истории прокрутки (Ctrl+Shift+F)</translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation>Фрагменты</translation>
    </message>
    <message>
        <source>Snippets (Ctrl+Shift+Alt+V)</source>
        <translation>Фрагменты (Ctrl+Shift+Alt+V)</translation>
    </message>
    <message>
        <source>Split</source>
        <translation>Разделить</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Терминал</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Файлы</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Сеанс</translation>
    </message>
    <message>
        <source>Session actions</source>
        <translation>Действия сеанса</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Отключить</translation>
    </message>
    <message>
        <source>Close pane</source>
        <translation>Закрыть панель</translation>
    </message>
    <message>
        <source>Split pane</source>
        <translation>Разделить панель</translation>
    </message>
    <message>
        <source>Show terminal</source>
        <translation>Показать терминал</translation>
    </message>
    <message>
        <source>Browse files (SFTP)</source>
        <translation>Просмотр файлов (SFTP)</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>Соединение потеряно</translation>
    </message>
    <message>
        <source>Reconnecting in %1 s</source>
        <translation>Повторное подключение через %1 с</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Reconnect Now</source>
        <translation>Подключиться сейчас</translation>
    </message>
    <message>
        <source>Shell exited</source>
        <translation>Оболочка завершилась</translation>
    </message>
    <message>
        <source>Session ended</source>
        <translation>Сеанс завершён</translation>
    </message>
    <message>
        <source>Exit code %1</source>
        <translation>Код выхода %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>New Shell</source>
        <translation>Новая оболочка</translation>
    </message>
    <message>
        <source>Reconnect</source>
        <translation>Переподключить</translation>
    </message>
    <message>
        <source>Reconnecting…</source>
        <translation>Переподключение…</translation>
    </message>
    <message>
        <source>Close Pane</source>
        <translation>Закрыть панель</translation>
    </message>
    <message>
        <source>Split Pane</source>
        <translation>Разделить панель</translation>
    </message>
    <message>
        <source>Duplicate Session</source>
        <translation>Дублировать сеанс</translation>
    </message>
    <message>
        <source>Event Log</source>
        <translation>Журнал событий</translation>
    </message>
    <message>
        <source>Special Command</source>
        <translation>Специальная команда</translation>
    </message>
    <message>
        <source>Restart Session</source>
        <translation>Перезапустить сеанс</translation>
    </message>
    <message>
        <source>Change Settings</source>
        <translation>Изменить настройки</translation>
    </message>
    <message>
        <source>Saved Settings</source>
        <translation>Сохранённые настройки</translation>
    </message>
    <message>
        <source>Files connection failed</source>
        <translation>Не удалось подключиться к файлам</translation>
    </message>
    <message>
        <source>Files connection closed</source>
        <translation>Соединение с файлами закрыто</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Повторить</translation>
    </message>
</context>
<context>
    <name>EditorSheet</name>
    <message>
        <source>Edit…</source>
        <translation>Изменить…</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Готово</translation>
    </message>
</context>
<context>
    <name>ExportKeySheet</name>
    <message>
        <source>Export %1</source>
        <translation>Экспорт %1</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Формат</translation>
    </message>
    <message>
        <source>This key has no passphrase — the exported file alone is enough to use the key. Keep it private.</source>
        <translation>У этого ключа нет парольной фразы — одного экспортированного файла достаточно, чтобы пользоваться ключом. Храните его в тайне.</translation>
    </message>
    <message>
        <source>I understand</source>
        <translation>Понимаю</translation>
    </message>
    <message>
        <source>Key passphrase</source>
        <translation>Парольная фраза ключа</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Экспорт…</translation>
    </message>
    <message>
        <source>Exporting…</source>
        <translation>Экспорт…</translation>
    </message>
    <message>
        <source>OpenSSH (private, as stored)</source>
        <translation>OpenSSH (закрытый, как хранится)</translation>
    </message>
    <message>
        <source>OpenSSH (private)</source>
        <translation>OpenSSH (закрытый)</translation>
    </message>
    <message>
        <source>ZVK (private, as stored)</source>
        <translation>ZVK (закрытый, как хранится)</translation>
    </message>
    <message>
        <source>ZVK (private)</source>
        <translation>ZVK (закрытый)</translation>
    </message>
    <message>
        <source>RFC4716 (public)</source>
        <translation>RFC4716 (открытый)</translation>
    </message>
    <message>
        <source>The helper produced no export in that format</source>
        <translation>Вспомогательная программа не выдала экспорт в этом формате</translation>
    </message>
</context>
<context>
    <name>HostKeySheet</name>
    <message>
        <source>Host Key</source>
        <translation>Ключ сервера</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Connect Once</source>
        <translation>Подключиться один раз</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Принять</translation>
    </message>
</context>
<context>
    <name>InstallKeySheet</name>
    <message>
        <source>Install Public Key on Server</source>
        <translation>Установить открытый ключ на сервер</translation>
    </message>
    <message>
        <source>Public key appended and the session now uses this private key — reconnect to log in without a password.</source>
        <translation>Открытый ключ добавлен, и сеанс теперь использует этот закрытый ключ — переподключитесь, чтобы входить без пароля.</translation>
    </message>
    <message>
        <source>Public key appended to ~/.ssh/authorized_keys.</source>
        <translation>Открытый ключ добавлен в ~/.ssh/authorized_keys.</translation>
    </message>
    <message>
        <source>The public key was already in ~/.ssh/authorized_keys — the session now uses this private key.</source>
        <translation>Открытый ключ уже был в ~/.ssh/authorized_keys — сеанс теперь использует этот закрытый ключ.</translation>
    </message>
    <message>
        <source>The public key was already in ~/.ssh/authorized_keys — nothing appended.</source>
        <translation>Открытый ключ уже был в ~/.ssh/authorized_keys — ничего не добавлено.</translation>
    </message>
    <message>
        <source>Installs for the account you authenticate as at login.</source>
        <translation>Устанавливается для учётной записи, под которой вы войдёте.</translation>
    </message>
    <message>
        <source>Installs for %1 — the session&apos;s auto-login user.</source>
        <translation>Устанавливается для %1 — пользователя автоматического входа сеанса.</translation>
    </message>
    <message>
        <source>Runs over a normal SSH login (password or interactive auth) and appends this key&apos;s public line to ~/.ssh/authorized_keys — existing keys are kept.</source>
        <translation>Выполняется через обычный вход по SSH (пароль или интерактивная проверка) и добавляет открытую строку этого ключа в ~/.ssh/authorized_keys — имеющиеся ключи сохраняются.</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Сеанс</translation>
    </message>
    <message>
        <source>No SSH sessions saved yet — save one first.</source>
        <translation>Сохранённых сеансов SSH пока нет — сначала сохраните сеанс.</translation>
    </message>
    <message>
        <source>Use this key for the session afterwards</source>
        <translation>Затем использовать этот ключ для сеанса</translation>
    </message>
    <message>
        <source>Writes the private key path into the session&apos;s settings</source>
        <translation>Записывает путь к закрытому ключу в настройки сеанса</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Установить</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Готово</translation>
    </message>
    <message>
        <source>Installing on %1…</source>
        <translation>Установка на %1…</translation>
    </message>
    <message>
        <source>Already installed</source>
        <translation>Уже установлен</translation>
    </message>
    <message>
        <source>Installed %1</source>
        <translation>%1 установлен</translation>
    </message>
    <message>
        <source>Install failed</source>
        <translation>Установка не удалась</translation>
    </message>
    <message>
        <source>The session ended before the install completed</source>
        <translation>Сеанс завершился до окончания установки</translation>
    </message>
</context>
<context>
    <name>KeyFileField</name>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Keys…</source>
        <translation>Ключи…</translation>
    </message>
    <message>
        <source>Select, install, or generate an SSH key</source>
        <translation>Выбрать, установить или создать SSH-ключ</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Выбрать…</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Choose File</source>
        <translation>Выбор файла</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Not a private key</source>
        <translation>Это не закрытый ключ</translation>
    </message>
    <message>
        <source>“%1” is a public key — the server holds that half. Choose the private key instead — usually the file without the .pub extension.</source>
        <translation>«%1» — открытый ключ: эта половина хранится на сервере. Выберите вместо него закрытый ключ — обычно это файл без расширения .pub.</translation>
    </message>
    <message>
        <source>Use when connecting</source>
        <translation>Использовать при подключении</translation>
    </message>
    <message>
        <source>No saved keys</source>
        <translation>Нет сохранённых ключей</translation>
    </message>
    <message>
        <source>Choose Key File…</source>
        <translation>Выбрать файл ключа…</translation>
    </message>
    <message>
        <source>Install on server, then use</source>
        <translation>Установить на сервер, затем использовать</translation>
    </message>
    <message>
        <source>Generate New Key…</source>
        <translation>Создать новый ключ…</translation>
    </message>
    <message>
        <source>Generate a key pair into the SSH Keys store and use it here</source>
        <translation>Создать пару ключей в хранилище SSH-ключей и использовать её здесь</translation>
    </message>
</context>
<context>
    <name>KeyGeneratorSheet</name>
    <message>
        <source>Generate SSH Key</source>
        <translation>Создание ключа SSH</translation>
    </message>
    <message>
        <source>user@host</source>
        <translation>пользователь@узел</translation>
    </message>
    <message>
        <source>recommended</source>
        <translation>рекомендуется</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Тип</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>Комментарий</translation>
    </message>
    <message>
        <source>Passphrase</source>
        <translation>Парольная фраза</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Повтор</translation>
    </message>
    <message>
        <source>Passphrases don&apos;t match</source>
        <translation>Парольные фразы не совпадают</translation>
    </message>
    <message>
        <source>Save passphrase in keyring</source>
        <translation>Сохранить парольную фразу в связке ключей</translation>
    </message>
    <message>
        <source>Unlocked with your login password when the key is used</source>
        <translation>Разблокируется вашим паролем входа при использовании ключа</translation>
    </message>
    <message>
        <source>The private key never leaves this computer unless you export it.</source>
        <translation>Закрытый ключ не покидает этот компьютер, пока вы его не экспортируете.</translation>
    </message>
    <message>
        <source>Generation failed</source>
        <translation>Не удалось создать ключ</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Повторить</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Готово</translation>
    </message>
    <message>
        <source>Generating %1…</source>
        <translation>Создание %1…</translation>
    </message>
    <message>
        <source>%1% — RSA prime hunting is the slow part</source>
        <translation>%1% — поиск простых чисел RSA занимает больше всего времени</translation>
    </message>
    <message>
        <source>Key generated</source>
        <translation>Ключ создан</translation>
    </message>
</context>
<context>
    <name>KeyImportSheet</name>
    <message>
        <source>Import Private Key</source>
        <translation>Импорт закрытого ключа</translation>
    </message>
    <message>
        <source>ZVK, OpenSSH and corvex keys are converted into Vendrel&apos;s key store.</source>
        <translation>Ключи ZVK, OpenSSH и corvex преобразуются в хранилище ключей Vendrel.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Выбрать…</translation>
    </message>
    <message>
        <source>Passphrase</source>
        <translation>Парольная фраза</translation>
    </message>
    <message>
        <source>if the file is protected</source>
        <translation>если файл защищён</translation>
    </message>
    <message>
        <source>Converting…</source>
        <translation>Преобразование…</translation>
    </message>
    <message>
        <source>Import failed</source>
        <translation>Не удалось импортировать</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Импорт</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Повторить</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Couldn&apos;t read the selected file</source>
        <translation>Не удалось прочитать выбранный файл</translation>
    </message>
</context>
<context>
    <name>KeyLibrary</name>
    <message>
        <source>The stored key file could not be read back</source>
        <translation>Не удалось прочитать сохранённый файл ключа</translation>
    </message>
    <message>
        <source>Default Settings</source>
        <translation>Настройки по умолчанию</translation>
    </message>
</context>
<context>
    <name>KeyReadySheet</name>
    <message>
        <source>Key ready</source>
        <translation>Ключ готов</translation>
    </message>
    <message>
        <source>Used by %1</source>
        <translation>Используется: %1</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Готово</translation>
    </message>
</context>
<context>
    <name>KeySheet</name>
    <message>
        <source>Key</source>
        <translation>Ключ</translation>
    </message>
    <message>
        <source>A login prompt appears here if one is needed — password, key passphrase or host-key check.</source>
        <translation>Здесь при необходимости появится запрос входа — пароль, парольная фраза ключа или проверка ключа узла.</translation>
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
    <name>KeySuccessPanel</name>
    <message>
        <source>Public key — paste into ~/.ssh/authorized_keys:</source>
        <translation>Открытый ключ — вставьте в ~/.ssh/authorized_keys:</translation>
    </message>
    <message>
        <source>Copy Public Key</source>
        <translation>Копировать открытый ключ</translation>
    </message>
    <message>
        <source>Install on Server…</source>
        <translation>Установить на сервер…</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Экспорт…</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Скопировано</translation>
    </message>
</context>
<context>
    <name>KeygenService</name>
    <message>
        <source>Key generation failed</source>
        <translation>Не удалось создать ключ</translation>
    </message>
    <message>
        <source>The key generator exited without a result</source>
        <translation>Генератор ключей завершился без результата</translation>
    </message>
</context>
<context>
    <name>KeysManagerView</name>
    <message>
        <source>Passphrase protected</source>
        <translation>Защищён парольной фразой</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Скопировано</translation>
    </message>
    <message>
        <source>Copy Public Key</source>
        <translation>Копировать открытый ключ</translation>
    </message>
    <message>
        <source>Key actions</source>
        <translation>Действия с ключом</translation>
    </message>
    <message>
        <source>Install on Server…</source>
        <translation>Установить на сервер…</translation>
    </message>
    <message>
        <source>Remove from Server…</source>
        <translation>Удалить с сервера…</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Экспорт…</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Not installed anywhere yet</source>
        <translation>Пока нигде не установлен</translation>
    </message>
    <message>
        <source>Installed on %1</source>
        <translation>Установлен на %1</translation>
    </message>
    <message>
        <source>SSH Keys</source>
        <translation>Ключи SSH</translation>
    </message>
    <message>
        <source>Key pairs for passwordless login — stored only on this computer, never synced.</source>
        <translation>Пары ключей для входа без пароля — хранятся только на этом компьютере и никогда не синхронизируются.</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>Импорт…</translation>
    </message>
    <message>
        <source>Generate…</source>
        <translation>Создать…</translation>
    </message>
    <message>
        <source>Managed Keys</source>
        <translation>Управляемые ключи</translation>
    </message>
    <message>
        <source>Private keys live in Vendrel&apos;s own folder and never sync — the passphrase can be kept in the keyring.</source>
        <translation>Закрытые ключи хранятся в собственной папке Vendrel и никогда не синхронизируются — парольную фразу можно хранить в связке ключей.</translation>
    </message>
    <message>
        <source>No keys yet — generate a key pair to log in without a password, or import one you already use.</source>
        <translation>Ключей пока нет — создайте пару ключей для входа без пароля или импортируйте ту, которой уже пользуетесь.</translation>
    </message>
    <message>
        <source>&quot;Installed on&quot; logs where Install on Server put the key — past installs the server verified, not a live check; a key removed there stays listed until the next install.</source>
        <translation>«Установлен на» отмечает, куда «Установить на сервер» поместил ключ, — прошлые установки, подтверждённые сервером, а не текущая проверка; удалённый там ключ остаётся в списке до следующей установки.</translation>
    </message>
    <message>
        <source>“%1” will be deleted permanently.</source>
        <translation>«%1» будет удалён безвозвратно.</translation>
    </message>
    <message>
        <source>“%1” is used by %2. Those sessions will fall back to password login.</source>
        <translation>«%1» используется в %2. Эти сеансы вернутся ко входу по паролю.</translation>
    </message>
    <message>
        <source>Delete this key?</source>
        <translation>Удалить этот ключ?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>LibraryWindow</name>
    <message>
        <source>No Selection</source>
        <translation>Ничего не выбрано</translation>
    </message>
    <message>
        <source>Choose a session or connection in the sidebar.</source>
        <translation>Выберите сеанс или подключение на боковой панели.</translation>
    </message>
    <message>
        <source>Default Settings</source>
        <translation>Настройки по умолчанию</translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation>Фрагменты</translation>
    </message>
    <message>
        <source>SSH Keys</source>
        <translation>Ключи SSH</translation>
    </message>
    <message>
        <source>New Session</source>
        <translation>Новый сеанс</translation>
    </message>
    <message>
        <source>Import from SSH Config…</source>
        <translation>Импорт из конфигурации SSH…</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Enter a host as host, user@host or user@host:port.</source>
        <translation>Введите хост в виде host, user@host или user@host:port.</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Новая папка</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Имя папки</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Delete Session</source>
        <translation>Удалить сеанс</translation>
    </message>
    <message>
        <source>Delete “%1”?</source>
        <translation>Удалить «%1»?</translation>
    </message>
    <message>
        <source>Its open connections stay open.</source>
        <translation>Его открытые подключения останутся открытыми.</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Search sessions</source>
        <translation>Поиск сеансов</translation>
    </message>
    <message>
        <source>Ctrl+Shift+K</source>
        <translation>Ctrl+Shift+K</translation>
    </message>
</context>
<context>
    <name>LocalShellProcess</name>
    <message>
        <source>Could not start the shell (%1)</source>
        <translation>Не удалось запустить оболочку (%1)</translation>
    </message>
    <message>
        <source>Terminated by signal %1</source>
        <translation>Завершено по сигналу %1</translation>
    </message>
</context>
<context>
    <name>LogFileExistsSheet</name>
    <message>
        <source>Log File</source>
        <translation>Файл журнала</translation>
    </message>
    <message>
        <source>The log file already exists</source>
        <translation>Файл журнала уже существует</translation>
    </message>
    <message>
        <source>Do you want to overwrite it, or append the new log to the end?</source>
        <translation>Перезаписать его или добавить новый журнал в конец?</translation>
    </message>
    <message>
        <source>Don&apos;t Log</source>
        <translation>Не вести журнал</translation>
    </message>
    <message>
        <source>Append</source>
        <translation>Дописать</translation>
    </message>
    <message>
        <source>Overwrite</source>
        <translation>Перезаписать</translation>
    </message>
</context>
<context>
    <name>MapEditor</name>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
</context>
<context>
    <name>MonitorLine</name>
    <message>
        <source>connecting…</source>
        <translation>подключение…</translation>
    </message>
    <message>
        <source>no /proc</source>
        <translation>нет /proc</translation>
    </message>
    <message>
        <source>needs saved password</source>
        <translation>нужен сохранённый пароль</translation>
    </message>
    <message>
        <source>host key unknown — connect once</source>
        <translation>ключ хоста неизвестен — подключитесь один раз</translation>
    </message>
    <message>
        <source>queued</source>
        <translation>в очереди</translation>
    </message>
    <message>
        <source>unreachable</source>
        <translation>недоступен</translation>
    </message>
</context>
<context>
    <name>MonitorService</name>
    <message>
        <source>session ended</source>
        <translation>сеанс завершён</translation>
    </message>
    <message>
        <source>connection lost</source>
        <translation>соединение потеряно</translation>
    </message>
    <message>
        <source>monitor output line too long</source>
        <translation>слишком длинная строка вывода монитора</translation>
    </message>
    <message>
        <source>Unlock your saved server password</source>
        <translation>Разблокировать сохранённый пароль сервера</translation>
    </message>
</context>
<context>
    <name>NoServerBackend</name>
    <message>
        <source>No sync server is set up.</source>
        <translation>Сервер синхронизации не настроен.</translation>
    </message>
</context>
<context>
    <name>NoteField</name>
    <message>
        <source>Details about this server…</source>
        <translation>Сведения об этом сервере…</translation>
    </message>
</context>
<context>
    <name>OwnerAuthDialog</name>
    <message>
        <source>Authentication Required</source>
        <translation>Требуется аутентификация</translation>
    </message>
    <message>
        <source>Authenticating as %1</source>
        <translation>Аутентификация как %1</translation>
    </message>
    <message>
        <source>Authenticate</source>
        <translation>Войти</translation>
    </message>
    <message>
        <source>Authentication failed.</source>
        <translation>Аутентификация не удалась.</translation>
    </message>
</context>
<context>
    <name>PaletteEditor</name>
    <message>
        <source>Black</source>
        <translation>Чёрный</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Красный</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Зелёный</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>Жёлтый</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Синий</translation>
    </message>
    <message>
        <source>Magenta</source>
        <translation>Пурпурный</translation>
    </message>
    <message>
        <source>Cyan</source>
        <translation>Голубой</translation>
    </message>
    <message>
        <source>White</source>
        <translation>Белый</translation>
    </message>
    <message>
        <source>Bright Black</source>
        <translation>Ярко-чёрный</translation>
    </message>
    <message>
        <source>Bright Red</source>
        <translation>Ярко-красный</translation>
    </message>
    <message>
        <source>Bright Green</source>
        <translation>Ярко-зелёный</translation>
    </message>
    <message>
        <source>Bright Yellow</source>
        <translation>Ярко-жёлтый</translation>
    </message>
    <message>
        <source>Bright Blue</source>
        <translation>Ярко-синий</translation>
    </message>
    <message>
        <source>Bright Magenta</source>
        <translation>Ярко-пурпурный</translation>
    </message>
    <message>
        <source>Bright Cyan</source>
        <translation>Ярко-голубой</translation>
    </message>
    <message>
        <source>Bright White</source>
        <translation>Ярко-белый</translation>
    </message>
    <message>
        <source>Colour palette</source>
        <translation>Палитра</translation>
    </message>
    <message>
        <source>Colours</source>
        <translation>Цвета</translation>
    </message>
    <message>
        <source>ANSI colours</source>
        <translation>Цвета ANSI</translation>
    </message>
    <message>
        <source>Reset All</source>
        <translation>Сбросить все</translation>
    </message>
</context>
<context>
    <name>PamSession</name>
    <message>
        <source>The password check could not start: %1</source>
        <translation>Не удалось начать проверку пароля: %1</translation>
    </message>
</context>
<context>
    <name>PaneDetail</name>
    <message>
        <source>No Session Selected</source>
        <translation>Сеанс не выбран</translation>
    </message>
    <message>
        <source>Select a saved session, or type a host into Quick connect.</source>
        <translation>Выберите сохранённый сеанс или введите хост в поле быстрого подключения.</translation>
    </message>
    <message>
        <source>Shown in the Other Pane</source>
        <translation>Показано в другой панели</translation>
    </message>
    <message>
        <source>A connection can only fill one tile.</source>
        <translation>Соединение может занимать только одну панель.</translation>
    </message>
    <message>
        <source>Select a Session</source>
        <translation>Выберите сеанс</translation>
    </message>
    <message>
        <source>Picked sessions open in the focused pane.</source>
        <translation>Выбранные сеансы открываются в активной панели.</translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation>Фрагменты</translation>
    </message>
    <message>
        <source>SSH Keys</source>
        <translation>SSH-ключи</translation>
    </message>
    <message>
        <source>Default Settings</source>
        <translation>Настройки по умолчанию</translation>
    </message>
    <message>
        <source>Every saved session starts from these settings.</source>
        <translation>Каждый сохранённый сеанс начинается с этих настроек.</translation>
    </message>
</context>
<context>
    <name>PortFwdSheet</name>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
    <message numerus="yes">
        <source>%n configured</source>
        <translation>
            <numerusform>Настроено: %n</numerusform>
            <numerusform>Настроено: %n</numerusform>
            <numerusform>Настроено: %n</numerusform>
        </translation>
    </message>
    <message>
        <source>Forwarded ports</source>
        <translation>Перенаправленные порты</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Add new forwarded port</source>
        <translation>Добавить перенаправляемый порт</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>Локальный</translation>
    </message>
    <message>
        <source>Remote</source>
        <translation>Удалённый</translation>
    </message>
    <message>
        <source>Dynamic</source>
        <translation>Динамический</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Тип</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Авто</translation>
    </message>
    <message>
        <source>IPv4</source>
        <translation>IPv4</translation>
    </message>
    <message>
        <source>IPv6</source>
        <translation>IPv6</translation>
    </message>
    <message>
        <source>IP version</source>
        <translation>Версия IP</translation>
    </message>
    <message>
        <source>port or bind-address:port</source>
        <translation>порт или адрес-привязки:порт</translation>
    </message>
    <message>
        <source>Source port</source>
        <translation>Исходный порт</translation>
    </message>
    <message>
        <source>host.name:port</source>
        <translation>имя.хоста:порт</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Назначение</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
</context>
<context>
    <name>PrefListSheet</name>
    <message>
        <source>----- Warn below this line -----</source>
        <translation>----- Предупреждать ниже этой линии -----</translation>
    </message>
    <message>
        <source>Algorithm preference order</source>
        <translation>Порядок предпочтения алгоритмов</translation>
    </message>
    <message>
        <source>Reset to defaults</source>
        <translation>Восстановить по умолчанию</translation>
    </message>
</context>
<context>
    <name>PreferencesView</name>
    <message>
        <source>Vendrel is locked</source>
        <translation>Vendrel заблокирован</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>Оформление</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Тема</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Системный</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message>
        <source>Takes effect after restarting Vendrel</source>
        <translation>Вступит в силу после перезапуска Vendrel</translation>
    </message>
    <message>
        <source>Restart Now</source>
        <translation>Перезапустить</translation>
    </message>
    <message>
        <source>App icon</source>
        <translation>Значок приложения</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>Обновления</translation>
    </message>
    <message>
        <source>Do not check</source>
        <translation>Не проверять</translation>
    </message>
    <message>
        <source>Check only</source>
        <translation>Только проверять</translation>
    </message>
    <message>
        <source>Check and install</source>
        <translation>Проверять и устанавливать</translation>
    </message>
    <message>
        <source>Update policy</source>
        <translation>Правило обновления</translation>
    </message>
    <message>
        <source>Daily</source>
        <translation>Ежедневно</translation>
    </message>
    <message>
        <source>Weekly</source>
        <translation>Еженедельно</translation>
    </message>
    <message>
        <source>Monthly</source>
        <translation>Ежемесячно</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Никогда</translation>
    </message>
    <message>
        <source>Check frequency</source>
        <translation>Частота проверки</translation>
    </message>
    <message>
        <source>Check Now</source>
        <translation>Проверить сейчас</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>Проверить обновления</translation>
    </message>
    <message>
        <source>Update check failed</source>
        <translation>Не удалось проверить обновления</translation>
    </message>
    <message>
        <source>You&apos;re up to date</source>
        <translation>У вас последняя версия</translation>
    </message>
    <message>
        <source>Last checked %1</source>
        <translation>Последняя проверка: %1</translation>
    </message>
    <message>
        <source>App Lock</source>
        <translation>Блокировка приложения</translation>
    </message>
    <message>
        <source>Lock Vendrel with your password</source>
        <translation>Блокировать Vendrel паролем</translation>
    </message>
    <message>
        <source>Lock when Vendrel launches</source>
        <translation>Блокировать при запуске Vendrel</translation>
    </message>
    <message>
        <source>5 minutes</source>
        <translation>5 минут</translation>
    </message>
    <message>
        <source>15 minutes</source>
        <translation>15 минут</translation>
    </message>
    <message>
        <source>30 minutes</source>
        <translation>30 минут</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 час</translation>
    </message>
    <message>
        <source>Lock after idle</source>
        <translation>Блокировать при бездействии</translation>
    </message>
    <message>
        <source>Lock Now</source>
        <translation>Заблокировать сейчас</translation>
    </message>
    <message>
        <source>Authentication through PAM is not available — the lock cannot verify you.</source>
        <translation>Аутентификация через PAM недоступна — блокировка не сможет вас проверить.</translation>
    </message>
    <message>
        <source>Locking covers every window but keeps sessions connected.</source>
        <translation>Блокировка скрывает все окна, но сеансы остаются подключёнными.</translation>
    </message>
    <message>
        <source>Syncing…</source>
        <translation>Синхронизация…</translation>
    </message>
    <message>
        <source>Synced %1</source>
        <translation>Синхронизировано %1</translation>
    </message>
    <message>
        <source>The sync server can&apos;t be reached or refused the sign-in — check server, user and password.</source>
        <translation>Сервер синхронизации недоступен или отклонил вход — проверьте сервер, пользователя и пароль.</translation>
    </message>
    <message>
        <source>Sync failed: %1</source>
        <translation>Ошибка синхронизации: %1</translation>
    </message>
    <message>
        <source>No sync server set up</source>
        <translation>Сервер синхронизации не настроен</translation>
    </message>
    <message>
        <source>Ready to sync with %1</source>
        <translation>Готово к синхронизации с %1</translation>
    </message>
    <message>
        <source>Sync</source>
        <translation>Синхронизация</translation>
    </message>
    <message>
        <source>Sync sessions and settings</source>
        <translation>Синхронизировать сеансы и настройки</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Сервер</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Пользователь</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Sync Now</source>
        <translation>Синхронизировать</translation>
    </message>
    <message>
        <source>Restore used — enable sync to keep this computer up to date.</source>
        <translation>Восстановление выполнено — включите синхронизацию, чтобы этот компьютер оставался в актуальном состоянии.</translation>
    </message>
    <message>
        <source>Restore from Server…</source>
        <translation>Восстановить с сервера…</translation>
    </message>
    <message>
        <source>One-time pull of sessions and settings synced on another device — sync itself stays off.</source>
        <translation>Однократная загрузка сеансов и настроек, синхронизированных на другом устройстве, — сама синхронизация остаётся выключенной.</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>Вход выполнен как %1</translation>
    </message>
    <message>
        <source>Saved in keyring</source>
        <translation>Сохранён в связке ключей</translation>
    </message>
    <message>
        <source>Use an https:// address (plain http only to this computer).</source>
        <translation>Используйте адрес https:// (обычный http — только к этому компьютеру).</translation>
    </message>
    <message>
        <source>Set the server first; the password is saved for it.</source>
        <translation>Сначала укажите сервер: пароль сохраняется для него.</translation>
    </message>
    <message>
        <source>The password could not be saved in the keyring.</source>
        <translation>Не удалось сохранить пароль в связке ключей.</translation>
    </message>
    <message>
        <source>Restore from the sync server?</source>
        <translation>Восстановить с сервера синхронизации?</translation>
    </message>
    <message>
        <source>Sessions and settings synced on another device merge into this computer — where copies differ, the newer wins. Sync itself stays off.</source>
        <translation>Сеансы и настройки, синхронизированные на другом устройстве, объединяются с этим компьютером — при расхождении побеждает более новая копия. Сама синхронизация остаётся выключенной.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Восстановить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Nothing found on the sync server — turn on sync on your other device first.</source>
        <translation>На сервере синхронизации ничего нет — сначала включите синхронизацию на другом устройстве.</translation>
    </message>
    <message>
        <source>The sync server has data but your local copy is newer — nothing to restore.</source>
        <translation>На сервере синхронизации есть данные, но локальная копия новее — восстанавливать нечего.</translation>
    </message>
    <message>
        <source>Restored %1 session(s) and your synced settings.</source>
        <translation>Восстановлено сеансов: %1, а также синхронизированные настройки.</translation>
    </message>
    <message>
        <source>Restored your synced settings.</source>
        <translation>Синхронизированные настройки восстановлены.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Версия %1</translation>
    </message>
    <message>
        <source>Direct-download version</source>
        <translation>Версия для прямой загрузки</translation>
    </message>
    <message>
        <source>Sync server not set up</source>
        <translation>Сервер синхронизации не настроен</translation>
    </message>
    <message>
        <source>Sync server: %1</source>
        <translation>Сервер синхронизации: %1</translation>
    </message>
</context>
<context>
    <name>PromptSheet</name>
    <message>
        <source>Authentication</source>
        <translation>Аутентификация</translation>
    </message>
    <message>
        <source>Save to keyring</source>
        <translation>Сохранить в связке ключей</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
</context>
<context>
    <name>RemoveKeySheet</name>
    <message>
        <source>Remove Public Key from Server</source>
        <translation>Удалить открытый ключ с сервера</translation>
    </message>
    <message>
        <source>The key wasn&apos;t in ~/.ssh/authorized_keys — nothing to remove; the install record was cleared.</source>
        <translation>Ключа не было в ~/.ssh/authorized_keys — удалять нечего; запись об установке очищена.</translation>
    </message>
    <message>
        <source>Line removed from ~/.ssh/authorized_keys.</source>
        <translation>Строка удалена из ~/.ssh/authorized_keys.</translation>
    </message>
    <message>
        <source>Line removed from ~/.ssh/authorized_keys — the session no longer points at this key.</source>
        <translation>Строка удалена из ~/.ssh/authorized_keys — сеанс больше не ссылается на этот ключ.</translation>
    </message>
    <message>
        <source>Line removed from ~/.ssh/authorized_keys — %1 sessions no longer point at this key.</source>
        <translation>Строка удалена из ~/.ssh/authorized_keys — сеансов, больше не ссылающихся на этот ключ: %1.</translation>
    </message>
    <message>
        <source>Deletes this key&apos;s line from ~/.ssh/authorized_keys over a normal SSH login — targets it was installed to come first.</source>
        <translation>Удаляет строку этого ключа из ~/.ssh/authorized_keys через обычный вход по SSH — сначала идут цели, куда он был установлен.</translation>
    </message>
    <message>
        <source>Target</source>
        <translation>Цель</translation>
    </message>
    <message>
        <source>No SSH sessions saved yet — save one first.</source>
        <translation>Сохранённых сеансов SSH пока нет — сначала сохраните сеанс.</translation>
    </message>
    <message>
        <source>If this is the only way into the account, you&apos;ll need a password to get back in.</source>
        <translation>Если это единственный способ войти в учётную запись, для повторного входа понадобится пароль.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Готово</translation>
    </message>
    <message>
        <source>Recorded installs</source>
        <translation>Записанные установки</translation>
    </message>
    <message>
        <source>Sessions</source>
        <translation>Сеансы</translation>
    </message>
    <message>
        <source>%1 — session deleted, can&apos;t connect</source>
        <translation>%1 — сеанс удалён, подключиться нельзя</translation>
    </message>
    <message>
        <source>Removing on %1…</source>
        <translation>Удаление на %1…</translation>
    </message>
    <message>
        <source>Not installed there</source>
        <translation>Там не установлен</translation>
    </message>
    <message>
        <source>Removed from server</source>
        <translation>Удалён с сервера</translation>
    </message>
    <message>
        <source>Remove failed</source>
        <translation>Удаление не удалось</translation>
    </message>
    <message>
        <source>The session ended before the removal completed</source>
        <translation>Сеанс завершился до окончания удаления</translation>
    </message>
</context>
<context>
    <name>SSHConfigImportSheet</name>
    <message>
        <source>Wildcard blocks applied as defaults: %1</source>
        <translation>Блоки с шаблонами применены как значения по умолчанию: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n Match block(s) skipped (conditional config is not supported)</source>
        <translation>
            <numerusform>Пропущен %n блок Match (условная конфигурация не поддерживается)</numerusform>
            <numerusform>Пропущено %n блока Match (условная конфигурация не поддерживается)</numerusform>
            <numerusform>Пропущено %n блоков Match (условная конфигурация не поддерживается)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Include file(s) read</source>
        <translation>
            <numerusform>Прочитан %n файл Include</numerusform>
            <numerusform>Прочитано %n файла Include</numerusform>
            <numerusform>Прочитано %n файлов Include</numerusform>
        </translation>
    </message>
    <message>
        <source>Include patterns with no matches: %1</source>
        <translation>Шаблоны Include без совпадений: %1</translation>
    </message>
    <message>
        <source>Imported SSH Config</source>
        <translation>Импорт из конфигурации SSH</translation>
    </message>
    <message>
        <source>%1 (ssh config)</source>
        <translation>%1 (конфигурация ssh)</translation>
    </message>
    <message>
        <source>Import Sessions from SSH Config</source>
        <translation>Импорт сеансов из конфигурации SSH</translation>
    </message>
    <message>
        <source>No Hosts Found</source>
        <translation>Хосты не найдены</translation>
    </message>
    <message>
        <source>No concrete `Host` entries were found in %1.</source>
        <translation>В %1 не найдено конкретных записей `Host`.</translation>
    </message>
    <message>
        <source>All directives mapped.</source>
        <translation>Все директивы перенесены.</translation>
    </message>
    <message>
        <source>Unsupported directives:</source>
        <translation>Неподдерживаемые директивы:</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Import Complete</source>
        <translation>Импорт завершён</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Готово</translation>
    </message>
    <message numerus="yes">
        <source>Import %n Sessions</source>
        <translation>
            <numerusform>Импортировать %n сеанс</numerusform>
            <numerusform>Импортировать %n сеанса</numerusform>
            <numerusform>Импортировать %n сеансов</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SavedSecrets</name>
    <message>
        <source>Unlock your saved key passphrase</source>
        <translation>Разблокировать сохранённую парольную фразу ключа</translation>
    </message>
    <message>
        <source>Unlock your saved %1 password</source>
        <translation>Разблокировать сохранённый пароль для %1</translation>
    </message>
</context>
<context>
    <name>SecurityDialogSheet</name>
    <message>
        <source>Security Warning</source>
        <translation>Предупреждение безопасности</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
</context>
<context>
    <name>SerialPortField</name>
    <message>
        <source>Choose an attached serial device</source>
        <translation>Выбрать подключённое последовательное устройство</translation>
    </message>
    <message>
        <source>No serial devices found</source>
        <translation>Последовательные устройства не найдены</translation>
    </message>
</context>
<context>
    <name>SessionDetail</name>
    <message numerus="yes">
        <source>%n second ago</source>
        <translation>
            <numerusform>%n секунду назад</numerusform>
            <numerusform>%n секунды назад</numerusform>
            <numerusform>%n секунд назад</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n seconds ago</source>
        <translation>
            <numerusform>%n секунду назад</numerusform>
            <numerusform>%n секунды назад</numerusform>
            <numerusform>%n секунд назад</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n minute ago</source>
        <translation>
            <numerusform>%n минуту назад</numerusform>
            <numerusform>%n минуты назад</numerusform>
            <numerusform>%n минут назад</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n minutes ago</source>
        <translation>
            <numerusform>%n минуту назад</numerusform>
            <numerusform>%n минуты назад</numerusform>
            <numerusform>%n минут назад</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n hour ago</source>
        <translation>
            <numerusform>%n час назад</numerusform>
            <numerusform>%n часа назад</numerusform>
            <numerusform>%n часов назад</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n hours ago</source>
        <translation>
            <numerusform>%n час назад</numerusform>
            <numerusform>%n часа назад</numerusform>
            <numerusform>%n часов назад</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n day ago</source>
        <translation>
            <numerusform>%n день назад</numerusform>
            <numerusform>%n дня назад</numerusform>
            <numerusform>%n дней назад</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n days ago</source>
        <translation>
            <numerusform>%n день назад</numerusform>
            <numerusform>%n дня назад</numerusform>
            <numerusform>%n дней назад</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n month ago</source>
        <translation>
            <numerusform>%n месяц назад</numerusform>
            <numerusform>%n месяца назад</numerusform>
            <numerusform>%n месяцев назад</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n months ago</source>
        <translation>
            <numerusform>%n месяц назад</numerusform>
            <numerusform>%n месяца назад</numerusform>
            <numerusform>%n месяцев назад</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n year ago</source>
        <translation>
            <numerusform>%n год назад</numerusform>
            <numerusform>%n года назад</numerusform>
            <numerusform>%n лет назад</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n years ago</source>
        <translation>
            <numerusform>%n год назад</numerusform>
            <numerusform>%n года назад</numerusform>
            <numerusform>%n лет назад</numerusform>
        </translation>
    </message>
    <message>
        <source>port %1</source>
        <translation>порт %1</translation>
    </message>
    <message>
        <source>via %1</source>
        <translation>через %1</translation>
    </message>
    <message>
        <source>saved %1</source>
        <translation>сохранено %1</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Терминал</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Подключить</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Общие</translation>
    </message>
    <message>
        <source>Monitoring</source>
        <translation>Мониторинг</translation>
    </message>
    <message>
        <source>Saved session</source>
        <translation>Сохранённый сеанс</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Existing folders</source>
        <translation>Существующие папки</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Папка</translation>
    </message>
    <message>
        <source>Jump Host</source>
        <translation>Промежуточный хост</translation>
    </message>
    <message>
        <source>Missing session</source>
        <translation>Отсутствующий сеанс</translation>
    </message>
    <message>
        <source>Connect via</source>
        <translation>Подключаться через</translation>
    </message>
    <message>
        <source>The selected jump session no longer exists — connections will fail.</source>
        <translation>Выбранный промежуточный сеанс больше не существует — подключения не удадутся.</translation>
    </message>
    <message>
        <source>Connect through this session first (SSH ProxyJump), reusing its credentials. The jump session&apos;s own jump and proxy settings do not apply.</source>
        <translation>Сначала подключаться через этот сеанс (SSH ProxyJump), используя его учётные данные. Собственные настройки промежуточного хоста и прокси этого сеанса не применяются.</translation>
    </message>
    <message>
        <source>Monitor this server</source>
        <translation>Отслеживать этот сервер</translation>
    </message>
    <message>
        <source>15 s</source>
        <translation>15 с</translation>
    </message>
    <message>
        <source>30 s</source>
        <translation>30 с</translation>
    </message>
    <message>
        <source>60 s</source>
        <translation>60 с</translation>
    </message>
    <message>
        <source>2 m</source>
        <translation>2 мин</translation>
    </message>
    <message>
        <source>5 m</source>
        <translation>5 мин</translation>
    </message>
    <message>
        <source>Disk mount</source>
        <translation>Точка монтирования</translation>
    </message>
    <message>
        <source>Refresh every</source>
        <translation>Обновлять каждые</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>ЦП</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>Память</translation>
    </message>
    <message>
        <source>Disk</source>
        <translation>Диск</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Нагрузка</translation>
    </message>
    <message>
        <source>CPU and memory need Linux /proc on the server; monitoring uses a saved keyring password or key.</source>
        <translation>Для ЦП и памяти на сервере нужен /proc Linux; мониторинг использует пароль или ключ, сохранённый в связке ключей.</translation>
    </message>
    <message>
        <source>Forget</source>
        <translation>Забыть</translation>
    </message>
    <message>
        <source>Removes the saved keyring password and key passphrase for this session</source>
        <translation>Удаляет сохранённые в связке ключей пароль и парольную фразу ключа для этого сеанса</translation>
    </message>
    <message>
        <source>The keyring could not be reached</source>
        <translation>Связка ключей недоступна</translation>
    </message>
    <message>
        <source>No saved secrets</source>
        <translation>Нет сохранённых секретов</translation>
    </message>
    <message>
        <source>Saved secrets removed</source>
        <translation>Сохранённые секреты удалены</translation>
    </message>
    <message>
        <source>Tags &amp; Notes</source>
        <translation>Теги и заметки</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>Теги</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Заметка</translation>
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
    <name>SettingCatalogue</name>
    <message>
        <source>SSH</source>
        <translation>SSH</translation>
    </message>
    <message>
        <source>Telnet</source>
        <translation>Telnet</translation>
    </message>
    <message>
        <source>Rlogin</source>
        <translation>Rlogin</translation>
    </message>
    <message>
        <source>Raw</source>
        <translation>Без обработки</translation>
    </message>
    <message>
        <source>Serial</source>
        <translation>Последовательный порт</translation>
    </message>
    <message>
        <source>Local Shell</source>
        <translation>Локальная оболочка</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>SOCKS 4</source>
        <translation>SOCKS 4</translation>
    </message>
    <message>
        <source>SOCKS 5</source>
        <translation>SOCKS 5</translation>
    </message>
    <message>
        <source>HTTP CONNECT</source>
        <translation>HTTP CONNECT</translation>
    </message>
    <message>
        <source>Local command</source>
        <translation>Локальная команда</translation>
    </message>
    <message>
        <source>SSH to proxy and use port forwarding</source>
        <translation>SSH к прокси и перенаправление портов</translation>
    </message>
    <message>
        <source>SSH to proxy and execute a command</source>
        <translation>SSH к прокси и выполнение команды</translation>
    </message>
    <message>
        <source>SSH to proxy and invoke a subsystem</source>
        <translation>SSH к прокси и вызов подсистемы</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Авто</translation>
    </message>
    <message>
        <source>Force on</source>
        <translation>Всегда включено</translation>
    </message>
    <message>
        <source>Force off</source>
        <translation>Всегда выключено</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Сеанс</translation>
    </message>
    <message>
        <source>Host name</source>
        <translation>Имя хоста</translation>
    </message>
    <message>
        <source>Connection type</source>
        <translation>Тип подключения</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Порт</translation>
    </message>
    <message>
        <source>Auto-login username</source>
        <translation>Имя пользователя для автовхода</translation>
    </message>
    <message>
        <source>Prompt when connecting</source>
        <translation>Спрашивать при подключении</translation>
    </message>
    <message>
        <source>Seconds between keepalives (0 to turn off)</source>
        <translation>Секунд между keepalive (0 — отключить)</translation>
    </message>
    <message>
        <source>Auto-reconnect on connection loss</source>
        <translation>Переподключаться при потере связи</translation>
    </message>
    <message>
        <source>Command to run after connecting</source>
        <translation>Команда после подключения</translation>
    </message>
    <message>
        <source>Close window on exit</source>
        <translation>Закрывать окно при выходе</translation>
    </message>
    <message>
        <source>Always</source>
        <translation>Всегда</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Никогда</translation>
    </message>
    <message>
        <source>Only on clean exit</source>
        <translation>Только при штатном выходе</translation>
    </message>
    <message>
        <source>Shell</source>
        <translation>Оболочка</translation>
    </message>
    <message>
        <source>Start directory</source>
        <translation>Начальная папка</translation>
    </message>
    <message>
        <source>Authentication</source>
        <translation>Аутентификация</translation>
    </message>
    <message>
        <source>Private key file</source>
        <translation>Файл закрытого ключа</translation>
    </message>
    <message>
        <source>Certificate to use with the private key</source>
        <translation>Сертификат для закрытого ключа</translation>
    </message>
    <message>
        <source>Plugin to provide authentication responses</source>
        <translation>Модуль, дающий ответы при аутентификации</translation>
    </message>
    <message>
        <source>Attempt authentication using ssh-agent</source>
        <translation>Пробовать аутентификацию через ssh-agent</translation>
    </message>
    <message>
        <source>Attempt TIS or CryptoCard auth (SSH-1)</source>
        <translation>Пробовать аутентификацию TIS или CryptoCard (SSH-1)</translation>
    </message>
    <message>
        <source>Attempt keyboard-interactive authentication</source>
        <translation>Пробовать интерактивную аутентификацию с клавиатуры</translation>
    </message>
    <message>
        <source>Allow agent forwarding</source>
        <translation>Разрешить перенаправление агента</translation>
    </message>
    <message>
        <source>Display pre-authentication banner</source>
        <translation>Показывать баннер перед аутентификацией</translation>
    </message>
    <message>
        <source>Allow attempted changes of username</source>
        <translation>Разрешать попытки сменить имя пользователя</translation>
    </message>
    <message>
        <source>Logging</source>
        <translation>Журналирование</translation>
    </message>
    <message>
        <source>Session logging</source>
        <translation>Журнал сеанса</translation>
    </message>
    <message>
        <source>Printable output</source>
        <translation>Печатный вывод</translation>
    </message>
    <message>
        <source>All session output</source>
        <translation>Весь вывод сеанса</translation>
    </message>
    <message>
        <source>SSH packets</source>
        <translation>Пакеты SSH</translation>
    </message>
    <message>
        <source>SSH packets and raw data</source>
        <translation>Пакеты SSH и необработанные данные</translation>
    </message>
    <message>
        <source>Log file name</source>
        <translation>Имя файла журнала</translation>
    </message>
    <message>
        <source>If the log file already exists</source>
        <translation>Если файл журнала уже существует</translation>
    </message>
    <message>
        <source>Ask the user every time</source>
        <translation>Каждый раз спрашивать</translation>
    </message>
    <message>
        <source>Always overwrite it</source>
        <translation>Всегда перезаписывать</translation>
    </message>
    <message>
        <source>Always append to the end of it</source>
        <translation>Всегда дописывать в конец</translation>
    </message>
    <message>
        <source>Flush log file frequently</source>
        <translation>Часто сбрасывать журнал на диск</translation>
    </message>
    <message>
        <source>Include header</source>
        <translation>Добавлять заголовок</translation>
    </message>
    <message>
        <source>Omit known password fields</source>
        <translation>Пропускать известные поля паролей</translation>
    </message>
    <message>
        <source>Omit session data</source>
        <translation>Пропускать данные сеанса</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Терминал</translation>
    </message>
    <message>
        <source>Terminal type string</source>
        <translation>Тип терминала</translation>
    </message>
    <message>
        <source>Lines of scrollback</source>
        <translation>Строк прокрутки</translation>
    </message>
    <message>
        <source>Local echo</source>
        <translation>Локальное эхо</translation>
    </message>
    <message>
        <source>Local line editing</source>
        <translation>Локальное редактирование строки</translation>
    </message>
    <message>
        <source>Answerback to ^E</source>
        <translation>Ответ на ^E</translation>
    </message>
    <message>
        <source>Auto wrap mode initially on</source>
        <translation>Автоперенос строк включён изначально</translation>
    </message>
    <message>
        <source>Implicit CR in every LF</source>
        <translation>Неявный CR в каждом LF</translation>
    </message>
    <message>
        <source>Implicit LF in every CR</source>
        <translation>Неявный LF в каждом CR</translation>
    </message>
    <message>
        <source>Push erased text into scrollback</source>
        <translation>Переносить стёртый текст в прокрутку</translation>
    </message>
    <message>
        <source>Keyboard</source>
        <translation>Клавиатура</translation>
    </message>
    <message>
        <source>The Backspace key</source>
        <translation>Клавиша Backspace</translation>
    </message>
    <message>
        <source>Control-? (127)</source>
        <translation>Control-? (127)</translation>
    </message>
    <message>
        <source>Control-H</source>
        <translation>Control-H</translation>
    </message>
    <message>
        <source>The Home and End keys</source>
        <translation>Клавиши Home и End</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>Стандартные</translation>
    </message>
    <message>
        <source>rxvt</source>
        <translation>rxvt</translation>
    </message>
    <message>
        <source>The Function keys and keypad</source>
        <translation>Функциональные клавиши и цифровой блок</translation>
    </message>
    <message>
        <source>ESC[n~</source>
        <translation>ESC[n~</translation>
    </message>
    <message>
        <source>Linux</source>
        <translation>Linux</translation>
    </message>
    <message>
        <source>Xterm R6</source>
        <translation>Xterm R6</translation>
    </message>
    <message>
        <source>VT400</source>
        <translation>VT400</translation>
    </message>
    <message>
        <source>VT100+</source>
        <translation>VT100+</translation>
    </message>
    <message>
        <source>SCO</source>
        <translation>SCO</translation>
    </message>
    <message>
        <source>Xterm 216</source>
        <translation>Xterm 216</translation>
    </message>
    <message>
        <source>Initial state of cursor keys</source>
        <translation>Начальный режим клавиш курсора</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Обычный</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>Прикладной</translation>
    </message>
    <message>
        <source>Numeric keypad to NetHack (hjklyubn) keys</source>
        <translation>Цифровой блок как клавиши NetHack (hjklyubn)</translation>
    </message>
    <message>
        <source>Alt key acts as Meta (ESC prefix)</source>
        <translation>Клавиша Alt работает как Meta (префикс ESC)</translation>
    </message>
    <message>
        <source>Bell</source>
        <translation>Звонок</translation>
    </message>
    <message>
        <source>Action to happen when a bell occurs</source>
        <translation>Действие при звонке</translation>
    </message>
    <message>
        <source>None (bell disabled)</source>
        <translation>Ничего (звонок отключён)</translation>
    </message>
    <message>
        <source>Make default system alert sound</source>
        <translation>Воспроизвести системный звук</translation>
    </message>
    <message>
        <source>Visual bell (flash window)</source>
        <translation>Визуальный звонок (мигание окна)</translation>
    </message>
    <message>
        <source>Indicate a bell in the taskbar</source>
        <translation>Показывать звонок на панели задач</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Отключено</translation>
    </message>
    <message>
        <source>Mark the window briefly</source>
        <translation>Кратко выделить окно</translation>
    </message>
    <message>
        <source>Mark the window until it is focused</source>
        <translation>Выделять окно, пока оно не получит фокус</translation>
    </message>
    <message>
        <source>Bell is temporarily disabled when over-used</source>
        <translation>Временно отключать звонок при злоупотреблении</translation>
    </message>
    <message>
        <source>Colours</source>
        <translation>Цвета</translation>
    </message>
    <message>
        <source>Colour palette</source>
        <translation>Палитра</translation>
    </message>
    <message>
        <source>Bolded text is a different colour</source>
        <translation>Жирный текст другим цветом</translation>
    </message>
    <message>
        <source>Attempt to use a bold font for blinking text</source>
        <translation>Пробовать жирный шрифт для мигающего текста</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>Окно</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>Шрифт</translation>
    </message>
    <message>
        <source>Font size</source>
        <translation>Размер шрифта</translation>
    </message>
    <message>
        <source>Columns</source>
        <translation>Столбцы</translation>
    </message>
    <message>
        <source>Rows</source>
        <translation>Строки</translation>
    </message>
    <message>
        <source>Appearance of the cursor</source>
        <translation>Вид курсора</translation>
    </message>
    <message>
        <source>Block</source>
        <translation>Блок</translation>
    </message>
    <message>
        <source>Underline</source>
        <translation>Подчёркивание</translation>
    </message>
    <message>
        <source>Vertical line</source>
        <translation>Вертикальная черта</translation>
    </message>
    <message>
        <source>Cursor blinks</source>
        <translation>Курсор мигает</translation>
    </message>
    <message>
        <source>When the window is resized</source>
        <translation>При изменении размера окна</translation>
    </message>
    <message>
        <source>Change the number of rows and columns</source>
        <translation>Менять число строк и столбцов</translation>
    </message>
    <message>
        <source>Change the font size</source>
        <translation>Менять размер шрифта</translation>
    </message>
    <message>
        <source>Change both</source>
        <translation>Менять и то, и другое</translation>
    </message>
    <message>
        <source>Forbid resizing completely</source>
        <translation>Полностью запретить изменение размера</translation>
    </message>
    <message>
        <source>Display scrollbar</source>
        <translation>Показывать полосу прокрутки</translation>
    </message>
    <message>
        <source>Display scrollbar on the left</source>
        <translation>Полоса прокрутки слева</translation>
    </message>
    <message>
        <source>Hide mouse pointer when typing in window</source>
        <translation>Скрывать указатель мыши при наборе</translation>
    </message>
    <message>
        <source>Scroll to bottom on keypress</source>
        <translation>Прокручивать вниз при нажатии клавиши</translation>
    </message>
    <message>
        <source>Scroll to bottom on terminal output</source>
        <translation>Прокручивать вниз при выводе</translation>
    </message>
    <message>
        <source>Ensure window is always on top</source>
        <translation>Окно всегда поверх других</translation>
    </message>
    <message>
        <source>Full screen on Alt-Enter</source>
        <translation>Полный экран по Alt-Enter</translation>
    </message>
    <message>
        <source>Window title</source>
        <translation>Заголовок окна</translation>
    </message>
    <message>
        <source>Separate window and icon titles</source>
        <translation>Раздельные заголовки окна и значка</translation>
    </message>
    <message>
        <source>Warn before closing window</source>
        <translation>Предупреждать перед закрытием окна</translation>
    </message>
    <message>
        <source>Selection</source>
        <translation>Выделение</translation>
    </message>
    <message>
        <source>Action of mouse buttons</source>
        <translation>Действие кнопок мыши</translation>
    </message>
    <message>
        <source>Compromise (Middle extends, Right pastes)</source>
        <translation>Компромисс (средняя расширяет, правая вставляет)</translation>
    </message>
    <message>
        <source>xterm (Middle pastes, Right extends)</source>
        <translation>xterm (средняя вставляет, правая расширяет)</translation>
    </message>
    <message>
        <source>Windows (Middle extends, Right brings menu)</source>
        <translation>Windows (средняя расширяет, правая открывает меню)</translation>
    </message>
    <message>
        <source>Shift overrides application&apos;s use of mouse</source>
        <translation>Shift отменяет захват мыши приложением</translation>
    </message>
    <message>
        <source>Default selection mode</source>
        <translation>Режим выделения по умолчанию</translation>
    </message>
    <message>
        <source>Rectangular block</source>
        <translation>Прямоугольный блок</translation>
    </message>
    <message>
        <source>Auto-copy selected text to system clipboard</source>
        <translation>Автоматически копировать выделенное в буфер обмена</translation>
    </message>
    <message>
        <source>Ctrl-Shift-C/V to copy and paste</source>
        <translation>Ctrl-Shift-C/V для копирования и вставки</translation>
    </message>
    <message>
        <source>Copy text as rich text (RTF)</source>
        <translation>Копировать текст в формате RTF</translation>
    </message>
    <message>
        <source>Features</source>
        <translation>Возможности</translation>
    </message>
    <message>
        <source>Disable application cursor keys mode</source>
        <translation>Отключить прикладной режим клавиш курсора</translation>
    </message>
    <message>
        <source>Disable application keypad mode</source>
        <translation>Отключить прикладной режим цифрового блока</translation>
    </message>
    <message>
        <source>Disable xterm-style mouse reporting</source>
        <translation>Отключить передачу событий мыши в стиле xterm</translation>
    </message>
    <message>
        <source>Disable switching to alternate screen</source>
        <translation>Отключить переключение на альтернативный экран</translation>
    </message>
    <message>
        <source>Disable remote window title changing</source>
        <translation>Запретить удалённую смену заголовка окна</translation>
    </message>
    <message>
        <source>Disable remote scrollback clearing</source>
        <translation>Запретить удалённую очистку прокрутки</translation>
    </message>
    <message>
        <source>Disable destructive backspace</source>
        <translation>Отключить стирающий Backspace</translation>
    </message>
    <message>
        <source>Disable remote character set configuration</source>
        <translation>Запретить удалённую настройку кодировки</translation>
    </message>
    <message>
        <source>Disable bidirectional text display</source>
        <translation>Отключить двунаправленный текст</translation>
    </message>
    <message>
        <source>Disable Arabic text shaping</source>
        <translation>Отключить формирование арабского текста</translation>
    </message>
    <message>
        <source>Disable bracketed paste mode</source>
        <translation>Отключить режим bracketed paste</translation>
    </message>
    <message>
        <source>Translation</source>
        <translation>Кодировка</translation>
    </message>
    <message>
        <source>Remote character set</source>
        <translation>Удалённая кодировка</translation>
    </message>
    <message>
        <source>Caps Lock acts as Cyrillic switch</source>
        <translation>Caps Lock переключает на кириллицу</translation>
    </message>
    <message>
        <source>Use Unicode line drawing code points</source>
        <translation>Использовать символы псевдографики Unicode</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Подключение</translation>
    </message>
    <message>
        <source>Internet protocol version</source>
        <translation>Версия протокола IP</translation>
    </message>
    <message>
        <source>IPv4</source>
        <translation>IPv4</translation>
    </message>
    <message>
        <source>IPv6</source>
        <translation>IPv6</translation>
    </message>
    <message>
        <source>Disable Nagle&apos;s algorithm (TCP_NODELAY)</source>
        <translation>Отключить алгоритм Нейгла (TCP_NODELAY)</translation>
    </message>
    <message>
        <source>Enable TCP keepalives</source>
        <translation>Включить TCP keepalive</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Прокси</translation>
    </message>
    <message>
        <source>Proxy type</source>
        <translation>Тип прокси</translation>
    </message>
    <message>
        <source>Proxy hostname</source>
        <translation>Имя хоста прокси</translation>
    </message>
    <message>
        <source>Proxy port</source>
        <translation>Порт прокси</translation>
    </message>
    <message>
        <source>Exclude hosts/IPs</source>
        <translation>Исключённые хосты/IP</translation>
    </message>
    <message>
        <source>Consider proxying local host connections</source>
        <translation>Проксировать и подключения к локальному хосту</translation>
    </message>
    <message>
        <source>Do DNS name lookup at proxy end</source>
        <translation>Разрешать DNS-имена на стороне прокси</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>Proxy username</source>
        <translation>Имя пользователя прокси</translation>
    </message>
    <message>
        <source>Telnet command, or local proxy command</source>
        <translation>Команда Telnet или локальная команда прокси</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Данные</translation>
    </message>
    <message>
        <source>Use system username</source>
        <translation>Использовать системное имя пользователя</translation>
    </message>
    <message>
        <source>Terminal speeds</source>
        <translation>Скорости терминала</translation>
    </message>
    <message>
        <source>Environment variables</source>
        <translation>Переменные окружения</translation>
    </message>
    <message>
        <source>Variable</source>
        <translation>Переменная</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
    <message>
        <source>Passive Telnet negotiation mode</source>
        <translation>Пассивный режим согласования Telnet</translation>
    </message>
    <message>
        <source>Keyboard sends Telnet special commands</source>
        <translation>Клавиатура отправляет специальные команды Telnet</translation>
    </message>
    <message>
        <source>Return key sends Telnet New Line instead of ^M</source>
        <translation>Enter отправляет Telnet New Line вместо ^M</translation>
    </message>
    <message>
        <source>Local username</source>
        <translation>Локальное имя пользователя</translation>
    </message>
    <message>
        <source>Serial line</source>
        <translation>Последовательная линия</translation>
    </message>
    <message>
        <source>Speed (baud)</source>
        <translation>Скорость (бод)</translation>
    </message>
    <message>
        <source>Data bits</source>
        <translation>Биты данных</translation>
    </message>
    <message>
        <source>Stop bits</source>
        <translation>Стоповые биты</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>1.5</source>
        <translation>1,5</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>Чётность</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Нечётная</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Чётная</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>Маркер</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Пробел</translation>
    </message>
    <message>
        <source>Flow control</source>
        <translation>Управление потоком</translation>
    </message>
    <message>
        <source>XON/XOFF</source>
        <translation>XON/XOFF</translation>
    </message>
    <message>
        <source>RTS/CTS</source>
        <translation>RTS/CTS</translation>
    </message>
    <message>
        <source>DSR/DTR</source>
        <translation>DSR/DTR</translation>
    </message>
    <message>
        <source>SSH protocol version</source>
        <translation>Версия протокола SSH</translation>
    </message>
    <message>
        <source>SSH-2 only</source>
        <translation>Только SSH-2</translation>
    </message>
    <message>
        <source>SSH-1 only (legacy)</source>
        <translation>Только SSH-1 (устаревший)</translation>
    </message>
    <message>
        <source>Remote command</source>
        <translation>Удалённая команда</translation>
    </message>
    <message>
        <source>Don&apos;t allocate a pseudo-terminal</source>
        <translation>Не выделять псевдотерминал</translation>
    </message>
    <message>
        <source>Don&apos;t start a shell or command at all</source>
        <translation>Не запускать ни оболочку, ни команду</translation>
    </message>
    <message>
        <source>Enable compression</source>
        <translation>Включить сжатие</translation>
    </message>
    <message>
        <source>Share SSH connections when possible</source>
        <translation>Совместно использовать SSH-подключения</translation>
    </message>
    <message>
        <source>Allow other sessions to share this connection</source>
        <translation>Разрешить другим сеансам использовать это подключение</translation>
    </message>
    <message>
        <source>Share an existing connection to this host</source>
        <translation>Использовать существующее подключение к этому хосту</translation>
    </message>
    <message>
        <source>Tunnels</source>
        <translation>Туннели</translation>
    </message>
    <message>
        <source>Forwarded ports</source>
        <translation>Перенаправленные порты</translation>
    </message>
    <message>
        <source>Local ports accept connections from other hosts</source>
        <translation>Локальные порты принимают подключения с других хостов</translation>
    </message>
    <message>
        <source>Remote ports do the same (SSH-2 only)</source>
        <translation>Удалённые порты тоже (только SSH-2)</translation>
    </message>
    <message>
        <source>X11</source>
        <translation>X11</translation>
    </message>
    <message>
        <source>Enable X11 forwarding</source>
        <translation>Включить перенаправление X11</translation>
    </message>
    <message>
        <source>X display location</source>
        <translation>Адрес X-дисплея</translation>
    </message>
    <message>
        <source>X11 authorisation protocol</source>
        <translation>Протокол авторизации X11</translation>
    </message>
    <message>
        <source>MIT-Magic-Cookie-1</source>
        <translation>MIT-Magic-Cookie-1</translation>
    </message>
    <message>
        <source>X authority file for local display</source>
        <translation>Файл авторизации X для локального дисплея</translation>
    </message>
    <message>
        <source>Key exchange</source>
        <translation>Обмен ключами</translation>
    </message>
    <message>
        <source>Key exchange algorithm policy</source>
        <translation>Порядок алгоритмов обмена ключами</translation>
    </message>
    <message>
        <source>Minutes between key re-exchanges (0 for no rekey)</source>
        <translation>Минут между повторными обменами ключей (0 — без обмена)</translation>
    </message>
    <message>
        <source>Max data before key re-exchange (e.g. 1G, 100M; 0 for no limit)</source>
        <translation>Объём данных до повторного обмена ключей (напр. 1G, 100M; 0 — без ограничения)</translation>
    </message>
    <message>
        <source>Host keys</source>
        <translation>Ключи хоста</translation>
    </message>
    <message>
        <source>Host key algorithm policy</source>
        <translation>Порядок алгоритмов ключей хоста</translation>
    </message>
    <message>
        <source>Prefer algorithms for which a host key is already known</source>
        <translation>Предпочитать алгоритмы, для которых ключ хоста уже известен</translation>
    </message>
    <message>
        <source>Manually configured host keys</source>
        <translation>Ключи хоста, заданные вручную</translation>
    </message>
    <message>
        <source>Encryption</source>
        <translation>Шифрование</translation>
    </message>
    <message>
        <source>Encryption cipher policy</source>
        <translation>Порядок алгоритмов шифрования</translation>
    </message>
    <message>
        <source>Enable legacy use of single-DES (SSH-2)</source>
        <translation>Разрешить устаревший одинарный DES (SSH-2)</translation>
    </message>
    <message>
        <source>Bypass authentication entirely (SSH-2)</source>
        <translation>Полностью пропустить аутентификацию (SSH-2)</translation>
    </message>
    <message>
        <source>Disable trivial authentication methods</source>
        <translation>Отключить тривиальные методы аутентификации</translation>
    </message>
    <message>
        <source>GSSAPI</source>
        <translation>GSSAPI</translation>
    </message>
    <message>
        <source>Attempt GSSAPI authentication (SSH-2)</source>
        <translation>Пробовать аутентификацию GSSAPI (SSH-2)</translation>
    </message>
    <message>
        <source>Attempt GSSAPI key exchange (SSH-2)</source>
        <translation>Пробовать обмен ключами GSSAPI (SSH-2)</translation>
    </message>
    <message>
        <source>Allow GSSAPI credential forwarding</source>
        <translation>Разрешить перенаправление учётных данных GSSAPI</translation>
    </message>
    <message>
        <source>GSSAPI key renewal interval (minutes)</source>
        <translation>Интервал обновления ключей GSSAPI (минуты)</translation>
    </message>
    <message>
        <source>Custom GSSAPI library</source>
        <translation>Своя библиотека GSSAPI</translation>
    </message>
    <message>
        <source>Bug workarounds</source>
        <translation>Обход ошибок</translation>
    </message>
    <message>
        <source>Chokes on SSH-2 ignore messages</source>
        <translation>Сбоит на сообщениях ignore SSH-2</translation>
    </message>
    <message>
        <source>Handles SSH-2 key re-exchange badly</source>
        <translation>Плохо справляется с повторным обменом ключей SSH-2</translation>
    </message>
    <message>
        <source>Chokes on Vendrel&apos;s SSH-2 &apos;winadj&apos; requests</source>
        <translation>Сбоит на запросах «winadj» SSH-2 от Vendrel</translation>
    </message>
    <message>
        <source>Replies to requests on closed channels</source>
        <translation>Отвечает на запросы в закрытых каналах</translation>
    </message>
    <message>
        <source>Ignores SSH-2 maximum packet size</source>
        <translation>Игнорирует максимальный размер пакета SSH-2</translation>
    </message>
    <message>
        <source>Discards data sent before its greeting</source>
        <translation>Отбрасывает данные, отправленные до его приветствия</translation>
    </message>
    <message>
        <source>Chokes on Vendrel&apos;s full KEXINIT</source>
        <translation>Сбоит на полном KEXINIT от Vendrel</translation>
    </message>
    <message>
        <source>Old RSA/SHA2 cert algorithm naming</source>
        <translation>Старые имена алгоритмов сертификатов RSA/SHA2</translation>
    </message>
    <message>
        <source>Requires padding on SSH-2 RSA signatures</source>
        <translation>Требует дополнения в подписях RSA SSH-2</translation>
    </message>
    <message>
        <source>Only supports pre-RFC4419 SSH-2 DH GEX</source>
        <translation>Поддерживает только DH GEX SSH-2 до RFC 4419</translation>
    </message>
    <message>
        <source>Miscomputes SSH-2 HMAC keys</source>
        <translation>Неверно вычисляет ключи HMAC SSH-2</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Вкл.</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Выкл.</translation>
    </message>
    <message>
        <source>Misuses the session ID in SSH-2 PK auth</source>
        <translation>Неверно использует ID сеанса при аутентификации по ключу SSH-2</translation>
    </message>
    <message>
        <source>Miscomputes SSH-2 encryption keys</source>
        <translation>Неверно вычисляет ключи шифрования SSH-2</translation>
    </message>
    <message>
        <source>Chokes on SSH-1 ignore messages</source>
        <translation>Сбоит на сообщениях ignore SSH-1</translation>
    </message>
    <message>
        <source>Refuses all SSH-1 password camouflage</source>
        <translation>Отвергает любую маскировку паролей SSH-1</translation>
    </message>
    <message>
        <source>Chokes on SSH-1 RSA authentication</source>
        <translation>Сбоит на аутентификации RSA SSH-1</translation>
    </message>
</context>
<context>
    <name>SettingsCard</name>
    <message>
        <source>Show</source>
        <translation>Показать</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Скрыть</translation>
    </message>
</context>
<context>
    <name>SettingsCategoryEditor</name>
    <message>
        <source>Relative paths start in your home folder. &amp;H is replaced by the host name, &amp;Y&amp;M&amp;D by the date, &amp;T by the time.</source>
        <translation>Относительные пути отсчитываются от домашней папки. &amp;H заменяется именем хоста, &amp;Y&amp;M&amp;D — датой, &amp;T — временем.</translation>
    </message>
    <message>
        <source>Vendrel (.zvk) and OpenSSH private keys are supported.</source>
        <translation>Поддерживаются закрытые ключи Vendrel (.zvk) и OpenSSH.</translation>
    </message>
</context>
<context>
    <name>SettingsFontPicker</name>
    <message>
        <source>System monospaced</source>
        <translation>Системный моноширинный</translation>
    </message>
</context>
<context>
    <name>SettingsNavGroup</name>
    <message>
        <source>Identity</source>
        <translation>Идентификация</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Подключение</translation>
    </message>
    <message>
        <source>SSH</source>
        <translation>SSH</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Отображение</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Дополнительно</translation>
    </message>
</context>
<context>
    <name>SftpBrowserModel</name>
    <message>
        <source>Connection closed</source>
        <translation>Соединение закрыто</translation>
    </message>
    <message>
        <source>Editing stopped — local copies kept in %1</source>
        <translation>Редактирование остановлено — локальные копии сохранены в %1</translation>
    </message>
    <message>
        <source>Couldn&apos;t save to the keyring</source>
        <translation>Не удалось сохранить в связку ключей</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Нет соединения</translation>
    </message>
    <message>
        <source>Unexpected reply from session helper</source>
        <translation>Неожиданный ответ вспомогательной программы сеанса</translation>
    </message>
    <message>
        <source>Operation timed out</source>
        <translation>Время ожидания операции истекло</translation>
    </message>
    <message>
        <source>%1 is not a valid file name</source>
        <translation>%1 — недопустимое имя файла</translation>
    </message>
    <message>
        <source>No such folder: %1</source>
        <translation>Нет такой папки: %1</translation>
    </message>
    <message>
        <source>Could not move to the Trash</source>
        <translation>Не удалось переместить в корзину</translation>
    </message>
    <message>
        <source>%1 already exists</source>
        <translation>%1 уже существует</translation>
    </message>
    <message>
        <source>Could not create %1</source>
        <translation>Не удалось создать %1</translation>
    </message>
    <message>
        <source>%1: unsafe file name from server — skipped</source>
        <translation>%1: небезопасное имя файла от сервера — пропущено</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Отменено</translation>
    </message>
    <message>
        <source>%1 is a symbolic link — not overwritten</source>
        <translation>%1 — символическая ссылка, не перезаписано</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Файл не найден</translation>
    </message>
    <message>
        <source>%1: symbolic link loop — not uploaded</source>
        <translation>%1: петля символических ссылок — не отправлено</translation>
    </message>
    <message>
        <source>%1: not a regular file — skipped</source>
        <translation>%1: не обычный файл — пропущено</translation>
    </message>
    <message>
        <source>%1 is not a private folder of yours — editing refused</source>
        <translation>%1 — не ваша личная папка — редактирование отклонено</translation>
    </message>
    <message>
        <source>Your version was saved as %1</source>
        <translation>Ваша версия сохранена как %1</translation>
    </message>
</context>
<context>
    <name>SftpBrowserView</name>
    <message>
        <source>%1 was deleted on the server. Upload your local copy to recreate it?</source>
        <translation>Файл %1 удалён на сервере. Загрузить локальную копию, чтобы создать его заново?</translation>
    </message>
    <message>
        <source>%1 can&apos;t be read on the server to check for changes. Upload your changes anyway?</source>
        <translation>Файл %1 не удаётся прочитать на сервере для проверки изменений. Всё равно загрузить ваши изменения?</translation>
    </message>
    <message>
        <source>%1 changed on the server since you opened it. Upload your changes anyway?</source>
        <translation>Файл %1 изменился на сервере с момента открытия. Всё равно загрузить ваши изменения?</translation>
    </message>
    <message>
        <source>%1 item(s) already exist in the remote folder.</source>
        <translation>Объектов, уже существующих в удалённой папке: %1.</translation>
    </message>
    <message>
        <source>%1 item(s) already exist in the local folder.</source>
        <translation>Объектов, уже существующих в локальной папке: %1.</translation>
    </message>
    <message>
        <source>Upload Anyway</source>
        <translation>Всё равно загрузить</translation>
    </message>
    <message>
        <source>Reload Remote</source>
        <translation>Загрузить с сервера</translation>
    </message>
    <message>
        <source>Keep Both</source>
        <translation>Сохранить оба</translation>
    </message>
    <message>
        <source>Stop Editing</source>
        <translation>Прекратить редактирование</translation>
    </message>
    <message>
        <source>Remote file changed</source>
        <translation>Удалённый файл изменён</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Заменить</translation>
    </message>
    <message>
        <source>Skip Existing</source>
        <translation>Пропустить существующие</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Already exists</source>
        <translation>Уже существует</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>Подключение…</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>Локально</translation>
    </message>
    <message>
        <source>Remote</source>
        <translation>Удалённо</translation>
    </message>
    <message>
        <source>Files are not available</source>
        <translation>Файлы недоступны</translation>
    </message>
</context>
<context>
    <name>SftpLocalPane</name>
    <message>
        <source>Copy</source>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>Copy selected to the remote folder</source>
        <translation>Копировать выбранное в удалённую папку</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Переместить</translation>
    </message>
    <message>
        <source>Copy to the remote folder, then move the originals to Trash</source>
        <translation>Скопировать в удалённую папку, затем переместить оригиналы в корзину</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Переименовать</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Новая папка</translation>
    </message>
    <message>
        <source>New File</source>
        <translation>Новый файл</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>Переместить в корзину</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Имя папки</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Имя файла</translation>
    </message>
    <message>
        <source>Hide hidden files</source>
        <translation>Скрыть скрытые файлы</translation>
    </message>
    <message>
        <source>Show hidden files</source>
        <translation>Показать скрытые файлы</translation>
    </message>
    <message>
        <source>Folder is unavailable — it may be on a disconnected volume</source>
        <translation>Папка недоступна — возможно, она на отключённом томе</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>Open With…</source>
        <translation>Открыть с помощью…</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>Показать в файловом менеджере</translation>
    </message>
    <message>
        <source>Copy Path</source>
        <translation>Копировать путь</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Загрузить на сервер</translation>
    </message>
    <message>
        <source>Move to Remote</source>
        <translation>Переместить на сервер</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>Переименовать…</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
</context>
<context>
    <name>SftpPanes</name>
    <message>
        <source>Could not finish the dragged copy %1</source>
        <translation>Не удалось завершить перетаскиваемую копию %1</translation>
    </message>
    <message>
        <source>Click to type a path</source>
        <translation>Щёлкните, чтобы ввести путь</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Путь</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>Вверх</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>SftpRemotePane</name>
    <message>
        <source>Empty folder</source>
        <translation>Пустая папка</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>Copy selected to the local folder</source>
        <translation>Копировать выбранное в локальную папку</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Переместить</translation>
    </message>
    <message>
        <source>Copy to the local folder, then delete from the server</source>
        <translation>Скопировать в локальную папку, затем удалить с сервера</translation>
    </message>
    <message>
        <source>Open in editor</source>
        <translation>Открыть в редакторе</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Переименовать</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Новая папка</translation>
    </message>
    <message>
        <source>New File</source>
        <translation>Новый файл</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Hide hidden files</source>
        <translation>Скрыть скрытые файлы</translation>
    </message>
    <message>
        <source>Show hidden files</source>
        <translation>Показать скрытые файлы</translation>
    </message>
    <message>
        <source>%1 is %2. Editing large files through Vendrel is not recommended — every save uploads the whole file.</source>
        <translation>Размер %1 — %2. Редактировать большие файлы через Vendrel не рекомендуется — при каждом сохранении файл загружается целиком.</translation>
    </message>
    <message>
        <source>Edit large file?</source>
        <translation>Редактировать большой файл?</translation>
    </message>
    <message>
        <source>Open Anyway</source>
        <translation>Всё равно открыть</translation>
    </message>
    <message>
        <source>Open in Editor</source>
        <translation>Открыть в редакторе</translation>
    </message>
    <message>
        <source>Open With…</source>
        <translation>Открыть с помощью…</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Скачать</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>Переименовать…</translation>
    </message>
    <message>
        <source>Delete %1 item(s) from the server? This cannot be undone.</source>
        <translation>Удалить объекты (%1) с сервера? Это действие нельзя отменить.</translation>
    </message>
    <message>
        <source>Delete %1 item(s)</source>
        <translation>Удалить объекты (%1)</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Имя папки</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Имя файла</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
</context>
<context>
    <name>SftpRows</name>
    <message>
        <source>%1 bytes</source>
        <translation>%1 байт</translation>
    </message>
    <message>
        <source>Folder is unavailable — it may be on a disconnected volume</source>
        <translation>Папка недоступна — возможно, она на отключённом томе</translation>
    </message>
    <message>
        <source>Remote file changed — resolve on next save</source>
        <translation>Удалённый файл изменён — решите при следующем сохранении</translation>
    </message>
    <message>
        <source>Open in editor — uploads on save</source>
        <translation>Открыт в редакторе — загружается при сохранении</translation>
    </message>
</context>
<context>
    <name>Shell</name>
    <message>
        <source>vendrel: needs a desktop session (DISPLAY and WAYLAND_DISPLAY are unset); to try it under Xvfb: xvfb-run -a vendrel</source>
        <translation>vendrel: нужен сеанс рабочего стола (переменные DISPLAY и WAYLAND_DISPLAY не заданы); чтобы попробовать под Xvfb: xvfb-run -a vendrel</translation>
    </message>
    <message>
        <source>Vendrel</source>
        <translation>Vendrel</translation>
    </message>
    <message>
        <source>Invalid command-line arguments: </source>
        <translation>Недопустимые аргументы командной строки: </translation>
    </message>
    <message>
        <source>Quit Vendrel?</source>
        <translation>Завершить Vendrel?</translation>
    </message>
    <message numerus="yes">
        <source>%n connection(s) will be disconnected.</source>
        <translation>
            <numerusform>%n соединение будет разорвано.</numerusform>
            <numerusform>%n соединения будут разорваны.</numerusform>
            <numerusform>%n соединений будут разорваны.</numerusform>
        </translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Завершить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>No settings to show yet.</source>
        <translation>Пока нет настроек для показа.</translation>
    </message>
    <message>
        <source>Vendrel is already running but not responding</source>
        <translation>Vendrel уже запущен, но не отвечает</translation>
    </message>
</context>
<context>
    <name>SidebarRows</name>
    <message>
        <source>Snippets</source>
        <translation>Фрагменты</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Новая папка</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Подключено</translation>
    </message>
    <message>
        <source>Monitor live</source>
        <translation>Мониторинг активен</translation>
    </message>
    <message>
        <source>FOLDERS</source>
        <translation>ПАПКИ</translation>
    </message>
    <message>
        <source>Open in New Pane</source>
        <translation>Открыть в новой панели</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Отключить</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Дублировать</translation>
    </message>
    <message>
        <source>Disable monitor</source>
        <translation>Выключить мониторинг</translation>
    </message>
    <message>
        <source>Enable monitor</source>
        <translation>Включить мониторинг</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>via %1</source>
        <translation>через %1</translation>
    </message>
    <message>
        <source>CONNECTIONS</source>
        <translation>ПОДКЛЮЧЕНИЯ</translation>
    </message>
</context>
<context>
    <name>SnippetEditorSheet</name>
    <message>
        <source>Edit Snippet</source>
        <translation>Изменить фрагмент</translation>
    </message>
    <message>
        <source>New Snippet</source>
        <translation>Новый фрагмент</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Название</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>Команда</translation>
    </message>
    <message>
        <source>Use {host} {user} {port} {session} {date} {time} {timestamp} for values from the session, {{name}} to ask when sending, {{name?}} to ask optionally.</source>
        <translation>Используйте {host} {user} {port} {session} {date} {time} {timestamp} для значений из сеанса, {{name}} — чтобы спросить при отправке, {{name?}} — чтобы спросить необязательно.</translation>
    </message>
    <message>
        <source>Show only for these sessions</source>
        <translation>Показывать только для этих сеансов</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
</context>
<context>
    <name>SnippetFiles</name>
    <message>
        <source>%1 at byte %2.</source>
        <translation>%1 в байте %2.</translation>
    </message>
    <message>
        <source>The data is not a list of snippets.</source>
        <translation>Данные не являются списком фрагментов.</translation>
    </message>
    <message>
        <source>Entry %1 is not a snippet.</source>
        <translation>Запись %1 не является фрагментом.</translation>
    </message>
    <message>
        <source>Entry %1: %2</source>
        <translation>Запись %1: %2</translation>
    </message>
    <message>
        <source>It is not a regular file.</source>
        <translation>Это не обычный файл.</translation>
    </message>
    <message>
        <source>The file is larger than %1 MiB.</source>
        <translation>Файл больше %1 МиБ.</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>SnippetLibrary</name>
    <message>
        <source>System overview</source>
        <translation>Обзор системы</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>Память</translation>
    </message>
    <message>
        <source>Top processes by CPU</source>
        <translation>Процессы с наибольшей загрузкой ЦП</translation>
    </message>
    <message>
        <source>Disk usage</source>
        <translation>Использование диска</translation>
    </message>
    <message>
        <source>Largest directories</source>
        <translation>Самые большие каталоги</translation>
    </message>
    <message>
        <source>Public IP</source>
        <translation>Публичный IP</translation>
    </message>
    <message>
        <source>Listening ports</source>
        <translation>Прослушиваемые порты</translation>
    </message>
    <message>
        <source>Ping host</source>
        <translation>Пинг хоста</translation>
    </message>
    <message>
        <source>Service status</source>
        <translation>Состояние службы</translation>
    </message>
    <message>
        <source>Failed units</source>
        <translation>Сбойные юниты</translation>
    </message>
    <message>
        <source>Follow journal</source>
        <translation>Следить за журналом</translation>
    </message>
    <message>
        <source>Failed SSH logins</source>
        <translation>Неудачные входы по SSH</translation>
    </message>
    <message>
        <source>%1 copy</source>
        <translation>%1 копия</translation>
    </message>
</context>
<context>
    <name>SnippetPickerView</name>
    <message>
        <source>Run (sends Enter)</source>
        <translation>Выполнить (отправляет Enter)</translation>
    </message>
    <message>
        <source>Search snippets</source>
        <translation>Поиск фрагментов</translation>
    </message>
    <message>
        <source>New Snippet</source>
        <translation>Новый фрагмент</translation>
    </message>
    <message>
        <source>Import or export snippets</source>
        <translation>Импорт или экспорт фрагментов</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>Импорт…</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Экспорт…</translation>
    </message>
    <message>
        <source>No snippets yet</source>
        <translation>Фрагментов пока нет</translation>
    </message>
    <message>
        <source>No matches</source>
        <translation>Нет совпадений</translation>
    </message>
    <message>
        <source>Insert</source>
        <translation>Вставить</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Выполнить</translation>
    </message>
    <message>
        <source>Edit…</source>
        <translation>Изменить…</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Дублировать</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>SnippetTransfer</name>
    <message>
        <source>JSON files (*.json)</source>
        <translation>Файлы JSON (*.json)</translation>
    </message>
    <message>
        <source>The file is not a Vendrel snippets export: </source>
        <translation>Файл не является экспортом фрагментов Vendrel: </translation>
    </message>
    <message>
        <source>Export Snippets</source>
        <translation>Экспорт фрагментов</translation>
    </message>
    <message>
        <source>Export failed</source>
        <translation>Не удалось экспортировать</translation>
    </message>
    <message>
        <source>Import Snippets</source>
        <translation>Импорт фрагментов</translation>
    </message>
    <message>
        <source>Import failed</source>
        <translation>Не удалось импортировать</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
</context>
<context>
    <name>SnippetVarsSheet</name>
    <message>
        <source> (optional)</source>
        <translation> (необязательно)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Отправить</translation>
    </message>
</context>
<context>
    <name>SnippetsManagerView</name>
    <message>
        <source>Edit…</source>
        <translation>Изменить…</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Дублировать</translation>
    </message>
    <message>
        <source>Move Up</source>
        <translation>Переместить вверх</translation>
    </message>
    <message>
        <source>Move Down</source>
        <translation>Переместить вниз</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation>Фрагменты</translation>
    </message>
    <message>
        <source>Reusable commands — Ctrl+Shift+Alt+V opens the picker in a terminal.</source>
        <translation>Повторно используемые команды — Ctrl+Shift+Alt+V открывает выбор в терминале.</translation>
    </message>
    <message>
        <source>Import or export snippets</source>
        <translation>Импорт или экспорт фрагментов</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>Импорт…</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Экспорт…</translation>
    </message>
    <message>
        <source>New Snippet</source>
        <translation>Новый фрагмент</translation>
    </message>
    <message>
        <source>Search snippets</source>
        <translation>Поиск фрагментов</translation>
    </message>
    <message>
        <source>All Snippets</source>
        <translation>Все фрагменты</translation>
    </message>
    <message>
        <source>Saved snippets could not be read; a copy was kept in %1.</source>
        <translation>Не удалось прочитать сохранённые фрагменты; копия сохранена в %1.</translation>
    </message>
    <message>
        <source>No snippets yet</source>
        <translation>Фрагментов пока нет</translation>
    </message>
    <message>
        <source>No matches</source>
        <translation>Нет совпадений</translation>
    </message>
</context>
<context>
    <name>SyncBackendChooser</name>
    <message>
        <source>Vendrel reads the password of your sync server.</source>
        <translation>Vendrel читает пароль вашего сервера синхронизации.</translation>
    </message>
</context>
<context>
    <name>SyncEngine</name>
    <message>
        <source>Restore isn&apos;t available right now.</source>
        <translation>Восстановление сейчас недоступно.</translation>
    </message>
    <message>
        <source>No sync server is set up — add one in Settings to restore.</source>
        <translation>Сервер синхронизации не настроен — добавьте его в настройках, чтобы восстановить данные.</translation>
    </message>
</context>
<context>
    <name>SyncError</name>
    <message>
        <source>The sync server cannot be reached: no network.</source>
        <translation>Сервер синхронизации недоступен: нет сети.</translation>
    </message>
    <message>
        <source>The connection to the sync server failed.</source>
        <translation>Не удалось подключиться к серверу синхронизации.</translation>
    </message>
    <message>
        <source>The sync server is unavailable right now.</source>
        <translation>Сервер синхронизации сейчас недоступен.</translation>
    </message>
    <message>
        <source>The sync server asks to slow down.</source>
        <translation>Сервер синхронизации просит снизить частоту запросов.</translation>
    </message>
    <message>
        <source>The sync server did not accept the user name or password.</source>
        <translation>Сервер синхронизации не принял имя пользователя или пароль.</translation>
    </message>
    <message>
        <source>The sync server denied access.</source>
        <translation>Сервер синхронизации отказал в доступе.</translation>
    </message>
    <message>
        <source>The record does not exist on the sync server.</source>
        <translation>Записи нет на сервере синхронизации.</translation>
    </message>
    <message>
        <source>The record was changed on the sync server by another computer.</source>
        <translation>Запись на сервере синхронизации изменена другим компьютером.</translation>
    </message>
    <message>
        <source>The saved sync position cannot be read.</source>
        <translation>Не удаётся прочитать сохранённую позицию синхронизации.</translation>
    </message>
    <message>
        <source>The sync folder on the server is locked.</source>
        <translation>Папка синхронизации на сервере заблокирована.</translation>
    </message>
    <message>
        <source>The sync server has no space left.</source>
        <translation>На сервере синхронизации закончилось место.</translation>
    </message>
    <message>
        <source>The sync folder on the server is missing.</source>
        <translation>Папка синхронизации на сервере отсутствует.</translation>
    </message>
    <message>
        <source>The sync server sent a reply that cannot be read.</source>
        <translation>Сервер синхронизации прислал нечитаемый ответ.</translation>
    </message>
    <message>
        <source>The sync server sent a reply that is too large.</source>
        <translation>Сервер синхронизации прислал слишком большой ответ.</translation>
    </message>
    <message>
        <source>The sync server answered with HTTP status %1.</source>
        <translation>Сервер синхронизации ответил с HTTP-статусом %1.</translation>
    </message>
    <message>
        <source>The sync folder on the server was removed.</source>
        <translation>Папка синхронизации на сервере была удалена.</translation>
    </message>
</context>
<context>
    <name>TagEditor</name>
    <message>
        <source>Remove tag</source>
        <translation>Удалить тег</translation>
    </message>
    <message>
        <source>+new tag</source>
        <translation>+новый тег</translation>
    </message>
    <message>
        <source>+%1</source>
        <translation>+%1</translation>
    </message>
</context>
<context>
    <name>TerminalController</name>
    <message>
        <source>The session could not be started.</source>
        <translation>Не удалось запустить сеанс.</translation>
    </message>
    <message>
        <source>The session helper could not be started.</source>
        <translation>Не удалось запустить вспомогательную программу сеанса.</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Отключено</translation>
    </message>
    <message>
        <source>Couldn&apos;t save to the keyring</source>
        <translation>Не удалось сохранить в связку ключей</translation>
    </message>
</context>
<context>
    <name>TerminalFindBar</name>
    <message>
        <source>Find</source>
        <translation>Найти</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Предыдущее</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Следующее</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Готово</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>Не найдено</translation>
    </message>
</context>
<context>
    <name>ThemeMode</name>
    <message>
        <source>Light</source>
        <translation>Светлая</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Тёмная</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Системная</translation>
    </message>
</context>
<context>
    <name>TransferStrip</name>
    <message>
        <source>Downloading</source>
        <translation>Скачивание</translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>Скачано</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Ошибка скачивания</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Загрузка на сервер</translation>
    </message>
    <message>
        <source>Uploaded</source>
        <translation>Загружено на сервер</translation>
    </message>
    <message>
        <source>Upload failed</source>
        <translation>Ошибка загрузки на сервер</translation>
    </message>
    <message>
        <source>Moving to Local</source>
        <translation>Перемещение в локальную папку</translation>
    </message>
    <message>
        <source>Moved to Local</source>
        <translation>Перемещено в локальную папку</translation>
    </message>
    <message>
        <source>Move to Local failed</source>
        <translation>Ошибка перемещения в локальную папку</translation>
    </message>
    <message>
        <source>Moving to Remote</source>
        <translation>Перемещение на сервер</translation>
    </message>
    <message>
        <source>Moved to Remote</source>
        <translation>Перемещено на сервер</translation>
    </message>
    <message>
        <source>Move to Remote failed</source>
        <translation>Ошибка перемещения на сервер</translation>
    </message>
    <message>
        <source>Opening for Edit</source>
        <translation>Открытие для правки</translation>
    </message>
    <message>
        <source>Opened for Edit</source>
        <translation>Открыто для правки</translation>
    </message>
    <message>
        <source>Open for Edit failed</source>
        <translation>Ошибка открытия для правки</translation>
    </message>
    <message>
        <source>Saving to Remote</source>
        <translation>Сохранение на сервер</translation>
    </message>
    <message>
        <source>Saved to Remote</source>
        <translation>Сохранено на сервер</translation>
    </message>
    <message>
        <source>Save to Remote failed</source>
        <translation>Ошибка сохранения на сервер</translation>
    </message>
    <message>
        <source>Reloading Remote Copy</source>
        <translation>Перезагрузка копии с сервера</translation>
    </message>
    <message>
        <source>Reloaded Remote Copy</source>
        <translation>Копия с сервера перезагружена</translation>
    </message>
    <message>
        <source>Reload failed</source>
        <translation>Ошибка перезагрузки</translation>
    </message>
    <message>
        <source>Deleting (remote)</source>
        <translation>Удаление (на сервере)</translation>
    </message>
    <message>
        <source>Deleted (remote)</source>
        <translation>Удалено (на сервере)</translation>
    </message>
    <message>
        <source>Remote delete failed</source>
        <translation>Ошибка удаления на сервере</translation>
    </message>
    <message>
        <source>Deleting (local)</source>
        <translation>Удаление (локально)</translation>
    </message>
    <message>
        <source>Deleted (local)</source>
        <translation>Удалено (локально)</translation>
    </message>
    <message>
        <source>Local delete failed</source>
        <translation>Ошибка локального удаления</translation>
    </message>
    <message>
        <source>Renaming (remote)</source>
        <translation>Переименование (на сервере)</translation>
    </message>
    <message>
        <source>Renamed (remote)</source>
        <translation>Переименовано (на сервере)</translation>
    </message>
    <message>
        <source>Remote rename failed</source>
        <translation>Ошибка переименования на сервере</translation>
    </message>
    <message>
        <source>Renaming (local)</source>
        <translation>Переименование (локально)</translation>
    </message>
    <message>
        <source>Renamed (local)</source>
        <translation>Переименовано (локально)</translation>
    </message>
    <message>
        <source>Local rename failed</source>
        <translation>Ошибка локального переименования</translation>
    </message>
    <message>
        <source>Creating Folder (remote)</source>
        <translation>Создание папки (на сервере)</translation>
    </message>
    <message>
        <source>New Folder (remote)</source>
        <translation>Новая папка (на сервере)</translation>
    </message>
    <message>
        <source>Remote mkdir failed</source>
        <translation>Ошибка создания папки на сервере</translation>
    </message>
    <message>
        <source>Creating Folder (local)</source>
        <translation>Создание папки (локально)</translation>
    </message>
    <message>
        <source>New Folder (local)</source>
        <translation>Новая папка (локально)</translation>
    </message>
    <message>
        <source>Local mkdir failed</source>
        <translation>Ошибка создания локальной папки</translation>
    </message>
    <message>
        <source>Creating File (remote)</source>
        <translation>Создание файла (на сервере)</translation>
    </message>
    <message>
        <source>New File (remote)</source>
        <translation>Новый файл (на сервере)</translation>
    </message>
    <message>
        <source>Remote create failed</source>
        <translation>Ошибка создания файла на сервере</translation>
    </message>
    <message>
        <source>Creating File (local)</source>
        <translation>Создание файла (локально)</translation>
    </message>
    <message>
        <source>New File (local)</source>
        <translation>Новый файл (локально)</translation>
    </message>
    <message>
        <source>Local create failed</source>
        <translation>Ошибка создания локального файла</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>History</source>
        <translation>История</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Show history</source>
        <translation>Показать историю</translation>
    </message>
    <message>
        <source>Hide history</source>
        <translation>Скрыть историю</translation>
    </message>
</context>
<context>
    <name>UpdateWindows</name>
    <message>
        <source>Update failed</source>
        <translation>Не удалось обновить</translation>
    </message>
</context>
<context>
    <name>WebDavBackend</name>
    <message>
        <source>The sync server address is not a valid URL.</source>
        <translation>Адрес сервера синхронизации не является допустимым URL.</translation>
    </message>
    <message>
        <source>The sync server address must begin with https:// (http:// only for this computer).</source>
        <translation>Адрес сервера синхронизации должен начинаться с https:// (http:// — только для этого компьютера).</translation>
    </message>
</context>
<context>
    <name>ZarvoTerminalOptions</name>
    <message>
        <source>Default foreground</source>
        <translation>Основной цвет текста</translation>
    </message>
    <message>
        <source>Default bold foreground</source>
        <translation>Цвет жирного текста</translation>
    </message>
    <message>
        <source>Default background</source>
        <translation>Основной цвет фона</translation>
    </message>
    <message>
        <source>Default bold background</source>
        <translation>Цвет фона жирного текста</translation>
    </message>
    <message>
        <source>Cursor text</source>
        <translation>Текст под курсором</translation>
    </message>
    <message>
        <source>Cursor colour</source>
        <translation>Цвет курсора</translation>
    </message>
</context>
<context>
    <name>vendrel::Connections</name>
    <message>
        <source>Connection closed</source>
        <translation>Соединение закрыто</translation>
    </message>
    <message>
        <source>No session library</source>
        <translation>Нет библиотеки сеансов</translation>
    </message>
    <message>
        <source>Timed out</source>
        <translation>Время ожидания истекло</translation>
    </message>
</context>
<context>
    <name>vendrel::SessionFiles</name>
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
<context>
    <name>vendrel::SessionStore</name>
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
    <name>vendrel::Snippet</name>
    <message>
        <source>&quot;savedAt&quot; is missing</source>
        <translation>«savedAt» отсутствует</translation>
    </message>
    <message>
        <source>&quot;sessionIDs&quot; must hold only UUIDs</source>
        <translation>«sessionIDs» должен содержать только UUID</translation>
    </message>
</context>
<context>
    <name>vendrel::UpdateChecker</name>
    <message>
        <source>Update available</source>
        <translation>Доступно обновление</translation>
    </message>
    <message>
        <source>Vendrel %1 is available — you&apos;re on %2. Update and restart?</source>
        <translation>Доступна версия Vendrel %1, у вас %2. Обновить и перезапустить?</translation>
    </message>
    <message>
        <source>Vendrel %1 is available — you&apos;re on %2.</source>
        <translation>Доступна версия Vendrel %1, у вас %2.</translation>
    </message>
    <message>
        <source>Do it</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Скачать</translation>
    </message>
    <message>
        <source>Next time</source>
        <translation>В следующий раз</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Позже</translation>
    </message>
    <message>
        <source>The release doesn&apos;t publish a SHA-256 checksum — refusing to install</source>
        <translation>Для выпуска не опубликована контрольная сумма SHA-256 — установка отменена</translation>
    </message>
    <message>
        <source>This build can&apos;t verify updates — download the update manually</source>
        <translation>Эта сборка не может проверять обновления — скачайте обновление вручную</translation>
    </message>
    <message>
        <source>This copy of Vendrel can&apos;t replace itself — download the update manually</source>
        <translation>Эта копия Vendrel не может заменить себя — скачайте обновление вручную</translation>
    </message>
    <message>
        <source>Updating Vendrel</source>
        <translation>Обновление Vendrel</translation>
    </message>
    <message>
        <source>Downloading update…</source>
        <translation>Загрузка обновления…</translation>
    </message>
    <message>
        <source>Verifying download…</source>
        <translation>Проверка загрузки…</translation>
    </message>
    <message>
        <source>Installing update…</source>
        <translation>Установка обновления…</translation>
    </message>
    <message>
        <source>Restarting…</source>
        <translation>Перезапуск…</translation>
    </message>
    <message>
        <source>Downloaded archive holds an unsafe entry: %1</source>
        <translation>Загруженный архив содержит небезопасную запись: %1</translation>
    </message>
    <message>
        <source>Downloaded app isn&apos;t Vendrel</source>
        <translation>Загруженное приложение — не Vendrel</translation>
    </message>
    <message>
        <source>Downloaded app isn&apos;t version %1</source>
        <translation>Загруженное приложение — не версия %1</translation>
    </message>
    <message>
        <source>Update download failed</source>
        <translation>Не удалось загрузить обновление</translation>
    </message>
    <message>
        <source>Downloaded archive isn&apos;t signed by the Vendrel release key — refusing to install</source>
        <translation>Загруженный архив не подписан ключом выпусков Vendrel — установка отменена</translation>
    </message>
    <message>
        <source>SHA-256 of the downloaded archive doesn&apos;t match the release</source>
        <translation>SHA-256 загруженного архива не совпадает с выпуском</translation>
    </message>
    <message>
        <source>Update install failed: tar is missing</source>
        <translation>Не удалось установить обновление: нет tar</translation>
    </message>
    <message>
        <source>Update install failed: can&apos;t create %1</source>
        <translation>Не удалось установить обновление: невозможно создать %1</translation>
    </message>
    <message>
        <source>Downloaded archive can&apos;t be unpacked</source>
        <translation>Загруженный архив не удаётся распаковать</translation>
    </message>
    <message>
        <source>VERSION request failed</source>
        <translation>Запрос VERSION не выполнен</translation>
    </message>
    <message>
        <source>VERSION file is too large</source>
        <translation>Файл VERSION слишком большой</translation>
    </message>
    <message>
        <source>VERSION file is empty</source>
        <translation>Файл VERSION пуст</translation>
    </message>
</context>
</TS>
