<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AppCommands</name>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Ansicht</translation>
    </message>
    <message>
        <source>New Session</source>
        <translation>Neue Sitzung</translation>
    </message>
    <message>
        <source>Saved Sessions</source>
        <translation>Gespeicherte Sitzungen</translation>
    </message>
    <message>
        <source>Duplicate Session</source>
        <translation>Sitzung duplizieren</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Lock Vendrel</source>
        <translation>Vendrel sperren</translation>
    </message>
    <message>
        <source>Quit Vendrel</source>
        <translation>Vendrel beenden</translation>
    </message>
    <message>
        <source>Find…</source>
        <translation>Suchen …</translation>
    </message>
    <message>
        <source>Find Next</source>
        <translation>Weitersuchen</translation>
    </message>
    <message>
        <source>Find Previous</source>
        <translation>Rückwärts suchen</translation>
    </message>
    <message>
        <source>Use Selection for Find</source>
        <translation>Auswahl suchen</translation>
    </message>
    <message>
        <source>Hide Find</source>
        <translation>Suche ausblenden</translation>
    </message>
    <message>
        <source>Focus Next Pane</source>
        <translation>Nächsten Bereich fokussieren</translation>
    </message>
    <message>
        <source>Focus Previous Pane</source>
        <translation>Vorherigen Bereich fokussieren</translation>
    </message>
</context>
<context>
    <name>AppIcon</name>
    <message>
        <source>Matrix</source>
        <translation>Matrix</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <source>Outline</source>
        <translation>Umriss</translation>
    </message>
    <message>
        <source>Peek</source>
        <translation>Spähen</translation>
    </message>
</context>
<context>
    <name>AppLock</name>
    <message>
        <source>Vendrel can&apos;t lock: authentication through PAM is not available.</source>
        <translation>Vendrel kann nicht sperren: Die Authentifizierung über PAM ist nicht verfügbar.</translation>
    </message>
    <message>
        <source>Unlock Vendrel</source>
        <translation>Vendrel entsperren</translation>
    </message>
    <message>
        <source>Vendrel is locked</source>
        <translation>Vendrel ist gesperrt</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>Entsperren</translation>
    </message>
</context>
<context>
    <name>ChangeSettingsSheet</name>
    <message>
        <source>The settings editor is not available.</source>
        <translation>Der Einstellungseditor ist nicht verfügbar.</translation>
    </message>
    <message>
        <source>Change Settings</source>
        <translation>Einstellungen ändern</translation>
    </message>
    <message>
        <source>Changes apply to this window only and are not saved. Host, connection type and port take effect after Restart Session.</source>
        <translation>Änderungen gelten nur für dieses Fenster und werden nicht gespeichert. Host, Verbindungsart und Port wirken erst nach „Sitzung neu starten“.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Anwenden</translation>
    </message>
</context>
<context>
    <name>ConnectionDetail</name>
    <message>
        <source>LOCAL</source>
        <translation>LOKAL</translation>
    </message>
    <message>
        <source>port %1</source>
        <translation>Port %1</translation>
    </message>
    <message>
        <source>via %1</source>
        <translation>über %1</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Find in scrollback (Ctrl+Shift+F)</source>
        <translation>Im Verlauf suchen (Strg+Umschalt+F)</translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation>Textbausteine</translation>
    </message>
    <message>
        <source>Snippets (Ctrl+Shift+Alt+V)</source>
        <translation>Textbausteine (Strg+Umschalt+Alt+V)</translation>
    </message>
    <message>
        <source>Split</source>
        <translation>Teilen</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Terminal</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Dateien</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Sitzung</translation>
    </message>
    <message>
        <source>Session actions</source>
        <translation>Sitzungsaktionen</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Close pane</source>
        <translation>Bereich schließen</translation>
    </message>
    <message>
        <source>Split pane</source>
        <translation>Bereich teilen</translation>
    </message>
    <message>
        <source>Show terminal</source>
        <translation>Terminal anzeigen</translation>
    </message>
    <message>
        <source>Browse files (SFTP)</source>
        <translation>Dateien durchsuchen (SFTP)</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>Verbindung verloren</translation>
    </message>
    <message>
        <source>Reconnecting in %1 s</source>
        <translation>Neue Verbindung in %1 s</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Reconnect Now</source>
        <translation>Jetzt neu verbinden</translation>
    </message>
    <message>
        <source>Shell exited</source>
        <translation>Shell beendet</translation>
    </message>
    <message>
        <source>Session ended</source>
        <translation>Sitzung beendet</translation>
    </message>
    <message>
        <source>Exit code %1</source>
        <translation>Exit-Code %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>New Shell</source>
        <translation>Neue Shell</translation>
    </message>
    <message>
        <source>Reconnect</source>
        <translation>Neu verbinden</translation>
    </message>
    <message>
        <source>Reconnecting…</source>
        <translation>Verbindung wird wiederhergestellt…</translation>
    </message>
    <message>
        <source>Close Pane</source>
        <translation>Bereich schließen</translation>
    </message>
    <message>
        <source>Split Pane</source>
        <translation>Bereich teilen</translation>
    </message>
    <message>
        <source>Duplicate Session</source>
        <translation>Sitzung duplizieren</translation>
    </message>
    <message>
        <source>Event Log</source>
        <translation>Ereignisprotokoll</translation>
    </message>
    <message>
        <source>Special Command</source>
        <translation>Spezialbefehl</translation>
    </message>
    <message>
        <source>Restart Session</source>
        <translation>Sitzung neu starten</translation>
    </message>
    <message>
        <source>Change Settings</source>
        <translation>Einstellungen ändern</translation>
    </message>
    <message>
        <source>Saved Settings</source>
        <translation>Gespeicherte Einstellungen</translation>
    </message>
    <message>
        <source>Files connection failed</source>
        <translation>Dateiverbindung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Files connection closed</source>
        <translation>Dateiverbindung geschlossen</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Erneut versuchen</translation>
    </message>
</context>
<context>
    <name>EditorSheet</name>
    <message>
        <source>Edit…</source>
        <translation>Bearbeiten …</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
</context>
<context>
    <name>ExportKeySheet</name>
    <message>
        <source>Export %1</source>
        <translation>%1 exportieren</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>This key has no passphrase — the exported file alone is enough to use the key. Keep it private.</source>
        <translation>Dieser Schlüssel hat keine Passphrase – die exportierte Datei allein genügt, um den Schlüssel zu verwenden. Halten Sie sie geheim.</translation>
    </message>
    <message>
        <source>I understand</source>
        <translation>Verstanden</translation>
    </message>
    <message>
        <source>Key passphrase</source>
        <translation>Passphrase des Schlüssels</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Exportieren…</translation>
    </message>
    <message>
        <source>Exporting…</source>
        <translation>Wird exportiert…</translation>
    </message>
    <message>
        <source>OpenSSH (private, as stored)</source>
        <translation>OpenSSH (privat, wie gespeichert)</translation>
    </message>
    <message>
        <source>OpenSSH (private)</source>
        <translation>OpenSSH (privat)</translation>
    </message>
    <message>
        <source>ZVK (private, as stored)</source>
        <translation>ZVK (privat, wie gespeichert)</translation>
    </message>
    <message>
        <source>ZVK (private)</source>
        <translation>ZVK (privat)</translation>
    </message>
    <message>
        <source>RFC4716 (public)</source>
        <translation>RFC4716 (öffentlich)</translation>
    </message>
    <message>
        <source>The helper produced no export in that format</source>
        <translation>Das Hilfsprogramm hat in diesem Format nichts exportiert</translation>
    </message>
</context>
<context>
    <name>HostKeySheet</name>
    <message>
        <source>Host Key</source>
        <translation>Hostschlüssel</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Connect Once</source>
        <translation>Einmal verbinden</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Annehmen</translation>
    </message>
</context>
<context>
    <name>InstallKeySheet</name>
    <message>
        <source>Install Public Key on Server</source>
        <translation>Öffentlichen Schlüssel auf dem Server installieren</translation>
    </message>
    <message>
        <source>Public key appended and the session now uses this private key — reconnect to log in without a password.</source>
        <translation>Öffentlicher Schlüssel angehängt, und die Sitzung verwendet jetzt diesen privaten Schlüssel — neu verbinden, um sich ohne Passwort anzumelden.</translation>
    </message>
    <message>
        <source>Public key appended to ~/.ssh/authorized_keys.</source>
        <translation>Öffentlicher Schlüssel an ~/.ssh/authorized_keys angehängt.</translation>
    </message>
    <message>
        <source>The public key was already in ~/.ssh/authorized_keys — the session now uses this private key.</source>
        <translation>Der öffentliche Schlüssel stand bereits in ~/.ssh/authorized_keys — die Sitzung verwendet jetzt diesen privaten Schlüssel.</translation>
    </message>
    <message>
        <source>The public key was already in ~/.ssh/authorized_keys — nothing appended.</source>
        <translation>Der öffentliche Schlüssel stand bereits in ~/.ssh/authorized_keys — nichts angehängt.</translation>
    </message>
    <message>
        <source>Installs for the account you authenticate as at login.</source>
        <translation>Installiert für das Konto, als das Sie sich bei der Anmeldung ausweisen.</translation>
    </message>
    <message>
        <source>Installs for %1 — the session&apos;s auto-login user.</source>
        <translation>Installiert für %1 — den Benutzer der automatischen Anmeldung der Sitzung.</translation>
    </message>
    <message>
        <source>Runs over a normal SSH login (password or interactive auth) and appends this key&apos;s public line to ~/.ssh/authorized_keys — existing keys are kept.</source>
        <translation>Läuft über eine normale SSH-Anmeldung (Passwort oder interaktive Anmeldung) und hängt die öffentliche Zeile dieses Schlüssels an ~/.ssh/authorized_keys an — vorhandene Schlüssel bleiben erhalten.</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Sitzung</translation>
    </message>
    <message>
        <source>No SSH sessions saved yet — save one first.</source>
        <translation>Noch keine SSH-Sitzungen gespeichert — speichern Sie zuerst eine.</translation>
    </message>
    <message>
        <source>Use this key for the session afterwards</source>
        <translation>Diesen Schlüssel danach für die Sitzung verwenden</translation>
    </message>
    <message>
        <source>Writes the private key path into the session&apos;s settings</source>
        <translation>Schreibt den Pfad des privaten Schlüssels in die Einstellungen der Sitzung</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Installieren</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Installing on %1…</source>
        <translation>Installieren auf %1…</translation>
    </message>
    <message>
        <source>Already installed</source>
        <translation>Bereits installiert</translation>
    </message>
    <message>
        <source>Installed %1</source>
        <translation>%1 installiert</translation>
    </message>
    <message>
        <source>Install failed</source>
        <translation>Installation fehlgeschlagen</translation>
    </message>
    <message>
        <source>The session ended before the install completed</source>
        <translation>Die Sitzung endete, bevor die Installation abgeschlossen war</translation>
    </message>
</context>
<context>
    <name>KeyFileField</name>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Keys…</source>
        <translation>Schlüssel…</translation>
    </message>
    <message>
        <source>Select, install, or generate an SSH key</source>
        <translation>SSH-Schlüssel auswählen, installieren oder erzeugen</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Auswählen…</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keiner</translation>
    </message>
    <message>
        <source>Choose File</source>
        <translation>Datei auswählen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Not a private key</source>
        <translation>Kein privater Schlüssel</translation>
    </message>
    <message>
        <source>“%1” is a public key — the server holds that half. Choose the private key instead — usually the file without the .pub extension.</source>
        <translation>„%1“ ist ein öffentlicher Schlüssel – diese Hälfte hat der Server. Wählen Sie stattdessen den privaten Schlüssel – meist die Datei ohne die Endung .pub.</translation>
    </message>
    <message>
        <source>Use when connecting</source>
        <translation>Beim Verbinden verwenden</translation>
    </message>
    <message>
        <source>No saved keys</source>
        <translation>Keine gespeicherten Schlüssel</translation>
    </message>
    <message>
        <source>Choose Key File…</source>
        <translation>Schlüsseldatei auswählen…</translation>
    </message>
    <message>
        <source>Install on server, then use</source>
        <translation>Auf dem Server installieren, dann verwenden</translation>
    </message>
    <message>
        <source>Generate New Key…</source>
        <translation>Neuen Schlüssel erzeugen…</translation>
    </message>
    <message>
        <source>Generate a key pair into the SSH Keys store and use it here</source>
        <translation>Ein Schlüsselpaar im Speicher für SSH-Schlüssel erzeugen und hier verwenden</translation>
    </message>
</context>
<context>
    <name>KeyGeneratorSheet</name>
    <message>
        <source>Generate SSH Key</source>
        <translation>SSH-Schlüssel erzeugen</translation>
    </message>
    <message>
        <source>user@host</source>
        <translation>benutzer@rechner</translation>
    </message>
    <message>
        <source>recommended</source>
        <translation>empfohlen</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>Kommentar</translation>
    </message>
    <message>
        <source>Passphrase</source>
        <translation>Passphrase</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>Passphrases don&apos;t match</source>
        <translation>Die Passphrasen stimmen nicht überein</translation>
    </message>
    <message>
        <source>Save passphrase in keyring</source>
        <translation>Passphrase im Schlüsselbund speichern</translation>
    </message>
    <message>
        <source>Unlocked with your login password when the key is used</source>
        <translation>Wird beim Verwenden des Schlüssels mit Ihrem Anmeldepasswort entsperrt</translation>
    </message>
    <message>
        <source>The private key never leaves this computer unless you export it.</source>
        <translation>Der private Schlüssel verlässt diesen Computer nur, wenn Sie ihn exportieren.</translation>
    </message>
    <message>
        <source>Generation failed</source>
        <translation>Erzeugen fehlgeschlagen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>Erzeugen</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Generating %1…</source>
        <translation>%1 wird erzeugt…</translation>
    </message>
    <message>
        <source>%1% — RSA prime hunting is the slow part</source>
        <translation>%1 % – die Suche nach RSA-Primzahlen dauert am längsten</translation>
    </message>
    <message>
        <source>Key generated</source>
        <translation>Schlüssel erzeugt</translation>
    </message>
