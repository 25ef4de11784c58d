<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>AppCommands</name>
    <message>
        <source>File</source>
        <translation>Archivo</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Edición</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Ver</translation>
    </message>
    <message>
        <source>New Session</source>
        <translation>Nueva sesión</translation>
    </message>
    <message>
        <source>Saved Sessions</source>
        <translation>Sesiones guardadas</translation>
    </message>
    <message>
        <source>Duplicate Session</source>
        <translation>Duplicar sesión</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Ajustes…</translation>
    </message>
    <message>
        <source>Lock Vendrel</source>
        <translation>Bloquear Vendrel</translation>
    </message>
    <message>
        <source>Quit Vendrel</source>
        <translation>Salir de Vendrel</translation>
    </message>
    <message>
        <source>Find…</source>
        <translation>Buscar…</translation>
    </message>
    <message>
        <source>Find Next</source>
        <translation>Buscar siguiente</translation>
    </message>
    <message>
        <source>Find Previous</source>
        <translation>Buscar anterior</translation>
    </message>
    <message>
        <source>Use Selection for Find</source>
        <translation>Usar selección para buscar</translation>
    </message>
    <message>
        <source>Hide Find</source>
        <translation>Ocultar búsqueda</translation>
    </message>
    <message>
        <source>Focus Next Pane</source>
        <translation>Enfocar el panel siguiente</translation>
    </message>
    <message>
        <source>Focus Previous Pane</source>
        <translation>Enfocar el panel anterior</translation>
    </message>
</context>
<context>
    <name>AppIcon</name>
    <message>
        <source>Matrix</source>
        <translation>Matriz</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <source>Outline</source>
        <translation>Contorno</translation>
    </message>
    <message>
        <source>Peek</source>
        <translation>Asomo</translation>
    </message>
</context>
<context>
    <name>AppLock</name>
    <message>
        <source>Vendrel can&apos;t lock: authentication through PAM is not available.</source>
        <translation>Vendrel no puede bloquearse: la autenticación mediante PAM no está disponible.</translation>
    </message>
    <message>
        <source>Unlock Vendrel</source>
        <translation>Desbloquear Vendrel</translation>
    </message>
    <message>
        <source>Vendrel is locked</source>
        <translation>Vendrel está bloqueado</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>Desbloquear</translation>
    </message>
</context>
<context>
    <name>ChangeSettingsSheet</name>
    <message>
        <source>The settings editor is not available.</source>
        <translation>El editor de ajustes no está disponible.</translation>
    </message>
    <message>
        <source>Change Settings</source>
        <translation>Cambiar ajustes</translation>
    </message>
    <message>
        <source>Changes apply to this window only and are not saved. Host, connection type and port take effect after Restart Session.</source>
        <translation>Los cambios solo se aplican a esta ventana y no se guardan. El host, el tipo de conexión y el puerto surten efecto tras «Reiniciar sesión».</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Aplicar</translation>
    </message>
</context>
<context>
    <name>ConnectionDetail</name>
    <message>
        <source>LOCAL</source>
        <translation>LOCAL</translation>
    </message>
    <message>
        <source>port %1</source>
        <translation>puerto %1</translation>
    </message>
    <message>
        <source>via %1</source>
        <translation>a través de %1</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>Find in scrollback (Ctrl+Shift+F)</source>
        <translation>Buscar en el historial (Ctrl+Mayús+F)</translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation>Fragmentos</translation>
    </message>
    <message>
        <source>Snippets (Ctrl+Shift+Alt+V)</source>
        <translation>Fragmentos (Ctrl+Mayús+Alt+V)</translation>
    </message>
    <message>
        <source>Split</source>
        <translation>Dividir</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Terminal</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Archivos</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Sesión</translation>
    </message>
    <message>
        <source>Session actions</source>
        <translation>Acciones de la sesión</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Desconectar</translation>
    </message>
    <message>
        <source>Close pane</source>
        <translation>Cerrar panel</translation>
    </message>
    <message>
        <source>Split pane</source>
        <translation>Dividir panel</translation>
    </message>
    <message>
        <source>Show terminal</source>
        <translation>Mostrar terminal</translation>
    </message>
    <message>
        <source>Browse files (SFTP)</source>
        <translation>Explorar archivos (SFTP)</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>Conexión perdida</translation>
    </message>
    <message>
        <source>Reconnecting in %1 s</source>
        <translation>Reconectando en %1 s</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Reconnect Now</source>
        <translation>Reconectar ahora</translation>
    </message>
    <message>
        <source>Shell exited</source>
        <translation>El shell terminó</translation>
    </message>
    <message>
        <source>Session ended</source>
        <translation>Sesión terminada</translation>
    </message>
    <message>
        <source>Exit code %1</source>
        <translation>Código de salida %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>New Shell</source>
        <translation>Nuevo shell</translation>
    </message>
    <message>
        <source>Reconnect</source>
        <translation>Reconectar</translation>
    </message>
    <message>
        <source>Reconnecting…</source>
        <translation>Reconectando…</translation>
    </message>
    <message>
        <source>Close Pane</source>
        <translation>Cerrar panel</translation>
    </message>
    <message>
        <source>Split Pane</source>
        <translation>Dividir panel</translation>
    </message>
    <message>
        <source>Duplicate Session</source>
        <translation>Duplicar sesión</translation>
    </message>
    <message>
        <source>Event Log</source>
        <translation>Registro de eventos</translation>
    </message>
    <message>
        <source>Special Command</source>
        <translation>Comando especial</translation>
    </message>
    <message>
        <source>Restart Session</source>
        <translation>Reiniciar sesión</translation>
    </message>
    <message>
        <source>Change Settings</source>
        <translation>Cambiar ajustes</translation>
    </message>
    <message>
        <source>Saved Settings</source>
        <translation>Ajustes guardados</translation>
    </message>
    <message>
        <source>Files connection failed</source>
        <translation>La conexión de archivos falló</translation>
    </message>
    <message>
        <source>Files connection closed</source>
        <translation>Conexión de archivos cerrada</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Reintentar</translation>
    </message>
</context>
<context>
    <name>EditorSheet</name>
    <message>
        <source>Edit…</source>
        <translation>Editar…</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Listo</translation>
    </message>
</context>
<context>
    <name>ExportKeySheet</name>
    <message>
        <source>Export %1</source>
        <translation>Exportar %1</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Formato</translation>
    </message>
    <message>
        <source>This key has no passphrase — the exported file alone is enough to use the key. Keep it private.</source>
        <translation>Esta clave no tiene frase de contraseña: el archivo exportado basta por sí solo para usar la clave. Manténgalo en privado.</translation>
    </message>
    <message>
        <source>I understand</source>
        <translation>Lo entiendo</translation>
    </message>
    <message>
        <source>Key passphrase</source>
        <translation>Frase de contraseña de la clave</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Exportar…</translation>
    </message>
    <message>
        <source>Exporting…</source>
        <translation>Exportando…</translation>
    </message>
    <message>
        <source>OpenSSH (private, as stored)</source>
        <translation>OpenSSH (privada, tal como está guardada)</translation>
    </message>
    <message>
        <source>OpenSSH (private)</source>
        <translation>OpenSSH (privada)</translation>
    </message>
    <message>
        <source>ZVK (private, as stored)</source>
        <translation>ZVK (privada, tal como está guardada)</translation>
    </message>
    <message>
        <source>ZVK (private)</source>
        <translation>ZVK (privada)</translation>
    </message>
    <message>
        <source>RFC4716 (public)</source>
        <translation>RFC4716 (pública)</translation>
    </message>
    <message>
        <source>The helper produced no export in that format</source>
        <translation>El programa auxiliar no produjo ninguna exportación en ese formato</translation>
    </message>
</context>
<context>
    <name>HostKeySheet</name>
    <message>
        <source>Host Key</source>
        <translation>Clave del servidor</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Connect Once</source>
        <translation>Conectar una vez</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Aceptar</translation>
    </message>
</context>
<context>
    <name>InstallKeySheet</name>
    <message>
        <source>Install Public Key on Server</source>
        <translation>Instalar la clave pública en el servidor</translation>
    </message>
    <message>
        <source>Public key appended and the session now uses this private key — reconnect to log in without a password.</source>
        <translation>Clave pública añadida y la sesión usa ahora esta clave privada — vuelva a conectar para iniciar sesión sin contraseña.</translation>
    </message>
    <message>
        <source>Public key appended to ~/.ssh/authorized_keys.</source>
        <translation>Clave pública añadida a ~/.ssh/authorized_keys.</translation>
    </message>
    <message>
        <source>The public key was already in ~/.ssh/authorized_keys — the session now uses this private key.</source>
        <translation>La clave pública ya estaba en ~/.ssh/authorized_keys — la sesión usa ahora esta clave privada.</translation>
    </message>
    <message>
        <source>The public key was already in ~/.ssh/authorized_keys — nothing appended.</source>
        <translation>La clave pública ya estaba en ~/.ssh/authorized_keys — no se añadió nada.</translation>
    </message>
    <message>
        <source>Installs for the account you authenticate as at login.</source>
        <translation>Se instala para la cuenta con la que se autentique al iniciar sesión.</translation>
    </message>
    <message>
        <source>Installs for %1 — the session&apos;s auto-login user.</source>
        <translation>Se instala para %1 — el usuario de inicio automático de la sesión.</translation>
    </message>
    <message>
        <source>Runs over a normal SSH login (password or interactive auth) and appends this key&apos;s public line to ~/.ssh/authorized_keys — existing keys are kept.</source>
        <translation>Se ejecuta mediante un inicio de sesión SSH normal (contraseña o autenticación interactiva) y añade la línea pública de esta clave a ~/.ssh/authorized_keys — las claves existentes se conservan.</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Sesión</translation>
    </message>
    <message>
        <source>No SSH sessions saved yet — save one first.</source>
        <translation>Aún no hay sesiones SSH guardadas — guarde una primero.</translation>
    </message>
    <message>
        <source>Use this key for the session afterwards</source>
        <translation>Usar esta clave para la sesión después</translation>
    </message>
    <message>
        <source>Writes the private key path into the session&apos;s settings</source>
        <translation>Escribe la ruta de la clave privada en los ajustes de la sesión</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Instalar</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Listo</translation>
    </message>
    <message>
        <source>Installing on %1…</source>
        <translation>Instalando en %1…</translation>
    </message>
    <message>
        <source>Already installed</source>
        <translation>Ya instalada</translation>
    </message>
    <message>
        <source>Installed %1</source>
        <translation>%1 instalada</translation>
    </message>
    <message>
        <source>Install failed</source>
        <translation>La instalación falló</translation>
    </message>
    <message>
        <source>The session ended before the install completed</source>
        <translation>La sesión terminó antes de completar la instalación</translation>
    </message>
</context>
<context>
    <name>KeyFileField</name>
    <message>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>Keys…</source>
        <translation>Claves…</translation>
    </message>
    <message>
        <source>Select, install, or generate an SSH key</source>
        <translation>Seleccionar, instalar o generar una clave SSH</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Elegir…</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Ninguno</translation>
    </message>
    <message>
        <source>Choose File</source>
        <translation>Elegir archivo</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Not a private key</source>
        <translation>No es una clave privada</translation>
    </message>
    <message>
        <source>“%1” is a public key — the server holds that half. Choose the private key instead — usually the file without the .pub extension.</source>
        <translation>«%1» es una clave pública: esa mitad la tiene el servidor. Elija en su lugar la clave privada, normalmente el archivo sin la extensión .pub.</translation>
    </message>
    <message>
        <source>Use when connecting</source>
        <translation>Usar al conectar</translation>
    </message>
    <message>
        <source>No saved keys</source>
        <translation>No hay claves guardadas</translation>
    </message>
    <message>
        <source>Choose Key File…</source>
        <translation>Elegir archivo de clave…</translation>
    </message>
    <message>
        <source>Install on server, then use</source>
        <translation>Instalar en el servidor y luego usar</translation>
    </message>
    <message>
        <source>Generate New Key…</source>
        <translation>Generar clave nueva…</translation>
    </message>
    <message>
        <source>Generate a key pair into the SSH Keys store and use it here</source>
        <translation>Generar un par de claves en el almacén de claves SSH y usarlo aquí</translation>
    </message>
