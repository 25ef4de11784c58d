// The catalogue's content: 26 categories and their 154 settings, in the
// order the navigation and the category cards show them. Keywords are the
// session helper's (or "Vendrel." for the application's own); fallbacks are
// what the helper does when the keyword is absent, so that writing the shown
// value and writing nothing mean the same (a test holds them to the helper's
// table as built).
#include <pwd.h>
#include <unistd.h>

#include <initializer_list>
#include <vector>

#include <QCoreApplication>

#include "core/settings/app_setting_keys.h"
#include "core/settings/setting_catalogue.h"
#include "protocol/settings_keywords.h"

namespace vendrel {
namespace {

using Kind = SettingSpec::Kind;

// Writes out the whole catalogue as nested calls: small helpers turn literals into kinds, row()
// makes a setting, category() groups settings, and buildSettingCatalogue() appends the groups in
// display order. SettingCategory::all() keeps the result for the life of the program. Label and
// title pointers are stored as given, so they have to be string literals, while keywords, values
// and fallbacks are copied into QStrings. Some content is worked out when the builder runs, such
// as the user's login shell, the translated username prompt and the algorithm lists.
struct RawOption {
    const char *value;
    const char *label;
};

QString latin1(const char *text) { return QString::fromLatin1(text); }

// Keeps the options in the order written, which need not follow the values: CloseOnExit lists "2",
// "0", "1". A session stores the value, so options can be reordered or relabelled, but changing a
// value changes what saved sessions mean.
Kind choice(std::initializer_list<RawOption> raw) {
    QList<SettingOption> options;
    for (const RawOption &o : raw)
        options.append({latin1(o.value), o.label});
    return Kind::choice(std::move(options));
}

// The prompt is a placeholder and not a value; what an absent keyword gives is the row's separate
// fallback. LogFileName shows both: its prompt is a path pattern, its fallback "vendrel.log".
Kind text(const char *prompt = "") { return Kind::text(QString::fromUtf8(prompt)); }
// Every value but "0" reads as on, so a toggle row needs an explicit "0" or "1" as its fallback:
// an empty one would show as on.
Kind toggle() { return Kind::plain(Kind::Toggle); }
Kind number() { return Kind::plain(Kind::Number); }
Kind file() { return Kind::plain(Kind::File); }
Kind autoOffOn() { return Kind::plain(Kind::AutoOffOn); }
Kind offOn() { return Kind::plain(Kind::OffOn); }

// An algorithm list as the helper's table has it: every name it knows, in
// its default order.
Kind algorithms(const VnAlgorithmList &list) {
    QStringList names;
    for (std::string_view name : list.defaultOrder)
        names.append(QString::fromLatin1(name.data(), qsizetype(name.size())));
    // One list serves as the known names and as the default order, so the two cannot drift apart,
    // and an algorithm added to the helper's order appears here without a new row.
    return Kind::prefList(names, names);
}

enum Reach { All, Network };

// Rows in network-only categories leave the reach at All, because networkOnlyIDs() hides the whole
// category. Network is needed for rows in categories that a local session still shows, such as
// HostName in session. With All, `protocols` stays absent, which matches every protocol; an empty
// set would match none.
SettingSpec row(const char *key, const char *label, Kind kind, const char *fallback, Reach reach = All) {
    SettingSpec s;
    s.key = latin1(key);
    s.label = label;
    s.kind = std::move(kind);
    s.fallback = latin1(fallback);
    if (reach == Network)
        s.protocols = SettingSpec::networkProtocols();
    return s;
}

// Leaves `protocols` absent, so the category applies to every protocol unless the caller sets it
// afterwards, as the local shell category does.
SettingCategory category(const char *id, const char *title, const char *symbol, QList<SettingSpec> specs) {
    SettingCategory c;
    c.id = latin1(id);
    c.title = title;
    c.symbol = latin1(symbol);
    c.specs = std::move(specs);
    return c;
}

// The login shell of the user, as the local shell starts it.
QString passwdShell() {
    // sysconf gives -1 when the system states no size, hence the fixed 16384. The size is a hint
    // and not a limit: a larger entry makes getpwuid_r fail, and the result is then /bin/sh.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // getpwuid_r returns 0 also when the user has no entry, with `found` left null, so both are
    // tested before pw_shell is read. An empty shell field counts as none. The path lies in
    // `buffer`, and the QString copies it before the buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_shell && *found->pw_shell)
        return QString::fromLocal8Bit(found->pw_shell);
    return QStringLiteral("/bin/sh");
}

// Takes ids and titles from protocolTable(), so the values offered for Protocol are the very ids
// that appliesTo() and defaultPort() compare.
Kind protocolChoice() {
    QList<SettingOption> options;
    for (const SettingSpec::Protocol &p : SettingSpec::protocolTable())
        options.append({p.id, p.title});
    return Kind::choice(options);
}

// Not the same as autoOffOn(): "0" is Auto in both, but here "1" forces on and "2" forces off, the
// reverse of that kind. Swapping them would invert each saved "1" and "2".
Kind echoEditChoice() {
    return choice({{"0", QT_TRANSLATE_NOOP("SettingCatalogue", "Auto")},
                   {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "Force on")},
                   {"2", QT_TRANSLATE_NOOP("SettingCatalogue", "Force off")}});
}

} // namespace

