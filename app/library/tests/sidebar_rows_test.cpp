// The sidebar's row builder and the monitor line, as tables: which rows
// exist and in which order for a library, its connections and the view
// state; what each monitor state and figure shows.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/library/monitor_line.h"
#include "app/library/sidebar_delegate.h"
#include "app/library/sidebar_rows.h"

using namespace vendrel;
using Kind = SidebarRow::Kind;

namespace {

// Decoding as UTF-8 matters here: the expected strings hold characters such as the dash, the
// middle dot and raw \x byte sequences, which a Latin-1 conversion would split into several
// characters each.
QString qs(const char *s) { return QString::fromUtf8(s); }

// Each call draws a fresh random id, so two sessions of the same name stay distinct. App settings
// are assigned only when tags are given; without tags the session keeps what its constructor left
// there.
SavedSession make(const char *name, const char *folder = "", QStringList tags = {}) {
    SavedSession s(QUuid::createUuid(), qs(name), qs(folder), {});
    if (!tags.isEmpty()) {
        SessionAppSettings app;
        app.tags = tags;
        s.appSettings = app;
    }
    return s;
}

// One letter per row: D defaults, C caption, c connection, H folders
// header, F folder, s session; then the row's name in brackets.
QString shape(const QList<SidebarRow> &rows) {
    QStringList out;
    for (const SidebarRow &r : rows) {
        // The switch has no default branch, so a row of a kind not named here would add nothing to
        // the result and show up as a missing letter in the comparison.
        switch (r.kind) {
        case Kind::defaults: out << QStringLiteral("D"); break;
        case Kind::caption: out << QStringLiteral("C"); break;
        case Kind::connection: out << QStringLiteral("c[%1]").arg(r.title); break;
        case Kind::foldersHeader: out << QStringLiteral("H"); break;
        // The count follows the colon, and a minus after it marks a collapsed folder: "F[Prod:2-]"
        // is folder Prod, two sessions, closed.
        case Kind::folder: out << QStringLiteral("F[%1:%2%3]").arg(r.folder).arg(r.count).arg(r.expanded ? QString() : QStringLiteral("-")); break;
        // An indented session gets two spaces inside the brackets, so "s[  web]" sits in a folder
        // and "s[web]" does not.
        case Kind::session: out << QStringLiteral("s[%1%2]").arg(r.indented ? QStringLiteral("  ") : QString(), r.name); break;
        }
    }
    return out.join(QLatin1Char(' '));
}

struct Library {
    QList<SavedSession> sessions;
    QHash<QUuid, QString> hosts;
    MonitorStatusMap monitors;
    // The inputs hold pointers into this object rather than copies. The Library must therefore
    // outlive them, and its lists should not be replaced while a build is using them.
    SidebarInputs inputs() const {
        SidebarInputs in;
        in.sessions = &sessions;
        in.hosts = &hosts;
        in.monitors = &monitors;
        return in;
    }
};

// Running is always the opposite of ended, so the two flags cannot contradict each other in these
// tests. Passing nullopt as the session gives a connection that belongs to no saved session.
SidebarConnection conn(const char *title, std::optional<QUuid> session, bool ended = false, bool hidden = false) {
    SidebarConnection c;
    c.id = QUuid::createUuid();
    c.sessionID = session;
    c.title = qs(title);
    c.ended = ended;
    c.hidden = hidden;
    c.running = !ended;
    return c;
}

} // namespace

