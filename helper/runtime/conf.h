// The typed settings object of one session (Conf), the key catalogue it is
// checked against, the enum maps between in-memory and saved integers, and a
// binary serialised form. Every reader of settings goes through the getters
// here; a getter or setter used with the wrong type is a programming error.
#pragma once

#include <cstddef>
#include <memory>

#include "marshal.h"
#include "platform.h"
#include "runtime/memory.h"

// Protocol numbers as saved in `Protocol` and carried by BackendVtable.
enum {
    PROT_RAW = 0,
    PROT_TELNET = 1,
    PROT_RLOGIN = 2,
    PROT_SSH = 3,
    PROT_SSHCONN = 4,
    PROT_SERIAL = 5,
    PROT_SUPDUP = 6,
};

// Value and subkey types. Subkeys use only NONE, INT and STR.
enum {
    CONF_TYPE_NONE = 0,
    CONF_TYPE_BOOL = 1,
    CONF_TYPE_INT = 2,
    CONF_TYPE_STR = 3,
    CONF_TYPE_UTF8 = 4,
    CONF_TYPE_STR_AMBI = 5,
    CONF_TYPE_FILENAME = 6,
    CONF_TYPE_FONT = 7,
};

// Key numbers: the row index in conf_key_info, named after the keyword.
enum config_primary_key : int {
    CONF_HostName, CONF_PortNumber, CONF_Protocol, CONF_AddressFamily, CONF_CloseOnExit,
    CONF_WarnOnClose, CONF_PingInterval, CONF_TCPNoDelay, CONF_TCPKeepalives, CONF_LogHost,
    CONF_PreConnectCommand,
    // Proxy
    CONF_ProxyExcludeList, CONF_ProxyDNS, CONF_ProxyLocalhost, CONF_ProxyMethod,
    CONF_ProxyHost, CONF_ProxyPort, CONF_ProxyUsername, CONF_ProxyPassword,
    CONF_ProxyTelnetCommand, CONF_ProxyLogToTerm,
    // SSH
    CONF_RemoteCommand, CONF_RemoteCommandFallback, CONF_NoPTY, CONF_Compression, CONF_KEX,
    CONF_HostKey, CONF_PreferKnownHostKeys, CONF_RekeyTime, CONF_RekeyBytes, CONF_TryAgent,
    CONF_AgentFwd, CONF_ChangeUsername, CONF_Cipher, CONF_PublicKeyFile,
    CONF_DetachedCertificate, CONF_AuthPlugin, CONF_SshProt, CONF_SimpleSession,
    CONF_ConnectionSharing, CONF_ConnectionSharingUpstream, CONF_ConnectionSharingDownstream,
    CONF_SSHManualHostKeys, CONF_SSH2DES, CONF_SshNoAuth, CONF_SshNoTrivialAuth,
    CONF_SshBanner, CONF_AuthTIS, CONF_AuthKI, CONF_AuthGSSAPI, CONF_AuthGSSAPIKEX,
    CONF_GssapiFwd, CONF_GssapiRekey, CONF_GSSLibs, CONF_GSSCustom,
    CONF_RemoteCommandIsSubsystem, CONF_RemoteCommandFallbackIsSubsystem, CONF_SshNoShell,
    CONF_DirectTcpHost, CONF_DirectTcpPort,
    // Terminal line, user and environment
    CONF_TerminalType, CONF_TerminalSpeed, CONF_TerminalModes, CONF_Environment,
    CONF_UserName, CONF_UserNameFromEnvironment, CONF_LocalUserName, CONF_RFCEnviron,
    CONF_PassiveTelnet,
    // Serial line
    CONF_SerialLine, CONF_SerialSpeed, CONF_SerialDataBits, CONF_SerialStopHalfbits,
    CONF_SerialParity, CONF_SerialFlowControl,
    // SUPDUP
    CONF_SUPDUPLocation, CONF_SUPDUPCharset, CONF_SUPDUPMoreProcessing, CONF_SUPDUPScrolling,
    // Keyboard
    CONF_BackspaceIsDelete, CONF_RXVTHomeEnd, CONF_LinuxFunctionKeys, CONF_ShiftedArrowKeys,
    CONF_NoApplicationCursors, CONF_NoApplicationKeys, CONF_NoMouseReporting,
    CONF_NoRemoteResize, CONF_NoAltScreen, CONF_NoRemoteWinTitle, CONF_NoRemoteClearScroll,
    CONF_NoDBackspace, CONF_NoRemoteCharset, CONF_RemoteQTitleAction,
    CONF_ApplicationCursorKeys, CONF_ApplicationKeypad, CONF_NetHackKeypad, CONF_TelnetKey,
    CONF_TelnetRet, CONF_AltF4, CONF_AltSpace, CONF_AltOnly, CONF_LocalEcho, CONF_LocalEdit,
    CONF_AlwaysOnTop, CONF_FullScreenOnAltEnter, CONF_ScrollOnKey, CONF_ScrollOnDisp,
    CONF_EraseToScrollback, CONF_ComposeKey, CONF_CtrlAltKeys, CONF_Reserved110,
    CONF_Reserved111,
    // Terminal emulation and window
    CONF_WinTitle, CONF_ScrollbackLines, CONF_DECOriginMode, CONF_AutoWrapMode,
    CONF_LFImpliesCR, CONF_CurType, CONF_BlinkCur, CONF_Beep, CONF_BeepInd, CONF_BellOverload,
    CONF_BellOverloadN, CONF_BellOverloadT, CONF_BellOverloadS, CONF_BellWaveFile,
    CONF_ScrollBar, CONF_ScrollBarFullScreen, CONF_LockSize, CONF_BCE, CONF_BlinkText,
    CONF_WinNameAlways, CONF_TermWidth, CONF_TermHeight, CONF_Font, CONF_FontQuality,
    // Logging
    CONF_LogFileName, CONF_LogType, CONF_LogFileClash, CONF_LogFlush, CONF_LogHeader,
    CONF_SSHLogOmitPasswords, CONF_SSHLogOmitData,
    // Appearance, colours and mouse
    CONF_HideMousePtr, CONF_SunkenEdge, CONF_WindowBorder, CONF_Answerback, CONF_Printer,
    CONF_DisableArabicShaping, CONF_DisableBidi, CONF_DisableBracketedPaste, CONF_ANSIColour,
    CONF_Xterm256Colour, CONF_TrueColour, CONF_UseSystemColours, CONF_TryPalette,
    CONF_BoldAsColour, CONF_Colour, CONF_MouseIsXterm, CONF_RectSelect, CONF_PasteControls,
    CONF_RawCNP, CONF_UTF8linedraw, CONF_PasteRTF, CONF_MouseOverride, CONF_Wordness,
    CONF_MouseAutocopy,
    // Clipboard
    CONF_MousePaste, CONF_CtrlShiftIns, CONF_CtrlShiftCV, CONF_MousePasteCustom,
    CONF_CtrlShiftInsCustom, CONF_CtrlShiftCVCustom,
    // Character set
    CONF_FontVTMode, CONF_LineCodePage, CONF_CJKAmbigWide, CONF_UTF8Override,
    CONF_CapsLockCyr,
    // X11 and port forwarding
    CONF_X11Forward, CONF_X11Display, CONF_X11AuthType, CONF_X11AuthFile,
    CONF_LocalPortAcceptAll, CONF_RemotePortAcceptAll, CONF_PortForwardings,
    // Server bug workarounds
    CONF_BugIgnore1, CONF_BugPlainPW1, CONF_BugRSA1, CONF_BugIgnore2, CONF_BugDeriveKey2,
    CONF_BugRSAPad2, CONF_BugPKSessID2, CONF_BugRekey2, CONF_BugMaxPkt2, CONF_BugOldGex2,
    CONF_BugWinadj, CONF_BugChanReq, CONF_BugDropStart, CONF_BugFilterKexinit,
    CONF_BugRSASHA2CertUserauth, CONF_BugHMAC2,
    // Local terminal (Unix)
    CONF_StampUtmp, CONF_LoginShell, CONF_ScrollbarOnLeft, CONF_ShadowBold, CONF_BoldFont,
    CONF_WideFont, CONF_WideBoldFont, CONF_ShadowBoldOffset, CONF_CRImpliesLF,
    CONF_WindowClass,
    N_CONFIG_OPTIONS
};
static_assert(N_CONFIG_OPTIONS == 211);

