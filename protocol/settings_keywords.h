// The settings vocabulary that vendrel sends to vendrel-session in the open,
// change-settings and open-SFTP frames: every keyword the session helper
// reads, its value type, the form its value text takes, and the helper's
// default, together with the default orders of the three algorithm
// preference lists. The helper's settings key catalogue is built from this
// table, so the application's settings editor and the helper cannot drift.
//
// Value texts: booleans "0"/"1" (any non-zero integer reads as true),
// integers in decimal, enumerated settings by their saved numbers, lists
// and maps as described by VnSavedForm.
//
// Every name and text here is a whole string literal, so its data() is
// NUL-terminated: the helpers hand them to C-style code as they are.
#pragma once

#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

// What the helper keeps for a keyword.
enum VnSettingType : unsigned char {
    VN_SETTING_BOOL,
    VN_SETTING_INT,
    VN_SETTING_STR,
    VN_SETTING_STR_AMBI, // text that may be in the local character set or UTF-8
    VN_SETTING_FILENAME,
    VN_SETTING_FONT,
    VN_SETTING_INT_LIST, // numbers indexed by position (preference lists, palette slots)
    VN_SETTING_STR_MAP,  // text keyed by text
};

// How the value text of a keyword is written.
enum VnSavedForm : unsigned char {
    VN_SAVED_PLAIN,     // "0"/"1", a decimal number, or the text (a path for filenames)
    VN_SAVED_ENUM,      // the saved number of the setting's choice
    VN_SAVED_NOT_SAVED, // never saved; the helper sets it itself at run time
    VN_SAVED_BACKEND_NAME,        // "ssh", "telnet", "rlogin", "raw", "serial", "supdup"
    VN_SAVED_MINUTES_AND_SECONDS, // seconds, saved as whole minutes under the keyword and
                                  // the remaining seconds under VN_SETTING_PING_SECONDS
    VN_SAVED_PREF_LIST, // names joined by ",", with VN_PREF_WARN where the warning line is
    VN_SAVED_MAP,       // key=value items joined by ","; ",", "=" and "\" escaped with "\"
    VN_SAVED_MAP_KEYS,  // keys only, joined by ",", escaped the same way
    VN_SAVED_THOUSANDTHS, // milliseconds saved times 1000
    VN_SAVED_COLOUR_SLOTS,   // "r,g,b" under "Colour0" ... "Colour21"
    VN_SAVED_WORDNESS_SLOTS, // 32 classes joined by "," under "Wordness0", "Wordness32" ... "Wordness224"
    VN_SAVED_PASTE_ACTION,    // "none", "implicit", "explicit" or "custom:" and the custom text
    VN_SAVED_IN_PASTE_ACTION, // the custom text, saved inside the paste action's keyword
    VN_SAVED_FONT,            // the font name, saved under the keyword followed by "Name"
};

struct VnSettingKeyword {
    std::string_view name;
    int keyNumber; // the helper's settings key (its position in the helper's key catalogue)
    VnSettingType type;
    VnSavedForm savedForm;
    // The value the helper uses when the keyword is neither sent nor saved, as
    // value text. Empty for the slot and map settings, whose defaults have no
    // single text: the built-in palette and character classes, every terminal
    // mode "A", and no entries otherwise.
    std::string_view helperDefault;
};

// ---------------------------------------------------------------- preference lists

// The marker of the three algorithm lists: what follows it is used only
// after the user confirms it.
inline constexpr std::string_view VN_PREF_WARN = "WARN";