</context>
<context>
    <name>KeyGeneratorSheet</name>
    <message>
        <source>Generate SSH Key</source>
        <translation>Generar clave SSH</translation>
    </message>
    <message>
        <source>user@host</source>
        <translation>usuario@equipo</translation>
    </message>
    <message>
        <source>recommended</source>
        <translation>recomendada</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Tipo</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>Comentario</translation>
    </message>
    <message>
        <source>Passphrase</source>
        <translation>Frase de contraseña</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirmar</translation>
    </message>
    <message>
        <source>Passphrases don&apos;t match</source>
        <translation>Las frases de contraseña no coinciden</translation>
    </message>
    <message>
        <source>Save passphrase in keyring</source>
        <translation>Guardar la frase de contraseña en el depósito de claves</translation>
    </message>
    <message>
        <source>Unlocked with your login password when the key is used</source>
        <translation>Se desbloquea con su contraseña de inicio de sesión cuando se usa la clave</translation>
    </message>
    <message>
        <source>The private key never leaves this computer unless you export it.</source>
        <translation>La clave privada nunca sale de este equipo a menos que la exporte.</translation>
    </message>
    <message>
        <source>Generation failed</source>
        <translation>La generación ha fallado</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>Generar</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Listo</translation>
    </message>
    <message>
        <source>Generating %1…</source>
        <translation>Generando %1…</translation>
    </message>
    <message>
        <source>%1% — RSA prime hunting is the slow part</source>
        <translation>%1 % — la búsqueda de primos RSA es la parte lenta</translation>
    </message>
    <message>
        <source>Key generated</source>
        <translation>Clave generada</translation>
    </message>
</context>
<context>
    <name>KeyImportSheet</name>
    <message>
        <source>Import Private Key</source>
        <translation>Importar clave privada</translation>
    </message>
    <message>
        <source>ZVK, OpenSSH and corvex keys are converted into Vendrel&apos;s key store.</source>
        <translation>Las claves ZVK, OpenSSH y corvex se convierten al almacén de claves de Vendrel.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Archivo</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Elegir…</translation>
    </message>
    <message>
        <source>Passphrase</source>
        <translation>Frase de contraseña</translation>
    </message>
    <message>
        <source>if the file is protected</source>
        <translation>si el archivo está protegido</translation>
    </message>
    <message>
        <source>Converting…</source>
        <translation>Convirtiendo…</translation>
    </message>
    <message>
        <source>Import failed</source>
        <translation>La importación ha fallado</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Importar</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Ninguno</translation>
    </message>
    <message>
        <source>Couldn&apos;t read the selected file</source>
        <translation>No se pudo leer el archivo seleccionado</translation>
    </message>
</context>
<context>
    <name>KeyLibrary</name>
    <message>
        <source>The stored key file could not be read back</source>
        <translation>No se pudo volver a leer el archivo de clave guardado</translation>
    </message>
    <message>
        <source>Default Settings</source>
        <translation>Ajustes predeterminados</translation>
    </message>
</context>
<context>
    <name>KeyReadySheet</name>
    <message>
        <source>Key ready</source>
        <translation>Clave lista</translation>
    </message>
    <message>
        <source>Used by %1</source>
        <translation>Usada por %1</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Listo</translation>
    </message>
</context>
<context>
    <name>KeySheet</name>
    <message>
        <source>Key</source>
        <translation>Clave</translation>
    </message>
    <message>
        <source>A login prompt appears here if one is needed — password, key passphrase or host-key check.</source>
        <translation>Aquí aparece una solicitud de inicio de sesión si hace falta — contraseña, frase de contraseña de la clave o comprobación de la clave del host.</translation>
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
        <translation>Clave pública: péguela en ~/.ssh/authorized_keys:</translation>
    </message>
    <message>
        <source>Copy Public Key</source>
        <translation>Copiar clave pública</translation>
    </message>
    <message>
        <source>Install on Server…</source>
        <translation>Instalar en el servidor…</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Exportar…</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Copiada</translation>
    </message>
</context>
<context>
    <name>KeygenService</name>
    <message>
        <source>Key generation failed</source>
        <translation>Error al generar la clave</translation>
    </message>
    <message>
        <source>The key generator exited without a result</source>
        <translation>El generador de claves terminó sin un resultado</translation>
    </message>
</context>
<context>
    <name>KeysManagerView</name>
    <message>
        <source>Passphrase protected</source>
        <translation>Protegida con frase de contraseña</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Copiada</translation>
    </message>
    <message>
        <source>Copy Public Key</source>
        <translation>Copiar clave pública</translation>
    </message>
    <message>
        <source>Key actions</source>
        <translation>Acciones de la clave</translation>
    </message>
    <message>
        <source>Install on Server…</source>
        <translation>Instalar en el servidor…</translation>
    </message>
    <message>
        <source>Remove from Server…</source>
        <translation>Quitar del servidor…</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Exportar…</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Not installed anywhere yet</source>
        <translation>Aún no instalada en ningún sitio</translation>
    </message>
    <message>
        <source>Installed on %1</source>
        <translation>Instalada en %1</translation>
    </message>
    <message>
        <source>SSH Keys</source>
        <translation>Claves SSH</translation>
    </message>
    <message>
        <source>Key pairs for passwordless login — stored only on this computer, never synced.</source>
        <translation>Pares de claves para iniciar sesión sin contraseña — guardados solo en este equipo, nunca sincronizados.</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>Importar…</translation>
    </message>
    <message>
        <source>Generate…</source>
        <translation>Generar…</translation>
    </message>
    <message>
        <source>Managed Keys</source>
        <translation>Claves gestionadas</translation>
    </message>
    <message>
        <source>Private keys live in Vendrel&apos;s own folder and never sync — the passphrase can be kept in the keyring.</source>
        <translation>Las claves privadas se guardan en la carpeta propia de Vendrel y nunca se sincronizan — la frase de contraseña puede guardarse en el llavero.</translation>
    </message>
    <message>
        <source>No keys yet — generate a key pair to log in without a password, or import one you already use.</source>
        <translation>Aún no hay claves — genere un par de claves para iniciar sesión sin contraseña o importe uno que ya use.</translation>
    </message>
    <message>
        <source>&quot;Installed on&quot; logs where Install on Server put the key — past installs the server verified, not a live check; a key removed there stays listed until the next install.</source>
        <translation>«Instalada en» registra dónde puso la clave «Instalar en el servidor» — instalaciones pasadas que el servidor verificó, no una comprobación en vivo; una clave quitada allí sigue en la lista hasta la próxima instalación.</translation>
    </message>
    <message>
        <source>“%1” will be deleted permanently.</source>
        <translation>«%1» se eliminará definitivamente.</translation>
    </message>
    <message>
        <source>“%1” is used by %2. Those sessions will fall back to password login.</source>
        <translation>«%1» lo usan %2. Esas sesiones volverán a iniciar sesión con contraseña.</translation>
    </message>
    <message>
        <source>Delete this key?</source>
        <translation>¿Eliminar esta clave?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>LibraryWindow</name>
    <message>
        <source>No Selection</source>
        <translation>Sin selección</translation>
    </message>
    <message>
        <source>Choose a session or connection in the sidebar.</source>
        <translation>Elija una sesión o conexión en la barra lateral.</translation>
    </message>
    <message>
        <source>Default Settings</source>
        <translation>Ajustes predeterminados</translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation>Fragmentos</translation>
    </message>
    <message>
        <source>SSH Keys</source>
        <translation>Claves SSH</translation>
    </message>
    <message>
        <source>New Session</source>
        <translation>Nueva sesión</translation>
    </message>
    <message>
        <source>Import from SSH Config…</source>
        <translation>Importar de la configuración SSH…</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>Enter a host as host, user@host or user@host:port.</source>
        <translation>Introduzca un host como host, user@host o user@host:port.</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Nueva carpeta</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Nombre de la carpeta</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Crear</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Delete Session</source>
        <translation>Eliminar sesión</translation>
    </message>
    <message>
        <source>Delete “%1”?</source>
        <translation>¿Eliminar «%1»?</translation>
    </message>
    <message>
        <source>Its open connections stay open.</source>
        <translation>Sus conexiones abiertas permanecen abiertas.</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Search sessions</source>
        <translation>Buscar sesiones</translation>
    </message>
    <message>
        <source>Ctrl+Shift+K</source>
        <translation>Ctrl+Mayús+K</translation>
    </message>
</context>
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
    <name>LogFileExistsSheet</name>
    <message>
        <source>Log File</source>
        <translation>Archivo de registro</translation>
    </message>
    <message>
        <source>The log file already exists</source>
        <translation>El archivo de registro ya existe</translation>
    </message>
    <message>
        <source>Do you want to overwrite it, or append the new log to the end?</source>
        <translation>¿Quiere sobrescribirlo o añadir el nuevo registro al final?</translation>
    </message>
    <message>
        <source>Don&apos;t Log</source>
        <translation>No registrar</translation>
    </message>
    <message>
        <source>Append</source>
        <translation>Añadir</translation>
    </message>
    <message>
        <source>Overwrite</source>
        <translation>Sobrescribir</translation>
    </message>
</context>
<context>
    <name>MapEditor</name>
    <message>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Añadir</translation>
    </message>
</context>
<context>
    <name>MonitorLine</name>
    <message>
        <source>connecting…</source>
        <translation>conectando…</translation>
    </message>
    <message>
        <source>no /proc</source>
        <translation>sin /proc</translation>
    </message>
    <message>
        <source>needs saved password</source>
        <translation>necesita una contraseña guardada</translation>
    </message>
    <message>
        <source>host key unknown — connect once</source>
        <translation>clave de host desconocida — conéctese una vez</translation>
    </message>
    <message>
        <source>queued</source>
        <translation>en cola</translation>
    </message>
    <message>
        <source>unreachable</source>
        <translation>inaccesible</translation>
    </message>
</context>
<context>
    <name>MonitorService</name>
    <message>
        <source>session ended</source>
        <translation>sesión terminada</translation>
    </message>
    <message>
        <source>connection lost</source>
        <translation>conexión perdida</translation>
    </message>
    <message>
        <source>monitor output line too long</source>
        <translation>línea de salida del monitor demasiado larga</translation>
    </message>
    <message>
        <source>Unlock your saved server password</source>
        <translation>Desbloquear la contraseña guardada del servidor</translation>
    </message>
</context>
<context>
    <name>NoServerBackend</name>
    <message>
        <source>No sync server is set up.</source>
        <translation>No hay ningún servidor de sincronización configurado.</translation>
    </message>
</context>
<context>
    <name>NoteField</name>
    <message>
        <source>Details about this server…</source>
        <translation>Detalles sobre este servidor…</translation>
    </message>
</context>
<context>
    <name>OwnerAuthDialog</name>
    <message>
        <source>Authentication Required</source>
        <translation>Se requiere autenticación</translation>
    </message>
    <message>
        <source>Authenticating as %1</source>
        <translation>Autenticando como %1</translation>
    </message>
    <message>
        <source>Authenticate</source>
        <translation>Autenticar</translation>
    </message>
    <message>
        <source>Authentication failed.</source>
        <translation>La autenticación ha fallado.</translation>
    </message>
</context>
<context>
    <name>PaletteEditor</name>
    <message>
        <source>Black</source>
        <translation>Negro</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Rojo</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Verde</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>Amarillo</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Azul</translation>
    </message>
    <message>
        <source>Magenta</source>
        <translation>Magenta</translation>
    </message>
    <message>
        <source>Cyan</source>
        <translation>Cian</translation>
    </message>
    <message>
        <source>White</source>
        <translation>Blanco</translation>
    </message>
    <message>
        <source>Bright Black</source>
        <translation>Negro brillante</translation>
    </message>
    <message>
        <source>Bright Red</source>
        <translation>Rojo brillante</translation>
    </message>
    <message>
        <source>Bright Green</source>
        <translation>Verde brillante</translation>
    </message>
    <message>
        <source>Bright Yellow</source>
        <translation>Amarillo brillante</translation>
    </message>
    <message>
        <source>Bright Blue</source>
        <translation>Azul brillante</translation>
    </message>
    <message>
        <source>Bright Magenta</source>
        <translation>Magenta brillante</translation>
    </message>
    <message>
        <source>Bright Cyan</source>
        <translation>Cian brillante</translation>
    </message>
    <message>
        <source>Bright White</source>
        <translation>Blanco brillante</translation>
    </message>
    <message>
        <source>Colour palette</source>
        <translation>Paleta de colores</translation>
    </message>
    <message>
        <source>Colours</source>
        <translation>Colores</translation>
    </message>
    <message>
        <source>ANSI colours</source>
        <translation>Colores ANSI</translation>
    </message>
    <message>
        <source>Reset All</source>
        <translation>Restablecer todo</translation>
    </message>
</context>
<context>
    <name>PamSession</name>
    <message>
        <source>The password check could not start: %1</source>
        <translation>No se pudo iniciar la comprobación de la contraseña: %1</translation>
    </message>
</context>
<context>
    <name>PaneDetail</name>
    <message>
        <source>No Session Selected</source>
        <translation>Ninguna sesión seleccionada</translation>
    </message>
    <message>
        <source>Select a saved session, or type a host into Quick connect.</source>
        <translation>Seleccione una sesión guardada o escriba un host en Conexión rápida.</translation>
    </message>
    <message>
        <source>Shown in the Other Pane</source>
        <translation>Mostrado en el otro panel</translation>
    </message>
    <message>
        <source>A connection can only fill one tile.</source>
        <translation>Una conexión solo puede ocupar un panel.</translation>
    </message>
    <message>
        <source>Select a Session</source>
        <translation>Seleccione una sesión</translation>
    </message>
    <message>
        <source>Picked sessions open in the focused pane.</source>
        <translation>Las sesiones elegidas se abren en el panel activo.</translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation>Fragmentos</translation>
    </message>
    <message>
        <source>SSH Keys</source>
        <translation>Claves SSH</translation>
    </message>
    <message>
        <source>Default Settings</source>
        <translation>Ajustes predeterminados</translation>
    </message>
    <message>
        <source>Every saved session starts from these settings.</source>
        <translation>Cada sesión guardada parte de estos ajustes.</translation>
    </message>