// One row of an enum map: in-memory value, saved value, accepted only when
// loading.
struct ConfSaveEnumValue {
    int confval;
    int storageval;
    bool obsolete;
};
struct ConfSaveEnumType {
    const ConfSaveEnumValue *values;
    size_t nvalues;
};

// One row of the key catalogue.
struct ConfKeyInfo {
    int subkey_type;
    int value_type;
    // Default: default_int for BOOL and INT keys, default_str for strings;
    // FILENAME and FONT keys have none.
    int default_int;
    const char *default_str;
    bool save_custom;
    bool load_custom;
    bool not_saved;
    // The keyword the key is sent, saved and loaded under (null only for the
    // two reserved keys).
    const char *keyword;
    const ConfSaveEnumType *storage_enum;
};
extern const ConfKeyInfo conf_key_info[N_CONFIG_OPTIONS];

extern const ConfSaveEnumType conf_enum_addressfamily, conf_enum_on_off_auto,
    conf_enum_off_auto_on, conf_enum_auto_off_on, conf_enum_off1_on2, conf_enum_ssh_protocol,
    conf_enum_serparity, conf_enum_serflow, conf_enum_supdup_charset, conf_enum_proxy_type,
    conf_enum_old_proxy_type, conf_enum_funky_type, conf_enum_sharrow_type,
    conf_enum_remote_qtitle_action, conf_enum_cursor_type, conf_enum_beep,
    conf_enum_beep_indication, conf_enum_resize_effect, conf_enum_font_quality,
    conf_enum_log_type, conf_enum_log_to_existing_file, conf_enum_bold_style,
    conf_enum_mouse_buttons, conf_enum_line_drawing, conf_enum_x11_auth;

