// The settings vocabulary: one row per key number, and the enum maps that
// translate integer settings between memory and their saved numbers.
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>

#include "protocol/settings_keywords.h"
#include "runtime/conf.h"

// Builds, at compile time, the table that gives a key number its value type, default, custom load
// and save marks, keyword and enum map. A builder such as B, I, S or E looks its key up in the
// protocol's table through entry(), which checks the type; default_int() then turns the saved text
// of a number into its in-memory value, and row() packs the result. The enum maps come first
// because the E rows read their value arrays while the table is being evaluated. At run time
// conf_key_by_keyword() searches the finished table.
#define ENUM_MAP(name, ...)                                                    \
    static constexpr ConfSaveEnumValue name##_values[] = {__VA_ARGS__};        \
    const ConfSaveEnumType name = {name##_values, std::size(name##_values)};

// A use of the macro makes two objects: a constexpr array that the default lookup can read during
// compilation, and a const descriptor whose address goes into the table. A row pairs an in-memory
// number with a saved one, and true marks the pairing as obsolete. The two numbers can differ:
// conf_enum_auto_off_on holds a saved 0 as 2 and a saved 2 as 0, so one must not be used for the
// other without the map.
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

// These are bits, so CUSTOM is 3 and marks both directions at once. The next free bit, 4, is taken
// by not_saved() and must not be reused here.
enum : unsigned { SAVE = 1, LOAD = 2, CUSTOM = SAVE | LOAD };

// Every keyword and default comes from the protocol's keyword table, which
// the application reads too. A row whose key number, type or default does
// not fit the table stops the build: the throws below are never reached
// at run time, conf_key_info being constexpr.
constexpr const VnSettingKeyword &entry(int key, VnSettingType type) {
    const VnSettingKeyword *e = vn_find_setting_key(key);
    // The lookup gives null for an unknown number, so this test has to come before the type is
    // read.
    if (!e)
        throw "key number missing from the protocol's keyword table";
    // This ties the builder to the key: writing S for a key that the protocol lists as a boolean
    // fails here instead of giving it a text default.
    if (e->type != type)
        throw "value type differs from the protocol's keyword table";
    return *e;
}

// Accepts one optional minus sign and then decimal digits, with no spaces or plus sign. For "-12",
// v goes 0, 1, 12 and the result is -12. The digits are summed as a positive int, and an overflow
// in a constant expression also stops the build, so the lowest int cannot be written as a default.
constexpr int parse_int(std::string_view text) {
    bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.remove_prefix(1);
    // Tested after the sign is removed, so that a lone "-" is refused as well as an empty text.
    if (text.empty())
        throw "default is not a number";
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            throw "default is not a number";
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

// The in-memory default of an integer or boolean key from its saved text.
constexpr int default_int(const VnSettingKeyword &e, std::span<const ConfSaveEnumValue> map) {
    // The keyword table holds a default in its saved form, so the conversion depends on how the
    // key is saved.
    switch (e.savedForm) {
    case VN_SAVED_ENUM:
        // Searches by saved number and returns the in-memory one: with conf_enum_auto_off_on, the
        // text "0" gives 2. Obsolete rows are skipped, so a default that fits only one of those
        // stops the build.
        for (const ConfSaveEnumValue &v : map)
            if (!v.obsolete && v.storageval == parse_int(e.helperDefault))
                return v.confval;
        throw "enum default has no in-memory value";
    // The saved text counts thousandths and memory holds whole units. The division drops any
    // remainder, so "2000" gives 2 and "2500" also gives 2.
    case VN_SAVED_THOUSANDTHS:
        return parse_int(e.helperDefault) / 1000;
    // The default text counts minutes while memory holds seconds: "2" gives 120.
    case VN_SAVED_MINUTES_AND_SECONDS:
        return 60 * parse_int(e.helperDefault);
    // The protocol is saved as a name, and "ssh" is the one name translated here. A different
    // default in the keyword table needs its own case first.
    case VN_SAVED_BACKEND_NAME:
        if (e.helperDefault == "ssh")
            return PROT_SSH;
        throw "default protocol has no number here";
    // The paste actions are saved as words, and these three numbers are their in-memory values.
    case VN_SAVED_PASTE_ACTION:
        if (e.helperDefault == "none")
            return 0;
        if (e.helperDefault == "implicit")
            return 1;
        if (e.helperDefault == "explicit")
            return 2;
        throw "unknown paste action";
    // Other saved forms, among them keys that are not saved at all, keep their default as a plain
    // number.
    default:
        return parse_int(e.helperDefault);
    }
}

// Takes the mark from the keyword table, so that no row below has to repeat it. The value 4 lies
// outside CUSTOM and can be combined with either direction.
constexpr unsigned not_saved(const VnSettingKeyword &e) {
    return e.savedForm == VN_SAVED_NOT_SAVED ? 4 : 0;
}

// The one place where a keyword entry becomes a ConfKeyInfo. It is filled by position, so a change
// to the order of that struct's fields must be matched here and in RESERVED.
constexpr ConfKeyInfo row(int sub, int val, int di, const char *ds, unsigned flags,
                          const VnSettingKeyword &e, const ConfSaveEnumType *map = nullptr) {
    flags |= not_saved(e);
    // Unpacks the bits into separate booleans: LOAD alone gives false, true, false, and CUSTOM on
    // a key that is not saved is 3 | 4 = 7 and gives three times true. The keyword is kept as a
    // bare pointer and later read by strcmp, so the table's text must end in a null byte and
    // outlive this table.
    return ConfKeyInfo{sub, val, di, ds, (flags & SAVE) != 0, (flags & LOAD) != 0,
                       (flags & 4) != 0, e.name.data(), map};
}
constexpr ConfKeyInfo B(int key, unsigned flags = 0) {
    // The empty map passed to default_int() means that a boolean saved as an enum finds no match
    // and stops the build.
    const VnSettingKeyword &e = entry(key, VN_SETTING_BOOL);
    return row(CONF_TYPE_NONE, CONF_TYPE_BOOL, default_int(e, {}) != 0, nullptr, flags, e);
}
constexpr ConfKeyInfo I(int key, unsigned flags = 0) {
    const VnSettingKeyword &e = entry(key, VN_SETTING_INT);
    return row(CONF_TYPE_NONE, CONF_TYPE_INT, default_int(e, {}), nullptr, flags, e);
}
// Takes the map twice because the compiler must read the values to work out the default, while the
// row itself needs only the address of the descriptor.
constexpr ConfKeyInfo enum_row(int key, std::span<const ConfSaveEnumValue> values,
                               const ConfSaveEnumType &map, unsigned flags = 0) {
    const VnSettingKeyword &e = entry(key, VN_SETTING_INT);
    // Enum keys share the integer type, so entry() cannot tell them from plain numbers. This
    // second check keeps a map from being attached to a key that is saved in another form.
    if (e.savedForm != VN_SAVED_ENUM)
        throw "an enum key is saved by its number";
    return row(CONF_TYPE_NONE, CONF_TYPE_INT, default_int(e, values), nullptr, flags, e, &map);
}
// Pastes _values onto the map's name so that the array and its descriptor cannot be mismatched.
// __VA_OPT__ adds the comma only when a flag follows: E(k, m) becomes enum_row(k, m_values, m),
// and E(k, m, LOAD) ends in ", LOAD".
#define E(key, map, ...) enum_row(key, map##_values, map __VA_OPT__(, ) __VA_ARGS__)
constexpr ConfKeyInfo S(int key, unsigned flags = 0) {
    // A text default needs no conversion, so the row points straight at the table's text and
    // leaves the integer default at 0.
    const VnSettingKeyword &e = entry(key, VN_SETTING_STR);
    return row(CONF_TYPE_NONE, CONF_TYPE_STR, 0, e.helperDefault.data(), flags, e);
}
constexpr ConfKeyInfo SA(int key, unsigned flags = 0) {
    // Differs from S only in the value type, and the check in entry() keeps the two from being
    // swapped.
    const VnSettingKeyword &e = entry(key, VN_SETTING_STR_AMBI);
    return row(CONF_TYPE_NONE, CONF_TYPE_STR_AMBI, 0, e.helperDefault.data(), flags, e);
}
// Filenames and fonts take their defaults from platform_default_filename
// and platform_default_fontspec.
constexpr ConfKeyInfo FN(int key, unsigned flags = 0) {
    return row(CONF_TYPE_NONE, CONF_TYPE_FILENAME, 0, nullptr, flags,
               entry(key, VN_SETTING_FILENAME));
}
constexpr ConfKeyInfo FO(int key) {
    return row(CONF_TYPE_NONE, CONF_TYPE_FONT, 0, nullptr, 0, entry(key, VN_SETTING_FONT));
}
// Lists indexed by position and maps keyed by text: always custom.
constexpr ConfKeyInfo LIST(int key) {
    // The first type is that of the subkey, here a position, and the second that of the value. The
    // row carries no default, as 0 and null only fill the fields.
    return row(CONF_TYPE_INT, CONF_TYPE_INT, 0, nullptr, CUSTOM, entry(key, VN_SETTING_INT_LIST));
}
constexpr ConfKeyInfo MAP(int key) {
    // Both the subkey and the value are text, and again the row holds no default.
    return row(CONF_TYPE_STR, CONF_TYPE_STR, 0, nullptr, CUSTOM, entry(key, VN_SETTING_STR_MAP));
}
// The two reserved numbers have no keyword and are never loaded or saved.
constexpr ConfKeyInfo RESERVED(int key) {
    // The reverse of the check in entry(): once the protocol gives this number a keyword, the
    // build stops until the row is replaced by a real one.
    if (vn_find_setting_key(key))
        throw "a reserved key number has a keyword";
    // Built by hand because row() needs a keyword entry. The null keyword is what
    // conf_key_by_keyword() tests to pass over these slots.
    return ConfKeyInfo{CONF_TYPE_NONE, CONF_TYPE_BOOL, 0, nullptr, true, true, false, nullptr,
                       nullptr};
}

} // namespace

// The index of a row is its key number. The number given to a builder serves only for the lookup
// and is not stored, so rows must stand in the order of the key numbers, and a row put in the
// middle shifts the number of those after it.
constexpr ConfKeyInfo conf_key_info[N_CONFIG_OPTIONS] = {
    // Connection
    S(CONF_HostName),
    I(CONF_PortNumber, LOAD),
    I(CONF_Protocol, CUSTOM),
    E(CONF_AddressFamily, conf_enum_addressfamily),
    E(CONF_CloseOnExit, conf_enum_off_auto_on),
    B(CONF_WarnOnClose),
    I(CONF_PingInterval, CUSTOM),
    B(CONF_TCPNoDelay),
    B(CONF_TCPKeepalives),
    S(CONF_LogHost),
    S(CONF_PreConnectCommand),
    // Proxy
    S(CONF_ProxyExcludeList),
    E(CONF_ProxyDNS, conf_enum_off_auto_on),
    B(CONF_ProxyLocalhost),
    E(CONF_ProxyMethod, conf_enum_proxy_type, LOAD),
    S(CONF_ProxyHost),
    I(CONF_ProxyPort),
    S(CONF_ProxyUsername),
    S(CONF_ProxyPassword),
    S(CONF_ProxyTelnetCommand),
    E(CONF_ProxyLogToTerm, conf_enum_on_off_auto),
    // SSH
    SA(CONF_RemoteCommand),
    SA(CONF_RemoteCommandFallback),
    B(CONF_NoPTY),
    B(CONF_Compression),
    LIST(CONF_KEX),
    LIST(CONF_HostKey),
    B(CONF_PreferKnownHostKeys),
    I(CONF_RekeyTime),
    S(CONF_RekeyBytes),
    B(CONF_TryAgent),
    B(CONF_AgentFwd),
    B(CONF_ChangeUsername),
    LIST(CONF_Cipher),
    FN(CONF_PublicKeyFile),
    FN(CONF_DetachedCertificate),
    S(CONF_AuthPlugin),
    E(CONF_SshProt, conf_enum_ssh_protocol),
    B(CONF_SimpleSession),
    B(CONF_ConnectionSharing),
    B(CONF_ConnectionSharingUpstream),
    B(CONF_ConnectionSharingDownstream),
    MAP(CONF_SSHManualHostKeys),
    B(CONF_SSH2DES),
    B(CONF_SshNoAuth),
    B(CONF_SshNoTrivialAuth),
    B(CONF_SshBanner),
    B(CONF_AuthTIS),
    B(CONF_AuthKI),
    B(CONF_AuthGSSAPI, CUSTOM),
    B(CONF_AuthGSSAPIKEX, CUSTOM),
    B(CONF_GssapiFwd, CUSTOM),
    I(CONF_GssapiRekey, CUSTOM),
    LIST(CONF_GSSLibs),
    FN(CONF_GSSCustom, CUSTOM),
    B(CONF_RemoteCommandIsSubsystem),
    B(CONF_RemoteCommandFallbackIsSubsystem),
    B(CONF_SshNoShell),
    S(CONF_DirectTcpHost),
    I(CONF_DirectTcpPort),
    // Terminal line, user and environment
    S(CONF_TerminalType),
    S(CONF_TerminalSpeed),
    MAP(CONF_TerminalModes),
    MAP(CONF_Environment),
    SA(CONF_UserName),
    B(CONF_UserNameFromEnvironment),
    S(CONF_LocalUserName),
    B(CONF_RFCEnviron),
    B(CONF_PassiveTelnet),
    // Serial line
    S(CONF_SerialLine),
    I(CONF_SerialSpeed),
    I(CONF_SerialDataBits),
    I(CONF_SerialStopHalfbits),
    E(CONF_SerialParity, conf_enum_serparity),
    E(CONF_SerialFlowControl, conf_enum_serflow),
    // SUPDUP
    S(CONF_SUPDUPLocation),
    E(CONF_SUPDUPCharset, conf_enum_supdup_charset),
    B(CONF_SUPDUPMoreProcessing),
    B(CONF_SUPDUPScrolling),
    // Keyboard
    B(CONF_BackspaceIsDelete),
    B(CONF_RXVTHomeEnd),
    E(CONF_LinuxFunctionKeys, conf_enum_funky_type),
    E(CONF_ShiftedArrowKeys, conf_enum_sharrow_type),
    B(CONF_NoApplicationCursors),
    B(CONF_NoApplicationKeys),
    B(CONF_NoMouseReporting),
    B(CONF_NoRemoteResize),
    B(CONF_NoAltScreen),
    B(CONF_NoRemoteWinTitle),
    B(CONF_NoRemoteClearScroll),
    B(CONF_NoDBackspace),
    B(CONF_NoRemoteCharset),
    E(CONF_RemoteQTitleAction, conf_enum_remote_qtitle_action, LOAD),
    B(CONF_ApplicationCursorKeys),
    B(CONF_ApplicationKeypad),
    B(CONF_NetHackKeypad),
    B(CONF_TelnetKey),
    B(CONF_TelnetRet),
    B(CONF_AltF4),
    B(CONF_AltSpace),
    B(CONF_AltOnly),
    E(CONF_LocalEcho, conf_enum_on_off_auto),
    E(CONF_LocalEdit, conf_enum_on_off_auto),
    B(CONF_AlwaysOnTop),
    B(CONF_FullScreenOnAltEnter),
    B(CONF_ScrollOnKey),
    B(CONF_ScrollOnDisp),
    B(CONF_EraseToScrollback),
    B(CONF_ComposeKey),
    B(CONF_CtrlAltKeys),
    RESERVED(CONF_Reserved110),
    RESERVED(CONF_Reserved111),
    // Terminal emulation and window
    S(CONF_WinTitle),
    I(CONF_ScrollbackLines),
    B(CONF_DECOriginMode),
    B(CONF_AutoWrapMode),
    B(CONF_LFImpliesCR),
    E(CONF_CurType, conf_enum_cursor_type),
    B(CONF_BlinkCur),
    E(CONF_Beep, conf_enum_beep),
    E(CONF_BeepInd, conf_enum_beep_indication),
    B(CONF_BellOverload),
    I(CONF_BellOverloadN),
    I(CONF_BellOverloadT, CUSTOM),
    I(CONF_BellOverloadS, CUSTOM),
    FN(CONF_BellWaveFile),
    B(CONF_ScrollBar),
    B(CONF_ScrollBarFullScreen),
    E(CONF_LockSize, conf_enum_resize_effect),
    B(CONF_BCE),
    B(CONF_BlinkText),
    B(CONF_WinNameAlways),
    I(CONF_TermWidth),
    I(CONF_TermHeight),
    FO(CONF_Font),
    E(CONF_FontQuality, conf_enum_font_quality),
    // Logging
    FN(CONF_LogFileName),
    E(CONF_LogType, conf_enum_log_type),
    E(CONF_LogFileClash, conf_enum_log_to_existing_file),
    B(CONF_LogFlush),
    B(CONF_LogHeader),
    B(CONF_SSHLogOmitPasswords),
    B(CONF_SSHLogOmitData),
    // Appearance, colours and mouse
    B(CONF_HideMousePtr),
    B(CONF_SunkenEdge),
    I(CONF_WindowBorder),
    S(CONF_Answerback),
    S(CONF_Printer),
    B(CONF_DisableArabicShaping),
    B(CONF_DisableBidi),
    B(CONF_DisableBracketedPaste),
    B(CONF_ANSIColour),
    B(CONF_Xterm256Colour),
    B(CONF_TrueColour),
    B(CONF_UseSystemColours),
    B(CONF_TryPalette),
    E(CONF_BoldAsColour, conf_enum_bold_style),
    LIST(CONF_Colour),
    E(CONF_MouseIsXterm, conf_enum_mouse_buttons),
    B(CONF_RectSelect),
    B(CONF_PasteControls),
    B(CONF_RawCNP),
    B(CONF_UTF8linedraw),
    B(CONF_PasteRTF),
    B(CONF_MouseOverride),
    LIST(CONF_Wordness),
    B(CONF_MouseAutocopy),
    // Clipboard
    I(CONF_MousePaste, CUSTOM),
    I(CONF_CtrlShiftIns, CUSTOM),
    I(CONF_CtrlShiftCV, CUSTOM),
    S(CONF_MousePasteCustom, CUSTOM),
    S(CONF_CtrlShiftInsCustom, CUSTOM),
    S(CONF_CtrlShiftCVCustom, CUSTOM),
    // Character set
    E(CONF_FontVTMode, conf_enum_line_drawing),
    S(CONF_LineCodePage),
    B(CONF_CJKAmbigWide),
    B(CONF_UTF8Override),
    B(CONF_CapsLockCyr),
    // X11 and port forwarding
    B(CONF_X11Forward),
    S(CONF_X11Display),
    E(CONF_X11AuthType, conf_enum_x11_auth),
    FN(CONF_X11AuthFile),
    B(CONF_LocalPortAcceptAll),
    B(CONF_RemotePortAcceptAll),
    MAP(CONF_PortForwardings),
    // Server bug workarounds
    E(CONF_BugIgnore1, conf_enum_auto_off_on),
    E(CONF_BugPlainPW1, conf_enum_auto_off_on),
    E(CONF_BugRSA1, conf_enum_auto_off_on),
    E(CONF_BugIgnore2, conf_enum_auto_off_on),
    E(CONF_BugDeriveKey2, conf_enum_auto_off_on),
    E(CONF_BugRSAPad2, conf_enum_auto_off_on),
    E(CONF_BugPKSessID2, conf_enum_auto_off_on),
    E(CONF_BugRekey2, conf_enum_auto_off_on),
    E(CONF_BugMaxPkt2, conf_enum_auto_off_on),
    E(CONF_BugOldGex2, conf_enum_auto_off_on),
    E(CONF_BugWinadj, conf_enum_auto_off_on),
    E(CONF_BugChanReq, conf_enum_auto_off_on),
    E(CONF_BugDropStart, conf_enum_off1_on2),
    E(CONF_BugFilterKexinit, conf_enum_off1_on2),
    E(CONF_BugRSASHA2CertUserauth, conf_enum_auto_off_on),
    E(CONF_BugHMAC2, conf_enum_auto_off_on, LOAD),
    // Local terminal (Unix)
    B(CONF_StampUtmp),
    B(CONF_LoginShell),
    B(CONF_ScrollbarOnLeft),
    B(CONF_ShadowBold),
    FO(CONF_BoldFont),
    FO(CONF_WideFont),
    FO(CONF_WideBoldFont),
    I(CONF_ShadowBoldOffset),
    B(CONF_CRImpliesLF),
    S(CONF_WindowClass),
};

// Returns the key number, which is the row's index, or -1 when no row has that keyword. The match
// is exact, including upper and lower case, and the argument must not be null.
int conf_key_by_keyword(const char *keyword) {
    // A plain scan from the first row. The null test must come before strcmp because the reserved
    // rows have no keyword.
    for (int k = 0; k < N_CONFIG_OPTIONS; k++)
        if (conf_key_info[k].keyword && !strcmp(conf_key_info[k].keyword, keyword))
            return k;
    return -1;
}

#undef E

// A key added on one side only changes one of the two counts and stops the build.
static_assert(VN_SETTING_KEY_COUNT == N_CONFIG_OPTIONS, "one key number per keyword table slot");
