// The settings vocabulary: one row per key number, and the enum maps that
// translate integer settings between memory and their saved numbers.
#include <cstring>
#include <iterator>

#include "runtime/conf.h"

#define ENUM_MAP(name, ...)                                                    \
    static constexpr ConfSaveEnumValue name##_values[] = {__VA_ARGS__};        \
    const ConfSaveEnumType name = {name##_values, std::size(name##_values)};

ENUM_MAP(conf_enum_addressfamily, {0, 0, false}, {1, 1, false}, {2, 2, false})
ENUM_MAP(conf_enum_on_off_auto, {0, 0, false}, {1, 1, false}, {2, 2, false})
ENUM_MAP(conf_enum_off_auto_on, {1, 0, false}, {2, 1, false}, {0, 2, false})
ENUM_MAP(conf_enum_auto_off_on, {2, 0, false}, {1, 1, false}, {0, 2, false})
ENUM_MAP(conf_enum_off1_on2, {1, 1, false}, {0, 2, false})
ENUM_MAP(conf_enum_ssh_protocol, {0, 0, false}, {3, 3, false}, {0, 1, true}, {3, 2, true})
ENUM_MAP(conf_enum_serparity, {0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false},
         {4, 4, false})
ENUM_MAP(conf_enum_serflow, {0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false})
ENUM_MAP(conf_enum_supdup_charset, {0, 0, false}, {1, 1, false}, {2, 2, false})
ENUM_MAP(conf_enum_proxy_type, {0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false},
         {4, 4, false}, {5, 5, false}, {6, 6, false}, {7, 7, false}, {8, 8, false})
ENUM_MAP(conf_enum_old_proxy_type, {0, 0, false}, {3, 1, false}, {2, 2, false},
         {4, 3, false}, {5, 4, false})
ENUM_MAP(conf_enum_funky_type, {0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false},
         {4, 4, false}, {5, 5, false}, {6, 6, false})
ENUM_MAP(conf_enum_sharrow_type, {0, 0, false}, {1, 1, false})
ENUM_MAP(conf_enum_remote_qtitle_action, {0, 0, false}, {1, 1, false}, {2, 2, false})
ENUM_MAP(conf_enum_cursor_type, {0, 0, false}, {1, 1, false}, {2, 2, false})
ENUM_MAP(conf_enum_beep, {0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false},
         {4, 4, false})
ENUM_MAP(conf_enum_beep_indication, {0, 0, false}, {1, 1, false}, {2, 2, false})
ENUM_MAP(conf_enum_resize_effect, {0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false})
ENUM_MAP(conf_enum_font_quality, {0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false})
ENUM_MAP(conf_enum_log_type, {0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false},
         {4, 4, false})
ENUM_MAP(conf_enum_log_to_existing_file, {1, 1, false}, {0, 0, false}, {-1, -1, false})
ENUM_MAP(conf_enum_bold_style, {1, 0, false}, {2, 1, false}, {3, 2, false})
ENUM_MAP(conf_enum_mouse_buttons, {0, 0, false}, {1, 1, false}, {2, 2, false})
ENUM_MAP(conf_enum_line_drawing, {0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false},
         {4, 4, false})
ENUM_MAP(conf_enum_x11_auth, {0, 0, false}, {1, 1, false}, {2, 2, false})

#undef ENUM_MAP

namespace {

enum : unsigned { SAVE = 1, LOAD = 2, CUSTOM = SAVE | LOAD, NOSAVE = 4 };

constexpr ConfKeyInfo row(int sub, int val, int di, const char *ds, unsigned flags,
                          const char *kw, const ConfSaveEnumType *map = nullptr) {
    return ConfKeyInfo{sub, val, di, ds, (flags & SAVE) != 0, (flags & LOAD) != 0,
                       (flags & NOSAVE) != 0, kw, map};
}
constexpr ConfKeyInfo B(const char *kw, bool def, unsigned flags = 0) {
    return row(CONF_TYPE_NONE, CONF_TYPE_BOOL, def, nullptr, flags, kw);
}
constexpr ConfKeyInfo I(const char *kw, int def, unsigned flags = 0) {
    return row(CONF_TYPE_NONE, CONF_TYPE_INT, def, nullptr, flags, kw);
}
constexpr ConfKeyInfo E(const char *kw, int def, const ConfSaveEnumType &map,
                        unsigned flags = 0) {
    return row(CONF_TYPE_NONE, CONF_TYPE_INT, def, nullptr, flags, kw, &map);
}
constexpr ConfKeyInfo S(const char *kw, const char *def, unsigned flags = 0) {
    return row(CONF_TYPE_NONE, CONF_TYPE_STR, 0, def, flags, kw);
}
constexpr ConfKeyInfo SA(const char *kw, const char *def, unsigned flags = 0) {
    return row(CONF_TYPE_NONE, CONF_TYPE_STR_AMBI, 0, def, flags, kw);
}
constexpr ConfKeyInfo FN(const char *kw, unsigned flags = 0) {
    return row(CONF_TYPE_NONE, CONF_TYPE_FILENAME, 0, nullptr, flags, kw);
}
constexpr ConfKeyInfo FO(const char *kw) {
    return row(CONF_TYPE_NONE, CONF_TYPE_FONT, 0, nullptr, 0, kw);
}
// Lists indexed by position and maps keyed by text: always custom.
constexpr ConfKeyInfo LIST(const char *kw) {
    return row(CONF_TYPE_INT, CONF_TYPE_INT, 0, nullptr, CUSTOM, kw);
}
constexpr ConfKeyInfo MAP(const char *kw) {
    return row(CONF_TYPE_STR, CONF_TYPE_STR, 0, nullptr, CUSTOM, kw);
}

} // namespace

const ConfKeyInfo conf_key_info[N_CONFIG_OPTIONS] = {
    // Connection
    S("HostName", ""),
    I("PortNumber", 22, LOAD),
    I("Protocol", PROT_SSH, CUSTOM),
    E("AddressFamily", 0, conf_enum_addressfamily),
    E("CloseOnExit", 2, conf_enum_off_auto_on),
    B("WarnOnClose", true),
    I("PingInterval", 0, CUSTOM),
    B("TCPNoDelay", true),
    B("TCPKeepalives", false),
    S("LogHost", ""),
    S("PreConnectCommand", ""),
    // Proxy
    S("ProxyExcludeList", ""),
    E("ProxyDNS", 2, conf_enum_off_auto_on),
    B("ProxyLocalhost", false),
    E("ProxyMethod", 0, conf_enum_proxy_type, LOAD),
    S("ProxyHost", "proxy"),
    I("ProxyPort", 80),
    S("ProxyUsername", ""),
    S("ProxyPassword", ""),
    S("ProxyTelnetCommand", "connect %host %port\\n"),
    E("ProxyLogToTerm", 1, conf_enum_on_off_auto),
    // SSH
    SA("RemoteCommand", ""),
    SA("RemoteCommandFallback", "", NOSAVE),
    B("NoPTY", false),
    B("Compression", false),
    LIST("KEX"),
    LIST("HostKey"),
    B("PreferKnownHostKeys", true),
    I("RekeyTime", 60),
    S("RekeyBytes", "1G"),
    B("TryAgent", true),
    B("AgentFwd", false),
    B("ChangeUsername", false),
    LIST("Cipher"),
    FN("PublicKeyFile"),
    FN("DetachedCertificate"),
    S("AuthPlugin", ""),
    E("SshProt", 3, conf_enum_ssh_protocol),
    B("SimpleSession", false, NOSAVE),
    B("ConnectionSharing", false),
    B("ConnectionSharingUpstream", true),
    B("ConnectionSharingDownstream", true),
    MAP("SSHManualHostKeys"),
    B("SSH2DES", false),
    B("SshNoAuth", false),
    B("SshNoTrivialAuth", false),
    B("SshBanner", true),
    B("AuthTIS", false),
    B("AuthKI", true),
    B("AuthGSSAPI", true, CUSTOM),
    B("AuthGSSAPIKEX", true, CUSTOM),
    B("GssapiFwd", false, CUSTOM),
    I("GssapiRekey", 2, CUSTOM),
    LIST("GSSLibs"),
    FN("GSSCustom", CUSTOM),
    B("RemoteCommandIsSubsystem", false, NOSAVE),
    B("RemoteCommandFallbackIsSubsystem", false, NOSAVE),
    B("SshNoShell", false),
    S("DirectTcpHost", "", NOSAVE),
    I("DirectTcpPort", 0, NOSAVE),
    // Terminal line, user and environment
    S("TerminalType", "xterm"),
    S("TerminalSpeed", "38400,38400"),
    MAP("TerminalModes"),
    MAP("Environment"),
    SA("UserName", ""),
    B("UserNameFromEnvironment", false),
    S("LocalUserName", ""),
    B("RFCEnviron", false),
    B("PassiveTelnet", false),
    // Serial line
    S("SerialLine", ""),
    I("SerialSpeed", 9600),
    I("SerialDataBits", 8),
    I("SerialStopHalfbits", 2),
    E("SerialParity", 0, conf_enum_serparity),
    E("SerialFlowControl", 1, conf_enum_serflow),
    // SUPDUP
    S("SUPDUPLocation", "The Internet"),
    E("SUPDUPCharset", 0, conf_enum_supdup_charset),
    B("SUPDUPMoreProcessing", false),
    B("SUPDUPScrolling", false),
    // Keyboard
    B("BackspaceIsDelete", true),
    B("RXVTHomeEnd", false),
    E("LinuxFunctionKeys", 0, conf_enum_funky_type),
    E("ShiftedArrowKeys", 0, conf_enum_sharrow_type),
    B("NoApplicationCursors", false),
    B("NoApplicationKeys", false),
    B("NoMouseReporting", false),
    B("NoRemoteResize", false),
    B("NoAltScreen", false),
    B("NoRemoteWinTitle", false),
    B("NoRemoteClearScroll", false),
    B("NoDBackspace", false),
    B("NoRemoteCharset", false),
    E("RemoteQTitleAction", 1, conf_enum_remote_qtitle_action, LOAD),
    B("ApplicationCursorKeys", false),
    B("ApplicationKeypad", false),
    B("NetHackKeypad", false),
    B("TelnetKey", false),
    B("TelnetRet", true),
    B("AltF4", true),
    B("AltSpace", false),
    B("AltOnly", false),
    E("LocalEcho", 2, conf_enum_on_off_auto),
    E("LocalEdit", 2, conf_enum_on_off_auto),
    B("AlwaysOnTop", false),
    B("FullScreenOnAltEnter", false),
    B("ScrollOnKey", false),
    B("ScrollOnDisp", true),
    B("EraseToScrollback", true),
    B("ComposeKey", false),
    B("CtrlAltKeys", true),
    B(nullptr, false, CUSTOM), // reserved
    B(nullptr, false, CUSTOM), // reserved
    // Terminal emulation and window
    S("WinTitle", ""),
    I("ScrollbackLines", 2000),
    B("DECOriginMode", false),
    B("AutoWrapMode", true),
    B("LFImpliesCR", false),
    E("CurType", 0, conf_enum_cursor_type),
    B("BlinkCur", false),
    E("Beep", 1, conf_enum_beep),
    E("BeepInd", 0, conf_enum_beep_indication),
    B("BellOverload", true),
    I("BellOverloadN", 5),
    I("BellOverloadT", 2000, CUSTOM),
    I("BellOverloadS", 5000, CUSTOM),
    FN("BellWaveFile"),
    B("ScrollBar", true),
    B("ScrollBarFullScreen", false),
    E("LockSize", 0, conf_enum_resize_effect),
    B("BCE", true),
    B("BlinkText", false),
    B("WinNameAlways", true),
    I("TermWidth", 80),
    I("TermHeight", 24),
    FO("Font"),
    E("FontQuality", 0, conf_enum_font_quality),
    // Logging
    FN("LogFileName"),
    E("LogType", 0, conf_enum_log_type),
    E("LogFileClash", -1, conf_enum_log_to_existing_file),
    B("LogFlush", true),
    B("LogHeader", true),
    B("SSHLogOmitPasswords", true),
    B("SSHLogOmitData", false),
    // Appearance, colours and mouse
    B("HideMousePtr", false),
    B("SunkenEdge", false),
    I("WindowBorder", 1),
    S("Answerback", "Zarvo"),
    S("Printer", ""),
    B("DisableArabicShaping", false),
    B("DisableBidi", false),
    B("DisableBracketedPaste", false),
    B("ANSIColour", true),
    B("Xterm256Colour", true),
    B("TrueColour", true),
    B("UseSystemColours", false),
    B("TryPalette", false),
    E("BoldAsColour", 2, conf_enum_bold_style),
    LIST("Colour"),
    E("MouseIsXterm", 0, conf_enum_mouse_buttons),
    B("RectSelect", false),
    B("PasteControls", false),
    B("RawCNP", false),
    B("UTF8linedraw", false),
    B("PasteRTF", false),
    B("MouseOverride", true),
    LIST("Wordness"),
    B("MouseAutocopy", false),
    // Clipboard
    I("MousePaste", 1, CUSTOM),
    I("CtrlShiftIns", 1, CUSTOM),
    I("CtrlShiftCV", 0, CUSTOM),
    S("MousePasteCustom", "", CUSTOM),
    S("CtrlShiftInsCustom", "", CUSTOM),
    S("CtrlShiftCVCustom", "", CUSTOM),
    // Character set
    E("FontVTMode", 4, conf_enum_line_drawing),
    S("LineCodePage", ""),
    B("CJKAmbigWide", false),
    B("UTF8Override", true),
    B("CapsLockCyr", false),
    // X11 and port forwarding
    B("X11Forward", false),
    S("X11Display", ""),
    E("X11AuthType", 1, conf_enum_x11_auth),
    FN("X11AuthFile"),
    B("LocalPortAcceptAll", false),
    B("RemotePortAcceptAll", false),
    MAP("PortForwardings"),
    // Server bug workarounds
    E("BugIgnore1", 2, conf_enum_auto_off_on),
    E("BugPlainPW1", 2, conf_enum_auto_off_on),
    E("BugRSA1", 2, conf_enum_auto_off_on),
    E("BugIgnore2", 2, conf_enum_auto_off_on),
    E("BugDeriveKey2", 2, conf_enum_auto_off_on),
    E("BugRSAPad2", 2, conf_enum_auto_off_on),
    E("BugPKSessID2", 2, conf_enum_auto_off_on),
    E("BugRekey2", 2, conf_enum_auto_off_on),
    E("BugMaxPkt2", 2, conf_enum_auto_off_on),
    E("BugOldGex2", 2, conf_enum_auto_off_on),
    E("BugWinadj", 2, conf_enum_auto_off_on),
    E("BugChanReq", 2, conf_enum_auto_off_on),
    E("BugDropStart", 1, conf_enum_off1_on2),
    E("BugFilterKexinit", 1, conf_enum_off1_on2),
    E("BugRSASHA2CertUserauth", 2, conf_enum_auto_off_on),
    E("BugHMAC2", 2, conf_enum_auto_off_on, LOAD),
    // Local terminal (Unix)
    B("StampUtmp", true),
    B("LoginShell", true),
    B("ScrollbarOnLeft", false),
    B("ShadowBold", false),
    FO("BoldFont"),
    FO("WideFont"),
    FO("WideBoldFont"),
    I("ShadowBoldOffset", 1),
    B("CRImpliesLF", false),
    S("WindowClass", ""),
};

int conf_key_by_keyword(const char *keyword) {
    for (int k = 0; k < N_CONFIG_OPTIONS; k++)
        if (conf_key_info[k].keyword && !strcmp(conf_key_info[k].keyword, keyword))
            return k;
    return -1;
}