bool conf_enum_map_to_storage(const ConfSaveEnumType *map, int value, int *out);
bool conf_enum_map_from_storage(const ConfSaveEnumType *map, int saved, int *out);

// The key number for a keyword, or -1 (the reserved keys have none).
int conf_key_by_keyword(const char *keyword);

struct Conf;

Conf *conf_new();
void conf_free(Conf *conf);
void conf_clear(Conf *conf);
Conf *conf_copy(Conf *conf);
void conf_copy_into(Conf *dest, Conf *src);

bool conf_get_bool(Conf *conf, int key);
int conf_get_int(Conf *conf, int key);
int conf_get_int_int(Conf *conf, int key, int subkey);
char *conf_get_str(Conf *conf, int key);
char *conf_get_utf8(Conf *conf, int key);
char *conf_get_str_ambi(Conf *conf, int key, bool *is_utf8);
char *conf_get_str_str(Conf *conf, int key, const char *subkey);
char *conf_get_str_str_opt(Conf *conf, int key, const char *subkey);
char *conf_get_str_strs(Conf *conf, int key, const char *subkey_in, const char **subkey_out);
const char *conf_get_str_nthstrkey(Conf *conf, int key, int n);
Filename *conf_get_filename(Conf *conf, int key);
FontSpec *conf_get_fontspec(Conf *conf, int key);

void conf_set_bool(Conf *conf, int key, bool value);
void conf_set_int(Conf *conf, int key, int value);
void conf_set_int_int(Conf *conf, int key, int subkey, int value);
bool conf_try_set_str(Conf *conf, int key, const char *value);
void conf_set_str(Conf *conf, int key, const char *value);
bool conf_try_set_utf8(Conf *conf, int key, const char *value);
void conf_set_utf8(Conf *conf, int key, const char *value);
void conf_set_str_str(Conf *conf, int key, const char *subkey, const char *value);
void conf_del_str_str(Conf *conf, int key, const char *subkey);
void conf_set_filename(Conf *conf, int key, const Filename *value);
void conf_set_fontspec(Conf *conf, int key, const FontSpec *value);

// The string the session connects to: SerialLine for serial sessions,
// HostName otherwise.
const char *conf_dest(Conf *conf);
bool conf_launchable(Conf *conf);

void conf_serialise(BinarySink *bs, Conf *conf);
bool conf_deserialise(Conf *conf, BinarySource *src);

// Owner for a Conf.
using conf_deleter = free_with<conf_free>;
using conf_ptr = std::unique_ptr<Conf, conf_deleter>;