TEST(SidebarRows, SearchFiltersByNameFolderHostAndTag) {
    Library lib;
    lib.sessions = {make("web", "Prod"), make("db", "Prod", {qs("postgres")}), make("build", ""),
                    make("mail", "ops", {qs("smtp")})};
    // Hosts are looked up by session id, not by name. Only web and build get a caption, so a match
    // on "internal" can come from nowhere but this map.
    lib.hosts[lib.sessions[0].id] = qs("web.example.net");
    lib.hosts[lib.sessions[2].id] = qs("ci.internal");
    // Sessions without a folder come directly under the folders header, then the folders follow in
    // order; Prod precedes ops because 'P' is 0x50 and 'o' is 0x6F. Inside a folder the library's
    // order stays, web before db. The count is of matching sessions: Prod shows 2 without a
    // search, but 1 when "WE" leaves just web.
    struct Case {
        const char *search;
        QSet<QString> collapsed;
        const char *rows;
    } cases[] = {
        {"", {}, "D H s[build] F[Prod:2] s[  web] s[  db] F[ops:1] s[  mail]"},
        {"", {qs("Prod")}, "D H s[build] F[Prod:2-] F[ops:1] s[  mail]"},
        // Spaces and tabs only: no search; collapsed folders stay collapsed.
        {" \t ", {qs("Prod")}, "D H s[build] F[Prod:2-] F[ops:1] s[  mail]"},
        // Name, case-insensitive, trimmed; a collapsed folder opens while searching.
        {"  WE\t", {qs("Prod")}, "D H F[Prod:1] s[  web]"},
        // The folder's name.
        {"pro", {}, "D H F[Prod:2] s[  web] s[  db]"},
        // The host caption.
        {"internal", {}, "D H s[build]"},
        // A tag fragment, in a collapsed folder.
        {"gres", {qs("Prod")}, "D H F[Prod:1] s[  db]"},
        {"smt", {qs("ops")}, "D H F[ops:1] s[  mail]"},
        // Nothing matches: no folders header.
        {"zzz", {}, "D"},
        // A line break is not trimmed, so nothing contains it.
        {"web\n", {}, "D"},
    };
    for (const Case &c : cases) {
        // The inputs are built anew for each case, so neither the search text nor the collapsed
        // set carries over from the case before.
        SidebarInputs in = lib.inputs();
        in.search = qs(c.search);
        in.collapsedFolders = c.collapsed;
        EXPECT_EQ(shape(sidebar::build(in)), qs(c.rows)) << "search \"" << c.search << "\"";
    }
}

TEST(SidebarRows, FoldersSortInCodePointOrderAndStaySeparateByCase) {
    Library lib;
    // The last two names are U+1F4C1 and U+FF21. In UTF-16 the first begins with the surrogate
    // 0xD83D, which is below 0xFF21, so a plain QString comparison would put it first. By code
    // point, 0xFF21 is below 0x1F4C1, and that is the order expected.
    lib.sessions = {make("1", "a"), make("2", "B"), make("3", "A"), make("4", "\xF0\x9F\x93\x81"),
                    make("5", "\xEF\xBC\xA1")};
    EXPECT_EQ(shape(sidebar::build(lib.inputs())),
              qs("D H F[A:1] s[  3] F[B:1] s[  2] F[a:1] s[  1] F[\xEF\xBC\xA1:1] s[  5] F[\xF0\x9F\x93\x81:1] s[  4]"))
        << "U+FF21 sorts before U+1F4C1 although its UTF-16 unit is larger than a surrogate";
    // These two pairs together rule out ignoring case: 'A' is 0x41, 'B' is 0x42 and 'a' is 0x61,
    // whereas a case-insensitive order would put a before B.
    EXPECT_TRUE(sidebar::folderLess(qs("A"), qs("B")));
    EXPECT_TRUE(sidebar::folderLess(qs("B"), qs("a")));
}

TEST(SidebarRows, ConnectionsListedOrReachedThroughTheirSession) {
    Library lib;
    lib.sessions = {make("web")};
    const QUuid web = lib.sessions[0].id;
    // An id that no session in the library carries, so its connection cannot be reached through a
    // session row and has to be listed.
    const QUuid gone = QUuid::createUuid();
    // A session's row stands for one of its connections: the first that has not ended, or an ended
    // one if there is no other. That one is left out of the list and the remaining ones appear
    // under the caption, which is absent when the list is empty. Hidden connections take no part
    // in either choice. The live flag describes the session row, not the listed connections.
    struct Case {
        const char *name;
        QList<SidebarConnection> connections;
        const char *rows;
        bool live;
    } cases[] = {
        {"one live connection of the session", {conn("web", web)}, "D H s[web]", true},
        {"a second connection of the session", {conn("web", web), conn("web 2", web)},
         "D C c[web 2] H s[web]", true},
        {"an ended one first, the live one is the session's", {conn("old", web, true), conn("new", web)},
         "D C c[old] H s[web]", true},
        {"only ended: reached through the row, not live", {conn("old", web, true)}, "D H s[web]", false},
        {"a hidden run: neither live nor listed", {conn("run", web, false, true)}, "D H s[web]", false},
        {"ad hoc and local connections", {conn("u@host", std::nullopt), conn("zsh", std::nullopt, true)},
         "D C c[u@host] c[zsh] H s[web]", false},
        {"a session no longer in the library", {conn("orphan", gone)}, "D C c[orphan] H s[web]", false},
    };
    for (const Case &c : cases) {
        SidebarInputs in = lib.inputs();
        in.connections = c.connections;
        const auto rows = sidebar::build(in);
        EXPECT_EQ(shape(rows), qs(c.rows)) << c.name;
        // The library holds a single session, so the first session row found is the one whose live
        // flag the case describes.
        const auto session = std::find_if(rows.cbegin(), rows.cend(), [](const SidebarRow &r) { return r.kind == Kind::session; });
        // This has to stop the test on failure, because the next line dereferences the iterator.
        ASSERT_NE(session, rows.cend());
        EXPECT_EQ(session->live, c.live) << c.name;
        for (const SidebarRow &r : rows) {
            // The shape prints a caption as a bare C, so its text is checked separately. Cases
            // without a caption row pass this loop without checking anything.
            if (r.kind == Kind::caption) {
                EXPECT_EQ(r.caption, qs("CONNECTIONS"));
            }
        }
    }
}