</context>
<context>
    <name>PortFwdSheet</name>
    <message>
        <source>None</source>
        <translation>Ninguno</translation>
    </message>
    <message numerus="yes">
        <source>%n configured</source>
        <translation>
            <numerusform>%n configurado</numerusform>
            <numerusform>%n configurados</numerusform>
        </translation>
    </message>
    <message>
        <source>Forwarded ports</source>
        <translation>Puertos reenviados</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>Add new forwarded port</source>
        <translation>Añadir un puerto reenviado</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>Local</translation>
    </message>
    <message>
        <source>Remote</source>
        <translation>Remoto</translation>
    </message>
    <message>
        <source>Dynamic</source>
        <translation>Dinámico</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Tipo</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Automático</translation>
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
        <translation>Versión de IP</translation>
    </message>
    <message>
        <source>port or bind-address:port</source>
        <translation>puerto o dirección-de-enlace:puerto</translation>
    </message>
    <message>
        <source>Source port</source>
        <translation>Puerto de origen</translation>
    </message>
    <message>
        <source>host.name:port</source>
        <translation>nombre.de.host:puerto</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Destino</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Añadir</translation>
    </message>
</context>
<context>
    <name>PrefListSheet</name>
    <message>
        <source>----- Warn below this line -----</source>
        <translation>----- Avisar por debajo de esta línea -----</translation>
    </message>
    <message>
        <source>Algorithm preference order</source>
        <translation>Orden de preferencia de algoritmos</translation>
    </message>
    <message>
        <source>Reset to defaults</source>
        <translation>Restablecer valores predeterminados</translation>
    </message>
</context>
<context>
    <name>PreferencesView</name>
    <message>
        <source>Vendrel is locked</source>
        <translation>Vendrel está bloqueado</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>Apariencia</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Tema</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Sistema</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Takes effect after restarting Vendrel</source>
        <translation>Se aplica al reiniciar Vendrel</translation>
    </message>
    <message>
        <source>Restart Now</source>
        <translation>Reiniciar ahora</translation>
    </message>
    <message>
        <source>App icon</source>
        <translation>Icono de la app</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>Actualizaciones</translation>
    </message>
    <message>
        <source>Do not check</source>
        <translation>No comprobar</translation>
    </message>
    <message>
        <source>Check only</source>
        <translation>Solo comprobar</translation>
    </message>
    <message>
        <source>Check and install</source>
        <translation>Comprobar e instalar</translation>
    </message>
    <message>
        <source>Update policy</source>
        <translation>Política de actualización</translation>
    </message>
    <message>
        <source>Daily</source>
        <translation>A diario</translation>
    </message>
    <message>
        <source>Weekly</source>
        <translation>Semanalmente</translation>
    </message>
    <message>
        <source>Monthly</source>
        <translation>Mensualmente</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nunca</translation>
    </message>
    <message>
        <source>Check frequency</source>
        <translation>Frecuencia de comprobación</translation>
    </message>
    <message>
        <source>Check Now</source>
        <translation>Comprobar ahora</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>Buscar actualizaciones</translation>
    </message>
    <message>
        <source>Update check failed</source>
        <translation>La comprobación de actualizaciones ha fallado</translation>
    </message>
    <message>
        <source>You&apos;re up to date</source>
        <translation>Vendrel está al día</translation>
    </message>
    <message>
        <source>Last checked %1</source>
        <translation>Última comprobación: %1</translation>
    </message>
    <message>
        <source>App Lock</source>
        <translation>Bloqueo de la app</translation>
    </message>
    <message>
        <source>Lock Vendrel with your password</source>
        <translation>Bloquear Vendrel con su contraseña</translation>
    </message>
    <message>
        <source>Lock when Vendrel launches</source>
        <translation>Bloquear al iniciar Vendrel</translation>
    </message>
    <message>
        <source>5 minutes</source>
        <translation>5 minutos</translation>
    </message>
    <message>
        <source>15 minutes</source>
        <translation>15 minutos</translation>
    </message>
    <message>
        <source>30 minutes</source>
        <translation>30 minutos</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 hora</translation>
    </message>
    <message>
        <source>Lock after idle</source>
        <translation>Bloquear tras inactividad</translation>
    </message>
    <message>
        <source>Lock Now</source>
        <translation>Bloquear ahora</translation>
    </message>
    <message>
        <source>Authentication through PAM is not available — the lock cannot verify you.</source>
        <translation>La autenticación mediante PAM no está disponible: el bloqueo no puede verificarle.</translation>
    </message>
    <message>
        <source>Locking covers every window but keeps sessions connected.</source>
        <translation>El bloqueo oculta todas las ventanas pero mantiene las sesiones conectadas.</translation>
    </message>
    <message>
        <source>Syncing…</source>
        <translation>Sincronizando…</translation>
    </message>
    <message>
        <source>Synced %1</source>
        <translation>Sincronizado %1</translation>
    </message>
    <message>
        <source>The sync server can&apos;t be reached or refused the sign-in — check server, user and password.</source>
        <translation>No se puede contactar con el servidor de sincronización o ha rechazado el inicio de sesión: compruebe servidor, usuario y contraseña.</translation>
    </message>
    <message>
        <source>Sync failed: %1</source>
        <translation>La sincronización ha fallado: %1</translation>
    </message>
    <message>
        <source>No sync server set up</source>
        <translation>No hay servidor de sincronización configurado</translation>
    </message>
    <message>
        <source>Ready to sync with %1</source>
        <translation>Listo para sincronizar con %1</translation>
    </message>
    <message>
        <source>Sync</source>
        <translation>Sincronización</translation>
    </message>
    <message>
        <source>Sync sessions and settings</source>
        <translation>Sincronizar sesiones y ajustes</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Servidor</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Usuario</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <source>Sync Now</source>
        <translation>Sincronizar ahora</translation>
    </message>
    <message>
        <source>Restore used — enable sync to keep this computer up to date.</source>
        <translation>Restauración usada: active la sincronización para mantener este ordenador al día.</translation>
    </message>
    <message>
        <source>Restore from Server…</source>
        <translation>Restaurar desde el servidor…</translation>
    </message>
    <message>
        <source>One-time pull of sessions and settings synced on another device — sync itself stays off.</source>
        <translation>Descarga única de las sesiones y ajustes sincronizados en otro dispositivo; la sincronización sigue desactivada.</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>Sesión iniciada como %1</translation>
    </message>
    <message>
        <source>Saved in keyring</source>
        <translation>Guardada en el llavero</translation>
    </message>
    <message>
        <source>Use an https:// address (plain http only to this computer).</source>
        <translation>Use una dirección https:// (http sin cifrar solo hacia este ordenador).</translation>
    </message>
    <message>
        <source>Set the server first; the password is saved for it.</source>
        <translation>Indique primero el servidor; la contraseña se guarda para él.</translation>
    </message>
    <message>
        <source>The password could not be saved in the keyring.</source>
        <translation>No se ha podido guardar la contraseña en el llavero.</translation>
    </message>
    <message>
        <source>Restore from the sync server?</source>
        <translation>¿Restaurar desde el servidor de sincronización?</translation>
    </message>
    <message>
        <source>Sessions and settings synced on another device merge into this computer — where copies differ, the newer wins. Sync itself stays off.</source>
        <translation>Las sesiones y ajustes sincronizados en otro dispositivo se combinan en este ordenador; cuando las copias difieren, gana la más reciente. La sincronización sigue desactivada.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Restaurar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Nothing found on the sync server — turn on sync on your other device first.</source>
        <translation>No se ha encontrado nada en el servidor de sincronización: active primero la sincronización en su otro dispositivo.</translation>
    </message>
    <message>
        <source>The sync server has data but your local copy is newer — nothing to restore.</source>
        <translation>El servidor de sincronización tiene datos, pero su copia local es más reciente: no hay nada que restaurar.</translation>
    </message>
    <message>
        <source>Restored %1 session(s) and your synced settings.</source>
        <translation>Se han restaurado %1 sesión(es) y sus ajustes sincronizados.</translation>
    </message>
    <message>
        <source>Restored your synced settings.</source>
        <translation>Se han restaurado sus ajustes sincronizados.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Versión %1</translation>
    </message>
    <message>
        <source>Direct-download version</source>
        <translation>Versión de descarga directa</translation>
    </message>
    <message>
        <source>Sync server not set up</source>
        <translation>Servidor de sincronización no configurado</translation>
    </message>
    <message>
        <source>Sync server: %1</source>
        <translation>Servidor de sincronización: %1</translation>
    </message>
</context>
<context>
    <name>PromptSheet</name>
    <message>
        <source>Authentication</source>
        <translation>Autenticación</translation>
    </message>
    <message>
        <source>Save to keyring</source>
        <translation>Guardar en el llavero</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
</context>
<context>
    <name>RemoveKeySheet</name>
    <message>
        <source>Remove Public Key from Server</source>
        <translation>Quitar la clave pública del servidor</translation>
    </message>
    <message>
        <source>The key wasn&apos;t in ~/.ssh/authorized_keys — nothing to remove; the install record was cleared.</source>
        <translation>La clave no estaba en ~/.ssh/authorized_keys — nada que quitar; se borró el registro de instalación.</translation>
    </message>
    <message>
        <source>Line removed from ~/.ssh/authorized_keys.</source>
        <translation>Línea quitada de ~/.ssh/authorized_keys.</translation>
    </message>
    <message>
        <source>Line removed from ~/.ssh/authorized_keys — the session no longer points at this key.</source>
        <translation>Línea quitada de ~/.ssh/authorized_keys — la sesión ya no apunta a esta clave.</translation>
    </message>
    <message>
        <source>Line removed from ~/.ssh/authorized_keys — %1 sessions no longer point at this key.</source>
        <translation>Línea quitada de ~/.ssh/authorized_keys — %1 sesiones ya no apuntan a esta clave.</translation>
    </message>
    <message>
        <source>Deletes this key&apos;s line from ~/.ssh/authorized_keys over a normal SSH login — targets it was installed to come first.</source>
        <translation>Borra la línea de esta clave de ~/.ssh/authorized_keys mediante un inicio de sesión SSH normal — primero aparecen los destinos donde se instaló.</translation>
    </message>
    <message>
        <source>Target</source>
        <translation>Destino</translation>
    </message>
    <message>
        <source>No SSH sessions saved yet — save one first.</source>
        <translation>Aún no hay sesiones SSH guardadas — guarde una primero.</translation>
    </message>
    <message>
        <source>If this is the only way into the account, you&apos;ll need a password to get back in.</source>
        <translation>Si es la única forma de entrar en la cuenta, necesitará una contraseña para volver a entrar.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Listo</translation>
    </message>
    <message>
        <source>Recorded installs</source>
        <translation>Instalaciones registradas</translation>
    </message>
    <message>
        <source>Sessions</source>
        <translation>Sesiones</translation>
    </message>
    <message>
        <source>%1 — session deleted, can&apos;t connect</source>
        <translation>%1 — sesión eliminada, no se puede conectar</translation>
    </message>
    <message>
        <source>Removing on %1…</source>
        <translation>Quitando en %1…</translation>
    </message>
    <message>
        <source>Not installed there</source>
        <translation>No estaba instalada allí</translation>
    </message>
    <message>
        <source>Removed from server</source>
        <translation>Quitada del servidor</translation>
    </message>
    <message>
        <source>Remove failed</source>
        <translation>No se pudo quitar</translation>
    </message>
    <message>
        <source>The session ended before the removal completed</source>
        <translation>La sesión terminó antes de completar la eliminación</translation>
    </message>