</context>
<context>
    <name>KeyImportSheet</name>
    <message>
        <source>Import Private Key</source>
        <translation>Privaten Schlüssel importieren</translation>
    </message>
    <message>
        <source>ZVK, OpenSSH and corvex keys are converted into Vendrel&apos;s key store.</source>
        <translation>ZVK-, OpenSSH- und corvex-Schlüssel werden in Vendrels Schlüsselablage umgewandelt.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Auswählen…</translation>
    </message>
    <message>
        <source>Passphrase</source>
        <translation>Passphrase</translation>
    </message>
    <message>
        <source>if the file is protected</source>
        <translation>falls die Datei geschützt ist</translation>
    </message>
    <message>
        <source>Converting…</source>
        <translation>Wird umgewandelt…</translation>
    </message>
    <message>
        <source>Import failed</source>
        <translation>Import fehlgeschlagen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Importieren</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>Couldn&apos;t read the selected file</source>
        <translation>Die ausgewählte Datei konnte nicht gelesen werden</translation>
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
    <name>KeyReadySheet</name>
    <message>
        <source>Key ready</source>
        <translation>Schlüssel bereit</translation>
    </message>
    <message>
        <source>Used by %1</source>
        <translation>Verwendet von %1</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
</context>
<context>
    <name>KeySheet</name>
    <message>
        <source>Key</source>
        <translation>Schlüssel</translation>
    </message>
    <message>
        <source>A login prompt appears here if one is needed — password, key passphrase or host-key check.</source>
        <translation>Eine Anmeldeabfrage erscheint hier, falls nötig — Passwort, Schlüssel-Passphrase oder Prüfung des Host-Schlüssels.</translation>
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
        <translation>Öffentlicher Schlüssel – in ~/.ssh/authorized_keys einfügen:</translation>
    </message>
    <message>
        <source>Copy Public Key</source>
        <translation>Öffentlichen Schlüssel kopieren</translation>
    </message>
    <message>
        <source>Install on Server…</source>
        <translation>Auf Server installieren…</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Exportieren…</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Kopiert</translation>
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
    <name>KeysManagerView</name>
    <message>
        <source>Passphrase protected</source>
        <translation>Mit Passphrase geschützt</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Kopiert</translation>
    </message>
    <message>
        <source>Copy Public Key</source>
        <translation>Öffentlichen Schlüssel kopieren</translation>
    </message>
    <message>
        <source>Key actions</source>
        <translation>Schlüsselaktionen</translation>
    </message>
    <message>
        <source>Install on Server…</source>
        <translation>Auf Server installieren…</translation>
    </message>
    <message>
        <source>Remove from Server…</source>
        <translation>Vom Server entfernen…</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Exportieren…</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Not installed anywhere yet</source>
        <translation>Noch nirgends installiert</translation>
    </message>
    <message>
        <source>Installed on %1</source>
        <translation>Installiert auf %1</translation>
    </message>
    <message>
        <source>SSH Keys</source>
        <translation>SSH-Schlüssel</translation>
    </message>
    <message>
        <source>Key pairs for passwordless login — stored only on this computer, never synced.</source>
        <translation>Schlüsselpaare für die Anmeldung ohne Passwort — nur auf diesem Computer gespeichert, nie synchronisiert.</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>Importieren…</translation>
    </message>
    <message>
        <source>Generate…</source>
        <translation>Erzeugen…</translation>
    </message>
    <message>
        <source>Managed Keys</source>
        <translation>Verwaltete Schlüssel</translation>
    </message>
    <message>
        <source>Private keys live in Vendrel&apos;s own folder and never sync — the passphrase can be kept in the keyring.</source>
        <translation>Private Schlüssel liegen in Vendrels eigenem Ordner und werden nie synchronisiert — die Passphrase kann im Schlüsselbund bleiben.</translation>
    </message>
    <message>
        <source>No keys yet — generate a key pair to log in without a password, or import one you already use.</source>
        <translation>Noch keine Schlüssel — erzeugen Sie ein Schlüsselpaar, um sich ohne Passwort anzumelden, oder importieren Sie eines, das Sie schon verwenden.</translation>
    </message>
    <message>
        <source>&quot;Installed on&quot; logs where Install on Server put the key — past installs the server verified, not a live check; a key removed there stays listed until the next install.</source>
        <translation>„Installiert auf“ verzeichnet, wohin „Auf Server installieren“ den Schlüssel gelegt hat — frühere, vom Server bestätigte Installationen, keine Live-Prüfung; ein dort entfernter Schlüssel bleibt bis zur nächsten Installation aufgeführt.</translation>
    </message>
    <message>
        <source>“%1” will be deleted permanently.</source>
        <translation>„%1“ wird endgültig gelöscht.</translation>
    </message>
    <message>
        <source>“%1” is used by %2. Those sessions will fall back to password login.</source>
        <translation>„%1“ wird von %2 verwendet. Diese Sitzungen melden sich dann wieder mit Passwort an.</translation>
    </message>
    <message>
        <source>Delete this key?</source>
        <translation>Diesen Schlüssel löschen?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>LibraryWindow</name>
    <message>
        <source>No Selection</source>
        <translation>Keine Auswahl</translation>
    </message>
    <message>
        <source>Choose a session or connection in the sidebar.</source>
        <translation>Wählen Sie in der Seitenleiste eine Sitzung oder Verbindung.</translation>
    </message>
    <message>
        <source>Default Settings</source>
        <translation>Standardeinstellungen</translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation>Snippets</translation>
    </message>
    <message>
        <source>SSH Keys</source>
        <translation>SSH-Schlüssel</translation>
    </message>
    <message>
        <source>New Session</source>
        <translation>Neue Sitzung</translation>
    </message>
    <message>
        <source>Import from SSH Config…</source>
        <translation>Aus SSH-Konfiguration importieren…</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Enter a host as host, user@host or user@host:port.</source>
        <translation>Geben Sie einen Host als host, user@host oder user@host:port ein.</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Neuer Ordner</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Ordnername</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Erstellen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Delete Session</source>
        <translation>Sitzung löschen</translation>
    </message>
    <message>
        <source>Delete “%1”?</source>
        <translation>„%1“ löschen?</translation>
    </message>
    <message>
        <source>Its open connections stay open.</source>
        <translation>Ihre offenen Verbindungen bleiben bestehen.</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Search sessions</source>
        <translation>Sitzungen suchen</translation>
    </message>
    <message>
        <source>Ctrl+Shift+K</source>
        <translation>Strg+Umschalt+K</translation>
    </message>
</context>
<context>
    <name>LocalShellProcess</name>
    <message>
        <source>Could not start the shell (%1)</source>
        <translation>Die Shell konnte nicht gestartet werden (%1)</translation>
    </message>
    <message>
        <source>Terminated by signal %1</source>
        <translation>Durch Signal %1 beendet</translation>
    </message>
</context>
<context>
    <name>LogFileExistsSheet</name>
    <message>
        <source>Log File</source>
        <translation>Protokolldatei</translation>
    </message>
    <message>
        <source>The log file already exists</source>
        <translation>Die Protokolldatei existiert bereits</translation>
    </message>
    <message>
        <source>Do you want to overwrite it, or append the new log to the end?</source>
        <translation>Möchten Sie sie überschreiben oder das neue Protokoll an das Ende anhängen?</translation>
    </message>
    <message>
        <source>Don&apos;t Log</source>
        <translation>Nicht protokollieren</translation>
    </message>
    <message>
        <source>Append</source>
        <translation>Anhängen</translation>
    </message>
    <message>
        <source>Overwrite</source>
        <translation>Überschreiben</translation>
    </message>
</context>
<context>
    <name>MapEditor</name>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
</context>
<context>
    <name>MonitorLine</name>
    <message>
        <source>connecting…</source>
        <translation>verbinde…</translation>
    </message>
    <message>
        <source>no /proc</source>
        <translation>kein /proc</translation>
    </message>
    <message>
        <source>needs saved password</source>
        <translation>gespeichertes Passwort nötig</translation>
    </message>
    <message>
        <source>host key unknown — connect once</source>
        <translation>Hostschlüssel unbekannt — einmal verbinden</translation>
    </message>
    <message>
        <source>queued</source>
        <translation>wartet</translation>
    </message>
    <message>
        <source>unreachable</source>
        <translation>nicht erreichbar</translation>
    </message>
</context>
<context>
    <name>MonitorService</name>
    <message>
        <source>session ended</source>
        <translation>Sitzung beendet</translation>
    </message>
    <message>
        <source>connection lost</source>
        <translation>Verbindung verloren</translation>
    </message>
    <message>
        <source>monitor output line too long</source>
        <translation>Ausgabezeile des Monitors zu lang</translation>
    </message>
    <message>
        <source>Unlock your saved server password</source>
        <translation>Gespeichertes Serverpasswort entsperren</translation>
    </message>
</context>
<context>
    <name>NoServerBackend</name>
    <message>
        <source>No sync server is set up.</source>
        <translation>Es ist kein Sync-Server eingerichtet.</translation>
    </message>
</context>
<context>
    <name>NoteField</name>
    <message>
        <source>Details about this server…</source>
        <translation>Details zu diesem Server…</translation>
    </message>
</context>
<context>
    <name>OwnerAuthDialog</name>
    <message>
        <source>Authentication Required</source>
        <translation>Authentifizierung erforderlich</translation>
    </message>
    <message>
        <source>Authenticating as %1</source>
        <translation>Anmeldung als %1</translation>
    </message>
    <message>
        <source>Authenticate</source>
        <translation>Authentifizieren</translation>
    </message>
    <message>
        <source>Authentication failed.</source>
        <translation>Authentifizierung fehlgeschlagen.</translation>
    </message>
</context>
<context>
    <name>PaletteEditor</name>
    <message>
        <source>Black</source>
        <translation>Schwarz</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Rot</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Grün</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>Gelb</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Blau</translation>
    </message>
    <message>
        <source>Magenta</source>
        <translation>Magenta</translation>
    </message>
    <message>
        <source>Cyan</source>
        <translation>Cyan</translation>
    </message>
    <message>
        <source>White</source>
        <translation>Weiß</translation>
    </message>
    <message>
        <source>Bright Black</source>
        <translation>Helles Schwarz</translation>
    </message>
    <message>
        <source>Bright Red</source>
        <translation>Helles Rot</translation>
    </message>
    <message>
        <source>Bright Green</source>
        <translation>Helles Grün</translation>
    </message>
    <message>
        <source>Bright Yellow</source>
        <translation>Helles Gelb</translation>
    </message>
    <message>
        <source>Bright Blue</source>
        <translation>Helles Blau</translation>
    </message>
    <message>
        <source>Bright Magenta</source>
        <translation>Helles Magenta</translation>
    </message>
    <message>
        <source>Bright Cyan</source>
        <translation>Helles Cyan</translation>
    </message>
    <message>
        <source>Bright White</source>
        <translation>Helles Weiß</translation>
    </message>
    <message>
        <source>Colour palette</source>
        <translation>Farbpalette</translation>
    </message>
    <message>
        <source>Colours</source>
        <translation>Farben</translation>
    </message>
    <message>
        <source>ANSI colours</source>
        <translation>ANSI-Farben</translation>
    </message>
    <message>
        <source>Reset All</source>
        <translation>Alle zurücksetzen</translation>
    </message>
</context>
<context>
    <name>PamSession</name>
    <message>
        <source>The password check could not start: %1</source>
        <translation>Die Passwortprüfung konnte nicht starten: %1</translation>
    </message>
</context>
<context>
    <name>PaneDetail</name>
    <message>
        <source>No Session Selected</source>
        <translation>Keine Sitzung ausgewählt</translation>
    </message>
    <message>
        <source>Select a saved session, or type a host into Quick connect.</source>
        <translation>Wählen Sie eine gespeicherte Sitzung, oder geben Sie einen Host in „Schnell verbinden“ ein.</translation>
    </message>
    <message>
        <source>Shown in the Other Pane</source>
        <translation>Im anderen Bereich angezeigt</translation>
    </message>
    <message>
        <source>A connection can only fill one tile.</source>
        <translation>Eine Verbindung kann nur eine Kachel füllen.</translation>
    </message>
    <message>
        <source>Select a Session</source>
        <translation>Sitzung auswählen</translation>
    </message>
    <message>
        <source>Picked sessions open in the focused pane.</source>
        <translation>Ausgewählte Sitzungen öffnen sich im aktiven Bereich.</translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation>Textbausteine</translation>
    </message>
    <message>
        <source>SSH Keys</source>
        <translation>SSH-Schlüssel</translation>
    </message>
    <message>
        <source>Default Settings</source>
        <translation>Standardeinstellungen</translation>
    </message>
    <message>
        <source>Every saved session starts from these settings.</source>
        <translation>Jede gespeicherte Sitzung beginnt mit diesen Einstellungen.</translation>
    </message>