namespace vn_protocol_detail {

inline constexpr std::string_view cipherOrder[] = {
    "aes", "chacha20", "aesgcm", "WARN", "3des", "des", "blowfish", "arcfour",
};
inline constexpr std::string_view hostKeyOrder[] = {
    "ed25519", "ed448", "ecdsa", "rsa", "WARN", "dsa",
};
inline constexpr std::string_view kexOrder[] = {
    "mlkem-curve25519", "mlkem-nist",        "ntru-curve25519",   "ecdh",
    "dh-gex-sha1",      "dh-group18-sha512", "dh-group17-sha512", "dh-group16-sha512",
    "dh-group15-sha512", "dh-group14-sha1",  "rsa",               "WARN",
    "dh-group1-sha1",
};

// The same orders as value texts (checked against the arrays below).
inline constexpr std::string_view cipherText = "aes,chacha20,aesgcm,WARN,3des,des,blowfish,arcfour";
inline constexpr std::string_view hostKeyText = "ed25519,ed448,ecdsa,rsa,WARN,dsa";
inline constexpr std::string_view kexText =
    "mlkem-curve25519,mlkem-nist,ntru-curve25519,ecdh,dh-gex-sha1,dh-group18-sha512,"
    "dh-group17-sha512,dh-group16-sha512,dh-group15-sha512,dh-group14-sha1,rsa,WARN,"
    "dh-group1-sha1";

constexpr bool joinedEquals(std::span<const std::string_view> names, std::string_view text) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < names.size(); i++) {
        if (i) {
            if (pos >= text.size() || text[pos] != ',')
                return false;
            pos++;
        }
        if (text.substr(pos, names[i].size()) != names[i])
            return false;
        pos += names[i].size();
    }
    return pos == text.size();
}
static_assert(joinedEquals(cipherOrder, cipherText));
static_assert(joinedEquals(hostKeyOrder, hostKeyText));
static_assert(joinedEquals(kexOrder, kexText));

} // namespace vn_protocol_detail

// One algorithm preference list: its keyword and its default order (which
// is also every name the list can hold, VN_PREF_WARN included).
struct VnAlgorithmList {
    std::string_view keyword;
    std::span<const std::string_view> defaultOrder;
    std::string_view defaultText; // defaultOrder joined by ","
};

constexpr std::span<const std::string_view> vn_cipher_default_order() {
    return vn_protocol_detail::cipherOrder;
}
constexpr std::span<const std::string_view> vn_hostkey_default_order() {
    return vn_protocol_detail::hostKeyOrder;
}
constexpr std::span<const std::string_view> vn_kex_default_order() {
    return vn_protocol_detail::kexOrder;
}

namespace vn_protocol_detail {
inline constexpr VnAlgorithmList algorithmLists[] = {
    {"Cipher", cipherOrder, cipherText},
    {"HostKey", hostKeyOrder, hostKeyText},
    {"KEX", kexOrder, kexText},
};
} // namespace vn_protocol_detail

// Cipher, HostKey and KEX, in this order.
constexpr std::span<const VnAlgorithmList> vn_algorithm_lists() {
    return vn_protocol_detail::algorithmLists;
}
inline constexpr const VnAlgorithmList &VN_CIPHER_LIST = vn_protocol_detail::algorithmLists[0];
inline constexpr const VnAlgorithmList &VN_HOSTKEY_LIST = vn_protocol_detail::algorithmLists[1];
inline constexpr const VnAlgorithmList &VN_KEX_LIST = vn_protocol_detail::algorithmLists[2];

constexpr const VnAlgorithmList *vn_find_algorithm_list(std::string_view keyword) {
    for (const VnAlgorithmList &list : vn_protocol_detail::algorithmLists)
        if (list.keyword == keyword)
            return &list;
    return nullptr;
}

// ---------------------------------------------------------------- the keyword table