</context>
<context>
    <name>SSHConfigImportSheet</name>
    <message>
        <source>Wildcard blocks applied as defaults: %1</source>
        <translation>Bloques con comodines aplicados como valores predeterminados: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n Match block(s) skipped (conditional config is not supported)</source>
        <translation>
            <numerusform>%n bloque Match omitido (no se admite la configuración condicional)</numerusform>
            <numerusform>%n bloques Match omitidos (no se admite la configuración condicional)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Include file(s) read</source>
        <translation>
            <numerusform>%n archivo Include leído</numerusform>
            <numerusform>%n archivos Include leídos</numerusform>
        </translation>
    </message>
    <message>
        <source>Include patterns with no matches: %1</source>
        <translation>Patrones Include sin coincidencias: %1</translation>
    </message>
    <message>
        <source>Imported SSH Config</source>
        <translation>Configuración SSH importada</translation>
    </message>
    <message>
        <source>%1 (ssh config)</source>
        <translation>%1 (configuración ssh)</translation>
    </message>
    <message>
        <source>Import Sessions from SSH Config</source>
        <translation>Importar sesiones de la configuración SSH</translation>
    </message>
    <message>
        <source>No Hosts Found</source>
        <translation>No se encontraron hosts</translation>
    </message>
    <message>
        <source>No concrete `Host` entries were found in %1.</source>
        <translation>No se encontraron entradas `Host` concretas en %1.</translation>
    </message>
    <message>
        <source>All directives mapped.</source>
        <translation>Todas las directivas se han asignado.</translation>
    </message>
    <message>
        <source>Unsupported directives:</source>
        <translation>Directivas no admitidas:</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Import Complete</source>
        <translation>Importación completada</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Listo</translation>
    </message>
    <message numerus="yes">
        <source>Import %n Sessions</source>
        <translation>
            <numerusform>Importar %n sesión</numerusform>
            <numerusform>Importar %n sesiones</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SavedSecrets</name>
    <message>
        <source>Unlock your saved key passphrase</source>
        <translation>Desbloquear la frase de contraseña guardada de la clave</translation>
    </message>
    <message>
        <source>Unlock your saved %1 password</source>
        <translation>Desbloquear la contraseña guardada de %1</translation>
    </message>
</context>
<context>
    <name>SecurityDialogSheet</name>
    <message>
        <source>Security Warning</source>
        <translation>Advertencia de seguridad</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
</context>
<context>
    <name>SerialPortField</name>
    <message>
        <source>Choose an attached serial device</source>
        <translation>Elegir un dispositivo serie conectado</translation>
    </message>
    <message>
        <source>No serial devices found</source>
        <translation>No se encontraron dispositivos serie</translation>
    </message>