</context>
<context>
    <name>PortFwdSheet</name>
    <message>
        <source>None</source>
        <translation>Keiner</translation>
    </message>
    <message numerus="yes">
        <source>%n configured</source>
        <translation>
            <numerusform>%n eingerichtet</numerusform>
            <numerusform>%n eingerichtet</numerusform>
        </translation>
    </message>
    <message>
        <source>Forwarded ports</source>
        <translation>Weitergeleitete Ports</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Add new forwarded port</source>
        <translation>Neuen weitergeleiteten Port hinzufügen</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>Lokal</translation>
    </message>
    <message>
        <source>Remote</source>
        <translation>Entfernt</translation>
    </message>
    <message>
        <source>Dynamic</source>
        <translation>Dynamisch</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Automatisch</translation>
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
        <translation>IP-Version</translation>
    </message>
    <message>
        <source>port or bind-address:port</source>
        <translation>Port oder Bindeadresse:Port</translation>
    </message>
    <message>
        <source>Source port</source>
        <translation>Quellport</translation>
    </message>
    <message>
        <source>host.name:port</source>
        <translation>hostname:port</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Ziel</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
</context>
<context>
    <name>PrefListSheet</name>
    <message>
        <source>----- Warn below this line -----</source>
        <translation>----- Unterhalb dieser Linie warnen -----</translation>
    </message>
    <message>
        <source>Algorithm preference order</source>
        <translation>Bevorzugte Reihenfolge der Algorithmen</translation>
    </message>
    <message>
        <source>Reset to defaults</source>
        <translation>Auf Standard zurücksetzen</translation>
    </message>
</context>
<context>
    <name>PreferencesView</name>
    <message>
        <source>Vendrel is locked</source>
        <translation>Vendrel ist gesperrt</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>Erscheinungsbild</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Design</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Takes effect after restarting Vendrel</source>
        <translation>Wirkt nach einem Neustart von Vendrel</translation>
    </message>
    <message>
        <source>Restart Now</source>
        <translation>Jetzt neu starten</translation>
    </message>
    <message>
        <source>App icon</source>
        <translation>App-Symbol</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>Aktualisierungen</translation>
    </message>
    <message>
        <source>Do not check</source>
        <translation>Nicht prüfen</translation>
    </message>
    <message>
        <source>Check only</source>
        <translation>Nur prüfen</translation>
    </message>
    <message>
        <source>Check and install</source>
        <translation>Prüfen und installieren</translation>
    </message>
    <message>
        <source>Update policy</source>
        <translation>Aktualisierungsregel</translation>
    </message>
    <message>
        <source>Daily</source>
        <translation>Täglich</translation>
    </message>
    <message>
        <source>Weekly</source>
        <translation>Wöchentlich</translation>
    </message>
    <message>
        <source>Monthly</source>
        <translation>Monatlich</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>Check frequency</source>
        <translation>Prüfintervall</translation>
    </message>
    <message>
        <source>Check Now</source>
        <translation>Jetzt prüfen</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>Nach Aktualisierungen suchen</translation>
    </message>
    <message>
        <source>Update check failed</source>
        <translation>Aktualisierungsprüfung fehlgeschlagen</translation>
    </message>
    <message>
        <source>You&apos;re up to date</source>
        <translation>Vendrel ist aktuell</translation>
    </message>
    <message>
        <source>Last checked %1</source>
        <translation>Zuletzt geprüft: %1</translation>
    </message>
    <message>
        <source>App Lock</source>
        <translation>App-Sperre</translation>
    </message>
    <message>
        <source>Lock Vendrel with your password</source>
        <translation>Vendrel mit Ihrem Passwort sperren</translation>
    </message>
    <message>
        <source>Lock when Vendrel launches</source>
        <translation>Beim Start von Vendrel sperren</translation>
    </message>
    <message>
        <source>5 minutes</source>
        <translation>5 Minuten</translation>
    </message>
    <message>
        <source>15 minutes</source>
        <translation>15 Minuten</translation>
    </message>
    <message>
        <source>30 minutes</source>
        <translation>30 Minuten</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 Stunde</translation>
    </message>
    <message>
        <source>Lock after idle</source>
        <translation>Bei Inaktivität sperren</translation>
    </message>
    <message>
        <source>Lock Now</source>
        <translation>Jetzt sperren</translation>
    </message>
    <message>
        <source>Authentication through PAM is not available — the lock cannot verify you.</source>
        <translation>Die Authentifizierung über PAM ist nicht verfügbar – die Sperre kann Sie nicht überprüfen.</translation>
    </message>
    <message>
        <source>Locking covers every window but keeps sessions connected.</source>
        <translation>Die Sperre verdeckt alle Fenster, die Sitzungen bleiben verbunden.</translation>
    </message>
    <message>
        <source>Syncing…</source>
        <translation>Synchronisiere…</translation>
    </message>
    <message>
        <source>Synced %1</source>
        <translation>Synchronisiert %1</translation>
    </message>
    <message>
        <source>The sync server can&apos;t be reached or refused the sign-in — check server, user and password.</source>
        <translation>Der Sync-Server ist nicht erreichbar oder hat die Anmeldung abgelehnt – prüfen Sie Server, Benutzer und Passwort.</translation>
    </message>
    <message>
        <source>Sync failed: %1</source>
        <translation>Synchronisierung fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>No sync server set up</source>
        <translation>Kein Sync-Server eingerichtet</translation>
    </message>
    <message>
        <source>Ready to sync with %1</source>
        <translation>Bereit zur Synchronisierung mit %1</translation>
    </message>
    <message>
        <source>Sync</source>
        <translation>Synchronisierung</translation>
    </message>
    <message>
        <source>Sync sessions and settings</source>
        <translation>Sitzungen und Einstellungen synchronisieren</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Sync Now</source>
        <translation>Jetzt synchronisieren</translation>
    </message>
    <message>
        <source>Restore used — enable sync to keep this computer up to date.</source>
        <translation>Wiederherstellung genutzt – schalten Sie die Synchronisierung ein, um diesen Computer aktuell zu halten.</translation>
    </message>
    <message>
        <source>Restore from Server…</source>
        <translation>Vom Server wiederherstellen…</translation>
    </message>
    <message>
        <source>One-time pull of sessions and settings synced on another device — sync itself stays off.</source>
        <translation>Einmaliges Abholen der auf einem anderen Gerät synchronisierten Sitzungen und Einstellungen – die Synchronisierung bleibt aus.</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>Angemeldet als %1</translation>
    </message>
    <message>
        <source>Saved in keyring</source>
        <translation>Im Schlüsselbund gespeichert</translation>
    </message>
    <message>
        <source>Use an https:// address (plain http only to this computer).</source>
        <translation>Verwenden Sie eine https://-Adresse (reines http nur zu diesem Computer).</translation>
    </message>
    <message>
        <source>Set the server first; the password is saved for it.</source>
        <translation>Geben Sie zuerst den Server an; das Passwort wird für ihn gespeichert.</translation>
    </message>
    <message>
        <source>The password could not be saved in the keyring.</source>
        <translation>Das Passwort konnte nicht im Schlüsselbund gespeichert werden.</translation>
    </message>
    <message>
        <source>Restore from the sync server?</source>
        <translation>Vom Sync-Server wiederherstellen?</translation>
    </message>
    <message>
        <source>Sessions and settings synced on another device merge into this computer — where copies differ, the newer wins. Sync itself stays off.</source>
        <translation>Auf einem anderen Gerät synchronisierte Sitzungen und Einstellungen werden mit diesem Computer zusammengeführt – bei Unterschieden gewinnt die neuere Kopie. Die Synchronisierung bleibt aus.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Nothing found on the sync server — turn on sync on your other device first.</source>
        <translation>Nichts auf dem Sync-Server gefunden – schalten Sie zuerst die Synchronisierung auf Ihrem anderen Gerät ein.</translation>
    </message>
    <message>
        <source>The sync server has data but your local copy is newer — nothing to restore.</source>
        <translation>Der Sync-Server hat Daten, aber Ihre lokale Kopie ist neuer – nichts wiederherzustellen.</translation>
    </message>
    <message>
        <source>Restored %1 session(s) and your synced settings.</source>
        <translation>%1 Sitzung(en) und Ihre synchronisierten Einstellungen wiederhergestellt.</translation>
    </message>
    <message>
        <source>Restored your synced settings.</source>
        <translation>Ihre synchronisierten Einstellungen wurden wiederhergestellt.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Direct-download version</source>
        <translation>Version zum direkten Herunterladen</translation>
    </message>
    <message>
        <source>Sync server not set up</source>
        <translation>Sync-Server nicht eingerichtet</translation>
    </message>
    <message>
        <source>Sync server: %1</source>
        <translation>Sync-Server: %1</translation>
    </message>
</context>
<context>
    <name>PromptSheet</name>
    <message>
        <source>Authentication</source>
        <translation>Authentifizierung</translation>
    </message>
    <message>
        <source>Save to keyring</source>
        <translation>Im Schlüsselbund speichern</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>RemoveKeySheet</name>
    <message>
        <source>Remove Public Key from Server</source>
        <translation>Öffentlichen Schlüssel vom Server entfernen</translation>
    </message>
    <message>
        <source>The key wasn&apos;t in ~/.ssh/authorized_keys — nothing to remove; the install record was cleared.</source>
        <translation>Der Schlüssel stand nicht in ~/.ssh/authorized_keys — nichts zu entfernen; der Installationseintrag wurde gelöscht.</translation>
    </message>
    <message>
        <source>Line removed from ~/.ssh/authorized_keys.</source>
        <translation>Zeile aus ~/.ssh/authorized_keys entfernt.</translation>
    </message>
    <message>
        <source>Line removed from ~/.ssh/authorized_keys — the session no longer points at this key.</source>
        <translation>Zeile aus ~/.ssh/authorized_keys entfernt — die Sitzung verweist nicht mehr auf diesen Schlüssel.</translation>
    </message>
    <message>
        <source>Line removed from ~/.ssh/authorized_keys — %1 sessions no longer point at this key.</source>
        <translation>Zeile aus ~/.ssh/authorized_keys entfernt — %1 Sitzungen verweisen nicht mehr auf diesen Schlüssel.</translation>
    </message>
    <message>
        <source>Deletes this key&apos;s line from ~/.ssh/authorized_keys over a normal SSH login — targets it was installed to come first.</source>
        <translation>Löscht die Zeile dieses Schlüssels aus ~/.ssh/authorized_keys über eine normale SSH-Anmeldung — Ziele, auf denen er installiert wurde, stehen zuerst.</translation>
    </message>
    <message>
        <source>Target</source>
        <translation>Ziel</translation>
    </message>
    <message>
        <source>No SSH sessions saved yet — save one first.</source>
        <translation>Noch keine SSH-Sitzungen gespeichert — speichern Sie zuerst eine.</translation>
    </message>
    <message>
        <source>If this is the only way into the account, you&apos;ll need a password to get back in.</source>
        <translation>Ist dies der einzige Zugang zum Konto, brauchen Sie danach ein Passwort, um wieder hineinzukommen.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Recorded installs</source>
        <translation>Verzeichnete Installationen</translation>
    </message>
    <message>
        <source>Sessions</source>
        <translation>Sitzungen</translation>
    </message>
    <message>
        <source>%1 — session deleted, can&apos;t connect</source>
        <translation>%1 — Sitzung gelöscht, keine Verbindung möglich</translation>
    </message>
    <message>
        <source>Removing on %1…</source>
        <translation>Entfernen auf %1…</translation>
    </message>
    <message>
        <source>Not installed there</source>
        <translation>Dort nicht installiert</translation>
    </message>
    <message>
        <source>Removed from server</source>
        <translation>Vom Server entfernt</translation>
    </message>
    <message>
        <source>Remove failed</source>
        <translation>Entfernen fehlgeschlagen</translation>
    </message>
    <message>
        <source>The session ended before the removal completed</source>
        <translation>Die Sitzung endete, bevor das Entfernen abgeschlossen war</translation>
    </message>
</context>
<context>
    <name>SSHConfigImportSheet</name>
    <message>
        <source>Wildcard blocks applied as defaults: %1</source>
        <translation>Platzhalter-Blöcke als Vorgaben übernommen: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n Match block(s) skipped (conditional config is not supported)</source>
        <translation>
            <numerusform>%n Match-Block übersprungen (bedingte Konfiguration wird nicht unterstützt)</numerusform>
            <numerusform>%n Match-Blöcke übersprungen (bedingte Konfiguration wird nicht unterstützt)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Include file(s) read</source>
        <translation>
            <numerusform>%n Include-Datei gelesen</numerusform>
            <numerusform>%n Include-Dateien gelesen</numerusform>
        </translation>
    </message>
    <message>
        <source>Include patterns with no matches: %1</source>
        <translation>Include-Muster ohne Treffer: %1</translation>
    </message>
    <message>
        <source>Imported SSH Config</source>
        <translation>Importierte SSH-Konfiguration</translation>
    </message>
    <message>
        <source>%1 (ssh config)</source>
        <translation>%1 (SSH-Konfiguration)</translation>
    </message>
    <message>
        <source>Import Sessions from SSH Config</source>
        <translation>Sitzungen aus der SSH-Konfiguration importieren</translation>
    </message>
    <message>
        <source>No Hosts Found</source>
        <translation>Keine Hosts gefunden</translation>
    </message>
    <message>
        <source>No concrete `Host` entries were found in %1.</source>
        <translation>In %1 wurden keine konkreten `Host`-Einträge gefunden.</translation>
    </message>
    <message>
        <source>All directives mapped.</source>
        <translation>Alle Direktiven übernommen.</translation>
    </message>
    <message>
        <source>Unsupported directives:</source>
        <translation>Nicht unterstützte Direktiven:</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Import Complete</source>
        <translation>Import abgeschlossen</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message numerus="yes">
        <source>Import %n Sessions</source>
        <translation>
            <numerusform>%n Sitzung importieren</numerusform>
            <numerusform>%n Sitzungen importieren</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SavedSecrets</name>
    <message>
        <source>Unlock your saved key passphrase</source>
        <translation>Gespeicherte Schlüssel-Passphrase entsperren</translation>
    </message>
    <message>
        <source>Unlock your saved %1 password</source>
        <translation>Gespeichertes Passwort für %1 entsperren</translation>
    </message>