namespace vn_protocol_detail {


// In key-number order; numbers 110 and 111 are reserved and have no keyword.
inline constexpr VnSettingKeyword settingKeywords[] = {
    // Connection
    {"HostName", 0, VN_SETTING_STR, VN_SAVED_PLAIN, ""},
    {"PortNumber", 1, VN_SETTING_INT, VN_SAVED_PLAIN, "22"},
    {"Protocol", 2, VN_SETTING_INT, VN_SAVED_BACKEND_NAME, "ssh"},
    {"AddressFamily", 3, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"CloseOnExit", 4, VN_SETTING_INT, VN_SAVED_ENUM, "1"},
    {"WarnOnClose", 5, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"PingInterval", 6, VN_SETTING_INT, VN_SAVED_MINUTES_AND_SECONDS, "0"},
    {"TCPNoDelay", 7, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"TCPKeepalives", 8, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"LogHost", 9, VN_SETTING_STR, VN_SAVED_PLAIN, ""},
    {"PreConnectCommand", 10, VN_SETTING_STR, VN_SAVED_PLAIN, ""},
    // Proxy
    {"ProxyExcludeList", 11, VN_SETTING_STR, VN_SAVED_PLAIN, ""},
    {"ProxyDNS", 12, VN_SETTING_INT, VN_SAVED_ENUM, "1"},
    {"ProxyLocalhost", 13, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"ProxyMethod", 14, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"ProxyHost", 15, VN_SETTING_STR, VN_SAVED_PLAIN, "proxy"},
    {"ProxyPort", 16, VN_SETTING_INT, VN_SAVED_PLAIN, "80"},
    {"ProxyUsername", 17, VN_SETTING_STR, VN_SAVED_PLAIN, ""},
    {"ProxyPassword", 18, VN_SETTING_STR, VN_SAVED_PLAIN, ""},
    {"ProxyTelnetCommand", 19, VN_SETTING_STR, VN_SAVED_PLAIN, "connect %host %port\\n"},
    {"ProxyLogToTerm", 20, VN_SETTING_INT, VN_SAVED_ENUM, "1"},
    // SSH
    {"RemoteCommand", 21, VN_SETTING_STR_AMBI, VN_SAVED_PLAIN, ""},
    {"RemoteCommandFallback", 22, VN_SETTING_STR_AMBI, VN_SAVED_NOT_SAVED, ""},
    {"NoPTY", 23, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"Compression", 24, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"KEX", 25, VN_SETTING_INT_LIST, VN_SAVED_PREF_LIST, kexText},
    {"HostKey", 26, VN_SETTING_INT_LIST, VN_SAVED_PREF_LIST, hostKeyText},
    {"PreferKnownHostKeys", 27, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"RekeyTime", 28, VN_SETTING_INT, VN_SAVED_PLAIN, "60"},
    {"RekeyBytes", 29, VN_SETTING_STR, VN_SAVED_PLAIN, "1G"},
    {"TryAgent", 30, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"AgentFwd", 31, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"ChangeUsername", 32, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"Cipher", 33, VN_SETTING_INT_LIST, VN_SAVED_PREF_LIST, cipherText},
    {"PublicKeyFile", 34, VN_SETTING_FILENAME, VN_SAVED_PLAIN, ""},
    {"DetachedCertificate", 35, VN_SETTING_FILENAME, VN_SAVED_PLAIN, ""},
    {"AuthPlugin", 36, VN_SETTING_STR, VN_SAVED_PLAIN, ""},
    {"SshProt", 37, VN_SETTING_INT, VN_SAVED_ENUM, "3"},
    {"SimpleSession", 38, VN_SETTING_BOOL, VN_SAVED_NOT_SAVED, "0"},
    {"ConnectionSharing", 39, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"ConnectionSharingUpstream", 40, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"ConnectionSharingDownstream", 41, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"SSHManualHostKeys", 42, VN_SETTING_STR_MAP, VN_SAVED_MAP_KEYS, ""},
    {"SSH2DES", 43, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"SshNoAuth", 44, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"SshNoTrivialAuth", 45, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"SshBanner", 46, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"AuthTIS", 47, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"AuthKI", 48, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"AuthGSSAPI", 49, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"AuthGSSAPIKEX", 50, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"GssapiFwd", 51, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"GssapiRekey", 52, VN_SETTING_INT, VN_SAVED_PLAIN, "2"},
    {"GSSLibs", 53, VN_SETTING_INT_LIST, VN_SAVED_PREF_LIST, "libgssapi,libgssapi_krb5,libgss,custom"},
    {"GSSCustom", 54, VN_SETTING_FILENAME, VN_SAVED_PLAIN, ""},
    {"RemoteCommandIsSubsystem", 55, VN_SETTING_BOOL, VN_SAVED_NOT_SAVED, "0"},
    {"RemoteCommandFallbackIsSubsystem", 56, VN_SETTING_BOOL, VN_SAVED_NOT_SAVED, "0"},
    {"SshNoShell", 57, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"DirectTcpHost", 58, VN_SETTING_STR, VN_SAVED_NOT_SAVED, ""},
    {"DirectTcpPort", 59, VN_SETTING_INT, VN_SAVED_NOT_SAVED, "0"},
    // Terminal line, user and environment
    {"TerminalType", 60, VN_SETTING_STR, VN_SAVED_PLAIN, "xterm-256color"},
    {"TerminalSpeed", 61, VN_SETTING_STR, VN_SAVED_PLAIN, "38400,38400"},
    {"TerminalModes", 62, VN_SETTING_STR_MAP, VN_SAVED_MAP, ""},
    {"Environment", 63, VN_SETTING_STR_MAP, VN_SAVED_MAP, ""},
    {"UserName", 64, VN_SETTING_STR_AMBI, VN_SAVED_PLAIN, ""},
    {"UserNameFromEnvironment", 65, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"LocalUserName", 66, VN_SETTING_STR, VN_SAVED_PLAIN, ""},
    {"RFCEnviron", 67, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"PassiveTelnet", 68, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    // Serial line
    {"SerialLine", 69, VN_SETTING_STR, VN_SAVED_PLAIN, "/dev/ttyUSB0"},
    {"SerialSpeed", 70, VN_SETTING_INT, VN_SAVED_PLAIN, "9600"},
    {"SerialDataBits", 71, VN_SETTING_INT, VN_SAVED_PLAIN, "8"},
    {"SerialStopHalfbits", 72, VN_SETTING_INT, VN_SAVED_PLAIN, "2"},
    {"SerialParity", 73, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"SerialFlowControl", 74, VN_SETTING_INT, VN_SAVED_ENUM, "1"},
    // SUPDUP
    {"SUPDUPLocation", 75, VN_SETTING_STR, VN_SAVED_PLAIN, "The Internet"},
    {"SUPDUPCharset", 76, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"SUPDUPMoreProcessing", 77, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"SUPDUPScrolling", 78, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    // Keyboard
    {"BackspaceIsDelete", 79, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"RXVTHomeEnd", 80, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"LinuxFunctionKeys", 81, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"ShiftedArrowKeys", 82, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"NoApplicationCursors", 83, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"NoApplicationKeys", 84, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"NoMouseReporting", 85, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"NoRemoteResize", 86, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"NoAltScreen", 87, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"NoRemoteWinTitle", 88, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"NoRemoteClearScroll", 89, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"NoDBackspace", 90, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"NoRemoteCharset", 91, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"RemoteQTitleAction", 92, VN_SETTING_INT, VN_SAVED_ENUM, "1"},
    {"ApplicationCursorKeys", 93, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"ApplicationKeypad", 94, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"NetHackKeypad", 95, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"TelnetKey", 96, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"TelnetRet", 97, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"AltF4", 98, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"AltSpace", 99, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"AltOnly", 100, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"LocalEcho", 101, VN_SETTING_INT, VN_SAVED_ENUM, "2"},
    {"LocalEdit", 102, VN_SETTING_INT, VN_SAVED_ENUM, "2"},
    {"AlwaysOnTop", 103, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"FullScreenOnAltEnter", 104, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"ScrollOnKey", 105, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"ScrollOnDisp", 106, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"EraseToScrollback", 107, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"ComposeKey", 108, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"CtrlAltKeys", 109, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    // 110: reserved, never sent
    // 111: reserved, never sent
    // Terminal emulation and window
    {"WinTitle", 112, VN_SETTING_STR, VN_SAVED_PLAIN, ""},
    {"ScrollbackLines", 113, VN_SETTING_INT, VN_SAVED_PLAIN, "2000"},
    {"DECOriginMode", 114, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"AutoWrapMode", 115, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"LFImpliesCR", 116, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"CurType", 117, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"BlinkCur", 118, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"Beep", 119, VN_SETTING_INT, VN_SAVED_ENUM, "1"},
    {"BeepInd", 120, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"BellOverload", 121, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"BellOverloadN", 122, VN_SETTING_INT, VN_SAVED_PLAIN, "5"},
    {"BellOverloadT", 123, VN_SETTING_INT, VN_SAVED_THOUSANDTHS, "2000000"},
    {"BellOverloadS", 124, VN_SETTING_INT, VN_SAVED_THOUSANDTHS, "5000000"},
    {"BellWaveFile", 125, VN_SETTING_FILENAME, VN_SAVED_PLAIN, ""},
    {"ScrollBar", 126, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"ScrollBarFullScreen", 127, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"LockSize", 128, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"BCE", 129, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"BlinkText", 130, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"WinNameAlways", 131, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"TermWidth", 132, VN_SETTING_INT, VN_SAVED_PLAIN, "80"},
    {"TermHeight", 133, VN_SETTING_INT, VN_SAVED_PLAIN, "24"},
    {"Font", 134, VN_SETTING_FONT, VN_SAVED_FONT, ""},
    {"FontQuality", 135, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    // Logging
    {"LogFileName", 136, VN_SETTING_FILENAME, VN_SAVED_PLAIN, "vendrel.log"},
    {"LogType", 137, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"LogFileClash", 138, VN_SETTING_INT, VN_SAVED_ENUM, "-1"},
    {"LogFlush", 139, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"LogHeader", 140, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"SSHLogOmitPasswords", 141, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"SSHLogOmitData", 142, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    // Appearance, colours and mouse
    {"HideMousePtr", 143, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"SunkenEdge", 144, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"WindowBorder", 145, VN_SETTING_INT, VN_SAVED_PLAIN, "1"},
    {"Answerback", 146, VN_SETTING_STR, VN_SAVED_PLAIN, "Zarvo"},
    {"Printer", 147, VN_SETTING_STR, VN_SAVED_PLAIN, ""},
    {"DisableArabicShaping", 148, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"DisableBidi", 149, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"DisableBracketedPaste", 150, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"ANSIColour", 151, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"Xterm256Colour", 152, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"TrueColour", 153, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"UseSystemColours", 154, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"TryPalette", 155, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"BoldAsColour", 156, VN_SETTING_INT, VN_SAVED_ENUM, "1"},
    {"Colour", 157, VN_SETTING_INT_LIST, VN_SAVED_COLOUR_SLOTS, ""},
    {"MouseIsXterm", 158, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"RectSelect", 159, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"PasteControls", 160, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"RawCNP", 161, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"UTF8linedraw", 162, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"PasteRTF", 163, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"MouseOverride", 164, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"Wordness", 165, VN_SETTING_INT_LIST, VN_SAVED_WORDNESS_SLOTS, ""},
    {"MouseAutocopy", 166, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    // Clipboard
    {"MousePaste", 167, VN_SETTING_INT, VN_SAVED_PASTE_ACTION, "implicit"},
    {"CtrlShiftIns", 168, VN_SETTING_INT, VN_SAVED_PASTE_ACTION, "implicit"},
    {"CtrlShiftCV", 169, VN_SETTING_INT, VN_SAVED_PASTE_ACTION, "none"},
    {"MousePasteCustom", 170, VN_SETTING_STR, VN_SAVED_IN_PASTE_ACTION, ""},
    {"CtrlShiftInsCustom", 171, VN_SETTING_STR, VN_SAVED_IN_PASTE_ACTION, ""},
    {"CtrlShiftCVCustom", 172, VN_SETTING_STR, VN_SAVED_IN_PASTE_ACTION, ""},
    // Character set
    {"FontVTMode", 173, VN_SETTING_INT, VN_SAVED_ENUM, "4"},
    {"LineCodePage", 174, VN_SETTING_STR, VN_SAVED_PLAIN, ""},
    {"CJKAmbigWide", 175, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"UTF8Override", 176, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"CapsLockCyr", 177, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    // X11 and port forwarding
    {"X11Forward", 178, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"X11Display", 179, VN_SETTING_STR, VN_SAVED_PLAIN, ""},
    {"X11AuthType", 180, VN_SETTING_INT, VN_SAVED_ENUM, "1"},
    {"X11AuthFile", 181, VN_SETTING_FILENAME, VN_SAVED_PLAIN, ""},
    {"LocalPortAcceptAll", 182, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"RemotePortAcceptAll", 183, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"PortForwardings", 184, VN_SETTING_STR_MAP, VN_SAVED_MAP, ""},
    // Server bug workarounds
    {"BugIgnore1", 185, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"BugPlainPW1", 186, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"BugRSA1", 187, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"BugIgnore2", 188, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"BugDeriveKey2", 189, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"BugRSAPad2", 190, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"BugPKSessID2", 191, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"BugRekey2", 192, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"BugMaxPkt2", 193, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"BugOldGex2", 194, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"BugWinadj", 195, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"BugChanReq", 196, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"BugDropStart", 197, VN_SETTING_INT, VN_SAVED_ENUM, "1"},
    {"BugFilterKexinit", 198, VN_SETTING_INT, VN_SAVED_ENUM, "1"},
    {"BugRSASHA2CertUserauth", 199, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    {"BugHMAC2", 200, VN_SETTING_INT, VN_SAVED_ENUM, "0"},
    // Local terminal (Unix)
    {"StampUtmp", 201, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"LoginShell", 202, VN_SETTING_BOOL, VN_SAVED_PLAIN, "1"},
    {"ScrollbarOnLeft", 203, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"ShadowBold", 204, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"BoldFont", 205, VN_SETTING_FONT, VN_SAVED_FONT, ""},
    {"WideFont", 206, VN_SETTING_FONT, VN_SAVED_FONT, ""},
    {"WideBoldFont", 207, VN_SETTING_FONT, VN_SAVED_FONT, ""},
    {"ShadowBoldOffset", 208, VN_SETTING_INT, VN_SAVED_PLAIN, "1"},
    {"CRImpliesLF", 209, VN_SETTING_BOOL, VN_SAVED_PLAIN, "0"},
    {"WindowClass", 210, VN_SETTING_STR, VN_SAVED_PLAIN, ""},
};

} // namespace vn_protocol_detail

// Every keyword, in key-number order.
constexpr std::span<const VnSettingKeyword> vn_setting_keywords() {
    return vn_protocol_detail::settingKeywords;
}

// The row of a keyword (case-sensitive), nullptr when unknown.
constexpr const VnSettingKeyword *vn_find_setting_keyword(std::string_view name) {
    for (const VnSettingKeyword &row : vn_protocol_detail::settingKeywords)
        if (row.name == name)
            return &row;
    return nullptr;
}

// The row of a helper key number, nullptr for the reserved numbers and
// numbers past the table.
constexpr const VnSettingKeyword *vn_find_setting_key(int keyNumber) {
    for (const VnSettingKeyword &row : vn_protocol_detail::settingKeywords)
        if (row.keyNumber == keyNumber)
            return &row;
    return nullptr;
}

// The helper's key numbers run from 0 to this, exclusive.
inline constexpr int VN_SETTING_KEY_COUNT = 211;

// Keywords under which a row's value is saved besides (or instead of) the
// row's own keyword.
inline constexpr std::string_view VN_SETTING_PING_SECONDS = "PingIntervalSecs";
inline constexpr std::string_view VN_SETTING_COLOUR_PREFIX = "Colour";
inline constexpr int VN_SETTING_COLOUR_SLOTS = 22; // "Colour0" ... "Colour21"
inline constexpr std::string_view VN_SETTING_WORDNESS_PREFIX = "Wordness";
inline constexpr int VN_SETTING_WORDNESS_STEP = 32; // "Wordness0", "Wordness32" ... "Wordness224"
inline constexpr std::string_view VN_SETTING_FONT_SUFFIX = "Name";

namespace vn_protocol_detail {
constexpr bool slotKeyword(std::string_view name, std::string_view prefix, int count, int step) {
    if (name.substr(0, prefix.size()) != prefix || name.size() == prefix.size())
        return false;
    int n = 0;
    for (char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9' || n > 1000)
            return false;
        n = n * 10 + (c - '0');
    }
    // No leading zeros: "Colour01" is not a slot.
    if (name.size() > prefix.size() + 1 && name[prefix.size()] == '0')
        return false;
    return n % step == 0 && n / step < count;
}
} // namespace vn_protocol_detail

// Whether vendrel-session reads this keyword at all: a row's keyword, or one
// of the keywords a row is saved under (PingIntervalSecs, Colour0-21,
// Wordness0-224, FontName and the like).
constexpr bool vn_is_helper_keyword(std::string_view name) {
    using namespace vn_protocol_detail;
    if (vn_find_setting_keyword(name) || name == VN_SETTING_PING_SECONDS ||
        slotKeyword(name, VN_SETTING_COLOUR_PREFIX, VN_SETTING_COLOUR_SLOTS, 1) ||
        slotKeyword(name, VN_SETTING_WORDNESS_PREFIX, 256 / VN_SETTING_WORDNESS_STEP,
                    VN_SETTING_WORDNESS_STEP))
        return true;
    if (name.size() > VN_SETTING_FONT_SUFFIX.size() &&
        name.substr(name.size() - VN_SETTING_FONT_SUFFIX.size()) == VN_SETTING_FONT_SUFFIX) {
        const VnSettingKeyword *row =
            vn_find_setting_keyword(name.substr(0, name.size() - VN_SETTING_FONT_SUFFIX.size()));
        return row && row->savedForm == VN_SAVED_FONT;
    }
    return false;
}

namespace vn_protocol_detail {
constexpr bool tableIsSound() {
    int previous = -1;
    for (const VnSettingKeyword &row : settingKeywords) {
        if (row.keyNumber <= previous || row.keyNumber >= VN_SETTING_KEY_COUNT)
            return false;
        previous = row.keyNumber;
        for (const VnSettingKeyword &other : settingKeywords)
            if (&other != &row && other.name == row.name)
                return false;
    }
    for (const VnAlgorithmList &list : algorithmLists) {
        const VnSettingKeyword *row = vn_find_setting_keyword(list.keyword);
        if (!row || row->savedForm != VN_SAVED_PREF_LIST || row->helperDefault != list.defaultText)
            return false;
    }
    return true;
}
static_assert(std::size(settingKeywords) == 209);
static_assert(tableIsSound(), "keywords unique, key numbers rising, list defaults consistent");
} // namespace vn_protocol_detail