</context>
<context>
    <name>SessionDetail</name>
    <message numerus="yes">
        <source>%n second ago</source>
        <translation>
            <numerusform>hace %n segundo</numerusform>
            <numerusform>hace %n segundos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n seconds ago</source>
        <translation>
            <numerusform>hace %n segundo</numerusform>
            <numerusform>hace %n segundos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n minute ago</source>
        <translation>
            <numerusform>hace %n minuto</numerusform>
            <numerusform>hace %n minutos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n minutes ago</source>
        <translation>
            <numerusform>hace %n minuto</numerusform>
            <numerusform>hace %n minutos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n hour ago</source>
        <translation>
            <numerusform>hace %n hora</numerusform>
            <numerusform>hace %n horas</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n hours ago</source>
        <translation>
            <numerusform>hace %n hora</numerusform>
            <numerusform>hace %n horas</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n day ago</source>
        <translation>
            <numerusform>hace %n día</numerusform>
            <numerusform>hace %n días</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n days ago</source>
        <translation>
            <numerusform>hace %n día</numerusform>
            <numerusform>hace %n días</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n month ago</source>
        <translation>
            <numerusform>hace %n mes</numerusform>
            <numerusform>hace %n meses</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n months ago</source>
        <translation>
            <numerusform>hace %n mes</numerusform>
            <numerusform>hace %n meses</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n year ago</source>
        <translation>
            <numerusform>hace %n año</numerusform>
            <numerusform>hace %n años</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n years ago</source>
        <translation>
            <numerusform>hace %n año</numerusform>
            <numerusform>hace %n años</numerusform>
        </translation>
    </message>
    <message>
        <source>port %1</source>
        <translation>puerto %1</translation>
    </message>
    <message>
        <source>via %1</source>
        <translation>a través de %1</translation>
    </message>
    <message>
        <source>saved %1</source>
        <translation>guardada %1</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Terminal</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Conectar</translation>
    </message>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Monitoring</source>
        <translation>Supervisión</translation>
    </message>
    <message>
        <source>Saved session</source>
        <translation>Sesión guardada</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Ninguna</translation>
    </message>
    <message>
        <source>Existing folders</source>
        <translation>Carpetas existentes</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Carpeta</translation>
    </message>
    <message>
        <source>Jump Host</source>
        <translation>Host de salto</translation>
    </message>
    <message>
        <source>Missing session</source>
        <translation>Sesión inexistente</translation>
    </message>
    <message>
        <source>Connect via</source>
        <translation>Conectar a través de</translation>
    </message>
    <message>
        <source>The selected jump session no longer exists — connections will fail.</source>
        <translation>La sesión de salto seleccionada ya no existe: las conexiones fallarán.</translation>
    </message>
    <message>
        <source>Connect through this session first (SSH ProxyJump), reusing its credentials. The jump session&apos;s own jump and proxy settings do not apply.</source>
        <translation>Conectar primero a través de esta sesión (SSH ProxyJump), reutilizando sus credenciales. No se aplican los ajustes de salto y proxy propios de la sesión de salto.</translation>
    </message>
    <message>
        <source>Monitor this server</source>
        <translation>Supervisar este servidor</translation>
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
        <translation>Punto de montaje</translation>
    </message>
    <message>
        <source>Refresh every</source>
        <translation>Actualizar cada</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>Memoria</translation>
    </message>
    <message>
        <source>Disk</source>
        <translation>Disco</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Carga</translation>
    </message>
    <message>
        <source>CPU and memory need Linux /proc on the server; monitoring uses a saved keyring password or key.</source>
        <translation>La CPU y la memoria necesitan /proc de Linux en el servidor; la supervisión usa una contraseña o clave guardada en el llavero.</translation>
    </message>
    <message>
        <source>Forget</source>
        <translation>Olvidar</translation>
    </message>
    <message>
        <source>Removes the saved keyring password and key passphrase for this session</source>
        <translation>Elimina la contraseña guardada en el llavero y la frase de contraseña de la clave de esta sesión</translation>
    </message>
    <message>
        <source>The keyring could not be reached</source>
        <translation>No se pudo acceder al llavero</translation>
    </message>
    <message>
        <source>No saved secrets</source>
        <translation>No hay secretos guardados</translation>
    </message>
    <message>
        <source>Saved secrets removed</source>
        <translation>Secretos guardados eliminados</translation>
    </message>
    <message>
        <source>Tags &amp; Notes</source>
        <translation>Etiquetas y notas</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>Etiquetas</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Nota</translation>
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
        <translation>Sin procesar</translation>
    </message>
    <message>
        <source>Serial</source>
        <translation>Serie</translation>
    </message>
    <message>
        <source>Local Shell</source>
        <translation>Shell local</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Ninguno</translation>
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
        <translation>Orden local</translation>
    </message>
    <message>
        <source>SSH to proxy and use port forwarding</source>
        <translation>SSH al proxy y usar reenvío de puertos</translation>
    </message>
    <message>
        <source>SSH to proxy and execute a command</source>
        <translation>SSH al proxy y ejecutar una orden</translation>
    </message>
    <message>
        <source>SSH to proxy and invoke a subsystem</source>
        <translation>SSH al proxy e invocar un subsistema</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Automático</translation>
    </message>
    <message>
        <source>Force on</source>
        <translation>Forzar activado</translation>
    </message>
    <message>
        <source>Force off</source>
        <translation>Forzar desactivado</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Sesión</translation>
    </message>
    <message>
        <source>Host name</source>
        <translation>Nombre del host</translation>
    </message>
    <message>
        <source>Connection type</source>
        <translation>Tipo de conexión</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Puerto</translation>
    </message>
    <message>
        <source>Auto-login username</source>
        <translation>Usuario para el inicio de sesión automático</translation>
    </message>
    <message>
        <source>Prompt when connecting</source>
        <translation>Preguntar al conectar</translation>
    </message>
    <message>
        <source>Seconds between keepalives (0 to turn off)</source>
        <translation>Segundos entre keepalives (0 para desactivar)</translation>
    </message>
    <message>
        <source>Auto-reconnect on connection loss</source>
        <translation>Reconectar automáticamente si se pierde la conexión</translation>
    </message>
    <message>
        <source>Command to run after connecting</source>
        <translation>Orden que ejecutar tras conectar</translation>
    </message>
    <message>
        <source>Close window on exit</source>
        <translation>Cerrar la ventana al salir</translation>
    </message>
    <message>
        <source>Always</source>
        <translation>Siempre</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nunca</translation>
    </message>
    <message>
        <source>Only on clean exit</source>
        <translation>Solo al salir correctamente</translation>
    </message>
    <message>
        <source>Shell</source>
        <translation>Shell</translation>
    </message>
    <message>
        <source>Start directory</source>
        <translation>Carpeta inicial</translation>
    </message>
    <message>
        <source>Authentication</source>
        <translation>Autenticación</translation>
    </message>
    <message>
        <source>Private key file</source>
        <translation>Archivo de clave privada</translation>
    </message>
    <message>
        <source>Certificate to use with the private key</source>
        <translation>Certificado para usar con la clave privada</translation>
    </message>
    <message>
        <source>Plugin to provide authentication responses</source>
        <translation>Complemento que proporciona las respuestas de autenticación</translation>
    </message>
    <message>
        <source>Attempt authentication using ssh-agent</source>
        <translation>Intentar la autenticación con ssh-agent</translation>
    </message>
    <message>
        <source>Attempt TIS or CryptoCard auth (SSH-1)</source>
        <translation>Intentar autenticación TIS o CryptoCard (SSH-1)</translation>
    </message>
    <message>
        <source>Attempt keyboard-interactive authentication</source>
        <translation>Intentar la autenticación interactiva por teclado</translation>
    </message>
    <message>
        <source>Allow agent forwarding</source>
        <translation>Permitir el reenvío del agente</translation>
    </message>
    <message>
        <source>Display pre-authentication banner</source>
        <translation>Mostrar el mensaje previo a la autenticación</translation>
    </message>
    <message>
        <source>Allow attempted changes of username</source>
        <translation>Permitir intentos de cambiar el nombre de usuario</translation>
    </message>
    <message>
        <source>Logging</source>
        <translation>Registro</translation>
    </message>
    <message>
        <source>Session logging</source>
        <translation>Registro de la sesión</translation>
    </message>
    <message>
        <source>Printable output</source>
        <translation>Salida imprimible</translation>
    </message>
    <message>
        <source>All session output</source>
        <translation>Toda la salida de la sesión</translation>
    </message>
    <message>
        <source>SSH packets</source>
        <translation>Paquetes SSH</translation>
    </message>
    <message>
        <source>SSH packets and raw data</source>
        <translation>Paquetes SSH y datos sin procesar</translation>
    </message>
    <message>
        <source>Log file name</source>
        <translation>Nombre del archivo de registro</translation>
    </message>
    <message>
        <source>If the log file already exists</source>
        <translation>Si el archivo de registro ya existe</translation>
    </message>
    <message>
        <source>Ask the user every time</source>
        <translation>Preguntar siempre al usuario</translation>
    </message>
    <message>
        <source>Always overwrite it</source>
        <translation>Sobrescribirlo siempre</translation>
    </message>
    <message>
        <source>Always append to the end of it</source>
        <translation>Añadir siempre al final</translation>
    </message>
    <message>
        <source>Flush log file frequently</source>
        <translation>Vaciar el archivo de registro a menudo</translation>
    </message>
    <message>
        <source>Include header</source>
        <translation>Incluir cabecera</translation>
    </message>
    <message>
        <source>Omit known password fields</source>
        <translation>Omitir los campos de contraseña conocidos</translation>
    </message>
    <message>
        <source>Omit session data</source>
        <translation>Omitir los datos de la sesión</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Terminal</translation>
    </message>
    <message>
        <source>Terminal type string</source>
        <translation>Tipo de terminal</translation>
    </message>
    <message>
        <source>Lines of scrollback</source>
        <translation>Líneas de historial</translation>
    </message>
    <message>
        <source>Local echo</source>
        <translation>Eco local</translation>
    </message>
    <message>
        <source>Local line editing</source>
        <translation>Edición local de líneas</translation>
    </message>
    <message>
        <source>Answerback to ^E</source>
        <translation>Respuesta a ^E</translation>
    </message>
    <message>
        <source>Auto wrap mode initially on</source>
        <translation>Ajuste automático de línea activado al inicio</translation>
    </message>
    <message>
        <source>Implicit CR in every LF</source>
        <translation>CR implícito en cada LF</translation>
    </message>
    <message>
        <source>Implicit LF in every CR</source>
        <translation>LF implícito en cada CR</translation>
    </message>
    <message>
        <source>Push erased text into scrollback</source>
        <translation>Mover el texto borrado al historial</translation>
    </message>
    <message>
        <source>Keyboard</source>
        <translation>Teclado</translation>
    </message>
    <message>
        <source>The Backspace key</source>
        <translation>La tecla Retroceso</translation>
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
        <translation>Las teclas Inicio y Fin</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>Estándar</translation>
    </message>
    <message>
        <source>rxvt</source>
        <translation>rxvt</translation>
    </message>
    <message>
        <source>The Function keys and keypad</source>
        <translation>Las teclas de función y el teclado numérico</translation>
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
        <translation>Estado inicial de las teclas de cursor</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>Aplicación</translation>
    </message>
    <message>
        <source>Numeric keypad to NetHack (hjklyubn) keys</source>
        <translation>Teclado numérico como teclas de NetHack (hjklyubn)</translation>
    </message>
    <message>
        <source>Alt key acts as Meta (ESC prefix)</source>
        <translation>La tecla Alt actúa como Meta (prefijo ESC)</translation>
    </message>
    <message>
        <source>Bell</source>
        <translation>Campana</translation>
    </message>
    <message>
        <source>Action to happen when a bell occurs</source>
        <translation>Acción al sonar la campana</translation>
    </message>
    <message>
        <source>None (bell disabled)</source>
        <translation>Ninguna (campana desactivada)</translation>
    </message>
    <message>
        <source>Make default system alert sound</source>
        <translation>Reproducir el sonido de alerta del sistema</translation>
    </message>
    <message>
        <source>Visual bell (flash window)</source>
        <translation>Campana visual (destello de la ventana)</translation>
    </message>
    <message>
        <source>Indicate a bell in the taskbar</source>
        <translation>Indicar la campana en la barra de tareas</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Desactivado</translation>
    </message>
    <message>
        <source>Mark the window briefly</source>
        <translation>Marcar la ventana brevemente</translation>
    </message>
    <message>
        <source>Mark the window until it is focused</source>
        <translation>Marcar la ventana hasta que reciba el foco</translation>
    </message>
    <message>
        <source>Bell is temporarily disabled when over-used</source>
        <translation>Desactivar la campana temporalmente si se abusa de ella</translation>
    </message>
    <message>
        <source>Colours</source>
        <translation>Colores</translation>
    </message>
    <message>
        <source>Colour palette</source>
        <translation>Paleta de colores</translation>
    </message>
    <message>
        <source>Bolded text is a different colour</source>
        <translation>El texto en negrita tiene otro color</translation>
    </message>
    <message>
        <source>Attempt to use a bold font for blinking text</source>
        <translation>Intentar usar negrita para el texto parpadeante</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>Ventana</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>Tipo de letra</translation>
    </message>
    <message>
        <source>Font size</source>
        <translation>Tamaño de letra</translation>
    </message>
    <message>
        <source>Columns</source>
        <translation>Columnas</translation>
    </message>
    <message>
        <source>Rows</source>
        <translation>Filas</translation>
    </message>
    <message>
        <source>Appearance of the cursor</source>
        <translation>Aspecto del cursor</translation>
    </message>
    <message>
        <source>Block</source>
        <translation>Bloque</translation>
    </message>
    <message>
        <source>Underline</source>
        <translation>Subrayado</translation>
    </message>
    <message>
        <source>Vertical line</source>
        <translation>Línea vertical</translation>
    </message>
    <message>
        <source>Cursor blinks</source>
        <translation>El cursor parpadea</translation>
    </message>
    <message>
        <source>When the window is resized</source>
        <translation>Al cambiar el tamaño de la ventana</translation>
    </message>
    <message>
        <source>Change the number of rows and columns</source>
        <translation>Cambiar el número de filas y columnas</translation>
    </message>
    <message>
        <source>Change the font size</source>
        <translation>Cambiar el tamaño de letra</translation>
    </message>
    <message>
        <source>Change both</source>
        <translation>Cambiar ambos</translation>
    </message>
    <message>
        <source>Forbid resizing completely</source>
        <translation>Impedir por completo el cambio de tamaño</translation>
    </message>
    <message>
        <source>Display scrollbar</source>
        <translation>Mostrar la barra de desplazamiento</translation>
    </message>
    <message>
        <source>Display scrollbar on the left</source>
        <translation>Mostrar la barra de desplazamiento a la izquierda</translation>
    </message>
    <message>
        <source>Hide mouse pointer when typing in window</source>
        <translation>Ocultar el puntero al escribir en la ventana</translation>
    </message>
    <message>
        <source>Scroll to bottom on keypress</source>
        <translation>Desplazar al final al pulsar una tecla</translation>
    </message>
    <message>
        <source>Scroll to bottom on terminal output</source>
        <translation>Desplazar al final con la salida del terminal</translation>
    </message>
    <message>
        <source>Ensure window is always on top</source>
        <translation>Mantener la ventana siempre encima</translation>
    </message>
    <message>
        <source>Full screen on Alt-Enter</source>
        <translation>Pantalla completa con Alt-Intro</translation>
    </message>
    <message>
        <source>Window title</source>
        <translation>Título de la ventana</translation>
    </message>
    <message>
        <source>Separate window and icon titles</source>
        <translation>Títulos de ventana e icono separados</translation>
    </message>
    <message>
        <source>Warn before closing window</source>
        <translation>Avisar antes de cerrar la ventana</translation>
    </message>
    <message>
        <source>Selection</source>
        <translation>Selección</translation>
    </message>
    <message>
        <source>Action of mouse buttons</source>
        <translation>Acción de los botones del ratón</translation>
    </message>
    <message>
        <source>Compromise (Middle extends, Right pastes)</source>
        <translation>Intermedio (central extiende, derecho pega)</translation>
    </message>
    <message>
        <source>xterm (Middle pastes, Right extends)</source>
        <translation>xterm (central pega, derecho extiende)</translation>
    </message>
    <message>
        <source>Windows (Middle extends, Right brings menu)</source>
        <translation>Windows (central extiende, derecho abre el menú)</translation>
    </message>
    <message>
        <source>Shift overrides application&apos;s use of mouse</source>
        <translation>Mayús anula el uso del ratón por la aplicación</translation>
    </message>
    <message>
        <source>Default selection mode</source>
        <translation>Modo de selección predeterminado</translation>
    </message>
    <message>
        <source>Rectangular block</source>
        <translation>Bloque rectangular</translation>
    </message>
    <message>
        <source>Auto-copy selected text to system clipboard</source>
        <translation>Copiar automáticamente el texto seleccionado al portapapeles</translation>
    </message>
    <message>
        <source>Ctrl-Shift-C/V to copy and paste</source>
        <translation>Ctrl-Mayús-C/V para copiar y pegar</translation>
    </message>
    <message>
        <source>Copy text as rich text (RTF)</source>
        <translation>Copiar el texto como texto enriquecido (RTF)</translation>
    </message>
    <message>
        <source>Features</source>
        <translation>Funciones</translation>
    </message>
    <message>
        <source>Disable application cursor keys mode</source>
        <translation>Desactivar el modo de aplicación de las teclas de cursor</translation>
    </message>
    <message>
        <source>Disable application keypad mode</source>
        <translation>Desactivar el modo de aplicación del teclado numérico</translation>
    </message>
    <message>
        <source>Disable xterm-style mouse reporting</source>
        <translation>Desactivar el informe del ratón al estilo xterm</translation>
    </message>
    <message>
        <source>Disable switching to alternate screen</source>
        <translation>Desactivar el cambio a la pantalla alternativa</translation>
    </message>
    <message>
        <source>Disable remote window title changing</source>
        <translation>Impedir que el servidor cambie el título de la ventana</translation>
    </message>
    <message>
        <source>Disable remote scrollback clearing</source>
        <translation>Impedir que el servidor borre el historial</translation>
    </message>
    <message>
        <source>Disable destructive backspace</source>
        <translation>Desactivar el retroceso destructivo</translation>
    </message>
    <message>
        <source>Disable remote character set configuration</source>
        <translation>Impedir que el servidor configure el juego de caracteres</translation>
    </message>
    <message>
        <source>Disable bidirectional text display</source>
        <translation>Desactivar la visualización de texto bidireccional</translation>
    </message>
    <message>
        <source>Disable Arabic text shaping</source>
        <translation>Desactivar el modelado de texto árabe</translation>
    </message>
    <message>
        <source>Disable bracketed paste mode</source>
        <translation>Desactivar el modo de pegado entre corchetes</translation>
    </message>
    <message>
        <source>Translation</source>
        <translation>Traducción</translation>
    </message>
    <message>
        <source>Remote character set</source>
        <translation>Juego de caracteres remoto</translation>
    </message>
    <message>
        <source>Caps Lock acts as Cyrillic switch</source>
        <translation>Bloq Mayús cambia a cirílico</translation>
    </message>
    <message>
        <source>Use Unicode line drawing code points</source>
        <translation>Usar los caracteres de dibujo de líneas de Unicode</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Conexión</translation>
    </message>
    <message>
        <source>Internet protocol version</source>
        <translation>Versión del protocolo de Internet</translation>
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
        <translation>Desactivar el algoritmo de Nagle (TCP_NODELAY)</translation>
    </message>
    <message>
        <source>Enable TCP keepalives</source>
        <translation>Activar keepalives de TCP</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Proxy type</source>
        <translation>Tipo de proxy</translation>
    </message>
    <message>
        <source>Proxy hostname</source>
        <translation>Nombre del host del proxy</translation>
    </message>
    <message>
        <source>Proxy port</source>
        <translation>Puerto del proxy</translation>
    </message>
    <message>
        <source>Exclude hosts/IPs</source>
        <translation>Hosts/IP excluidos</translation>
    </message>
    <message>
        <source>Consider proxying local host connections</source>
        <translation>Usar también el proxy para conexiones al host local</translation>
    </message>
    <message>
        <source>Do DNS name lookup at proxy end</source>
        <translation>Resolver los nombres DNS en el proxy</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>Proxy username</source>
        <translation>Usuario del proxy</translation>
    </message>
    <message>
        <source>Telnet command, or local proxy command</source>
        <translation>Orden Telnet u orden de proxy local</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Datos</translation>
    </message>
    <message>
        <source>Use system username</source>
        <translation>Usar el nombre de usuario del sistema</translation>
    </message>
    <message>
        <source>Terminal speeds</source>
        <translation>Velocidades del terminal</translation>
    </message>
    <message>
        <source>Environment variables</source>
        <translation>Variables de entorno</translation>
    </message>
    <message>
        <source>Variable</source>
        <translation>Variable</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Valor</translation>
    </message>
    <message>
        <source>Passive Telnet negotiation mode</source>
        <translation>Modo pasivo de negociación Telnet</translation>
    </message>
    <message>
        <source>Keyboard sends Telnet special commands</source>
        <translation>El teclado envía órdenes especiales de Telnet</translation>
    </message>
    <message>
        <source>Return key sends Telnet New Line instead of ^M</source>
        <translation>Intro envía la nueva línea de Telnet en lugar de ^M</translation>
    </message>
    <message>
        <source>Local username</source>
        <translation>Usuario local</translation>
    </message>
    <message>
        <source>Serial line</source>
        <translation>Línea serie</translation>
    </message>
    <message>
        <source>Speed (baud)</source>
        <translation>Velocidad (baudios)</translation>
    </message>
    <message>
        <source>Data bits</source>
        <translation>Bits de datos</translation>
    </message>
    <message>
        <source>Stop bits</source>
        <translation>Bits de parada</translation>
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
        <translation>Paridad</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Impar</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Par</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>Marca</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Espacio</translation>
    </message>
    <message>
        <source>Flow control</source>
        <translation>Control de flujo</translation>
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
        <translation>Versión del protocolo SSH</translation>
    </message>
    <message>
        <source>SSH-2 only</source>
        <translation>Solo SSH-2</translation>
    </message>
    <message>
        <source>SSH-1 only (legacy)</source>
        <translation>Solo SSH-1 (obsoleto)</translation>
    </message>
    <message>
        <source>Remote command</source>
        <translation>Orden remota</translation>
    </message>
    <message>
        <source>Don&apos;t allocate a pseudo-terminal</source>
        <translation>No asignar un pseudoterminal</translation>
    </message>
    <message>
        <source>Don&apos;t start a shell or command at all</source>
        <translation>No iniciar ningún shell ni orden</translation>
    </message>
    <message>
        <source>Enable compression</source>
        <translation>Activar la compresión</translation>
    </message>
    <message>
        <source>Share SSH connections when possible</source>
        <translation>Compartir conexiones SSH cuando sea posible</translation>
    </message>
    <message>
        <source>Allow other sessions to share this connection</source>
        <translation>Permitir que otras sesiones compartan esta conexión</translation>
    </message>
    <message>
        <source>Share an existing connection to this host</source>
        <translation>Compartir una conexión existente con este host</translation>
    </message>
    <message>
        <source>Tunnels</source>
        <translation>Túneles</translation>
    </message>
    <message>
        <source>Forwarded ports</source>
        <translation>Puertos reenviados</translation>
    </message>
    <message>
        <source>Local ports accept connections from other hosts</source>
        <translation>Los puertos locales aceptan conexiones de otros hosts</translation>
    </message>
    <message>
        <source>Remote ports do the same (SSH-2 only)</source>
        <translation>Los puertos remotos también (solo SSH-2)</translation>
    </message>
    <message>
        <source>X11</source>
        <translation>X11</translation>
    </message>
    <message>
        <source>Enable X11 forwarding</source>
        <translation>Activar el reenvío de X11</translation>
    </message>
    <message>
        <source>X display location</source>
        <translation>Ubicación de la pantalla X</translation>
    </message>
    <message>
        <source>X11 authorisation protocol</source>
        <translation>Protocolo de autorización de X11</translation>
    </message>
    <message>
        <source>MIT-Magic-Cookie-1</source>
        <translation>MIT-Magic-Cookie-1</translation>
    </message>
    <message>
        <source>X authority file for local display</source>
        <translation>Archivo de autorización X de la pantalla local</translation>
    </message>
    <message>
        <source>Key exchange</source>
        <translation>Intercambio de claves</translation>
    </message>
    <message>
        <source>Key exchange algorithm policy</source>
        <translation>Preferencia de algoritmos de intercambio de claves</translation>
    </message>
    <message>
        <source>Minutes between key re-exchanges (0 for no rekey)</source>
        <translation>Minutos entre intercambios de claves (0 para ninguno)</translation>
    </message>
    <message>
        <source>Max data before key re-exchange (e.g. 1G, 100M; 0 for no limit)</source>
        <translation>Datos máximos antes de renovar las claves (p. ej. 1G, 100M; 0 sin límite)</translation>
    </message>
    <message>
        <source>Host keys</source>
        <translation>Claves de host</translation>
    </message>
    <message>
        <source>Host key algorithm policy</source>
        <translation>Preferencia de algoritmos de clave de host</translation>
    </message>
    <message>
        <source>Prefer algorithms for which a host key is already known</source>
        <translation>Preferir los algoritmos con una clave de host ya conocida</translation>
    </message>
    <message>
        <source>Manually configured host keys</source>
        <translation>Claves de host configuradas manualmente</translation>
    </message>
    <message>
        <source>Encryption</source>
        <translation>Cifrado</translation>
    </message>
    <message>
        <source>Encryption cipher policy</source>
        <translation>Preferencia de algoritmos de cifrado</translation>
    </message>
    <message>
        <source>Enable legacy use of single-DES (SSH-2)</source>
        <translation>Permitir el uso obsoleto de DES simple (SSH-2)</translation>
    </message>
    <message>
        <source>Bypass authentication entirely (SSH-2)</source>
        <translation>Omitir por completo la autenticación (SSH-2)</translation>
    </message>
    <message>
        <source>Disable trivial authentication methods</source>
        <translation>Desactivar los métodos de autenticación triviales</translation>
    </message>
    <message>
        <source>GSSAPI</source>
        <translation>GSSAPI</translation>
    </message>
    <message>
        <source>Attempt GSSAPI authentication (SSH-2)</source>
        <translation>Intentar la autenticación GSSAPI (SSH-2)</translation>
    </message>
    <message>
        <source>Attempt GSSAPI key exchange (SSH-2)</source>
        <translation>Intentar el intercambio de claves GSSAPI (SSH-2)</translation>
    </message>
    <message>
        <source>Allow GSSAPI credential forwarding</source>
        <translation>Permitir el reenvío de credenciales GSSAPI</translation>
    </message>
    <message>
        <source>GSSAPI key renewal interval (minutes)</source>
        <translation>Intervalo de renovación de claves GSSAPI (minutos)</translation>
    </message>
    <message>
        <source>Custom GSSAPI library</source>
        <translation>Biblioteca GSSAPI personalizada</translation>
    </message>
    <message>
        <source>Bug workarounds</source>
        <translation>Soluciones para errores</translation>
    </message>
    <message>
        <source>Chokes on SSH-2 ignore messages</source>
        <translation>Falla con los mensajes ignore de SSH-2</translation>
    </message>
    <message>
        <source>Handles SSH-2 key re-exchange badly</source>
        <translation>Gestiona mal el reintercambio de claves SSH-2</translation>
    </message>
    <message>
        <source>Chokes on Vendrel&apos;s SSH-2 &apos;winadj&apos; requests</source>
        <translation>Falla con las peticiones &apos;winadj&apos; de SSH-2 de Vendrel</translation>
    </message>
    <message>
        <source>Replies to requests on closed channels</source>
        <translation>Responde a peticiones en canales cerrados</translation>
    </message>
    <message>
        <source>Ignores SSH-2 maximum packet size</source>
        <translation>Ignora el tamaño máximo de paquete de SSH-2</translation>
    </message>
    <message>
        <source>Discards data sent before its greeting</source>
        <translation>Descarta los datos enviados antes de su saludo</translation>
    </message>
    <message>
        <source>Chokes on Vendrel&apos;s full KEXINIT</source>
        <translation>Falla con el KEXINIT completo de Vendrel</translation>
    </message>
    <message>
        <source>Old RSA/SHA2 cert algorithm naming</source>
        <translation>Nombres antiguos de algoritmos de certificado RSA/SHA2</translation>
    </message>
    <message>
        <source>Requires padding on SSH-2 RSA signatures</source>
        <translation>Requiere relleno en las firmas RSA de SSH-2</translation>
    </message>
    <message>
        <source>Only supports pre-RFC4419 SSH-2 DH GEX</source>
        <translation>Solo admite DH GEX de SSH-2 anterior a RFC 4419</translation>
    </message>
    <message>
        <source>Miscomputes SSH-2 HMAC keys</source>
        <translation>Calcula mal las claves HMAC de SSH-2</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Activado</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Desactivado</translation>
    </message>
    <message>
        <source>Misuses the session ID in SSH-2 PK auth</source>
        <translation>Usa mal el ID de sesión en la autenticación por clave de SSH-2</translation>
    </message>
    <message>
        <source>Miscomputes SSH-2 encryption keys</source>
        <translation>Calcula mal las claves de cifrado de SSH-2</translation>
    </message>
    <message>
        <source>Chokes on SSH-1 ignore messages</source>
        <translation>Falla con los mensajes ignore de SSH-1</translation>
    </message>
    <message>
        <source>Refuses all SSH-1 password camouflage</source>
        <translation>Rechaza todo camuflaje de contraseñas de SSH-1</translation>
    </message>
    <message>
        <source>Chokes on SSH-1 RSA authentication</source>
        <translation>Falla con la autenticación RSA de SSH-1</translation>
    </message>