</context>
<context>
    <name>SecurityDialogSheet</name>
    <message>
        <source>Security Warning</source>
        <translation>Sicherheitswarnung</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Fortfahren</translation>
    </message>
</context>
<context>
    <name>SerialPortField</name>
    <message>
        <source>Choose an attached serial device</source>
        <translation>Angeschlossenes serielles Gerät wählen</translation>
    </message>
    <message>
        <source>No serial devices found</source>
        <translation>Keine seriellen Geräte gefunden</translation>
    </message>
</context>
<context>
    <name>SessionDetail</name>
    <message numerus="yes">
        <source>%n second ago</source>
        <translation>
            <numerusform>vor %n Sekunde</numerusform>
            <numerusform>vor %n Sekunden</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n seconds ago</source>
        <translation>
            <numerusform>vor %n Sekunde</numerusform>
            <numerusform>vor %n Sekunden</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n minute ago</source>
        <translation>
            <numerusform>vor %n Minute</numerusform>
            <numerusform>vor %n Minuten</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n minutes ago</source>
        <translation>
            <numerusform>vor %n Minute</numerusform>
            <numerusform>vor %n Minuten</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n hour ago</source>
        <translation>
            <numerusform>vor %n Stunde</numerusform>
            <numerusform>vor %n Stunden</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n hours ago</source>
        <translation>
            <numerusform>vor %n Stunde</numerusform>
            <numerusform>vor %n Stunden</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n day ago</source>
        <translation>
            <numerusform>vor %n Tag</numerusform>
            <numerusform>vor %n Tagen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n days ago</source>
        <translation>
            <numerusform>vor %n Tag</numerusform>
            <numerusform>vor %n Tagen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n month ago</source>
        <translation>
            <numerusform>vor %n Monat</numerusform>
            <numerusform>vor %n Monaten</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n months ago</source>
        <translation>
            <numerusform>vor %n Monat</numerusform>
            <numerusform>vor %n Monaten</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n year ago</source>
        <translation>
            <numerusform>vor %n Jahr</numerusform>
            <numerusform>vor %n Jahren</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n years ago</source>
        <translation>
            <numerusform>vor %n Jahr</numerusform>
            <numerusform>vor %n Jahren</numerusform>
        </translation>
    </message>
    <message>
        <source>port %1</source>
        <translation>Port %1</translation>
    </message>
    <message>
        <source>via %1</source>
        <translation>über %1</translation>
    </message>
    <message>
        <source>saved %1</source>
        <translation>gespeichert %1</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Terminal</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Monitoring</source>
        <translation>Überwachung</translation>
    </message>
    <message>
        <source>Saved session</source>
        <translation>Gespeicherte Sitzung</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keiner</translation>
    </message>
    <message>
        <source>Existing folders</source>
        <translation>Vorhandene Ordner</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Jump Host</source>
        <translation>Jump-Host</translation>
    </message>
    <message>
        <source>Missing session</source>
        <translation>Fehlende Sitzung</translation>
    </message>
    <message>
        <source>Connect via</source>
        <translation>Verbinden über</translation>
    </message>
    <message>
        <source>The selected jump session no longer exists — connections will fail.</source>
        <translation>Die gewählte Jump-Sitzung existiert nicht mehr – Verbindungen werden fehlschlagen.</translation>
    </message>
    <message>
        <source>Connect through this session first (SSH ProxyJump), reusing its credentials. The jump session&apos;s own jump and proxy settings do not apply.</source>
        <translation>Zuerst über diese Sitzung verbinden (SSH ProxyJump) und ihre Anmeldedaten nutzen. Die eigenen Jump- und Proxy-Einstellungen der Jump-Sitzung gelten nicht.</translation>
    </message>
    <message>
        <source>Monitor this server</source>
        <translation>Diesen Server überwachen</translation>
    </message>
    <message>
        <source>15 s</source>
        <translation>15 s</translation>
    </message>
    <message>
        <source>30 s</source>
        <translation>30 s</translation>
    </message>
    <message>
        <source>60 s</source>
        <translation>60 s</translation>
    </message>
    <message>
        <source>2 m</source>
        <translation>2 min</translation>
    </message>
    <message>
        <source>5 m</source>
        <translation>5 min</translation>
    </message>
    <message>
        <source>Disk mount</source>
        <translation>Einhängepunkt</translation>
    </message>
    <message>
        <source>Refresh every</source>
        <translation>Aktualisieren alle</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>Speicher</translation>
    </message>
    <message>
        <source>Disk</source>
        <translation>Festplatte</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Last</translation>
    </message>
    <message>
        <source>CPU and memory need Linux /proc on the server; monitoring uses a saved keyring password or key.</source>
        <translation>CPU und Speicher benötigen Linux-/proc auf dem Server; die Überwachung nutzt ein im Schlüsselbund gespeichertes Passwort oder einen Schlüssel.</translation>
    </message>
    <message>
        <source>Forget</source>
        <translation>Vergessen</translation>
    </message>
    <message>
        <source>Removes the saved keyring password and key passphrase for this session</source>
        <translation>Entfernt das im Schlüsselbund gespeicherte Passwort und die Schlüssel-Passphrase dieser Sitzung</translation>
    </message>
    <message>
        <source>The keyring could not be reached</source>
        <translation>Der Schlüsselbund ist nicht erreichbar</translation>
    </message>
    <message>
        <source>No saved secrets</source>
        <translation>Keine gespeicherten Geheimnisse</translation>
    </message>
    <message>
        <source>Saved secrets removed</source>
        <translation>Gespeicherte Geheimnisse entfernt</translation>
    </message>
    <message>
        <source>Tags &amp; Notes</source>
        <translation>Tags &amp; Notizen</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>Tags</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Notiz</translation>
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
        <translation>Roh</translation>
    </message>
    <message>
        <source>Serial</source>
        <translation>Seriell</translation>
    </message>
    <message>
        <source>Local Shell</source>
        <translation>Lokale Shell</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keiner</translation>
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
        <translation>Lokaler Befehl</translation>
    </message>
    <message>
        <source>SSH to proxy and use port forwarding</source>
        <translation>SSH zum Proxy und Portweiterleitung nutzen</translation>
    </message>
    <message>
        <source>SSH to proxy and execute a command</source>
        <translation>SSH zum Proxy und einen Befehl ausführen</translation>
    </message>
    <message>
        <source>SSH to proxy and invoke a subsystem</source>
        <translation>SSH zum Proxy und ein Subsystem aufrufen</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>Force on</source>
        <translation>Immer an</translation>
    </message>
    <message>
        <source>Force off</source>
        <translation>Immer aus</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Sitzung</translation>
    </message>
    <message>
        <source>Host name</source>
        <translation>Hostname</translation>
    </message>
    <message>
        <source>Connection type</source>
        <translation>Verbindungsart</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Auto-login username</source>
        <translation>Benutzername für automatische Anmeldung</translation>
    </message>
    <message>
        <source>Prompt when connecting</source>
        <translation>Beim Verbinden nachfragen</translation>
    </message>
    <message>
        <source>Seconds between keepalives (0 to turn off)</source>
        <translation>Sekunden zwischen Keepalives (0 schaltet sie ab)</translation>
    </message>
    <message>
        <source>Auto-reconnect on connection loss</source>
        <translation>Nach Verbindungsverlust automatisch neu verbinden</translation>
    </message>
    <message>
        <source>Command to run after connecting</source>
        <translation>Befehl nach dem Verbinden</translation>
    </message>
    <message>
        <source>Close window on exit</source>
        <translation>Fenster beim Beenden schließen</translation>
    </message>
    <message>
        <source>Always</source>
        <translation>Immer</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>Only on clean exit</source>
        <translation>Nur bei sauberem Beenden</translation>
    </message>
    <message>
        <source>Shell</source>
        <translation>Shell</translation>
    </message>
    <message>
        <source>Start directory</source>
        <translation>Startordner</translation>
    </message>
    <message>
        <source>Authentication</source>
        <translation>Authentifizierung</translation>
    </message>
    <message>
        <source>Private key file</source>
        <translation>Datei mit privatem Schlüssel</translation>
    </message>
    <message>
        <source>Certificate to use with the private key</source>
        <translation>Zertifikat zum privaten Schlüssel</translation>
    </message>
    <message>
        <source>Plugin to provide authentication responses</source>
        <translation>Plug-in, das Authentifizierungsantworten liefert</translation>
    </message>
    <message>
        <source>Attempt authentication using ssh-agent</source>
        <translation>Authentifizierung mit ssh-agent versuchen</translation>
    </message>
    <message>
        <source>Attempt TIS or CryptoCard auth (SSH-1)</source>
        <translation>TIS- oder CryptoCard-Authentifizierung versuchen (SSH-1)</translation>
    </message>
    <message>
        <source>Attempt keyboard-interactive authentication</source>
        <translation>Tastatur-interaktive Authentifizierung versuchen</translation>
    </message>
    <message>
        <source>Allow agent forwarding</source>
        <translation>Agent-Weiterleitung erlauben</translation>
    </message>
    <message>
        <source>Display pre-authentication banner</source>
        <translation>Banner vor der Authentifizierung anzeigen</translation>
    </message>
    <message>
        <source>Allow attempted changes of username</source>
        <translation>Versuchte Änderungen des Benutzernamens erlauben</translation>
    </message>
    <message>
        <source>Logging</source>
        <translation>Protokollierung</translation>
    </message>
    <message>
        <source>Session logging</source>
        <translation>Sitzungsprotokoll</translation>
    </message>
    <message>
        <source>Printable output</source>
        <translation>Druckbare Ausgabe</translation>
    </message>
    <message>
        <source>All session output</source>
        <translation>Gesamte Sitzungsausgabe</translation>
    </message>
    <message>
        <source>SSH packets</source>
        <translation>SSH-Pakete</translation>
    </message>
    <message>
        <source>SSH packets and raw data</source>
        <translation>SSH-Pakete und Rohdaten</translation>
    </message>
    <message>
        <source>Log file name</source>
        <translation>Name der Protokolldatei</translation>
    </message>
    <message>
        <source>If the log file already exists</source>
        <translation>Wenn die Protokolldatei schon existiert</translation>
    </message>
    <message>
        <source>Ask the user every time</source>
        <translation>Jedes Mal nachfragen</translation>
    </message>
    <message>
        <source>Always overwrite it</source>
        <translation>Immer überschreiben</translation>
    </message>
    <message>
        <source>Always append to the end of it</source>
        <translation>Immer am Ende anhängen</translation>
    </message>
    <message>
        <source>Flush log file frequently</source>
        <translation>Protokolldatei häufig schreiben</translation>
    </message>
    <message>
        <source>Include header</source>
        <translation>Kopfzeile einfügen</translation>
    </message>
    <message>
        <source>Omit known password fields</source>
        <translation>Bekannte Passwortfelder auslassen</translation>
    </message>
    <message>
        <source>Omit session data</source>
        <translation>Sitzungsdaten auslassen</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Terminal</translation>
    </message>
    <message>
        <source>Terminal type string</source>
        <translation>Terminaltyp</translation>
    </message>
    <message>
        <source>Lines of scrollback</source>
        <translation>Zeilen im Verlauf</translation>
    </message>
    <message>
        <source>Local echo</source>
        <translation>Lokales Echo</translation>
    </message>
    <message>
        <source>Local line editing</source>
        <translation>Lokale Zeilenbearbeitung</translation>
    </message>
    <message>
        <source>Answerback to ^E</source>
        <translation>Antwort auf ^E</translation>
    </message>
    <message>
        <source>Auto wrap mode initially on</source>
        <translation>Automatischer Zeilenumbruch anfangs an</translation>
    </message>
    <message>
        <source>Implicit CR in every LF</source>
        <translation>Implizites CR bei jedem LF</translation>
    </message>
    <message>
        <source>Implicit LF in every CR</source>
        <translation>Implizites LF bei jedem CR</translation>
    </message>
    <message>
        <source>Push erased text into scrollback</source>
        <translation>Gelöschten Text in den Verlauf schieben</translation>
    </message>
    <message>
        <source>Keyboard</source>
        <translation>Tastatur</translation>
    </message>
    <message>
        <source>The Backspace key</source>
        <translation>Die Rücktaste</translation>
    </message>
    <message>
        <source>Control-? (127)</source>
        <translation>Strg-? (127)</translation>
    </message>
    <message>
        <source>Control-H</source>
        <translation>Strg-H</translation>
    </message>
    <message>
        <source>The Home and End keys</source>
        <translation>Die Tasten Pos1 und Ende</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>rxvt</source>
        <translation>rxvt</translation>
    </message>
    <message>
        <source>The Function keys and keypad</source>
        <translation>Die Funktionstasten und der Ziffernblock</translation>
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
        <translation>Anfangszustand der Pfeiltasten</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>Anwendung</translation>
    </message>
    <message>
        <source>Numeric keypad to NetHack (hjklyubn) keys</source>
        <translation>Ziffernblock als NetHack-Tasten (hjklyubn)</translation>
    </message>
    <message>
        <source>Alt key acts as Meta (ESC prefix)</source>
        <translation>Alt-Taste wirkt als Meta (ESC-Präfix)</translation>
    </message>
    <message>
        <source>Bell</source>
        <translation>Glocke</translation>
    </message>
    <message>
        <source>Action to happen when a bell occurs</source>
        <translation>Was bei einem Glockenzeichen geschieht</translation>
    </message>
    <message>
        <source>None (bell disabled)</source>
        <translation>Nichts (Glocke aus)</translation>
    </message>
    <message>
        <source>Make default system alert sound</source>
        <translation>Standard-Warnton des Systems abspielen</translation>
    </message>
    <message>
        <source>Visual bell (flash window)</source>
        <translation>Sichtbare Glocke (Fenster blinkt)</translation>
    </message>
    <message>
        <source>Indicate a bell in the taskbar</source>
        <translation>Glockenzeichen in der Taskleiste anzeigen</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Mark the window briefly</source>
        <translation>Fenster kurz hervorheben</translation>
    </message>
    <message>
        <source>Mark the window until it is focused</source>
        <translation>Fenster hervorheben, bis es den Fokus hat</translation>
    </message>
    <message>
        <source>Bell is temporarily disabled when over-used</source>
        <translation>Glocke bei Übermaß vorübergehend abschalten</translation>
    </message>
    <message>
        <source>Colours</source>
        <translation>Farben</translation>
    </message>
    <message>
        <source>Colour palette</source>
        <translation>Farbpalette</translation>
    </message>
    <message>
        <source>Bolded text is a different colour</source>
        <translation>Fetter Text hat eine andere Farbe</translation>
    </message>
    <message>
        <source>Attempt to use a bold font for blinking text</source>
        <translation>Für blinkenden Text eine fette Schrift versuchen</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>Fenster</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>Schrift</translation>
    </message>
    <message>
        <source>Font size</source>
        <translation>Schriftgröße</translation>
    </message>
    <message>
        <source>Columns</source>
        <translation>Spalten</translation>
    </message>
    <message>
        <source>Rows</source>
        <translation>Zeilen</translation>
    </message>
    <message>
        <source>Appearance of the cursor</source>
        <translation>Aussehen des Cursors</translation>
    </message>
    <message>
        <source>Block</source>
        <translation>Block</translation>
    </message>
    <message>
        <source>Underline</source>
        <translation>Unterstrich</translation>
    </message>
    <message>
        <source>Vertical line</source>
        <translation>Senkrechter Strich</translation>
    </message>
    <message>
        <source>Cursor blinks</source>
        <translation>Cursor blinkt</translation>
    </message>
    <message>
        <source>When the window is resized</source>
        <translation>Wenn die Fenstergröße geändert wird</translation>
    </message>
    <message>
        <source>Change the number of rows and columns</source>
        <translation>Anzahl der Zeilen und Spalten ändern</translation>
    </message>
    <message>
        <source>Change the font size</source>
        <translation>Schriftgröße ändern</translation>
    </message>
    <message>
        <source>Change both</source>
        <translation>Beides ändern</translation>
    </message>
    <message>
        <source>Forbid resizing completely</source>
        <translation>Größenänderung ganz verbieten</translation>
    </message>
    <message>
        <source>Display scrollbar</source>
        <translation>Bildlaufleiste anzeigen</translation>
    </message>
    <message>
        <source>Display scrollbar on the left</source>
        <translation>Bildlaufleiste links anzeigen</translation>
    </message>
    <message>
        <source>Hide mouse pointer when typing in window</source>
        <translation>Mauszeiger beim Tippen im Fenster ausblenden</translation>
    </message>
    <message>
        <source>Scroll to bottom on keypress</source>
        <translation>Bei Tastendruck nach unten rollen</translation>
    </message>
    <message>
        <source>Scroll to bottom on terminal output</source>
        <translation>Bei Terminalausgabe nach unten rollen</translation>
    </message>
    <message>
        <source>Ensure window is always on top</source>
        <translation>Fenster immer im Vordergrund halten</translation>
    </message>
    <message>
        <source>Full screen on Alt-Enter</source>
        <translation>Vollbild mit Alt-Eingabe</translation>
    </message>
    <message>
        <source>Window title</source>
        <translation>Fenstertitel</translation>
    </message>
    <message>
        <source>Separate window and icon titles</source>
        <translation>Getrennte Fenster- und Symboltitel</translation>
    </message>
    <message>
        <source>Warn before closing window</source>
        <translation>Vor dem Schließen des Fensters warnen</translation>
    </message>
    <message>
        <source>Selection</source>
        <translation>Auswahl</translation>
    </message>
    <message>
        <source>Action of mouse buttons</source>
        <translation>Wirkung der Maustasten</translation>
    </message>
    <message>
        <source>Compromise (Middle extends, Right pastes)</source>
        <translation>Kompromiss (Mitte erweitert, rechts fügt ein)</translation>
    </message>
    <message>
        <source>xterm (Middle pastes, Right extends)</source>
        <translation>xterm (Mitte fügt ein, rechts erweitert)</translation>
    </message>
    <message>
        <source>Windows (Middle extends, Right brings menu)</source>
        <translation>Windows (Mitte erweitert, rechts öffnet Menü)</translation>
    </message>
    <message>
        <source>Shift overrides application&apos;s use of mouse</source>
        <translation>Umschalt übergeht die Mausnutzung der Anwendung</translation>
    </message>
    <message>
        <source>Default selection mode</source>
        <translation>Standard-Auswahlmodus</translation>
    </message>
    <message>
        <source>Rectangular block</source>
        <translation>Rechteckiger Block</translation>
    </message>
    <message>
        <source>Auto-copy selected text to system clipboard</source>
        <translation>Ausgewählten Text automatisch in die Zwischenablage kopieren</translation>
    </message>
    <message>
        <source>Ctrl-Shift-C/V to copy and paste</source>
        <translation>Strg-Umschalt-C/V zum Kopieren und Einfügen</translation>
    </message>
    <message>
        <source>Copy text as rich text (RTF)</source>
        <translation>Text als formatierten Text kopieren (RTF)</translation>
    </message>
    <message>
        <source>Features</source>
        <translation>Funktionen</translation>
    </message>
    <message>
        <source>Disable application cursor keys mode</source>
        <translation>Anwendungsmodus der Pfeiltasten abschalten</translation>
    </message>
    <message>
        <source>Disable application keypad mode</source>
        <translation>Anwendungsmodus des Ziffernblocks abschalten</translation>
    </message>
    <message>
        <source>Disable xterm-style mouse reporting</source>
        <translation>Mausmeldungen im xterm-Stil abschalten</translation>
    </message>
    <message>
        <source>Disable switching to alternate screen</source>
        <translation>Wechsel zum alternativen Bildschirm abschalten</translation>
    </message>
    <message>
        <source>Disable remote window title changing</source>
        <translation>Änderung des Fenstertitels durch die Gegenseite abschalten</translation>
    </message>
    <message>
        <source>Disable remote scrollback clearing</source>
        <translation>Löschen des Verlaufs durch die Gegenseite abschalten</translation>
    </message>
    <message>
        <source>Disable destructive backspace</source>
        <translation>Löschende Rücktaste abschalten</translation>
    </message>
    <message>
        <source>Disable remote character set configuration</source>
        <translation>Zeichensatzwahl durch die Gegenseite abschalten</translation>
    </message>
    <message>
        <source>Disable bidirectional text display</source>
        <translation>Bidirektionale Textanzeige abschalten</translation>
    </message>
    <message>
        <source>Disable Arabic text shaping</source>
        <translation>Arabische Zeichenformung abschalten</translation>
    </message>
    <message>
        <source>Disable bracketed paste mode</source>
        <translation>Modus für geklammertes Einfügen abschalten</translation>
    </message>
    <message>
        <source>Translation</source>
        <translation>Zeichensatz</translation>
    </message>
    <message>
        <source>Remote character set</source>
        <translation>Zeichensatz der Gegenseite</translation>
    </message>
    <message>
        <source>Caps Lock acts as Cyrillic switch</source>
        <translation>Feststelltaste schaltet auf Kyrillisch um</translation>
    </message>
    <message>
        <source>Use Unicode line drawing code points</source>
        <translation>Unicode-Zeichen für Linien verwenden</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>Internet protocol version</source>
        <translation>Version des Internetprotokolls</translation>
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
        <translation>Nagle-Algorithmus abschalten (TCP_NODELAY)</translation>
    </message>
    <message>
        <source>Enable TCP keepalives</source>
        <translation>TCP-Keepalives einschalten</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Proxy type</source>
        <translation>Proxy-Typ</translation>
    </message>
    <message>
        <source>Proxy hostname</source>
        <translation>Proxy-Hostname</translation>
    </message>
    <message>
        <source>Proxy port</source>
        <translation>Proxy-Port</translation>
    </message>
    <message>
        <source>Exclude hosts/IPs</source>
        <translation>Ausgenommene Hosts/IPs</translation>
    </message>
    <message>
        <source>Consider proxying local host connections</source>
        <translation>Auch Verbindungen zum lokalen Host über den Proxy leiten</translation>
    </message>
    <message>
        <source>Do DNS name lookup at proxy end</source>
        <translation>DNS-Namensauflösung am Proxy</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>Proxy username</source>
        <translation>Proxy-Benutzername</translation>
    </message>
    <message>
        <source>Telnet command, or local proxy command</source>
        <translation>Telnet-Befehl oder lokaler Proxy-Befehl</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Daten</translation>
    </message>
    <message>
        <source>Use system username</source>
        <translation>Benutzernamen des Systems verwenden</translation>
    </message>
    <message>
        <source>Terminal speeds</source>
        <translation>Terminalgeschwindigkeiten</translation>
    </message>
    <message>
        <source>Environment variables</source>
        <translation>Umgebungsvariablen</translation>
    </message>
    <message>
        <source>Variable</source>
        <translation>Variable</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>Passive Telnet negotiation mode</source>
        <translation>Passiver Telnet-Verhandlungsmodus</translation>
    </message>
    <message>
        <source>Keyboard sends Telnet special commands</source>
        <translation>Tastatur sendet Telnet-Sonderbefehle</translation>
    </message>
    <message>
        <source>Return key sends Telnet New Line instead of ^M</source>
        <translation>Eingabetaste sendet Telnet-Zeilenende statt ^M</translation>
    </message>
    <message>
        <source>Local username</source>
        <translation>Lokaler Benutzername</translation>
    </message>
    <message>
        <source>Serial line</source>
        <translation>Serielle Leitung</translation>
    </message>
    <message>
        <source>Speed (baud)</source>
        <translation>Geschwindigkeit (Baud)</translation>
    </message>
    <message>
        <source>Data bits</source>
        <translation>Datenbits</translation>
    </message>
    <message>
        <source>Stop bits</source>
        <translation>Stoppbits</translation>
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
        <translation>Parität</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Ungerade</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Gerade</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>Mark</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>Flow control</source>
        <translation>Flusssteuerung</translation>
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
        <translation>SSH-Protokollversion</translation>
    </message>
    <message>
        <source>SSH-2 only</source>
        <translation>Nur SSH-2</translation>
    </message>
    <message>
        <source>SSH-1 only (legacy)</source>
        <translation>Nur SSH-1 (veraltet)</translation>
    </message>
    <message>
        <source>Remote command</source>
        <translation>Befehl auf der Gegenseite</translation>
    </message>
    <message>
        <source>Don&apos;t allocate a pseudo-terminal</source>
        <translation>Kein Pseudoterminal anfordern</translation>
    </message>
    <message>
        <source>Don&apos;t start a shell or command at all</source>
        <translation>Gar keine Shell und keinen Befehl starten</translation>
    </message>
    <message>
        <source>Enable compression</source>
        <translation>Komprimierung einschalten</translation>
    </message>
    <message>
        <source>Share SSH connections when possible</source>
        <translation>SSH-Verbindungen wenn möglich teilen</translation>
    </message>
    <message>
        <source>Allow other sessions to share this connection</source>
        <translation>Anderen Sitzungen das Mitnutzen dieser Verbindung erlauben</translation>
    </message>
    <message>
        <source>Share an existing connection to this host</source>
        <translation>Eine bestehende Verbindung zu diesem Host mitnutzen</translation>
    </message>
    <message>
        <source>Tunnels</source>
        <translation>Tunnel</translation>
    </message>
    <message>
        <source>Forwarded ports</source>
        <translation>Weitergeleitete Ports</translation>
    </message>
    <message>
        <source>Local ports accept connections from other hosts</source>
        <translation>Lokale Ports nehmen Verbindungen anderer Hosts an</translation>
    </message>
    <message>
        <source>Remote ports do the same (SSH-2 only)</source>
        <translation>Entfernte Ports ebenso (nur SSH-2)</translation>
    </message>
    <message>
        <source>X11</source>
        <translation>X11</translation>
    </message>
    <message>
        <source>Enable X11 forwarding</source>
        <translation>X11-Weiterleitung einschalten</translation>
    </message>
    <message>
        <source>X display location</source>
        <translation>Ort des X-Displays</translation>
    </message>
    <message>
        <source>X11 authorisation protocol</source>
        <translation>X11-Autorisierungsprotokoll</translation>
    </message>
    <message>
        <source>MIT-Magic-Cookie-1</source>
        <translation>MIT-Magic-Cookie-1</translation>
    </message>
    <message>
        <source>X authority file for local display</source>
        <translation>X-Autorisierungsdatei des lokalen Displays</translation>
    </message>
    <message>
        <source>Key exchange</source>
        <translation>Schlüsselaustausch</translation>
    </message>
    <message>
        <source>Key exchange algorithm policy</source>
        <translation>Reihenfolge der Schlüsselaustauschverfahren</translation>
    </message>
    <message>
        <source>Minutes between key re-exchanges (0 for no rekey)</source>
        <translation>Minuten zwischen erneuten Schlüsselaustauschen (0 für keinen)</translation>
    </message>
    <message>
        <source>Max data before key re-exchange (e.g. 1G, 100M; 0 for no limit)</source>
        <translation>Höchste Datenmenge bis zum erneuten Schlüsselaustausch (z. B. 1G, 100M; 0 für unbegrenzt)</translation>
    </message>
    <message>
        <source>Host keys</source>
        <translation>Host-Schlüssel</translation>
    </message>
    <message>
        <source>Host key algorithm policy</source>
        <translation>Reihenfolge der Host-Schlüsselverfahren</translation>
    </message>
    <message>
        <source>Prefer algorithms for which a host key is already known</source>
        <translation>Verfahren bevorzugen, für die schon ein Host-Schlüssel bekannt ist</translation>
    </message>
    <message>
        <source>Manually configured host keys</source>
        <translation>Manuell festgelegte Host-Schlüssel</translation>
    </message>
    <message>
        <source>Encryption</source>
        <translation>Verschlüsselung</translation>
    </message>
    <message>
        <source>Encryption cipher policy</source>
        <translation>Reihenfolge der Verschlüsselungsverfahren</translation>
    </message>
    <message>
        <source>Enable legacy use of single-DES (SSH-2)</source>
        <translation>Veraltetes einfaches DES erlauben (SSH-2)</translation>
    </message>
    <message>
        <source>Bypass authentication entirely (SSH-2)</source>
        <translation>Authentifizierung ganz überspringen (SSH-2)</translation>
    </message>
    <message>
        <source>Disable trivial authentication methods</source>
        <translation>Triviale Authentifizierungsverfahren abschalten</translation>
    </message>
    <message>
        <source>GSSAPI</source>
        <translation>GSSAPI</translation>
    </message>
    <message>
        <source>Attempt GSSAPI authentication (SSH-2)</source>
        <translation>GSSAPI-Authentifizierung versuchen (SSH-2)</translation>
    </message>
    <message>
        <source>Attempt GSSAPI key exchange (SSH-2)</source>
        <translation>GSSAPI-Schlüsselaustausch versuchen (SSH-2)</translation>
    </message>
    <message>
        <source>Allow GSSAPI credential forwarding</source>
        <translation>Weiterleitung von GSSAPI-Anmeldedaten erlauben</translation>
    </message>
    <message>
        <source>GSSAPI key renewal interval (minutes)</source>
        <translation>Erneuerungsintervall der GSSAPI-Schlüssel (Minuten)</translation>
    </message>
    <message>
        <source>Custom GSSAPI library</source>
        <translation>Eigene GSSAPI-Bibliothek</translation>
    </message>
    <message>
        <source>Bug workarounds</source>
        <translation>Fehlerumgehungen</translation>
    </message>
    <message>
        <source>Chokes on SSH-2 ignore messages</source>
        <translation>Scheitert an SSH-2-Ignore-Nachrichten</translation>
    </message>
    <message>
        <source>Handles SSH-2 key re-exchange badly</source>
        <translation>Kommt mit erneutem SSH-2-Schlüsselaustausch schlecht zurecht</translation>
    </message>
    <message>
        <source>Chokes on Vendrel&apos;s SSH-2 &apos;winadj&apos; requests</source>
        <translation>Scheitert an Vendrels SSH-2-„winadj“-Anfragen</translation>
    </message>
    <message>
        <source>Replies to requests on closed channels</source>
        <translation>Antwortet auf Anfragen an geschlossenen Kanälen</translation>
    </message>
    <message>
        <source>Ignores SSH-2 maximum packet size</source>
        <translation>Missachtet die höchste SSH-2-Paketgröße</translation>
    </message>
    <message>
        <source>Discards data sent before its greeting</source>
        <translation>Verwirft Daten, die vor seiner Begrüßung gesendet werden</translation>
    </message>
    <message>
        <source>Chokes on Vendrel&apos;s full KEXINIT</source>
        <translation>Scheitert an Vendrels vollständigem KEXINIT</translation>
    </message>
    <message>
        <source>Old RSA/SHA2 cert algorithm naming</source>
        <translation>Alte Benennung der RSA/SHA2-Zertifikatverfahren</translation>
    </message>
    <message>
        <source>Requires padding on SSH-2 RSA signatures</source>
        <translation>Verlangt Auffüllung bei SSH-2-RSA-Signaturen</translation>
    </message>
    <message>
        <source>Only supports pre-RFC4419 SSH-2 DH GEX</source>
        <translation>Kennt nur SSH-2-DH-GEX vor RFC 4419</translation>
    </message>
    <message>
        <source>Miscomputes SSH-2 HMAC keys</source>
        <translation>Berechnet SSH-2-HMAC-Schlüssel falsch</translation>
    </message>
    <message>
        <source>On</source>
        <translation>An</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Misuses the session ID in SSH-2 PK auth</source>
        <translation>Verwendet die Sitzungs-ID bei SSH-2-Schlüsselauthentifizierung falsch</translation>
    </message>
    <message>
        <source>Miscomputes SSH-2 encryption keys</source>
        <translation>Berechnet SSH-2-Verschlüsselungsschlüssel falsch</translation>
    </message>
    <message>
        <source>Chokes on SSH-1 ignore messages</source>
        <translation>Scheitert an SSH-1-Ignore-Nachrichten</translation>
    </message>
    <message>
        <source>Refuses all SSH-1 password camouflage</source>
        <translation>Lehnt jede SSH-1-Passworttarnung ab</translation>
    </message>
    <message>
        <source>Chokes on SSH-1 RSA authentication</source>
        <translation>Scheitert an SSH-1-RSA-Authentifizierung</translation>
    </message>