TEST(SidebarRows, SelectionMarksTheActivePanesItem) {
    Library lib;
    lib.sessions = {make("a"), make("b", "F")};
    // Created once, before the table, because the last case needs its id. Building it inside the
    // loop would give a new id each time and the selection would match no row.
    const SidebarConnection extra = conn("ad hoc", std::nullopt);
    const struct {
        std::optional<SidebarItem> selection;
        const char *selected; // the shape of the selected rows
        bool snippets;
    } cases[] = {
        {std::nullopt, "", false},
        {SidebarItem::defaults(), "D", false},
        {SidebarItem::snippets(), "", true},
        {SidebarItem::keys(), "", false},
        {SidebarItem::session(lib.sessions[1].id), "s[  b]", false},
        {SidebarItem::connection(extra.id), "c[ad hoc]", false},
    };
    for (const auto &c : cases) {
        SidebarInputs in = lib.inputs();
        in.connections = {extra};
        in.selection = c.selection;
        const auto rows = sidebar::build(in);
        // Gathering the selected rows into one shape also catches a second row being marked by
        // mistake, which a check of the expected row alone would miss.
        QList<SidebarRow> selected;
        for (const SidebarRow &r : rows)
            if (r.selected)
                selected.append(r);
        EXPECT_EQ(shape(selected), qs(c.selected));
        // Snippets have no row of their own; the selection is carried as a flag on the defaults
        // row, which is first in the list. Selecting the keys sets neither a row nor this flag.
        EXPECT_EQ(rows[0].snippetsSelected, c.snippets);
    }
}

TEST(SidebarRows, HostCaptionsSubtitlesAndChips) {
    // The separator appears only between two parts that are both there: with an empty host the
    // caption is "via J" with no leading dot.
    EXPECT_EQ(sidebar::hostCaption(qs("db.lan"), std::nullopt), qs("db.lan"));
    EXPECT_EQ(sidebar::hostCaption(qs("db.lan"), qs("J")), qs("db.lan · via J"));
    EXPECT_EQ(sidebar::hostCaption(QString(), qs("J")), qs("via J"));

    // Turns literal pairs into the settings map that the subtitle is derived from, so each check
    // below names just the keys that matter to it.
    const auto sub = [](std::initializer_list<std::pair<const char *, const char *>> kv) {
        QMap<QString, QString> m;
        for (const auto &[k, v] : kv)
            m.insert(qs(k), qs(v));
        return sidebar::connectionSubtitle(m);
    };
    EXPECT_EQ(sub({}), QString());
    // For a local shell the subtitle is the last part of the path, "fish", not the whole path.
    EXPECT_EQ(sub({{"Protocol", "local"}, {"Vendrel.Shell", "/usr/local/bin/fish"}}), qs("fish"));
    EXPECT_EQ(sub({{"Protocol", "serial"}, {"SerialLine", "/dev/ttyUSB0"}}), qs("/dev/ttyUSB0"));
    // A serial session without a line stays blank instead of falling back to the host name, so a
    // leftover HostName is not shown.
    EXPECT_EQ(sub({{"Protocol", "serial"}, {"HostName", "h"}}), QString());
    EXPECT_EQ(sub({{"Protocol", "Serial"}, {"HostName", "h"}, {"SerialLine", "x"}}), qs("h")) << "case-sensitive";
    EXPECT_EQ(sub({{"HostName", "h.example"}}), qs("h.example"));
    EXPECT_EQ(sub({{"Protocol", "ssh"}}), QString());

    // Up to three tags are shown as they are. From the fourth on, the first three stay and one
    // more chip counts the rest: four tags give 4 - 3 = "+1" and five give "+2".
    const QStringList five = {qs("a"), qs("b"), qs("c"), qs("d"), qs("e")};
    EXPECT_EQ(SidebarDelegate::chipTexts(five.mid(0, 3)), five.mid(0, 3));
    EXPECT_EQ(SidebarDelegate::chipTexts(five.mid(0, 4)), (QStringList{qs("a"), qs("b"), qs("c"), qs("+1")}));
    EXPECT_EQ(SidebarDelegate::chipTexts(five), (QStringList{qs("a"), qs("b"), qs("c"), qs("+2")}));
}