</context>
<context>
    <name>SettingsCard</name>
    <message>
        <source>Show</source>
        <translation>Mostrar</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Ocultar</translation>
    </message>
</context>
<context>
    <name>SettingsCategoryEditor</name>
    <message>
        <source>Relative paths start in your home folder. &amp;H is replaced by the host name, &amp;Y&amp;M&amp;D by the date, &amp;T by the time.</source>
        <translation>Las rutas relativas empiezan en su carpeta personal. &amp;H se sustituye por el nombre del host, &amp;Y&amp;M&amp;D por la fecha y &amp;T por la hora.</translation>
    </message>
    <message>
        <source>Vendrel (.zvk) and OpenSSH private keys are supported.</source>
        <translation>Se admiten claves privadas de Vendrel (.zvk) y de OpenSSH.</translation>
    </message>
</context>
<context>
    <name>SettingsFontPicker</name>
    <message>
        <source>System monospaced</source>
        <translation>Monoespaciada del sistema</translation>
    </message>
</context>
<context>
    <name>SettingsNavGroup</name>
    <message>
        <source>Identity</source>
        <translation>Identidad</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Conexión</translation>
    </message>
    <message>
        <source>SSH</source>
        <translation>SSH</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Pantalla</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avanzado</translation>
    </message>
</context>
<context>
    <name>SftpBrowserModel</name>
    <message>
        <source>Connection closed</source>
        <translation>Conexión cerrada</translation>
    </message>
    <message>
        <source>Editing stopped — local copies kept in %1</source>
        <translation>Edición detenida: las copias locales se conservan en %1</translation>
    </message>
    <message>
        <source>Couldn&apos;t save to the keyring</source>
        <translation>No se pudo guardar en el llavero</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>No conectado</translation>
    </message>
    <message>
        <source>Unexpected reply from session helper</source>
        <translation>Respuesta inesperada del asistente de sesión</translation>
    </message>
    <message>
        <source>Operation timed out</source>
        <translation>La operación agotó el tiempo de espera</translation>
    </message>
    <message>
        <source>%1 is not a valid file name</source>
        <translation>%1 no es un nombre de archivo válido</translation>
    </message>
    <message>
        <source>No such folder: %1</source>
        <translation>No existe la carpeta: %1</translation>
    </message>
    <message>
        <source>Could not move to the Trash</source>
        <translation>No se pudo mover a la papelera</translation>
    </message>
    <message>
        <source>%1 already exists</source>
        <translation>%1 ya existe</translation>
    </message>
    <message>
        <source>Could not create %1</source>
        <translation>No se pudo crear %1</translation>
    </message>
    <message>
        <source>%1: unsafe file name from server — skipped</source>
        <translation>%1: nombre de archivo no seguro del servidor; omitido</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Cancelado</translation>
    </message>
    <message>
        <source>%1 is a symbolic link — not overwritten</source>
        <translation>%1 es un enlace simbólico: no se sobrescribe</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Archivo no encontrado</translation>
    </message>
    <message>
        <source>%1: symbolic link loop — not uploaded</source>
        <translation>%1: bucle de enlaces simbólicos; no se sube</translation>
    </message>
    <message>
        <source>%1: not a regular file — skipped</source>
        <translation>%1: no es un archivo normal; se omite</translation>
    </message>
    <message>
        <source>%1 is not a private folder of yours — editing refused</source>
        <translation>%1 no es una carpeta privada suya — edición rechazada</translation>
    </message>
    <message>
        <source>Your version was saved as %1</source>
        <translation>Su versión se guardó como %1</translation>
    </message>
</context>
<context>
    <name>SftpBrowserView</name>
    <message>
        <source>%1 was deleted on the server. Upload your local copy to recreate it?</source>
        <translation>%1 se eliminó en el servidor. ¿Subir la copia local para volver a crearlo?</translation>
    </message>
    <message>
        <source>%1 can&apos;t be read on the server to check for changes. Upload your changes anyway?</source>
        <translation>%1 no se puede leer en el servidor para comprobar si hay cambios. ¿Subir tus cambios de todos modos?</translation>
    </message>
    <message>
        <source>%1 changed on the server since you opened it. Upload your changes anyway?</source>
        <translation>%1 cambió en el servidor desde que lo abriste. ¿Subir tus cambios de todos modos?</translation>
    </message>
    <message>
        <source>%1 item(s) already exist in the remote folder.</source>
        <translation>%1 elemento(s) ya existen en la carpeta remota.</translation>
    </message>
    <message>
        <source>%1 item(s) already exist in the local folder.</source>
        <translation>%1 elemento(s) ya existen en la carpeta local.</translation>
    </message>
    <message>
        <source>Upload Anyway</source>
        <translation>Subir de todos modos</translation>
    </message>
    <message>
        <source>Reload Remote</source>
        <translation>Recargar del servidor</translation>
    </message>
    <message>
        <source>Keep Both</source>
        <translation>Conservar ambos</translation>
    </message>
    <message>
        <source>Stop Editing</source>
        <translation>Dejar de editar</translation>
    </message>
    <message>
        <source>Remote file changed</source>
        <translation>El archivo remoto cambió</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Reemplazar</translation>
    </message>
    <message>
        <source>Skip Existing</source>
        <translation>Omitir existentes</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Already exists</source>
        <translation>Ya existe</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>Conectando…</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>Local</translation>
    </message>
    <message>
        <source>Remote</source>
        <translation>Remoto</translation>
    </message>
    <message>
        <source>Files are not available</source>
        <translation>Los archivos no están disponibles</translation>
    </message>
</context>
<context>
    <name>SftpLocalPane</name>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Copy selected to the remote folder</source>
        <translation>Copiar la selección a la carpeta remota</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Mover</translation>
    </message>
    <message>
        <source>Copy to the remote folder, then move the originals to Trash</source>
        <translation>Copiar a la carpeta remota y luego mover los originales a la papelera</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Cambiar nombre</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Nueva carpeta</translation>
    </message>
    <message>
        <source>New File</source>
        <translation>Nuevo archivo</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>Mover a la papelera</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Nombre de la carpeta</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Crear</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Nombre del archivo</translation>
    </message>
    <message>
        <source>Hide hidden files</source>
        <translation>Ocultar archivos ocultos</translation>
    </message>
    <message>
        <source>Show hidden files</source>
        <translation>Mostrar archivos ocultos</translation>
    </message>
    <message>
        <source>Folder is unavailable — it may be on a disconnected volume</source>
        <translation>La carpeta no está disponible: puede estar en un volumen desconectado</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>Open With…</source>
        <translation>Abrir con…</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>Mostrar en el gestor de archivos</translation>
    </message>
    <message>
        <source>Copy Path</source>
        <translation>Copiar ruta</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Subir</translation>
    </message>
    <message>
        <source>Move to Remote</source>
        <translation>Mover al servidor</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>Cambiar nombre…</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