</context>
<context>
    <name>SettingsCard</name>
    <message>
        <source>Show</source>
        <translation>Einblenden</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Ausblenden</translation>
    </message>
</context>
<context>
    <name>SettingsCategoryEditor</name>
    <message>
        <source>Relative paths start in your home folder. &amp;H is replaced by the host name, &amp;Y&amp;M&amp;D by the date, &amp;T by the time.</source>
        <translation>Relative Pfade beginnen in Ihrem Benutzerordner. &amp;H wird durch den Hostnamen ersetzt, &amp;Y&amp;M&amp;D durch das Datum, &amp;T durch die Uhrzeit.</translation>
    </message>
    <message>
        <source>Vendrel (.zvk) and OpenSSH private keys are supported.</source>
        <translation>Private Schlüssel von Vendrel (.zvk) und OpenSSH werden unterstützt.</translation>
    </message>
</context>
<context>
    <name>SettingsFontPicker</name>
    <message>
        <source>System monospaced</source>
        <translation>Systemschrift mit fester Breite</translation>
    </message>
</context>
<context>
    <name>SettingsNavGroup</name>
    <message>
        <source>Identity</source>
        <translation>Identität</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>SSH</source>
        <translation>SSH</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Anzeige</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Erweitert</translation>
    </message>
</context>
<context>
    <name>SftpBrowserModel</name>
    <message>
        <source>Connection closed</source>
        <translation>Verbindung geschlossen</translation>
    </message>
    <message>
        <source>Editing stopped — local copies kept in %1</source>
        <translation>Bearbeitung beendet – lokale Kopien bleiben in %1</translation>
    </message>
    <message>
        <source>Couldn&apos;t save to the keyring</source>
        <translation>Speichern im Schlüsselbund fehlgeschlagen</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Nicht verbunden</translation>
    </message>
    <message>
        <source>Unexpected reply from session helper</source>
        <translation>Unerwartete Antwort vom Sitzungshelfer</translation>
    </message>
    <message>
        <source>Operation timed out</source>
        <translation>Zeitüberschreitung des Vorgangs</translation>
    </message>
    <message>
        <source>%1 is not a valid file name</source>
        <translation>%1 ist kein gültiger Dateiname</translation>
    </message>
    <message>
        <source>No such folder: %1</source>
        <translation>Kein solcher Ordner: %1</translation>
    </message>
    <message>
        <source>Could not move to the Trash</source>
        <translation>Konnte nicht in den Papierkorb verschoben werden</translation>
    </message>
    <message>
        <source>%1 already exists</source>
        <translation>%1 ist bereits vorhanden</translation>
    </message>
    <message>
        <source>Could not create %1</source>
        <translation>%1 konnte nicht erstellt werden</translation>
    </message>
    <message>
        <source>%1: unsafe file name from server — skipped</source>
        <translation>%1: unsicherer Dateiname vom Server – übersprungen</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>%1 is a symbolic link — not overwritten</source>
        <translation>%1 ist ein symbolischer Link – nicht überschrieben</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>%1: symbolic link loop — not uploaded</source>
        <translation>%1: Schleife symbolischer Links – nicht hochgeladen</translation>
    </message>
    <message>
        <source>%1: not a regular file — skipped</source>
        <translation>%1: keine normale Datei – übersprungen</translation>
    </message>
    <message>
        <source>%1 is not a private folder of yours — editing refused</source>
        <translation>%1 ist kein privater Ordner von Ihnen — Bearbeiten abgelehnt</translation>
    </message>
    <message>
        <source>Your version was saved as %1</source>
        <translation>Ihre Version wurde als %1 gespeichert</translation>
    </message>