TEST(SidebarRows, RowHeightsFollowTheirLines) {
    SidebarRow bare;
    bare.kind = Kind::session;
    bare.name = qs("x");
    SidebarRow host = bare;
    host.host = qs("h");
    SidebarRow full = host;
    full.tags = {qs("t")};
    full.monitor = MonitorStatus{};
    // Heights are compared with each other and not with pixel values, so the test does not depend
    // on the font in use.
    EXPECT_LT(SidebarDelegate::rowHeight(bare), SidebarDelegate::rowHeight(host)) << "no host, no host line";
    EXPECT_LT(SidebarDelegate::rowHeight(host), SidebarDelegate::rowHeight(full));
}

// --- the monitor line ------------------------------------------------------------

namespace {

QString describe(const MonitorLineContent &c) {
    // Without figures the line is plain text, and a tooltip is appended in brackets so that a
    // table row can check both, as in "unreachable (Connection refused)".
    if (!c.showsFigures)
        return c.tooltip.isEmpty() ? c.text : c.text + QStringLiteral(" (") + c.tooltip + QStringLiteral(")");
    QStringList parts;
    for (const MonitorFigure &f : c.figures) {
        const char *tone = "";
        // The tone is written after the value, with "n/a" for unavailable and "red" for critical,
        // so "DSK 90% red" checks label, rounding and threshold at once.
        switch (f.tone) {
        case MonitorTone::detail: tone = "detail"; break;
        case MonitorTone::meta: tone = "meta"; break;
        case MonitorTone::unavailable: tone = "n/a"; break;
        case MonitorTone::normal: tone = "normal"; break;
        case MonitorTone::warning: tone = "warning"; break;
        case MonitorTone::critical: tone = "red"; break;
        case MonitorTone::white: tone = "white"; break;
        }
        parts << QStringLiteral("%1 %2 %3").arg(f.label, f.value, QString::fromLatin1(tone));
    }
    return parts.join(QStringLiteral(", "));
}

MonitorConfig config(bool cpu, bool mem, bool disk, bool load) {
    MonitorConfig c;
    c.showCPU = cpu;
    c.showMemory = mem;
    c.showDisk = disk;
    c.showLoad = load;
    return c;
}

// Passing nullopt means the figure was not measured, which differs from a NaN: a NaN is a value
// that is present but cannot be shown.
ServerMetrics M(std::optional<double> cpu, std::optional<double> mem, std::optional<double> disk,
                std::optional<LoadAverage> load) {
    ServerMetrics m;
    m.cpuPercent = cpu;
    m.memoryPercent = mem;
    m.diskPercent = disk;
    m.loadAverage = load;
    return m;
}

} // namespace