</context>
<context>
    <name>SftpPanes</name>
    <message>
        <source>Could not finish the dragged copy %1</source>
        <translation>No se pudo terminar la copia arrastrada %1</translation>
    </message>
    <message>
        <source>Click to type a path</source>
        <translation>Haz clic para escribir una ruta</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Ruta</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>Subir un nivel</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>SftpRemotePane</name>
    <message>
        <source>Empty folder</source>
        <translation>Carpeta vacía</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Copy selected to the local folder</source>
        <translation>Copiar la selección a la carpeta local</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Mover</translation>
    </message>
    <message>
        <source>Copy to the local folder, then delete from the server</source>
        <translation>Copiar a la carpeta local y luego eliminar del servidor</translation>
    </message>
    <message>
        <source>Open in editor</source>
        <translation>Abrir en el editor</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Cambiar nombre</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Nueva carpeta</translation>
    </message>
    <message>
        <source>New File</source>
        <translation>Nuevo archivo</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>Descartar</translation>
    </message>
    <message>
        <source>Hide hidden files</source>
        <translation>Ocultar archivos ocultos</translation>
    </message>
    <message>
        <source>Show hidden files</source>
        <translation>Mostrar archivos ocultos</translation>
    </message>
    <message>
        <source>%1 is %2. Editing large files through Vendrel is not recommended — every save uploads the whole file.</source>
        <translation>%1 ocupa %2. No se recomienda editar archivos grandes a través de Vendrel: cada vez que guardas se sube el archivo completo.</translation>
    </message>
    <message>
        <source>Edit large file?</source>
        <translation>¿Editar un archivo grande?</translation>
    </message>
    <message>
        <source>Open Anyway</source>
        <translation>Abrir de todos modos</translation>
    </message>
    <message>
        <source>Open in Editor</source>
        <translation>Abrir en el editor</translation>
    </message>
    <message>
        <source>Open With…</source>
        <translation>Abrir con…</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Descargar</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>Cambiar nombre…</translation>
    </message>
    <message>
        <source>Delete %1 item(s) from the server? This cannot be undone.</source>
        <translation>¿Eliminar %1 elemento(s) del servidor? No se puede deshacer.</translation>
    </message>
    <message>
        <source>Delete %1 item(s)</source>
        <translation>Eliminar %1 elemento(s)</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Nombre de la carpeta</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Crear</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Nombre del archivo</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
</context>
<context>
    <name>SftpRows</name>
    <message>
        <source>%1 bytes</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>Folder is unavailable — it may be on a disconnected volume</source>
        <translation>La carpeta no está disponible: puede estar en un volumen desconectado</translation>
    </message>
    <message>
        <source>Remote file changed — resolve on next save</source>
        <translation>El archivo remoto cambió: se resolverá al guardar la próxima vez</translation>
    </message>
    <message>
        <source>Open in editor — uploads on save</source>
        <translation>Abierto en el editor: se sube al guardar</translation>
    </message>
</context>
<context>
    <name>Shell</name>
    <message>
        <source>vendrel: needs a desktop session (DISPLAY and WAYLAND_DISPLAY are unset); to try it under Xvfb: xvfb-run -a vendrel</source>
        <translation>vendrel: necesita una sesión de escritorio (DISPLAY y WAYLAND_DISPLAY no están definidas); para probarlo con Xvfb: xvfb-run -a vendrel</translation>
    </message>
    <message>
        <source>Vendrel</source>
        <translation>Vendrel</translation>
    </message>
    <message>
        <source>Invalid command-line arguments: </source>
        <translation>Argumentos de línea de órdenes no válidos: </translation>
    </message>
    <message>
        <source>Quit Vendrel?</source>
        <translation>¿Salir de Vendrel?</translation>
    </message>
    <message numerus="yes">
        <source>%n connection(s) will be disconnected.</source>
        <translation>
            <numerusform>Se desconectará %n conexión.</numerusform>
            <numerusform>Se desconectarán %n conexiones.</numerusform>
        </translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ajustes</translation>
    </message>
    <message>
        <source>No settings to show yet.</source>
        <translation>Todavía no hay ajustes que mostrar.</translation>
    </message>
    <message>
        <source>Vendrel is already running but not responding</source>
        <translation>Vendrel ya se está ejecutando pero no responde</translation>
    </message>
</context>
<context>
    <name>SidebarRows</name>
    <message>
        <source>Snippets</source>
        <translation>Fragmentos</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Nueva carpeta</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Conectado</translation>
    </message>
    <message>
        <source>Monitor live</source>
        <translation>Supervisión activa</translation>
    </message>
    <message>
        <source>FOLDERS</source>
        <translation>CARPETAS</translation>
    </message>
    <message>
        <source>Open in New Pane</source>
        <translation>Abrir en un panel nuevo</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Desconectar</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Duplicar</translation>
    </message>
    <message>
        <source>Disable monitor</source>
        <translation>Desactivar supervisión</translation>
    </message>
    <message>
        <source>Enable monitor</source>
        <translation>Activar supervisión</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>via %1</source>
        <translation>vía %1</translation>
    </message>
    <message>
        <source>CONNECTIONS</source>
        <translation>CONEXIONES</translation>
    </message>
</context>
<context>
    <name>SnippetEditorSheet</name>
    <message>
        <source>Edit Snippet</source>
        <translation>Editar fragmento</translation>
    </message>
    <message>
        <source>New Snippet</source>
        <translation>Nuevo fragmento</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>Comando</translation>
    </message>
    <message>
        <source>Use {host} {user} {port} {session} {date} {time} {timestamp} for values from the session, {{name}} to ask when sending, {{name?}} to ask optionally.</source>
        <translation>Use {host} {user} {port} {session} {date} {time} {timestamp} para valores de la sesión, {{name}} para preguntar al enviar y {{name?}} para preguntar de forma opcional.</translation>
    </message>
    <message>
        <source>Show only for these sessions</source>
        <translation>Mostrar solo para estas sesiones</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
</context>
<context>
    <name>SnippetFiles</name>
    <message>
        <source>%1 at byte %2.</source>
        <translation>%1 en el byte %2.</translation>
    </message>
    <message>
        <source>The data is not a list of snippets.</source>
        <translation>Los datos no son una lista de fragmentos.</translation>
    </message>
    <message>
        <source>Entry %1 is not a snippet.</source>
        <translation>La entrada %1 no es un fragmento.</translation>
    </message>
    <message>
        <source>Entry %1: %2</source>
        <translation>Entrada %1: %2</translation>
    </message>
    <message>
        <source>It is not a regular file.</source>
        <translation>No es un archivo normal.</translation>
    </message>
    <message>
        <source>The file is larger than %1 MiB.</source>
        <translation>El archivo ocupa más de %1 MiB.</translation>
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
        <translation>Resumen del sistema</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>Memoria</translation>
    </message>
    <message>
        <source>Top processes by CPU</source>
        <translation>Procesos con más uso de CPU</translation>
    </message>
    <message>
        <source>Disk usage</source>
        <translation>Uso del disco</translation>
    </message>
    <message>
        <source>Largest directories</source>
        <translation>Directorios más grandes</translation>
    </message>
    <message>
        <source>Public IP</source>
        <translation>IP pública</translation>
    </message>
    <message>
        <source>Listening ports</source>
        <translation>Puertos a la escucha</translation>
    </message>
    <message>
        <source>Ping host</source>
        <translation>Hacer ping a un host</translation>
    </message>
    <message>
        <source>Service status</source>
        <translation>Estado del servicio</translation>
    </message>
    <message>
        <source>Failed units</source>
        <translation>Unidades con fallos</translation>
    </message>
    <message>
        <source>Follow journal</source>
        <translation>Seguir el registro</translation>
    </message>
    <message>
        <source>Failed SSH logins</source>
        <translation>Inicios de sesión SSH fallidos</translation>
    </message>
    <message>
        <source>%1 copy</source>
        <translation>%1 copia</translation>
    </message>
</context>
<context>
    <name>SnippetPickerView</name>
    <message>
        <source>Run (sends Enter)</source>
        <translation>Ejecutar (envía Intro)</translation>
    </message>
    <message>
        <source>Search snippets</source>
        <translation>Buscar fragmentos</translation>
    </message>
    <message>
        <source>New Snippet</source>
        <translation>Nuevo fragmento</translation>
    </message>
    <message>
        <source>Import or export snippets</source>
        <translation>Importar o exportar fragmentos</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>Importar…</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Exportar…</translation>
    </message>
    <message>
        <source>No snippets yet</source>
        <translation>Aún no hay fragmentos</translation>
    </message>
    <message>
        <source>No matches</source>
        <translation>Sin coincidencias</translation>
    </message>
    <message>
        <source>Insert</source>
        <translation>Insertar</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Ejecutar</translation>
    </message>
    <message>
        <source>Edit…</source>
        <translation>Editar…</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Duplicar</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
</context>
<context>
    <name>SnippetTransfer</name>
    <message>
        <source>JSON files (*.json)</source>
        <translation>Archivos JSON (*.json)</translation>
    </message>
    <message>
        <source>The file is not a Vendrel snippets export: </source>
        <translation>El archivo no es una exportación de fragmentos de Vendrel: </translation>
    </message>
    <message>
        <source>Export Snippets</source>
        <translation>Exportar fragmentos</translation>
    </message>
    <message>
        <source>Export failed</source>
        <translation>Error al exportar</translation>
    </message>
    <message>
        <source>Import Snippets</source>
        <translation>Importar fragmentos</translation>
    </message>
    <message>
        <source>Import failed</source>
        <translation>Error al importar</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
</context>
<context>
    <name>SnippetVarsSheet</name>
    <message>
        <source> (optional)</source>
        <translation> (opcional)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Enviar</translation>
    </message>
</context>
<context>
    <name>SnippetsManagerView</name>
    <message>
        <source>Edit…</source>
        <translation>Editar…</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Duplicar</translation>
    </message>
    <message>
        <source>Move Up</source>
        <translation>Subir</translation>
    </message>
    <message>
        <source>Move Down</source>
        <translation>Bajar</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation>Fragmentos</translation>
    </message>
    <message>
        <source>Reusable commands — Ctrl+Shift+Alt+V opens the picker in a terminal.</source>
        <translation>Comandos reutilizables: Ctrl+Mayús+Alt+V abre el selector en un terminal.</translation>
    </message>
    <message>
        <source>Import or export snippets</source>
        <translation>Importar o exportar fragmentos</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>Importar…</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Exportar…</translation>
    </message>
    <message>
        <source>New Snippet</source>
        <translation>Nuevo fragmento</translation>
    </message>
    <message>
        <source>Search snippets</source>
        <translation>Buscar fragmentos</translation>
    </message>
    <message>
        <source>All Snippets</source>
        <translation>Todos los fragmentos</translation>
    </message>
    <message>
        <source>Saved snippets could not be read; a copy was kept in %1.</source>
        <translation>No se pudieron leer los fragmentos guardados; se conservó una copia en %1.</translation>
    </message>
    <message>
        <source>No snippets yet</source>
        <translation>Aún no hay fragmentos</translation>
    </message>
    <message>
        <source>No matches</source>
        <translation>Sin coincidencias</translation>
    </message>
</context>
<context>
    <name>SyncBackendChooser</name>
    <message>
        <source>Vendrel reads the password of your sync server.</source>
        <translation>Vendrel lee la contraseña de su servidor de sincronización.</translation>
    </message>
</context>
<context>
    <name>SyncEngine</name>
    <message>
        <source>Restore isn&apos;t available right now.</source>
        <translation>La restauración no está disponible en este momento.</translation>
    </message>
    <message>
        <source>No sync server is set up — add one in Settings to restore.</source>
        <translation>No hay ningún servidor de sincronización configurado: añada uno en Ajustes para restaurar.</translation>
    </message>