</context>
<context>
    <name>SftpBrowserView</name>
    <message>
        <source>%1 was deleted on the server. Upload your local copy to recreate it?</source>
        <translation>%1 wurde auf dem Server gelöscht. Die lokale Kopie hochladen, um die Datei neu anzulegen?</translation>
    </message>
    <message>
        <source>%1 can&apos;t be read on the server to check for changes. Upload your changes anyway?</source>
        <translation>%1 kann auf dem Server nicht gelesen werden, um Änderungen zu prüfen. Deine Änderungen trotzdem hochladen?</translation>
    </message>
    <message>
        <source>%1 changed on the server since you opened it. Upload your changes anyway?</source>
        <translation>%1 wurde auf dem Server geändert, seit du die Datei geöffnet hast. Deine Änderungen trotzdem hochladen?</translation>
    </message>
    <message>
        <source>%1 item(s) already exist in the remote folder.</source>
        <translation>%1 Objekt(e) gibt es im entfernten Ordner schon.</translation>
    </message>
    <message>
        <source>%1 item(s) already exist in the local folder.</source>
        <translation>%1 Objekt(e) gibt es im lokalen Ordner schon.</translation>
    </message>
    <message>
        <source>Upload Anyway</source>
        <translation>Trotzdem hochladen</translation>
    </message>
    <message>
        <source>Reload Remote</source>
        <translation>Vom Server neu laden</translation>
    </message>
    <message>
        <source>Keep Both</source>
        <translation>Beide behalten</translation>
    </message>
    <message>
        <source>Stop Editing</source>
        <translation>Bearbeiten beenden</translation>
    </message>
    <message>
        <source>Remote file changed</source>
        <translation>Entfernte Datei geändert</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
    <message>
        <source>Skip Existing</source>
        <translation>Vorhandene überspringen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Already exists</source>
        <translation>Bereits vorhanden</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>Verbinden …</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>Lokal</translation>
    </message>
    <message>
        <source>Remote</source>
        <translation>Entfernt</translation>
    </message>
    <message>
        <source>Files are not available</source>
        <translation>Dateien sind nicht verfügbar</translation>
    </message>
</context>
<context>
    <name>SftpLocalPane</name>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Copy selected to the remote folder</source>
        <translation>Auswahl in den entfernten Ordner kopieren</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Verschieben</translation>
    </message>
    <message>
        <source>Copy to the remote folder, then move the originals to Trash</source>
        <translation>In den entfernten Ordner kopieren, dann die Originale in den Papierkorb legen</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Neuer Ordner</translation>
    </message>
    <message>
        <source>New File</source>
        <translation>Neue Datei</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>In den Papierkorb</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Ordnername</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Erstellen</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Hide hidden files</source>
        <translation>Versteckte Dateien ausblenden</translation>
    </message>
    <message>
        <source>Show hidden files</source>
        <translation>Versteckte Dateien anzeigen</translation>
    </message>
    <message>
        <source>Folder is unavailable — it may be on a disconnected volume</source>
        <translation>Ordner nicht verfügbar – er liegt vielleicht auf einem getrennten Laufwerk</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Open With…</source>
        <translation>Öffnen mit …</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>Im Dateimanager zeigen</translation>
    </message>
    <message>
        <source>Copy Path</source>
        <translation>Pfad kopieren</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Hochladen</translation>
    </message>
    <message>
        <source>Move to Remote</source>
        <translation>Auf den Server verschieben</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>Umbenennen …</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