// The order of the append calls is the catalogue order. spec() returns the first row with a
// keyword, so a keyword used twice would hide the later row. A choice's fallback has to be one of
// its values, or the default would match no option.
QList<SettingCategory> buildSettingCatalogue() {
    using namespace appsetting;
    QList<SettingCategory> c;

    // A local session shows this category too, so five rows carry Network to drop out there. The
    // port fallback "22" goes with the protocol fallback "ssh" and does not follow the protocol:
    // telnet's 23 comes from SettingSpec::defaultPort(). The username prompt is translated while
    // the catalogue is built, so it keeps the language in force at the first call of all(),
    // whereas labels are translated at each settingText() call.
    c.append(category("session", QT_TRANSLATE_NOOP("SettingCatalogue", "Session"), "network", {
        row("HostName", QT_TRANSLATE_NOOP("SettingCatalogue", "Host name"), text("server.example.com"), "", Network),
        row("Protocol", QT_TRANSLATE_NOOP("SettingCatalogue", "Connection type"), protocolChoice(), "ssh"),
        row("PortNumber", QT_TRANSLATE_NOOP("SettingCatalogue", "Port"), number(), "22", Network),
        row("UserName", QT_TRANSLATE_NOOP("SettingCatalogue", "Auto-login username"),
            Kind::text(settingText(QT_TRANSLATE_NOOP("SettingCatalogue", "Prompt when connecting"))), "", Network),
        row("PingIntervalSecs", QT_TRANSLATE_NOOP("SettingCatalogue", "Seconds between keepalives (0 to turn off)"),
            number(), "60", Network),
        row(kAutoReconnect, QT_TRANSLATE_NOOP("SettingCatalogue", "Auto-reconnect on connection loss"), toggle(), "1",
            Network),
        row(kStartupCommand, QT_TRANSLATE_NOOP("SettingCatalogue", "Command to run after connecting"),
            text("cd /srv/app"), ""),
        row("CloseOnExit", QT_TRANSLATE_NOOP("SettingCatalogue", "Close window on exit"),
            choice({{"2", QT_TRANSLATE_NOOP("SettingCatalogue", "Always")},
                    {"0", QT_TRANSLATE_NOOP("SettingCatalogue", "Never")},
                    {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "Only on clean exit")}}),
            "1"),
    }));

    // Held in a variable because category() cannot set `protocols`. The login shell is just the
    // placeholder of its row; the fallback is "", so a session without the keyword yields an empty
    // string and not that path.
    SettingCategory local = category("local", QT_TRANSLATE_NOOP("SettingCatalogue", "Local Shell"), "apple.terminal", {
        row(kShell, QT_TRANSLATE_NOOP("SettingCatalogue", "Shell"), Kind::text(passwdShell()), ""),
        row(kStartDir, QT_TRANSLATE_NOOP("SettingCatalogue", "Start directory"), text("~"), ""),
    });
    // Makes the category's appliesTo() true for "local" and false for "ssh". The two rows carry no
    // protocols, so a row asked alone answers true for ssh; the category has to be asked as well.
    local.protocols = ProtocolSet{QStringLiteral("local")};
    c.append(local);

    // Toggles follow the label as worded. Agent and keyboard-interactive attempts and the banner
    // start on; TIS, agent forwarding and username changes start off.
    c.append(category("auth", QT_TRANSLATE_NOOP("SettingCatalogue", "Authentication"), "key", {
        row("PublicKeyFile", QT_TRANSLATE_NOOP("SettingCatalogue", "Private key file"), file(), ""),
        row("DetachedCertificate", QT_TRANSLATE_NOOP("SettingCatalogue", "Certificate to use with the private key"),
            file(), ""),
        row("AuthPlugin", QT_TRANSLATE_NOOP("SettingCatalogue", "Plugin to provide authentication responses"), text(),
            ""),
        row("TryAgent", QT_TRANSLATE_NOOP("SettingCatalogue", "Attempt authentication using ssh-agent"), toggle(), "1"),
        row("AuthTIS", QT_TRANSLATE_NOOP("SettingCatalogue", "Attempt TIS or CryptoCard auth (SSH-1)"), toggle(), "0"),
        row("AuthKI", QT_TRANSLATE_NOOP("SettingCatalogue", "Attempt keyboard-interactive authentication"), toggle(),
            "1"),
        row("AgentFwd", QT_TRANSLATE_NOOP("SettingCatalogue", "Allow agent forwarding"), toggle(), "0"),
        row("SshBanner", QT_TRANSLATE_NOOP("SettingCatalogue", "Display pre-authentication banner"), toggle(), "1"),
        row("ChangeUsername", QT_TRANSLATE_NOOP("SettingCatalogue", "Allow attempted changes of username"), toggle(),
            "0"),
    }));

    // LogType starts at None while LogFileName already has a fallback, so a file name does not
    // mean that logging is on. LogFileClash has a negative value, "-1" for asking, so code that
    // parses it must accept the sign; "0" appends and "1" overwrites.
    c.append(category("logging", QT_TRANSLATE_NOOP("SettingCatalogue", "Logging"), "doc.text", {
        row("LogType", QT_TRANSLATE_NOOP("SettingCatalogue", "Session logging"),
            choice({{"0", QT_TRANSLATE_NOOP("SettingCatalogue", "None")},
                    {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "Printable output")},
                    {"2", QT_TRANSLATE_NOOP("SettingCatalogue", "All session output")},
                    {"3", QT_TRANSLATE_NOOP("SettingCatalogue", "SSH packets")},
                    {"4", QT_TRANSLATE_NOOP("SettingCatalogue", "SSH packets and raw data")}}),
            "0"),
        row("LogFileName", QT_TRANSLATE_NOOP("SettingCatalogue", "Log file name"), text("~/Logs/&H-&Y&M&D-&T.log"),
            "vendrel.log"),
        row("LogFileClash", QT_TRANSLATE_NOOP("SettingCatalogue", "If the log file already exists"),
            choice({{"-1", QT_TRANSLATE_NOOP("SettingCatalogue", "Ask the user every time")},
                    {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "Always overwrite it")},
                    {"0", QT_TRANSLATE_NOOP("SettingCatalogue", "Always append to the end of it")}}),
            "-1"),
        row("LogFlush", QT_TRANSLATE_NOOP("SettingCatalogue", "Flush log file frequently"), toggle(), "1"),
        row("LogHeader", QT_TRANSLATE_NOOP("SettingCatalogue", "Include header"), toggle(), "1"),
        // The helper leaves passwords out whatever this says; the row stays
        // so that stored sessions keep their value.
        row("SSHLogOmitPasswords", QT_TRANSLATE_NOOP("SettingCatalogue", "Omit known password fields"), toggle(), "1"),
        row("SSHLogOmitData", QT_TRANSLATE_NOOP("SettingCatalogue", "Omit session data"), toggle(), "0"),
    }));

    // A local session shows this category as well, so LocalEcho and LocalEdit carry Network on
    // their own. Neither is a toggle: their "0" is Auto and not off, and "2" is what forces them
    // off.
    c.append(category("terminal", QT_TRANSLATE_NOOP("SettingCatalogue", "Terminal"), "terminal", {
        row("TerminalType", QT_TRANSLATE_NOOP("SettingCatalogue", "Terminal type string"), text(), "xterm-256color"),
        row("ScrollbackLines", QT_TRANSLATE_NOOP("SettingCatalogue", "Lines of scrollback"), number(), "2000"),
        // "0" Auto, "1" Force on (the terminal echoes and edits itself),
        // "2" Force off; translated for the helper when a session starts.
        row("LocalEcho", QT_TRANSLATE_NOOP("SettingCatalogue", "Local echo"), echoEditChoice(), "0", Network),
        row("LocalEdit", QT_TRANSLATE_NOOP("SettingCatalogue", "Local line editing"), echoEditChoice(), "0", Network),
        row("Answerback", QT_TRANSLATE_NOOP("SettingCatalogue", "Answerback to ^E"), text(), "Vendrel"),
        row("AutoWrapMode", QT_TRANSLATE_NOOP("SettingCatalogue", "Auto wrap mode initially on"), toggle(), "1"),
        row("LFImpliesCR", QT_TRANSLATE_NOOP("SettingCatalogue", "Implicit CR in every LF"), toggle(), "0"),
        row("CRImpliesLF", QT_TRANSLATE_NOOP("SettingCatalogue", "Implicit LF in every CR"), toggle(), "0"),
        row("EraseToScrollback", QT_TRANSLATE_NOOP("SettingCatalogue", "Push erased text into scrollback"), toggle(),
            "1"),
    }));

    // BackspaceIsDelete has the values of a toggle but is a choice with both keys named: "1" is
    // Control-? and "0" Control-H. LinuxFunctionKeys covers seven layouts despite its keyword;
    // Linux itself is "1", and the fallback "0" is the ESC[n~ form.
    c.append(category("keyboard", QT_TRANSLATE_NOOP("SettingCatalogue", "Keyboard"), "keyboard", {
        row("BackspaceIsDelete", QT_TRANSLATE_NOOP("SettingCatalogue", "The Backspace key"),
            choice({{"1", QT_TRANSLATE_NOOP("SettingCatalogue", "Control-? (127)")},
                    {"0", QT_TRANSLATE_NOOP("SettingCatalogue", "Control-H")}}),
            "1"),
        row("RXVTHomeEnd", QT_TRANSLATE_NOOP("SettingCatalogue", "The Home and End keys"),
            choice({{"0", QT_TRANSLATE_NOOP("SettingCatalogue", "Standard")},
                    {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "rxvt")}}),
            "0"),
        row("LinuxFunctionKeys", QT_TRANSLATE_NOOP("SettingCatalogue", "The Function keys and keypad"),
            choice({{"0", QT_TRANSLATE_NOOP("SettingCatalogue", "ESC[n~")},
                    {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "Linux")},
                    {"2", QT_TRANSLATE_NOOP("SettingCatalogue", "Xterm R6")},
                    {"3", QT_TRANSLATE_NOOP("SettingCatalogue", "VT400")},
                    {"4", QT_TRANSLATE_NOOP("SettingCatalogue", "VT100+")},
                    {"5", QT_TRANSLATE_NOOP("SettingCatalogue", "SCO")},
                    {"6", QT_TRANSLATE_NOOP("SettingCatalogue", "Xterm 216")}}),
            "0"),
        row("ApplicationCursorKeys", QT_TRANSLATE_NOOP("SettingCatalogue", "Initial state of cursor keys"),
            choice({{"0", QT_TRANSLATE_NOOP("SettingCatalogue", "Normal")},
                    {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "Application")}}),
            "0"),
        row("NetHackKeypad", QT_TRANSLATE_NOOP("SettingCatalogue", "Numeric keypad to NetHack (hjklyubn) keys"),
            toggle(), "0"),
        row(kOptionAsMeta, QT_TRANSLATE_NOOP("SettingCatalogue", "Alt key acts as Meta (ESC prefix)"), toggle(), "1"),
    }));

    // The same number means different things in the two choices: "2" is a window flash for Beep
    // and a mark kept until focus for BeepInd. With the fallbacks "1" and "0" a bell gives the
    // system sound and no mark.
    c.append(category("bell", QT_TRANSLATE_NOOP("SettingCatalogue", "Bell"), "bell", {
        row("Beep", QT_TRANSLATE_NOOP("SettingCatalogue", "Action to happen when a bell occurs"),
            choice({{"0", QT_TRANSLATE_NOOP("SettingCatalogue", "None (bell disabled)")},
                    {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "Make default system alert sound")},
                    {"2", QT_TRANSLATE_NOOP("SettingCatalogue", "Visual bell (flash window)")}}),
            "1"),
        row("BeepInd", QT_TRANSLATE_NOOP("SettingCatalogue", "Indicate a bell in the taskbar"),
            choice({{"0", QT_TRANSLATE_NOOP("SettingCatalogue", "Disabled")},
                    {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "Mark the window briefly")},
                    {"2", QT_TRANSLATE_NOOP("SettingCatalogue", "Mark the window until it is focused")}}),
            "0"),
        row("BellOverload", QT_TRANSLATE_NOOP("SettingCatalogue", "Bell is temporarily disabled when over-used"),
            toggle(), "1"),
    }));

    // spec("Colour") finds the palette row, but spec("Colour0") gives nullptr, so code that
    // handles one palette entry cannot use the lookups with its keyword. The empty fallback means
    // that the catalogue holds no default colours.
    c.append(category("colours", QT_TRANSLATE_NOOP("SettingCatalogue", "Colours"), "paintpalette", {
        // Stands for the 22 keywords Colour0 ... Colour21.
        row("Colour", QT_TRANSLATE_NOOP("SettingCatalogue", "Colour palette"), Kind::plain(Kind::Palette), ""),
        // The terminal draws bold in brighter colours only on "1"; unset
        // is off, and so it shows.
        row("BoldAsColour", QT_TRANSLATE_NOOP("SettingCatalogue", "Bolded text is a different colour"), toggle(), "0"),
        row("BlinkText", QT_TRANSLATE_NOOP("SettingCatalogue", "Attempt to use a bold font for blinking text"),
            toggle(), "0"),
    }));

    // LockSize does not list its options by number: "0" changes rows and columns, "2" the font,
    // "3" both, and "1", which forbids resizing, comes last. Code must compare the value and not
    // the position in the list. The font name falls back to "" while the size has "13", so a
    // reader of the font has to handle an empty family name.
    c.append(category("window", QT_TRANSLATE_NOOP("SettingCatalogue", "Window"), "macwindow", {
        row(kFontName, QT_TRANSLATE_NOOP("SettingCatalogue", "Font"), Kind::plain(Kind::Font), ""),
        row(kFontSize, QT_TRANSLATE_NOOP("SettingCatalogue", "Font size"), number(), "13"),
        row("TermWidth", QT_TRANSLATE_NOOP("SettingCatalogue", "Columns"), number(), "80"),
        row("TermHeight", QT_TRANSLATE_NOOP("SettingCatalogue", "Rows"), number(), "24"),
        row("CurType", QT_TRANSLATE_NOOP("SettingCatalogue", "Appearance of the cursor"),
            choice({{"0", QT_TRANSLATE_NOOP("SettingCatalogue", "Block")},
                    {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "Underline")},
                    {"2", QT_TRANSLATE_NOOP("SettingCatalogue", "Vertical line")}}),
            "0"),
        row("BlinkCur", QT_TRANSLATE_NOOP("SettingCatalogue", "Cursor blinks"), toggle(), "0"),
        row("LockSize", QT_TRANSLATE_NOOP("SettingCatalogue", "When the window is resized"),
            choice({{"0", QT_TRANSLATE_NOOP("SettingCatalogue", "Change the number of rows and columns")},
                    {"2", QT_TRANSLATE_NOOP("SettingCatalogue", "Change the font size")},
                    {"3", QT_TRANSLATE_NOOP("SettingCatalogue", "Change both")},
                    {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "Forbid resizing completely")}}),
            "0"),
        row("ScrollBar", QT_TRANSLATE_NOOP("SettingCatalogue", "Display scrollbar"), toggle(), "1"),
        row("ScrollbarOnLeft", QT_TRANSLATE_NOOP("SettingCatalogue", "Display scrollbar on the left"), toggle(), "0"),
        row("HideMousePtr", QT_TRANSLATE_NOOP("SettingCatalogue", "Hide mouse pointer when typing in window"),
            toggle(), "0"),
        row("ScrollOnKey", QT_TRANSLATE_NOOP("SettingCatalogue", "Scroll to bottom on keypress"), toggle(), "0"),
        row("ScrollOnDisp", QT_TRANSLATE_NOOP("SettingCatalogue", "Scroll to bottom on terminal output"), toggle(),
            "1"),
        row("AlwaysOnTop", QT_TRANSLATE_NOOP("SettingCatalogue", "Ensure window is always on top"), toggle(), "0"),
        row("FullScreenOnAltEnter", QT_TRANSLATE_NOOP("SettingCatalogue", "Full screen on Alt-Enter"), toggle(), "0"),
        row("WinTitle", QT_TRANSLATE_NOOP("SettingCatalogue", "Window title"), text(), ""),
        row("WinNameAlways", QT_TRANSLATE_NOOP("SettingCatalogue", "Separate window and icon titles"), toggle(), "1"),
        row("WarnOnClose", QT_TRANSLATE_NOOP("SettingCatalogue", "Warn before closing window"), toggle(), "1"),
    }));

    // MouseIsXterm has three values despite its yes-or-no keyword, so it cannot be read as a
    // toggle: "0" is the compromise, "1" xterm and "2" Windows.
    c.append(category("selection", QT_TRANSLATE_NOOP("SettingCatalogue", "Selection"), "textformat", {
        row("MouseIsXterm", QT_TRANSLATE_NOOP("SettingCatalogue", "Action of mouse buttons"),
            choice({{"0", QT_TRANSLATE_NOOP("SettingCatalogue", "Compromise (Middle extends, Right pastes)")},
                    {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "xterm (Middle pastes, Right extends)")},
                    {"2", QT_TRANSLATE_NOOP("SettingCatalogue", "Windows (Middle extends, Right brings menu)")}}),
            "0"),
        row("MouseOverride", QT_TRANSLATE_NOOP("SettingCatalogue", "Shift overrides application's use of mouse"),
            toggle(), "1"),
        row("RectSelect", QT_TRANSLATE_NOOP("SettingCatalogue", "Default selection mode"),
            choice({{"0", QT_TRANSLATE_NOOP("SettingCatalogue", "Normal")},
                    {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "Rectangular block")}}),
            "0"),
        row("MouseAutocopy", QT_TRANSLATE_NOOP("SettingCatalogue", "Auto-copy selected text to system clipboard"),
            toggle(), "0"),
        row("CtrlShiftCV", QT_TRANSLATE_NOOP("SettingCatalogue", "Ctrl-Shift-C/V to copy and paste"), toggle(), "0"),
        row("PasteRTF", QT_TRANSLATE_NOOP("SettingCatalogue", "Copy text as rich text (RTF)"), toggle(), "0"),
    }));

    // All these toggles are worded as prohibitions and fall back to "0", so nothing is disabled by
    // default. A reader has to negate the value: NoAltScreen "0" means that the alternate screen
    // may be used.
    c.append(category("features", QT_TRANSLATE_NOOP("SettingCatalogue", "Features"), "checklist", {
        row("NoApplicationCursors", QT_TRANSLATE_NOOP("SettingCatalogue", "Disable application cursor keys mode"),
            toggle(), "0"),
        row("NoApplicationKeys", QT_TRANSLATE_NOOP("SettingCatalogue", "Disable application keypad mode"), toggle(),
            "0"),
        row("NoMouseReporting", QT_TRANSLATE_NOOP("SettingCatalogue", "Disable xterm-style mouse reporting"), toggle(),
            "0"),
        row("NoAltScreen", QT_TRANSLATE_NOOP("SettingCatalogue", "Disable switching to alternate screen"), toggle(),
            "0"),
        row("NoRemoteWinTitle", QT_TRANSLATE_NOOP("SettingCatalogue", "Disable remote window title changing"),
            toggle(), "0"),
        row("NoRemoteClearScroll", QT_TRANSLATE_NOOP("SettingCatalogue", "Disable remote scrollback clearing"),
            toggle(), "0"),
        row("NoDBackspace", QT_TRANSLATE_NOOP("SettingCatalogue", "Disable destructive backspace"), toggle(), "0"),
        row("NoRemoteCharset", QT_TRANSLATE_NOOP("SettingCatalogue", "Disable remote character set configuration"),
            toggle(), "0"),
        row("DisableBidi", QT_TRANSLATE_NOOP("SettingCatalogue", "Disable bidirectional text display"), toggle(), "0"),
        row("DisableArabicShaping", QT_TRANSLATE_NOOP("SettingCatalogue", "Disable Arabic text shaping"), toggle(),
            "0"),
        row("DisableBracketedPaste", QT_TRANSLATE_NOOP("SettingCatalogue", "Disable bracketed paste mode"), toggle(),
            "0"),
    }));

    // A code page's name is both value and label, so a session stores the name itself. The
    // fallback has to be spelt exactly as in the code-page table to match an option; a rename
    // there needs the same change here.
    c.append(category("translation", QT_TRANSLATE_NOOP("SettingCatalogue", "Translation"), "character.textbox", {
        row("LineCodePage", QT_TRANSLATE_NOOP("SettingCatalogue", "Remote character set"),
            Kind::choice(settingoptions::codePages()), "UTF-8"),
        row("CapsLockCyr", QT_TRANSLATE_NOOP("SettingCatalogue", "Caps Lock acts as Cyrillic switch"), toggle(), "0"),
        row("UTF8linedraw", QT_TRANSLATE_NOOP("SettingCatalogue", "Use Unicode line drawing code points"), toggle(),
            "0"),
    }));

    // TCPNoDelay "1" means that Nagle's algorithm is off. TCPKeepalives is the TCP stack's own
    // probe and separate from PingIntervalSecs in the session category, which is a number of
    // seconds.
    c.append(category("connection", QT_TRANSLATE_NOOP("SettingCatalogue", "Connection"), "cable.connector", {
        row("AddressFamily", QT_TRANSLATE_NOOP("SettingCatalogue", "Internet protocol version"),
            choice({{"0", QT_TRANSLATE_NOOP("SettingCatalogue", "Auto")},
                    {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "IPv4")},
                    {"2", QT_TRANSLATE_NOOP("SettingCatalogue", "IPv6")}}),
            "0"),
        row("TCPNoDelay", QT_TRANSLATE_NOOP("SettingCatalogue", "Disable Nagle's algorithm (TCP_NODELAY)"), toggle(),
            "1"),
        row("TCPKeepalives", QT_TRANSLATE_NOOP("SettingCatalogue", "Enable TCP keepalives"), toggle(), "1"),
    }));

    // ProxyMethod starts at None, so the filled-in host "proxy" and port "80" do not mean that a
    // proxy is in use; the method has to be read first. ProxyDNS has Auto as "1", between No and
    // Yes, unlike the auto/off/on kind where Auto is "0", so it spells out its own choice.
    c.append(category("proxy", QT_TRANSLATE_NOOP("SettingCatalogue", "Proxy"), "arrow.triangle.branch", {
        row("ProxyMethod", QT_TRANSLATE_NOOP("SettingCatalogue", "Proxy type"),
            Kind::choice(settingoptions::proxyTypes()), "0"),
        row("ProxyHost", QT_TRANSLATE_NOOP("SettingCatalogue", "Proxy hostname"), text(), "proxy"),
        row("ProxyPort", QT_TRANSLATE_NOOP("SettingCatalogue", "Proxy port"), number(), "80"),
        row("ProxyExcludeList", QT_TRANSLATE_NOOP("SettingCatalogue", "Exclude hosts/IPs"),
            text("*.local, 10.0.0.0/8"), ""),
        row("ProxyLocalhost", QT_TRANSLATE_NOOP("SettingCatalogue", "Consider proxying local host connections"),
            toggle(), "0"),
        row("ProxyDNS", QT_TRANSLATE_NOOP("SettingCatalogue", "Do DNS name lookup at proxy end"),
            choice({{"0", QT_TRANSLATE_NOOP("SettingCatalogue", "No")},
                    {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "Auto")},
                    {"2", QT_TRANSLATE_NOOP("SettingCatalogue", "Yes")}}),
            "1"),
        row("ProxyUsername", QT_TRANSLATE_NOOP("SettingCatalogue", "Proxy username"), text(), ""),
        // A backslash and "n" (the helper turns them into a line break).
        row("ProxyTelnetCommand", QT_TRANSLATE_NOOP("SettingCatalogue", "Telnet command, or local proxy command"),
            text(), "connect %host %port\\n"),
    }));

    // TerminalSpeed is text and not a number because it holds two speeds joined by a comma.
    // Environment keeps its name=value pairs in one string; the two labels are the placeholders of
    // the name and value fields.
    c.append(category("data", QT_TRANSLATE_NOOP("SettingCatalogue", "Data"), "person", {
        row("UserNameFromEnvironment", QT_TRANSLATE_NOOP("SettingCatalogue", "Use system username"), toggle(), "0"),
        row("TerminalSpeed", QT_TRANSLATE_NOOP("SettingCatalogue", "Terminal speeds"), text(), "38400,38400"),
        row("Environment", QT_TRANSLATE_NOOP("SettingCatalogue", "Environment variables"),
            Kind::map(QT_TRANSLATE_NOOP("SettingCatalogue", "Variable"), QT_TRANSLATE_NOOP("SettingCatalogue", "Value")),
            ""),
    }));

    // Named for a protocol but not bound to it: the category has no protocols, so its
    // appliesTo("ssh") is true, and networkOnlyIDs() hides it for a local session alone. The
    // rlogin, serial and ssh categories below work the same way.
    c.append(category("telnet", QT_TRANSLATE_NOOP("SettingCatalogue", "Telnet"), "phone.connection", {
        row("PassiveTelnet", QT_TRANSLATE_NOOP("SettingCatalogue", "Passive Telnet negotiation mode"), toggle(), "0"),
        row("TelnetKey", QT_TRANSLATE_NOOP("SettingCatalogue", "Keyboard sends Telnet special commands"), toggle(),
            "0"),
        row("TelnetRet", QT_TRANSLATE_NOOP("SettingCatalogue", "Return key sends Telnet New Line instead of ^M"),
            toggle(), "1"),
    }));

    // LocalUserName is the user's name on this side of the connection; UserName in the session
    // category is the login name.
    c.append(category("rlogin", QT_TRANSLATE_NOOP("SettingCatalogue", "Rlogin"), "person.badge.key", {
        row("LocalUserName", QT_TRANSLATE_NOOP("SettingCatalogue", "Local username"), text(), ""),
    }));

    // SerialStopHalfbits counts half bits, so the value is twice the label: "2" shows as 1, "3" as
    // 1.5 and "4" as 2. Taking the label for the value would go wrong, as a stored "2" means one
    // stop bit. The fallbacks together give 9600 baud, 8 data bits, no parity, one stop bit and
    // XON/XOFF, with no device chosen.
    c.append(category("serial", QT_TRANSLATE_NOOP("SettingCatalogue", "Serial"), "cable.connector", {
        row("SerialLine", QT_TRANSLATE_NOOP("SettingCatalogue", "Serial line"), Kind::plain(Kind::SerialPort), ""),
        row("SerialSpeed", QT_TRANSLATE_NOOP("SettingCatalogue", "Speed (baud)"), number(), "9600"),
        row("SerialDataBits", QT_TRANSLATE_NOOP("SettingCatalogue", "Data bits"), number(), "8"),
        row("SerialStopHalfbits", QT_TRANSLATE_NOOP("SettingCatalogue", "Stop bits"),
            choice({{"2", QT_TRANSLATE_NOOP("SettingCatalogue", "1")},
                    {"3", QT_TRANSLATE_NOOP("SettingCatalogue", "1.5")},
                    {"4", QT_TRANSLATE_NOOP("SettingCatalogue", "2")}}),
            "2"),
        row("SerialParity", QT_TRANSLATE_NOOP("SettingCatalogue", "Parity"),
            choice({{"0", QT_TRANSLATE_NOOP("SettingCatalogue", "None")},
                    {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "Odd")},
                    {"2", QT_TRANSLATE_NOOP("SettingCatalogue", "Even")},
                    {"3", QT_TRANSLATE_NOOP("SettingCatalogue", "Mark")},
                    {"4", QT_TRANSLATE_NOOP("SettingCatalogue", "Space")}}),
            "0"),
        row("SerialFlowControl", QT_TRANSLATE_NOOP("SettingCatalogue", "Flow control"),
            choice({{"0", QT_TRANSLATE_NOOP("SettingCatalogue", "None")},
                    {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "XON/XOFF")},
                    {"2", QT_TRANSLATE_NOOP("SettingCatalogue", "RTS/CTS")},
                    {"3", QT_TRANSLATE_NOOP("SettingCatalogue", "DSR/DTR")}}),
            "1"),
    }));

    // The values of SshProt are codes and not version numbers: "3" is SSH-2 only and "0" is SSH-1
    // only. ConnectionSharing starts off while its Upstream and Downstream toggles start on, so
    // their "1" does not show that sharing is enabled.
    c.append(category("ssh", QT_TRANSLATE_NOOP("SettingCatalogue", "SSH"), "lock.shield", {
        row("SshProt", QT_TRANSLATE_NOOP("SettingCatalogue", "SSH protocol version"),
            choice({{"3", QT_TRANSLATE_NOOP("SettingCatalogue", "SSH-2 only")},
                    {"0", QT_TRANSLATE_NOOP("SettingCatalogue", "SSH-1 only (legacy)")}}),
            "3"),
        row("RemoteCommand", QT_TRANSLATE_NOOP("SettingCatalogue", "Remote command"), text(), ""),
        row("NoPTY", QT_TRANSLATE_NOOP("SettingCatalogue", "Don't allocate a pseudo-terminal"), toggle(), "0"),
        row("SshNoShell", QT_TRANSLATE_NOOP("SettingCatalogue", "Don't start a shell or command at all"), toggle(),
            "0"),
        row("Compression", QT_TRANSLATE_NOOP("SettingCatalogue", "Enable compression"), toggle(), "0"),
        row("ConnectionSharing", QT_TRANSLATE_NOOP("SettingCatalogue", "Share SSH connections when possible"),
            toggle(), "0"),
        row("ConnectionSharingUpstream",
            QT_TRANSLATE_NOOP("SettingCatalogue", "Allow other sessions to share this connection"), toggle(), "1"),
        row("ConnectionSharingDownstream",
            QT_TRANSLATE_NOOP("SettingCatalogue", "Share an existing connection to this host"), toggle(), "1"),
    }));

    // The forwardings share one keyword as a single list text with its own kind, so changing one
    // of them means storing the whole text again. Both AcceptAll toggles start off, which keeps
    // other hosts out of the forwarded ports.
    c.append(category("tunnels", QT_TRANSLATE_NOOP("SettingCatalogue", "Tunnels"), "arrow.left.arrow.right", {
        row("PortForwardings", QT_TRANSLATE_NOOP("SettingCatalogue", "Forwarded ports"), Kind::plain(Kind::PortFwd),
            ""),
        row("LocalPortAcceptAll",
            QT_TRANSLATE_NOOP("SettingCatalogue", "Local ports accept connections from other hosts"), toggle(), "0"),
        row("RemotePortAcceptAll", QT_TRANSLATE_NOOP("SettingCatalogue", "Remote ports do the same (SSH-2 only)"),
            toggle(), "0"),
    }));

    // "localhost:0" is an example in the empty field; the fallback is "", so an untouched row does
    // not set that display. X11AuthType has a value even while X11Forward is "0", so it says
    // nothing about whether forwarding is on.
    c.append(category("x11", QT_TRANSLATE_NOOP("SettingCatalogue", "X11"), "display", {
        row("X11Forward", QT_TRANSLATE_NOOP("SettingCatalogue", "Enable X11 forwarding"), toggle(), "0"),
        row("X11Display", QT_TRANSLATE_NOOP("SettingCatalogue", "X display location"), text("localhost:0"), ""),
        row("X11AuthType", QT_TRANSLATE_NOOP("SettingCatalogue", "X11 authorisation protocol"),
            choice({{"1", QT_TRANSLATE_NOOP("SettingCatalogue", "MIT-Magic-Cookie-1")},
                    {"0", QT_TRANSLATE_NOOP("SettingCatalogue", "None")}}),
            "1"),
        row("X11AuthFile", QT_TRANSLATE_NOOP("SettingCatalogue", "X authority file for local display"), file(), ""),
    }));

    // KEX falls back to "" although its kind carries a full order: fallback() gives no list, and
    // the default order has to be read from kind.fallbackOrder. HostKey and Cipher work the same
    // way. RekeyBytes is text because it takes a unit, as in "1G", which is not a decimal integer;
    // RekeyTime is plain minutes.
    c.append(category("kex", QT_TRANSLATE_NOOP("SettingCatalogue", "Key exchange"), "arrow.triangle.2.circlepath", {
        row("KEX", QT_TRANSLATE_NOOP("SettingCatalogue", "Key exchange algorithm policy"), algorithms(VN_KEX_LIST), ""),
        row("RekeyTime", QT_TRANSLATE_NOOP("SettingCatalogue", "Minutes between key re-exchanges (0 for no rekey)"),
            number(), "60"),
        row("RekeyBytes",
            QT_TRANSLATE_NOOP("SettingCatalogue", "Max data before key re-exchange (e.g. 1G, 100M; 0 for no limit)"),
            text(), "1G"),
    }));

    // SSHManualHostKeys holds several keys in one text, with "" for none. It is separate from
    // HostKey, which puts algorithms and not keys in order.
    c.append(category("hostkeys", QT_TRANSLATE_NOOP("SettingCatalogue", "Host keys"), "checkmark.shield", {
        row("HostKey", QT_TRANSLATE_NOOP("SettingCatalogue", "Host key algorithm policy"), algorithms(VN_HOSTKEY_LIST),
            ""),
        row("PreferKnownHostKeys",
            QT_TRANSLATE_NOOP("SettingCatalogue", "Prefer algorithms for which a host key is already known"), toggle(),
            "1"),
        row("SSHManualHostKeys", QT_TRANSLATE_NOOP("SettingCatalogue", "Manually configured host keys"),
            Kind::plain(Kind::StringList), ""),
    }));

    // SSH2DES is a toggle of its own, outside the Cipher list. SshNoAuth and SshNoTrivialAuth have
    // similar keywords but different effects: the first bypasses authentication, the second
    // disables its trivial methods. Both start off.
    c.append(category("cipher", QT_TRANSLATE_NOOP("SettingCatalogue", "Encryption"), "lock", {
        row("Cipher", QT_TRANSLATE_NOOP("SettingCatalogue", "Encryption cipher policy"), algorithms(VN_CIPHER_LIST), ""),
        row("SSH2DES", QT_TRANSLATE_NOOP("SettingCatalogue", "Enable legacy use of single-DES (SSH-2)"), toggle(), "0"),
        row("SshNoAuth", QT_TRANSLATE_NOOP("SettingCatalogue", "Bypass authentication entirely (SSH-2)"), toggle(),
            "0"),
        row("SshNoTrivialAuth", QT_TRANSLATE_NOOP("SettingCatalogue", "Disable trivial authentication methods"),
            toggle(), "0"),
    }));

    // GSSAPI authentication and key exchange are attempted by default, but credential forwarding
    // has to be switched on. GssapiRekey counts minutes, as RekeyTime does, with "2" in place of
    // "60" as its fallback.
    c.append(category("gssapi", QT_TRANSLATE_NOOP("SettingCatalogue", "GSSAPI"), "person.badge.key.fill", {
        row("AuthGSSAPI", QT_TRANSLATE_NOOP("SettingCatalogue", "Attempt GSSAPI authentication (SSH-2)"), toggle(),
            "1"),
        row("AuthGSSAPIKEX", QT_TRANSLATE_NOOP("SettingCatalogue", "Attempt GSSAPI key exchange (SSH-2)"), toggle(),
            "1"),
        row("GssapiFwd", QT_TRANSLATE_NOOP("SettingCatalogue", "Allow GSSAPI credential forwarding"), toggle(), "0"),
        row("GssapiRekey", QT_TRANSLATE_NOOP("SettingCatalogue", "GSSAPI key renewal interval (minutes)"), number(),
            "2"),
        row("GSSCustom", QT_TRANSLATE_NOOP("SettingCatalogue", "Custom GSSAPI library"), file(), ""),
    }));

    // No row here is a toggle: "1" is Off, so reading one as a toggle would turn on a workaround
    // that the user had switched off. Rows made with autoOffOn() fall back to "0", Auto.
    // BugDropStart and BugFilterKexinit use offOn(), which has no "0", and so fall back to "1",
    // Off.
    c.append(category("bugs", QT_TRANSLATE_NOOP("SettingCatalogue", "Bug workarounds"), "ant", {
        row("BugIgnore2", QT_TRANSLATE_NOOP("SettingCatalogue", "Chokes on SSH-2 ignore messages"), autoOffOn(), "0"),
        row("BugRekey2", QT_TRANSLATE_NOOP("SettingCatalogue", "Handles SSH-2 key re-exchange badly"), autoOffOn(), "0"),
        row("BugWinadj", QT_TRANSLATE_NOOP("SettingCatalogue", "Chokes on Vendrel's SSH-2 'winadj' requests"),
            autoOffOn(), "0"),
        row("BugChanReq", QT_TRANSLATE_NOOP("SettingCatalogue", "Replies to requests on closed channels"), autoOffOn(),
            "0"),
        row("BugMaxPkt2", QT_TRANSLATE_NOOP("SettingCatalogue", "Ignores SSH-2 maximum packet size"), autoOffOn(), "0"),
        row("BugDropStart", QT_TRANSLATE_NOOP("SettingCatalogue", "Discards data sent before its greeting"), offOn(),
            "1"),
        row("BugFilterKexinit", QT_TRANSLATE_NOOP("SettingCatalogue", "Chokes on Vendrel's full KEXINIT"), offOn(), "1"),
        row("BugRSASHA2CertUserauth", QT_TRANSLATE_NOOP("SettingCatalogue", "Old RSA/SHA2 cert algorithm naming"),
            autoOffOn(), "0"),
        row("BugRSAPad2", QT_TRANSLATE_NOOP("SettingCatalogue", "Requires padding on SSH-2 RSA signatures"),
            autoOffOn(), "0"),
        row("BugOldGex2", QT_TRANSLATE_NOOP("SettingCatalogue", "Only supports pre-RFC4419 SSH-2 DH GEX"), autoOffOn(),
            "0"),
        // The same values as the auto/off/on kind, listed On, Off, Auto.
        row("BugHMAC2", QT_TRANSLATE_NOOP("SettingCatalogue", "Miscomputes SSH-2 HMAC keys"),
            choice({{"2", QT_TRANSLATE_NOOP("SettingCatalogue", "On")},
                    {"1", QT_TRANSLATE_NOOP("SettingCatalogue", "Off")},
                    {"0", QT_TRANSLATE_NOOP("SettingCatalogue", "Auto")}}),
            "0"),
        row("BugPKSessID2", QT_TRANSLATE_NOOP("SettingCatalogue", "Misuses the session ID in SSH-2 PK auth"),
            autoOffOn(), "0"),
        row("BugDeriveKey2", QT_TRANSLATE_NOOP("SettingCatalogue", "Miscomputes SSH-2 encryption keys"), autoOffOn(),
            "0"),
        row("BugIgnore1", QT_TRANSLATE_NOOP("SettingCatalogue", "Chokes on SSH-1 ignore messages"), autoOffOn(), "0"),
        row("BugPlainPW1", QT_TRANSLATE_NOOP("SettingCatalogue", "Refuses all SSH-1 password camouflage"), autoOffOn(),
            "0"),
        row("BugRSA1", QT_TRANSLATE_NOOP("SettingCatalogue", "Chokes on SSH-1 RSA authentication"), autoOffOn(), "0"),
    }));

    // The result becomes the constant list in SettingCategory::all(), and spec() hands out
    // pointers into it, so every change to the catalogue has to come before this return.
    return c;
}

} // namespace vendrel