</context>
<context>
    <name>SyncError</name>
    <message>
        <source>The sync server cannot be reached: no network.</source>
        <translation>No se puede acceder al servidor de sincronización: no hay red.</translation>
    </message>
    <message>
        <source>The connection to the sync server failed.</source>
        <translation>Ha fallado la conexión con el servidor de sincronización.</translation>
    </message>
    <message>
        <source>The sync server is unavailable right now.</source>
        <translation>El servidor de sincronización no está disponible en este momento.</translation>
    </message>
    <message>
        <source>The sync server asks to slow down.</source>
        <translation>El servidor de sincronización pide reducir el ritmo.</translation>
    </message>
    <message>
        <source>The sync server did not accept the user name or password.</source>
        <translation>El servidor de sincronización no ha aceptado el usuario o la contraseña.</translation>
    </message>
    <message>
        <source>The sync server denied access.</source>
        <translation>El servidor de sincronización ha denegado el acceso.</translation>
    </message>
    <message>
        <source>The record does not exist on the sync server.</source>
        <translation>El registro no existe en el servidor de sincronización.</translation>
    </message>
    <message>
        <source>The record was changed on the sync server by another computer.</source>
        <translation>Otro ordenador ha cambiado el registro en el servidor de sincronización.</translation>
    </message>
    <message>
        <source>The saved sync position cannot be read.</source>
        <translation>No se puede leer la posición de sincronización guardada.</translation>
    </message>
    <message>
        <source>The sync folder on the server is locked.</source>
        <translation>La carpeta de sincronización del servidor está bloqueada.</translation>
    </message>
    <message>
        <source>The sync server has no space left.</source>
        <translation>El servidor de sincronización no tiene espacio libre.</translation>
    </message>
    <message>
        <source>The sync folder on the server is missing.</source>
        <translation>Falta la carpeta de sincronización en el servidor.</translation>
    </message>
    <message>
        <source>The sync server sent a reply that cannot be read.</source>
        <translation>El servidor de sincronización ha enviado una respuesta ilegible.</translation>
    </message>
    <message>
        <source>The sync server sent a reply that is too large.</source>
        <translation>El servidor de sincronización ha enviado una respuesta demasiado grande.</translation>
    </message>
    <message>
        <source>The sync server answered with HTTP status %1.</source>
        <translation>El servidor de sincronización ha respondido con el estado HTTP %1.</translation>
    </message>
    <message>
        <source>The sync folder on the server was removed.</source>
        <translation>La carpeta de sincronización del servidor se ha eliminado.</translation>
    </message>
</context>
<context>
    <name>TagEditor</name>
    <message>
        <source>Remove tag</source>
        <translation>Quitar etiqueta</translation>
    </message>
    <message>
        <source>+new tag</source>
        <translation>+nueva etiqueta</translation>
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
        <translation>No se pudo iniciar la sesión.</translation>
    </message>
    <message>
        <source>The session helper could not be started.</source>
        <translation>No se pudo iniciar el asistente de sesión.</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Desconectado</translation>
    </message>
    <message>
        <source>Couldn&apos;t save to the keyring</source>
        <translation>No se pudo guardar en el llavero</translation>
    </message>
</context>
<context>
    <name>TerminalFindBar</name>
    <message>
        <source>Find</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Anterior</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Siguiente</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Listo</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>No encontrado</translation>
    </message>
</context>
<context>
    <name>ThemeMode</name>
    <message>
        <source>Light</source>
        <translation>Claro</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Oscuro</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Sistema</translation>
    </message>
</context>
<context>
    <name>TransferStrip</name>
    <message>
        <source>Downloading</source>
        <translation>Descargando</translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>Descargado</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Error en la descarga</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Subiendo</translation>
    </message>
    <message>
        <source>Uploaded</source>
        <translation>Subido</translation>
    </message>
    <message>
        <source>Upload failed</source>
        <translation>Error al subir</translation>
    </message>
    <message>
        <source>Moving to Local</source>
        <translation>Moviendo a local</translation>
    </message>
    <message>
        <source>Moved to Local</source>
        <translation>Movido a local</translation>
    </message>
    <message>
        <source>Move to Local failed</source>
        <translation>Error al mover a local</translation>
    </message>
    <message>
        <source>Moving to Remote</source>
        <translation>Moviendo al remoto</translation>
    </message>
    <message>
        <source>Moved to Remote</source>
        <translation>Movido al remoto</translation>
    </message>
    <message>
        <source>Move to Remote failed</source>
        <translation>Error al mover al remoto</translation>
    </message>
    <message>
        <source>Opening for Edit</source>
        <translation>Abriendo para editar</translation>
    </message>
    <message>
        <source>Opened for Edit</source>
        <translation>Abierto para editar</translation>
    </message>
    <message>
        <source>Open for Edit failed</source>
        <translation>Error al abrir para editar</translation>
    </message>
    <message>
        <source>Saving to Remote</source>
        <translation>Guardando en el remoto</translation>
    </message>
    <message>
        <source>Saved to Remote</source>
        <translation>Guardado en el remoto</translation>
    </message>
    <message>
        <source>Save to Remote failed</source>
        <translation>Error al guardar en el remoto</translation>
    </message>
    <message>
        <source>Reloading Remote Copy</source>
        <translation>Recargando la copia remota</translation>
    </message>
    <message>
        <source>Reloaded Remote Copy</source>
        <translation>Copia remota recargada</translation>
    </message>
    <message>
        <source>Reload failed</source>
        <translation>Error al recargar</translation>
    </message>
    <message>
        <source>Deleting (remote)</source>
        <translation>Eliminando (remoto)</translation>
    </message>
    <message>
        <source>Deleted (remote)</source>
        <translation>Eliminado (remoto)</translation>
    </message>
    <message>
        <source>Remote delete failed</source>
        <translation>Error al eliminar en el remoto</translation>
    </message>
    <message>
        <source>Deleting (local)</source>
        <translation>Eliminando (local)</translation>
    </message>
    <message>
        <source>Deleted (local)</source>
        <translation>Eliminado (local)</translation>
    </message>
    <message>
        <source>Local delete failed</source>
        <translation>Error al eliminar en local</translation>
    </message>
    <message>
        <source>Renaming (remote)</source>
        <translation>Renombrando (remoto)</translation>
    </message>
    <message>
        <source>Renamed (remote)</source>
        <translation>Renombrado (remoto)</translation>
    </message>
    <message>
        <source>Remote rename failed</source>
        <translation>Error al renombrar en el remoto</translation>
    </message>
    <message>
        <source>Renaming (local)</source>
        <translation>Renombrando (local)</translation>
    </message>
    <message>
        <source>Renamed (local)</source>
        <translation>Renombrado (local)</translation>
    </message>
    <message>
        <source>Local rename failed</source>
        <translation>Error al renombrar en local</translation>
    </message>
    <message>
        <source>Creating Folder (remote)</source>
        <translation>Creando carpeta (remoto)</translation>
    </message>
    <message>
        <source>New Folder (remote)</source>
        <translation>Carpeta nueva (remoto)</translation>
    </message>
    <message>
        <source>Remote mkdir failed</source>
        <translation>Error al crear la carpeta en el remoto</translation>
    </message>
    <message>
        <source>Creating Folder (local)</source>
        <translation>Creando carpeta (local)</translation>
    </message>
    <message>
        <source>New Folder (local)</source>
        <translation>Carpeta nueva (local)</translation>
    </message>
    <message>
        <source>Local mkdir failed</source>
        <translation>Error al crear la carpeta en local</translation>
    </message>
    <message>
        <source>Creating File (remote)</source>
        <translation>Creando archivo (remoto)</translation>
    </message>
    <message>
        <source>New File (remote)</source>
        <translation>Archivo nuevo (remoto)</translation>
    </message>
    <message>
        <source>Remote create failed</source>
        <translation>Error al crear el archivo en el remoto</translation>
    </message>
    <message>
        <source>Creating File (local)</source>
        <translation>Creando archivo (local)</translation>
    </message>
    <message>
        <source>New File (local)</source>
        <translation>Archivo nuevo (local)</translation>
    </message>
    <message>
        <source>Local create failed</source>
        <translation>Error al crear el archivo en local</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Historial</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Borrar</translation>
    </message>
    <message>
        <source>Show history</source>
        <translation>Mostrar historial</translation>
    </message>
    <message>
        <source>Hide history</source>
        <translation>Ocultar historial</translation>
    </message>
</context>
<context>
    <name>UpdateWindows</name>
    <message>
        <source>Update failed</source>
        <translation>La actualización falló</translation>
    </message>
</context>
<context>
    <name>WebDavBackend</name>
    <message>
        <source>The sync server address is not a valid URL.</source>
        <translation>La dirección del servidor de sincronización no es una URL válida.</translation>
    </message>
    <message>
        <source>The sync server address must begin with https:// (http:// only for this computer).</source>
        <translation>La dirección del servidor de sincronización debe empezar por https:// (http:// solo para este ordenador).</translation>
    </message>
</context>
<context>
    <name>ZarvoTerminalOptions</name>
    <message>
        <source>Default foreground</source>
        <translation>Primer plano predeterminado</translation>
    </message>
    <message>
        <source>Default bold foreground</source>
        <translation>Primer plano en negrita predeterminado</translation>
    </message>
    <message>
        <source>Default background</source>
        <translation>Fondo predeterminado</translation>
    </message>
    <message>
        <source>Default bold background</source>
        <translation>Fondo en negrita predeterminado</translation>
    </message>
    <message>
        <source>Cursor text</source>
        <translation>Texto del cursor</translation>
    </message>
    <message>
        <source>Cursor colour</source>
        <translation>Color del cursor</translation>
    </message>
</context>
<context>
    <name>vendrel::Connections</name>
    <message>
        <source>Connection closed</source>
        <translation>Conexión cerrada</translation>
    </message>
    <message>
        <source>No session library</source>
        <translation>No hay biblioteca de sesiones</translation>
    </message>
    <message>
        <source>Timed out</source>
        <translation>Tiempo de espera agotado</translation>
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
        <source>&quot;savedAt&quot; is missing</source>
        <translation>falta «savedAt»</translation>
    </message>
    <message>
        <source>&quot;sessionIDs&quot; must hold only UUIDs</source>
        <translation>«sessionIDs» solo puede contener UUID</translation>
    </message>
</context>
<context>
    <name>vendrel::UpdateChecker</name>
    <message>
        <source>Update available</source>
        <translation>Actualización disponible</translation>
    </message>
    <message>
        <source>Vendrel %1 is available — you&apos;re on %2. Update and restart?</source>
        <translation>Vendrel %1 está disponible: usa la versión %2. ¿Actualizar y reiniciar?</translation>
    </message>
    <message>
        <source>Vendrel %1 is available — you&apos;re on %2.</source>
        <translation>Vendrel %1 está disponible: usa la versión %2.</translation>
    </message>
    <message>
        <source>Do it</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Descargar</translation>
    </message>
    <message>
        <source>Next time</source>
        <translation>La próxima vez</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Más tarde</translation>
    </message>
    <message>
        <source>The release doesn&apos;t publish a SHA-256 checksum — refusing to install</source>
        <translation>La versión no publica una suma SHA-256: no se instala</translation>
    </message>
    <message>
        <source>This build can&apos;t verify updates — download the update manually</source>
        <translation>Esta compilación no puede verificar actualizaciones: descargue la actualización manualmente</translation>
    </message>
    <message>
        <source>This copy of Vendrel can&apos;t replace itself — download the update manually</source>
        <translation>Esta copia de Vendrel no puede reemplazarse a sí misma: descargue la actualización manualmente</translation>
    </message>
    <message>
        <source>Updating Vendrel</source>
        <translation>Actualizando Vendrel</translation>
    </message>
    <message>
        <source>Downloading update…</source>
        <translation>Descargando la actualización…</translation>
    </message>
    <message>
        <source>Verifying download…</source>
        <translation>Verificando la descarga…</translation>
    </message>
    <message>
        <source>Installing update…</source>
        <translation>Instalando la actualización…</translation>
    </message>
    <message>
        <source>Restarting…</source>
        <translation>Reiniciando…</translation>
    </message>
    <message>
        <source>Downloaded archive holds an unsafe entry: %1</source>
        <translation>El archivo descargado contiene una entrada insegura: %1</translation>
    </message>
    <message>
        <source>Downloaded app isn&apos;t Vendrel</source>
        <translation>La aplicación descargada no es Vendrel</translation>
    </message>
    <message>
        <source>Downloaded app isn&apos;t version %1</source>
        <translation>La aplicación descargada no es la versión %1</translation>
    </message>
    <message>
        <source>Update download failed</source>
        <translation>La descarga de la actualización falló</translation>
    </message>
    <message>
        <source>Downloaded archive isn&apos;t signed by the Vendrel release key — refusing to install</source>
        <translation>El archivo descargado no está firmado con la clave de publicación de Vendrel: no se instala</translation>
    </message>
    <message>
        <source>SHA-256 of the downloaded archive doesn&apos;t match the release</source>
        <translation>El SHA-256 del archivo descargado no coincide con el de la versión</translation>
    </message>
    <message>
        <source>Update install failed: tar is missing</source>
        <translation>La instalación de la actualización falló: falta tar</translation>
    </message>
    <message>
        <source>Update install failed: can&apos;t create %1</source>
        <translation>La instalación de la actualización falló: no se puede crear %1</translation>
    </message>
    <message>
        <source>Downloaded archive can&apos;t be unpacked</source>
        <translation>El archivo descargado no se puede desempaquetar</translation>
    </message>
    <message>
        <source>VERSION request failed</source>
        <translation>La solicitud de VERSION falló</translation>
    </message>
    <message>
        <source>VERSION file is too large</source>
        <translation>El archivo VERSION es demasiado grande</translation>
    </message>
    <message>
        <source>VERSION file is empty</source>
        <translation>El archivo VERSION está vacío</translation>
    </message>
</context>
</TS>