</context>
<context>
    <name>SftpPanes</name>
    <message>
        <source>Could not finish the dragged copy %1</source>
        <translation>Die gezogene Kopie %1 konnte nicht fertiggestellt werden</translation>
    </message>
    <message>
        <source>Click to type a path</source>
        <translation>Klicken, um einen Pfad einzugeben</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>SftpRemotePane</name>
    <message>
        <source>Empty folder</source>
        <translation>Leerer Ordner</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Copy selected to the local folder</source>
        <translation>Auswahl in den lokalen Ordner kopieren</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Verschieben</translation>
    </message>
    <message>
        <source>Copy to the local folder, then delete from the server</source>
        <translation>In den lokalen Ordner kopieren, dann vom Server löschen</translation>
    </message>
    <message>
        <source>Open in editor</source>
        <translation>Im Editor öffnen</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Neuer Ordner</translation>
    </message>
    <message>
        <source>New File</source>
        <translation>Neue Datei</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Hide hidden files</source>
        <translation>Versteckte Dateien ausblenden</translation>
    </message>
    <message>
        <source>Show hidden files</source>
        <translation>Versteckte Dateien anzeigen</translation>
    </message>
    <message>
        <source>%1 is %2. Editing large files through Vendrel is not recommended — every save uploads the whole file.</source>
        <translation>%1 ist %2 groß. Große Dateien über Vendrel zu bearbeiten wird nicht empfohlen – jedes Speichern lädt die ganze Datei hoch.</translation>
    </message>
    <message>
        <source>Edit large file?</source>
        <translation>Große Datei bearbeiten?</translation>
    </message>
    <message>
        <source>Open Anyway</source>
        <translation>Trotzdem öffnen</translation>
    </message>
    <message>
        <source>Open in Editor</source>
        <translation>Im Editor öffnen</translation>
    </message>
    <message>
        <source>Open With…</source>
        <translation>Öffnen mit …</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>Umbenennen …</translation>
    </message>
    <message>
        <source>Delete %1 item(s) from the server? This cannot be undone.</source>
        <translation>%1 Objekt(e) vom Server löschen? Das kann nicht rückgängig gemacht werden.</translation>
    </message>
    <message>
        <source>Delete %1 item(s)</source>
        <translation>%1 Objekt(e) löschen</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Ordnername</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Erstellen</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
</context>
<context>
    <name>SftpRows</name>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Byte</translation>
    </message>
    <message>
        <source>Folder is unavailable — it may be on a disconnected volume</source>
        <translation>Ordner nicht verfügbar – er liegt vielleicht auf einem getrennten Laufwerk</translation>
    </message>
    <message>
        <source>Remote file changed — resolve on next save</source>
        <translation>Entfernte Datei geändert – wird beim nächsten Speichern geklärt</translation>
    </message>
    <message>
        <source>Open in editor — uploads on save</source>
        <translation>Im Editor geöffnet – wird beim Speichern hochgeladen</translation>
    </message>
</context>
<context>
    <name>Shell</name>
    <message>
        <source>vendrel: needs a desktop session (DISPLAY and WAYLAND_DISPLAY are unset); to try it under Xvfb: xvfb-run -a vendrel</source>
        <translation>vendrel: braucht eine Desktop-Sitzung (DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt); zum Ausprobieren unter Xvfb: xvfb-run -a vendrel</translation>
    </message>
    <message>
        <source>Vendrel</source>
        <translation>Vendrel</translation>
    </message>
    <message>
        <source>Invalid command-line arguments: </source>
        <translation>Ungültige Befehlszeilenargumente: </translation>
    </message>
    <message>
        <source>Quit Vendrel?</source>
        <translation>Vendrel beenden?</translation>
    </message>
    <message numerus="yes">
        <source>%n connection(s) will be disconnected.</source>
        <translation>
            <numerusform>%n Verbindung wird getrennt.</numerusform>
            <numerusform>%n Verbindungen werden getrennt.</numerusform>
        </translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>No settings to show yet.</source>
        <translation>Noch keine Einstellungen vorhanden.</translation>
    </message>
    <message>
        <source>Vendrel is already running but not responding</source>
        <translation>Vendrel läuft bereits, antwortet aber nicht</translation>
    </message>
</context>
<context>
    <name>SidebarRows</name>
    <message>
        <source>Snippets</source>
        <translation>Snippets</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Neuer Ordner</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Monitor live</source>
        <translation>Überwachung aktiv</translation>
    </message>
    <message>
        <source>FOLDERS</source>
        <translation>ORDNER</translation>
    </message>
    <message>
        <source>Open in New Pane</source>
        <translation>In neuem Bereich öffnen</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Duplizieren</translation>
    </message>
    <message>
        <source>Disable monitor</source>
        <translation>Überwachung ausschalten</translation>
    </message>
    <message>
        <source>Enable monitor</source>
        <translation>Überwachung einschalten</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>via %1</source>
        <translation>über %1</translation>
    </message>
    <message>
        <source>CONNECTIONS</source>
        <translation>VERBINDUNGEN</translation>
    </message>
</context>
<context>
    <name>SnippetEditorSheet</name>
    <message>
        <source>Edit Snippet</source>
        <translation>Snippet bearbeiten</translation>
    </message>
    <message>
        <source>New Snippet</source>
        <translation>Neues Snippet</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>Befehl</translation>
    </message>
    <message>
        <source>Use {host} {user} {port} {session} {date} {time} {timestamp} for values from the session, {{name}} to ask when sending, {{name?}} to ask optionally.</source>
        <translation>Verwenden Sie {host} {user} {port} {session} {date} {time} {timestamp} für Werte aus der Sitzung, {{name}}, um beim Senden nachzufragen, {{name?}}, um optional nachzufragen.</translation>
    </message>
    <message>
        <source>Show only for these sessions</source>
        <translation>Nur für diese Sitzungen anzeigen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
</context>
<context>
    <name>SnippetFiles</name>
    <message>
        <source>%1 at byte %2.</source>
        <translation>%1 bei Byte %2.</translation>
    </message>
    <message>
        <source>The data is not a list of snippets.</source>
        <translation>Die Daten sind keine Liste von Snippets.</translation>
    </message>
    <message>
        <source>Entry %1 is not a snippet.</source>
        <translation>Eintrag %1 ist kein Snippet.</translation>
    </message>
    <message>
        <source>Entry %1: %2</source>
        <translation>Eintrag %1: %2</translation>
    </message>
    <message>
        <source>It is not a regular file.</source>
        <translation>Es ist keine normale Datei.</translation>
    </message>
    <message>
        <source>The file is larger than %1 MiB.</source>
        <translation>Die Datei ist größer als %1 MiB.</translation>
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
        <translation>Systemübersicht</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>Arbeitsspeicher</translation>
    </message>
    <message>
        <source>Top processes by CPU</source>
        <translation>Prozesse mit der höchsten CPU-Last</translation>
    </message>
    <message>
        <source>Disk usage</source>
        <translation>Speicherplatzbelegung</translation>
    </message>
    <message>
        <source>Largest directories</source>
        <translation>Größte Verzeichnisse</translation>
    </message>
    <message>
        <source>Public IP</source>
        <translation>Öffentliche IP</translation>
    </message>
    <message>
        <source>Listening ports</source>
        <translation>Offene Ports</translation>
    </message>
    <message>
        <source>Ping host</source>
        <translation>Host anpingen</translation>
    </message>
    <message>
        <source>Service status</source>
        <translation>Dienststatus</translation>
    </message>
    <message>
        <source>Failed units</source>
        <translation>Fehlgeschlagene Units</translation>
    </message>
    <message>
        <source>Follow journal</source>
        <translation>Journal verfolgen</translation>
    </message>
    <message>
        <source>Failed SSH logins</source>
        <translation>Fehlgeschlagene SSH-Anmeldungen</translation>
    </message>
    <message>
        <source>%1 copy</source>
        <translation>%1 Kopie</translation>
    </message>
</context>
<context>
    <name>SnippetPickerView</name>
    <message>
        <source>Run (sends Enter)</source>
        <translation>Ausführen (sendet Eingabe)</translation>
    </message>
    <message>
        <source>Search snippets</source>
        <translation>Snippets durchsuchen</translation>
    </message>
    <message>
        <source>New Snippet</source>
        <translation>Neues Snippet</translation>
    </message>
    <message>
        <source>Import or export snippets</source>
        <translation>Snippets importieren oder exportieren</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>Importieren …</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Exportieren …</translation>
    </message>
    <message>
        <source>No snippets yet</source>
        <translation>Noch keine Snippets</translation>
    </message>
    <message>
        <source>No matches</source>
        <translation>Keine Treffer</translation>
    </message>
    <message>
        <source>Insert</source>
        <translation>Einfügen</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Ausführen</translation>
    </message>
    <message>
        <source>Edit…</source>
        <translation>Bearbeiten …</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Duplizieren</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
</context>
<context>
    <name>SnippetTransfer</name>
    <message>
        <source>JSON files (*.json)</source>
        <translation>JSON-Dateien (*.json)</translation>
    </message>
    <message>
        <source>The file is not a Vendrel snippets export: </source>
        <translation>Die Datei ist kein Vendrel-Snippet-Export: </translation>
    </message>
    <message>
        <source>Export Snippets</source>
        <translation>Snippets exportieren</translation>
    </message>
    <message>
        <source>Export failed</source>
        <translation>Export fehlgeschlagen</translation>
    </message>
    <message>
        <source>Import Snippets</source>
        <translation>Snippets importieren</translation>
    </message>
    <message>
        <source>Import failed</source>
        <translation>Import fehlgeschlagen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>SnippetVarsSheet</name>
    <message>
        <source> (optional)</source>
        <translation> (optional)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
</context>
<context>
    <name>SnippetsManagerView</name>
    <message>
        <source>Edit…</source>
        <translation>Bearbeiten …</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Duplizieren</translation>
    </message>
    <message>
        <source>Move Up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Move Down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation>Snippets</translation>
    </message>
    <message>
        <source>Reusable commands — Ctrl+Shift+Alt+V opens the picker in a terminal.</source>
        <translation>Wiederverwendbare Befehle – Strg+Umschalt+Alt+V öffnet die Auswahl im Terminal.</translation>
    </message>
    <message>
        <source>Import or export snippets</source>
        <translation>Snippets importieren oder exportieren</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>Importieren …</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Exportieren …</translation>
    </message>
    <message>
        <source>New Snippet</source>
        <translation>Neues Snippet</translation>
    </message>
    <message>
        <source>Search snippets</source>
        <translation>Snippets durchsuchen</translation>
    </message>
    <message>
        <source>All Snippets</source>
        <translation>Alle Snippets</translation>
    </message>
    <message>
        <source>Saved snippets could not be read; a copy was kept in %1.</source>
        <translation>Die gespeicherten Snippets konnten nicht gelesen werden; eine Kopie liegt in %1.</translation>
    </message>
    <message>
        <source>No snippets yet</source>
        <translation>Noch keine Snippets</translation>
    </message>
    <message>
        <source>No matches</source>
        <translation>Keine Treffer</translation>
    </message>
</context>
<context>
    <name>SyncBackendChooser</name>
    <message>
        <source>Vendrel reads the password of your sync server.</source>
        <translation>Vendrel liest das Passwort Ihres Sync-Servers.</translation>
    </message>
</context>
<context>
    <name>SyncEngine</name>
    <message>
        <source>Restore isn&apos;t available right now.</source>
        <translation>Wiederherstellen ist gerade nicht möglich.</translation>
    </message>
    <message>
        <source>No sync server is set up — add one in Settings to restore.</source>
        <translation>Es ist kein Sync-Server eingerichtet – fügen Sie in den Einstellungen einen hinzu, um wiederherzustellen.</translation>
    </message>
</context>
<context>
    <name>SyncError</name>
    <message>
        <source>The sync server cannot be reached: no network.</source>
        <translation>Der Sync-Server ist nicht erreichbar: kein Netzwerk.</translation>
    </message>
    <message>
        <source>The connection to the sync server failed.</source>
        <translation>Die Verbindung zum Sync-Server ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>The sync server is unavailable right now.</source>
        <translation>Der Sync-Server ist gerade nicht verfügbar.</translation>
    </message>
    <message>
        <source>The sync server asks to slow down.</source>
        <translation>Der Sync-Server bittet um weniger Anfragen.</translation>
    </message>
    <message>
        <source>The sync server did not accept the user name or password.</source>
        <translation>Der Sync-Server hat Benutzername oder Passwort nicht angenommen.</translation>
    </message>
    <message>
        <source>The sync server denied access.</source>
        <translation>Der Sync-Server hat den Zugriff verweigert.</translation>
    </message>
    <message>
        <source>The record does not exist on the sync server.</source>
        <translation>Der Eintrag existiert auf dem Sync-Server nicht.</translation>
    </message>
    <message>
        <source>The record was changed on the sync server by another computer.</source>
        <translation>Der Eintrag wurde auf dem Sync-Server von einem anderen Computer geändert.</translation>
    </message>
    <message>
        <source>The saved sync position cannot be read.</source>
        <translation>Der gespeicherte Sync-Stand kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The sync folder on the server is locked.</source>
        <translation>Der Sync-Ordner auf dem Server ist gesperrt.</translation>
    </message>
    <message>
        <source>The sync server has no space left.</source>
        <translation>Auf dem Sync-Server ist kein Platz mehr frei.</translation>
    </message>
    <message>
        <source>The sync folder on the server is missing.</source>
        <translation>Der Sync-Ordner auf dem Server fehlt.</translation>
    </message>
    <message>
        <source>The sync server sent a reply that cannot be read.</source>
        <translation>Der Sync-Server hat eine unlesbare Antwort gesendet.</translation>
    </message>
    <message>
        <source>The sync server sent a reply that is too large.</source>
        <translation>Der Sync-Server hat eine zu große Antwort gesendet.</translation>
    </message>
    <message>
        <source>The sync server answered with HTTP status %1.</source>
        <translation>Der Sync-Server hat mit HTTP-Status %1 geantwortet.</translation>
    </message>
    <message>
        <source>The sync folder on the server was removed.</source>
        <translation>Der Sync-Ordner auf dem Server wurde entfernt.</translation>
    </message>