TEST(MonitorLine, FollowsStateFiguresAndSwitches) {
    using K = MonitorState::Kind;
    const std::optional<double> none;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const MonitorConfig defaults = MonitorConfig::defaultConfig();
    // Live and unsupported states show figures as soon as one switched-on figure is present;
    // queued and connecting show their text even when metrics exist. Once figures are shown, a
    // missing percentage becomes a dash while a missing load is left out. Presence is what counts,
    // so the last case, with an infinite CPU and a NaN load, still shows figures, both as dashes.
    struct Case {
        MonitorState state;
        ServerMetrics metrics;
        MonitorConfig config;
        bool selected;
        // Warning starts at 75 and red at 90, both before rounding: 74.5 reads 75% but is normal,
        // and 89.6 reads 90% but is only a warning. 42.5 gives 43, where rounding half to even
        // would give 42. A load of 1.005 prints as 1.00 because the nearest double lies just below
        // it.
        const char *shows;
    } cases[] = {
        {MonitorState::of(K::live), M(none, 50.0, none, {}), config(true, true, false, false), false,
         "CPU — n/a, MEM 50% normal"},
        {MonitorState::of(K::live), {}, defaults, false, "—"},
        {MonitorState::of(K::unsupported), M(none, 40.0, 60.0, {}), defaults, false,
         "CPU — n/a, MEM 40% normal, DSK 60% normal"},
        {MonitorState::of(K::unsupported), M(none, none, none, LoadAverage{0.42, 0.3, 0.2}),
         config(false, false, false, true), false, "LD 0.42 detail"},
        {MonitorState::of(K::queued), M(10.0, 10.0, 10.0, {}), defaults, false, "queued"},
        {MonitorState::of(K::connecting), M(10.0, 10.0, 10.0, {}), defaults, false, "connecting…"},
        {MonitorState::of(K::needsCredentials), {}, defaults, false, "needs saved password"},
        {MonitorState::of(K::needsHostKey), {}, defaults, false, "host key unknown — connect once"},
        {MonitorState::of(K::unsupported), {}, defaults, false, "no /proc"},
        {MonitorState::unreachable(qs("Connection refused")), {}, defaults, false, "unreachable (Connection refused)"},
        {MonitorState::unreachable(QString()), {}, defaults, false, "unreachable"},
        // Load switched on without a load average neither shows LD nor the figures.
        {MonitorState::of(K::live), {}, config(false, false, false, true), false, "—"},
        {MonitorState::of(K::live), M(5.0, none, none, {}), config(true, false, false, true), false, "CPU 5% normal"},
        // Rounding half away from zero; thresholds on the unrounded value.
        {MonitorState::of(K::live), M(74.5, 89.6, 90.0, {}), defaults, false,
         "CPU 75% normal, MEM 90% warning, DSK 90% red"},
        {MonitorState::of(K::live), M(42.5, 7.2, 100.0, {}), defaults, false,
         "CPU 43% normal, MEM 7% normal, DSK 100% red"},
        {MonitorState::of(K::live), M(75.0, 74.99, 0.5, {}), defaults, false,
         "CPU 75% warning, MEM 75% normal, DSK 1% normal"},
        // Selected: percentages white, a missing one stays unavailable.
        {MonitorState::of(K::live), M(95.0, none, 20.0, LoadAverage{1.005, 0, 0}), config(true, true, true, true), true,
         "CPU 95% white, MEM — n/a, DSK 20% white, LD 1.00 detail"},
        // Figures that are not finite show a dash; others are clamped.
        {MonitorState::of(K::live), M(nan, 130.0, -4.0, {}), defaults, false,
         "CPU — n/a, MEM 100% red, DSK 0% normal"},
        {MonitorState::of(K::live), M(inf, none, none, LoadAverage{nan, 0, 0}), config(true, false, false, true), false,
         "CPU — n/a, LD — detail"},
    };
    for (const Case &c : cases) {
        const MonitorStatus status{c.state, c.metrics};
        EXPECT_EQ(describe(monitorLine(status, c.config, c.selected)), qs(c.shows))
            << monitorStateName(c.state.kind) << " expecting " << c.shows;
    }
}

TEST(MonitorLine, LoadIsFormattedInTheCLocale) {
    // A default-constructed QLocale copies the current default, which makes this the value to put
    // back afterwards.
    const QLocale saved;
    // German uses a comma for decimals and a point for groups, so a figure formatted in the
    // default locale could not come out as "1234.50".
    QLocale::setDefault(QLocale(QLocale::German));
    const auto content = monitorLine({MonitorState::of(MonitorState::Kind::live), M(std::nullopt, std::nullopt, std::nullopt, LoadAverage{1234.5, 0, 0})},
                                     config(false, false, false, true), false);
    // The default locale is shared by the whole process. It is restored before the checks, since a
    // failing ASSERT returns at once and would leave German set for later tests.
    QLocale::setDefault(saved);
    ASSERT_EQ(content.figures.size(), 1);
    EXPECT_EQ(content.figures[0].value, qs("1234.50"));
}

TEST(MonitorLine, SymbolWarnsFromSeventyFiveOfShownFigures) {
    const std::optional<double> none;
    // The limit applies to the unrounded value: 74.6 would read 75% yet does not warn, while 75.0
    // does. Memory at 95 is ignored when its switch is off, a missing figure is passed over so
    // that disk at 80 still warns, and a load of 99 does not count.
    const struct {
        ServerMetrics metrics;
        MonitorConfig config;
        bool warns;
    } cases[] = {
        {M(74.6, 10.0, 10.0, {}), MonitorConfig::defaultConfig(), false},
        {M(75.0, 10.0, 10.0, {}), MonitorConfig::defaultConfig(), true},
        {M(10.0, 95.0, 10.0, {}), config(true, false, true, false), false},
        {M(10.0, none, 80.0, {}), config(true, true, true, false), true},
        {M(none, none, none, LoadAverage{99, 99, 99}), config(true, true, true, true), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(monitor_line::symbolWarns(c.metrics, c.config), c.warns);
}