</context>
<context>
    <name>TagEditor</name>
    <message>
        <source>Remove tag</source>
        <translation>Tag entfernen</translation>
    </message>
    <message>
        <source>+new tag</source>
        <translation>+neuer Tag</translation>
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
        <translation>Die Sitzung konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>The session helper could not be started.</source>
        <translation>Das Sitzungshilfsprogramm konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>Couldn&apos;t save to the keyring</source>
        <translation>Speichern im Schlüsselbund fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>TerminalFindBar</name>
    <message>
        <source>Find</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Vorheriger Treffer</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Nächster Treffer</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>Nicht gefunden</translation>
    </message>
</context>
<context>
    <name>ThemeMode</name>
    <message>
        <source>Light</source>
        <translation>Hell</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Dunkel</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
</context>
<context>
    <name>TransferStrip</name>
    <message>
        <source>Downloading</source>
        <translation>Wird geladen</translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>Geladen</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Laden fehlgeschlagen</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Wird hochgeladen</translation>
    </message>
    <message>
        <source>Uploaded</source>
        <translation>Hochgeladen</translation>
    </message>
    <message>
        <source>Upload failed</source>
        <translation>Hochladen fehlgeschlagen</translation>
    </message>
    <message>
        <source>Moving to Local</source>
        <translation>Wird nach lokal verschoben</translation>
    </message>
    <message>
        <source>Moved to Local</source>
        <translation>Nach lokal verschoben</translation>
    </message>
    <message>
        <source>Move to Local failed</source>
        <translation>Verschieben nach lokal fehlgeschlagen</translation>
    </message>
    <message>
        <source>Moving to Remote</source>
        <translation>Wird auf den Server verschoben</translation>
    </message>
    <message>
        <source>Moved to Remote</source>
        <translation>Auf den Server verschoben</translation>
    </message>
    <message>
        <source>Move to Remote failed</source>
        <translation>Verschieben auf den Server fehlgeschlagen</translation>
    </message>
    <message>
        <source>Opening for Edit</source>
        <translation>Wird zum Bearbeiten geöffnet</translation>
    </message>
    <message>
        <source>Opened for Edit</source>
        <translation>Zum Bearbeiten geöffnet</translation>
    </message>
    <message>
        <source>Open for Edit failed</source>
        <translation>Öffnen zum Bearbeiten fehlgeschlagen</translation>
    </message>
    <message>
        <source>Saving to Remote</source>
        <translation>Wird auf dem Server gesichert</translation>
    </message>
    <message>
        <source>Saved to Remote</source>
        <translation>Auf dem Server gesichert</translation>
    </message>
    <message>
        <source>Save to Remote failed</source>
        <translation>Sichern auf dem Server fehlgeschlagen</translation>
    </message>
    <message>
        <source>Reloading Remote Copy</source>
        <translation>Entfernte Kopie wird neu geladen</translation>
    </message>
    <message>
        <source>Reloaded Remote Copy</source>
        <translation>Entfernte Kopie neu geladen</translation>
    </message>
    <message>
        <source>Reload failed</source>
        <translation>Neu laden fehlgeschlagen</translation>
    </message>
    <message>
        <source>Deleting (remote)</source>
        <translation>Wird gelöscht (entfernt)</translation>
    </message>
    <message>
        <source>Deleted (remote)</source>
        <translation>Gelöscht (entfernt)</translation>
    </message>
    <message>
        <source>Remote delete failed</source>
        <translation>Löschen auf dem Server fehlgeschlagen</translation>
    </message>
    <message>
        <source>Deleting (local)</source>
        <translation>Wird gelöscht (lokal)</translation>
    </message>
    <message>
        <source>Deleted (local)</source>
        <translation>Gelöscht (lokal)</translation>
    </message>
    <message>
        <source>Local delete failed</source>
        <translation>Lokales Löschen fehlgeschlagen</translation>
    </message>
    <message>
        <source>Renaming (remote)</source>
        <translation>Wird umbenannt (entfernt)</translation>
    </message>
    <message>
        <source>Renamed (remote)</source>
        <translation>Umbenannt (entfernt)</translation>
    </message>
    <message>
        <source>Remote rename failed</source>
        <translation>Umbenennen auf dem Server fehlgeschlagen</translation>
    </message>
    <message>
        <source>Renaming (local)</source>
        <translation>Wird umbenannt (lokal)</translation>
    </message>
    <message>
        <source>Renamed (local)</source>
        <translation>Umbenannt (lokal)</translation>
    </message>
    <message>
        <source>Local rename failed</source>
        <translation>Lokales Umbenennen fehlgeschlagen</translation>
    </message>
    <message>
        <source>Creating Folder (remote)</source>
        <translation>Ordner wird angelegt (entfernt)</translation>
    </message>
    <message>
        <source>New Folder (remote)</source>
        <translation>Neuer Ordner (entfernt)</translation>
    </message>
    <message>
        <source>Remote mkdir failed</source>
        <translation>Ordner auf dem Server anlegen fehlgeschlagen</translation>
    </message>
    <message>
        <source>Creating Folder (local)</source>
        <translation>Ordner wird angelegt (lokal)</translation>
    </message>
    <message>
        <source>New Folder (local)</source>
        <translation>Neuer Ordner (lokal)</translation>
    </message>
    <message>
        <source>Local mkdir failed</source>
        <translation>Lokalen Ordner anlegen fehlgeschlagen</translation>
    </message>
    <message>
        <source>Creating File (remote)</source>
        <translation>Datei wird angelegt (entfernt)</translation>
    </message>
    <message>
        <source>New File (remote)</source>
        <translation>Neue Datei (entfernt)</translation>
    </message>
    <message>
        <source>Remote create failed</source>
        <translation>Datei auf dem Server anlegen fehlgeschlagen</translation>
    </message>
    <message>
        <source>Creating File (local)</source>
        <translation>Datei wird angelegt (lokal)</translation>
    </message>
    <message>
        <source>New File (local)</source>
        <translation>Neue Datei (lokal)</translation>
    </message>
    <message>
        <source>Local create failed</source>
        <translation>Lokale Datei anlegen fehlgeschlagen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Show history</source>
        <translation>Verlauf zeigen</translation>
    </message>
    <message>
        <source>Hide history</source>
        <translation>Verlauf ausblenden</translation>
    </message>
</context>
<context>
    <name>UpdateWindows</name>
    <message>
        <source>Update failed</source>
        <translation>Aktualisierung fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>WebDavBackend</name>
    <message>
        <source>The sync server address is not a valid URL.</source>
        <translation>Die Adresse des Sync-Servers ist keine gültige URL.</translation>
    </message>
    <message>
        <source>The sync server address must begin with https:// (http:// only for this computer).</source>
        <translation>Die Adresse des Sync-Servers muss mit https:// beginnen (http:// nur für diesen Computer).</translation>
    </message>
</context>
<context>
    <name>ZarvoTerminalOptions</name>
    <message>
        <source>Default foreground</source>
        <translation>Standard-Vordergrund</translation>
    </message>
    <message>
        <source>Default bold foreground</source>
        <translation>Standard-Vordergrund fett</translation>
    </message>
    <message>
        <source>Default background</source>
        <translation>Standard-Hintergrund</translation>
    </message>
    <message>
        <source>Default bold background</source>
        <translation>Standard-Hintergrund fett</translation>
    </message>
    <message>
        <source>Cursor text</source>
        <translation>Text unter dem Cursor</translation>
    </message>
    <message>
        <source>Cursor colour</source>
        <translation>Cursorfarbe</translation>
    </message>
</context>
<context>
    <name>vendrel::Connections</name>
    <message>
        <source>Connection closed</source>
        <translation>Verbindung geschlossen</translation>
    </message>
    <message>
        <source>No session library</source>
        <translation>Keine Sitzungsbibliothek</translation>
    </message>
    <message>
        <source>Timed out</source>
        <translation>Zeitüberschreitung</translation>
    </message>
</context>
<context>
    <name>vendrel::SessionFiles</name>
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
<context>
    <name>vendrel::SessionStore</name>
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
    <name>vendrel::Snippet</name>
    <message>
        <source>&quot;savedAt&quot; is missing</source>
        <translation>„savedAt“ fehlt</translation>
    </message>
    <message>
        <source>&quot;sessionIDs&quot; must hold only UUIDs</source>
        <translation>„sessionIDs“ darf nur UUIDs enthalten</translation>
    </message>
</context>
<context>
    <name>vendrel::UpdateChecker</name>
    <message>
        <source>Update available</source>
        <translation>Update verfügbar</translation>
    </message>
    <message>
        <source>Vendrel %1 is available — you&apos;re on %2. Update and restart?</source>
        <translation>Vendrel %1 ist verfügbar – Sie verwenden %2. Aktualisieren und neu starten?</translation>
    </message>
    <message>
        <source>Vendrel %1 is available — you&apos;re on %2.</source>
        <translation>Vendrel %1 ist verfügbar – Sie verwenden %2.</translation>
    </message>
    <message>
        <source>Do it</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>Next time</source>
        <translation>Nächstes Mal</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Später</translation>
    </message>
    <message>
        <source>The release doesn&apos;t publish a SHA-256 checksum — refusing to install</source>
        <translation>Die Version veröffentlicht keine SHA-256-Prüfsumme – Installation abgelehnt</translation>
    </message>
    <message>
        <source>This build can&apos;t verify updates — download the update manually</source>
        <translation>Dieser Build kann Updates nicht prüfen – laden Sie das Update selbst herunter</translation>
    </message>
    <message>
        <source>This copy of Vendrel can&apos;t replace itself — download the update manually</source>
        <translation>Diese Vendrel-Installation kann sich nicht selbst ersetzen – laden Sie das Update selbst herunter</translation>
    </message>
    <message>
        <source>Updating Vendrel</source>
        <translation>Vendrel wird aktualisiert</translation>
    </message>
    <message>
        <source>Downloading update…</source>
        <translation>Update wird heruntergeladen…</translation>
    </message>
    <message>
        <source>Verifying download…</source>
        <translation>Download wird geprüft…</translation>
    </message>
    <message>
        <source>Installing update…</source>
        <translation>Update wird installiert…</translation>
    </message>
    <message>
        <source>Restarting…</source>
        <translation>Neustart…</translation>
    </message>
    <message>
        <source>Downloaded archive holds an unsafe entry: %1</source>
        <translation>Das heruntergeladene Archiv enthält einen unsicheren Eintrag: %1</translation>
    </message>
    <message>
        <source>Downloaded app isn&apos;t Vendrel</source>
        <translation>Die heruntergeladene App ist nicht Vendrel</translation>
    </message>
    <message>
        <source>Downloaded app isn&apos;t version %1</source>
        <translation>Die heruntergeladene App ist nicht Version %1</translation>
    </message>
    <message>
        <source>Update download failed</source>
        <translation>Herunterladen des Updates fehlgeschlagen</translation>
    </message>
    <message>
        <source>Downloaded archive isn&apos;t signed by the Vendrel release key — refusing to install</source>
        <translation>Das heruntergeladene Archiv ist nicht mit dem Vendrel-Release-Schlüssel signiert – Installation abgelehnt</translation>
    </message>
    <message>
        <source>SHA-256 of the downloaded archive doesn&apos;t match the release</source>
        <translation>Die SHA-256-Prüfsumme des heruntergeladenen Archivs passt nicht zur Version</translation>
    </message>
    <message>
        <source>Update install failed: tar is missing</source>
        <translation>Installation des Updates fehlgeschlagen: tar fehlt</translation>
    </message>
    <message>
        <source>Update install failed: can&apos;t create %1</source>
        <translation>Installation des Updates fehlgeschlagen: %1 kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>Downloaded archive can&apos;t be unpacked</source>
        <translation>Das heruntergeladene Archiv lässt sich nicht entpacken</translation>
    </message>
    <message>
        <source>VERSION request failed</source>
        <translation>VERSION-Anfrage fehlgeschlagen</translation>
    </message>
    <message>
        <source>VERSION file is too large</source>
        <translation>VERSION-Datei ist zu groß</translation>
    </message>
    <message>
        <source>VERSION file is empty</source>
        <translation>VERSION-Datei ist leer</translation>
    </message>
</context>
</TS>
