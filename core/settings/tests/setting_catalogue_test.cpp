// The catalogue's shape and lookups: counts, unique keys, protocol sets,
// fallbacks among their options, the protocol table, the named option lists.
#include "core/settings/code_pages.h"
#include "core/settings/setting_catalogue.h"

#include <map>

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace vendrel;
using Kind = SettingSpec::Kind;

namespace {

// Lets the tables below hold plain literals while the catalogue's ids, keys and values are
// QStrings.
QString s(const char *text) { return QString::fromUtf8(text); }

// Flattens the catalogue in category order, then row order; the list of network rows below relies
// on that order. The pointers stay good after the return because they point into the list all()
// hands out by reference, not into a copy.
std::vector<const SettingSpec *> allSpecs() {
    std::vector<const SettingSpec *> out;
    for (const SettingCategory &c : SettingCategory::all())
        for (const SettingSpec &spec : c.specs)
            out.push_back(&spec);
    return out;
}

} // namespace

// Pins the catalogue's shape in three ways that must agree: the sizes per category, the number of
// distinct keys and the counts per kind each add up to 154. A new row therefore needs its category
// size, the total and its kind count raised together, or this test fails.
TEST(SettingCatalogue, HoldsTwentySixCategoriesOfOneHundredFiftyFourUniqueSettings) {
    const QList<SettingCategory> &all = SettingCategory::all();
    // Category ids and sizes in catalogue order.
    const std::vector<std::pair<const char *, int>> expected{
        {"session", 8}, {"local", 2},      {"auth", 9},        {"logging", 7},    {"terminal", 9},
        {"keyboard", 6}, {"bell", 3},      {"colours", 3},     {"window", 17},    {"selection", 6},
        {"features", 11}, {"translation", 3}, {"connection", 3}, {"proxy", 8},    {"data", 3},
        {"telnet", 3},  {"rlogin", 1},     {"serial", 6},      {"ssh", 8},        {"tunnels", 3},
        {"x11", 4},     {"kex", 3},        {"hostkeys", 3},    {"cipher", 4},     {"gssapi", 5},
        {"bugs", 16},
    };
    // Stops the test on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(all.size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(all[qsizetype(i)].id, s(expected[i].first));
        EXPECT_EQ(all[qsizetype(i)].specs.size(), expected[i].second) << expected[i].first;
    }

    // Only kinds that occur get an entry, so comparing whole maps also proves that an unlisted
    // kind has no row.
    std::map<Kind::Type, int> kinds;
    QSet<QString> keys, ids;
    for (const SettingCategory &c : all) {
        // Looked up before the insert, because a set would silently absorb the duplicate and the
        // message could not name it.
        EXPECT_FALSE(ids.contains(c.id)) << c.id.toStdString();
        ids.insert(c.id);
        // Titles and labels are C strings, so the STR macros compare their text; a plain
        // comparison would compare pointers.
        EXPECT_STRNE(c.title, "");
        EXPECT_FALSE(c.symbol.isEmpty());
        for (const SettingSpec &spec : c.specs) {
            // The set spans all categories, not one at a time: a lookup takes a keyword alone, so
            // a second row of the same name in another category could not be reached.
            EXPECT_FALSE(keys.contains(spec.key)) << spec.key.toStdString() << " twice";
            keys.insert(spec.key);
            EXPECT_STRNE(spec.label, "") << spec.key.toStdString();
            kinds[spec.kind.type]++;
        }
    }
    EXPECT_EQ(keys.size(), 154);
    const std::map<Kind::Type, int> expectedKinds{
        {Kind::Toggle, 70}, {Kind::Choice, 26}, {Kind::Text, 19},   {Kind::AutoOffOn, 13},
        {Kind::Number, 11}, {Kind::File, 4},    {Kind::PrefList, 3}, {Kind::OffOn, 2},
        {Kind::Palette, 1}, {Kind::Font, 1},    {Kind::Map, 1},      {Kind::SerialPort, 1},
        {Kind::PortFwd, 1}, {Kind::StringList, 1},
    };
    EXPECT_EQ(kinds, expectedKinds); // no Secret row
    // Two categories share one icon.
    EXPECT_EQ(all[12].symbol, s("cable.connector"));
    // In the order checked above, position 12 is connection and position 17 is serial.
    EXPECT_EQ(all[17].symbol, s("cable.connector"));
}

// Tells apart the three states of a protocol set: absent means the row or category applies
// everywhere, filled means only to the listed protocols, and present but empty means to none. Only
// the local category carries a set; among the rows, each set found must equal the network
// protocols.
TEST(SettingCatalogue, ProtocolSetsAreWhereTheyBelong) {
    for (const SettingCategory &c : SettingCategory::all()) {
        if (c.id == QLatin1String("local")) {
            // The set is dereferenced next, which an empty optional would not allow.
            ASSERT_TRUE(c.protocols.has_value());
            EXPECT_EQ(*c.protocols, ProtocolSet{s("local")});
            for (const SettingSpec &spec : c.specs)
                EXPECT_TRUE(spec.key.startsWith(QLatin1String("Vendrel."))) << spec.key.toStdString();
            EXPECT_TRUE(c.appliesTo(s("local")));
            EXPECT_FALSE(c.appliesTo(s("ssh")));
        } else {
            EXPECT_FALSE(c.protocols.has_value()) << c.id.toStdString();
        }
    }
    QStringList network;
    for (const SettingSpec *spec : allSpecs()) {
        // Tests that a set is present, not that it has members, so a row with an empty set would
        // be caught by the comparison too.
        if (spec->protocols) {
            EXPECT_EQ(*spec->protocols, SettingSpec::networkProtocols()) << spec->key.toStdString();
            network.append(spec->key);
        }
    }
    // Compared as a list, so moving one of these rows within the catalogue fails here as well as
    // adding or dropping one.
    EXPECT_EQ(network, (QStringList{s("HostName"), s("PortNumber"), s("UserName"), s("PingIntervalSecs"),
                                    s("Vendrel.AutoReconnect"), s("LocalEcho"), s("LocalEdit")}));
    // A serial session still shows the host and port; a local shell none.
    const SettingSpec *host = SettingCategory::spec(s("HostName"));
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->appliesTo(s("serial")));
    EXPECT_FALSE(host->appliesTo(s("local")));
    // Protocol applies everywhere, so a session can leave the local shell.
    EXPECT_TRUE(SettingCategory::spec(s("Protocol"))->appliesTo(s("local")));

    // No catalogue row has an empty set, so the case is built by hand. It must not be taken for
    // the absent set, which would make the row show everywhere.
    SettingSpec none;
    none.protocols = ProtocolSet{};
    for (const char *p : {"ssh", "local", ""})
        EXPECT_FALSE(none.appliesTo(s(p))) << p;
    SettingCategory noCategory;
    noCategory.protocols = ProtocolSet{};
    EXPECT_FALSE(noCategory.appliesTo(s("ssh")));

    // The sixteen ids here and the ten named at the end of this test account for the 26
    // categories.
    EXPECT_EQ(SettingCategory::networkOnlyIDs().size(), 16);
    for (const QString &id : SettingCategory::networkOnlyIDs()) {
        // An id that matches no category would hide nothing and go unnoticed, so each one is
        // searched for in the catalogue.
        bool found = false;
        for (const SettingCategory &c : SettingCategory::all())
            found = found || c.id == id;
        EXPECT_TRUE(found) << id.toStdString();
    }
    for (const char *shown : {"session", "local", "terminal", "keyboard", "bell", "colours", "window", "selection",
                              "features", "translation"})
        EXPECT_FALSE(SettingCategory::networkOnlyIDs().contains(s(shown))) << shown;
}

// Checks each row's fallback against the rule of its kind, so that a session with nothing stored
// still gives its control a value it can show.
TEST(SettingCatalogue, ChoicesHoldTheirFallbackAndUniqueValues) {
    // Stored values the options do not list (Beep 3 or 4, X11AuthType 2)
    // stay as they are: the picker shows nothing for them.
    for (const SettingSpec *spec : allSpecs()) {
        // Converted once, as the failure messages stream standard strings and not QStrings.
        const std::string key = spec->key.toStdString();
        switch (spec->kind.type) {
        case Kind::Choice: {
            // Collects one row's option values for two checks: two options with the same value
            // could not be told apart once stored, and the fallback has to be one of them.
            QSet<QString> values;
            for (const SettingOption &o : spec->kind.options) {
                EXPECT_FALSE(values.contains(o.value)) << key << " " << o.value.toStdString();
                values.insert(o.value);
                EXPECT_STRNE(o.label, "") << key;
            }
            EXPECT_TRUE(values.contains(spec->fallback)) << key << " falls back to " << spec->fallback.toStdString();
            break;
        }
        case Kind::Toggle:
            EXPECT_TRUE(spec->fallback == QLatin1String("0") || spec->fallback == QLatin1String("1")) << key;
            break;
        // In the numbering that BugHMAC2 shows below, 0 is Auto and 2 is On, so these rows start
        // out on Auto.
        case Kind::AutoOffOn:
            EXPECT_EQ(spec->fallback, s("0")) << key;
            break;
        case Kind::OffOn:
            EXPECT_EQ(spec->fallback, s("1")) << key;
            break;
        case Kind::Number: {
            // toInt returns 0 for text it cannot read, which looks the same as a real "0"; only
            // the flag tells them apart. An empty fallback fails here too.
            bool ok = false;
            spec->fallback.toInt(&ok);
            EXPECT_TRUE(ok) << key;
            break;
        }
        case Kind::PrefList:
            // The items are listed in the order that applies when nothing is stored, so the two
            // lists must match in order as well as in content.
            EXPECT_EQ(spec->kind.items, spec->kind.fallbackOrder) << key;
            EXPECT_TRUE(spec->kind.items.contains(s("WARN"))) << key;
            break;
        // The remaining kinds have no rule for their fallback here, so a new kind passes unchecked
        // until it gets a case.
        default:
            break;
        }
    }
    // BugHMAC2 stores the auto/off/on values, listed On, Off, Auto.
    const SettingSpec *hmac = SettingCategory::spec(s("BugHMAC2"));
    ASSERT_TRUE(hmac);
    // Guards the fixed positions 0 and 2 read below.
    ASSERT_EQ(hmac->kind.options.size(), 3);
    EXPECT_EQ(hmac->kind.options[0].value, s("2"));
    EXPECT_EQ(hmac->kind.options[2].value, s("0"));
}

// Runs each keyword through both lookups, which must agree on whether it exists. Near misses are
// included on purpose: another case, a trailing blank, a numbered variant and the empty string all
// have to find nothing.
TEST(SettingCatalogue, LookupsFindTheFirstRowByWholeCaseSensitiveKeyword) {
    struct Case {
        const char *key;
        // Absent means the keyword is unknown; an empty string means a known row whose fallback is
        // empty. HostName gives "" while TermType gives nothing, and callers must not mix the two
        // up.
        std::optional<const char *> fallback;
    } cases[] = {
        {"PortNumber", "22"},
        {"Vendrel.AutoReconnect", "1"},
        {"HostName", ""},
        {"Colour", ""},
        {"LogFileName", "vendrel.log"},
        {"LineCodePage", "UTF-8"},
        {"LogFileClash", "-1"},
        {"KEX", ""},
        {"ProxyTelnetCommand", "connect %host %port\\n"}, // backslash and n, no line break
        {"TerminalType", "xterm-256color"},
        {"TermType", std::nullopt},
        {"portnumber", std::nullopt},
        {"PortNumber ", std::nullopt},
        {"Colour0", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<QString> got = SettingCategory::fallback(s(c.key));
        // Once both sides agree on presence, checking got is enough to make reading c.fallback
        // valid below.
        ASSERT_EQ(got.has_value(), c.fallback.has_value()) << c.key;
        if (got) {
            EXPECT_EQ(*got, s(*c.fallback)) << c.key;
        }
        const SettingSpec *spec = SettingCategory::spec(s(c.key));
        EXPECT_EQ(spec != nullptr, c.fallback.has_value()) << c.key;
        if (spec) {
            EXPECT_EQ(spec->key, s(c.key));
        }
    }
    // Counts out as 7 for "connect", 1 blank, 5 for "%host", 1 blank, 5 for "%port" and 2 for the
    // backslash and n, which is 21. A real line break would make it 20.
    EXPECT_EQ(SettingCategory::fallback(s("ProxyTelnetCommand"))->size(), 21);
    // The same object every time: built once.
    EXPECT_EQ(&SettingCategory::all(), &SettingCategory::all());
    // Compares addresses, not contents: callers may keep the pointer and compare rows by it.
    EXPECT_EQ(SettingCategory::spec(s("PortNumber")), SettingCategory::spec(s("PortNumber")));
}

// The table drives three things checked here: the default ports, the set of network protocols and
// the options of the Protocol row.
TEST(SettingCatalogue, ProtocolTableGivesDefaultPorts) {
    const QList<SettingSpec::Protocol> &table = SettingSpec::protocolTable();
    QStringList ids;
    for (const SettingSpec::Protocol &p : table)
        ids.append(p.id);
    EXPECT_EQ(ids, (QStringList{s("ssh"), s("telnet"), s("rlogin"), s("raw"), s("serial"), s("local")}));

    struct Case {
        const char *protocol;
        // A port of 0 belongs to a protocol that is known but has no default port, such as raw or
        // serial; absent means the protocol is not in the table. The lookup is exact, so "SSH" is
        // unknown.
        std::optional<int> port;
    } cases[] = {{"ssh", 22},   {"telnet", 23},         {"rlogin", 513},        {"raw", 0},
                 {"serial", 0}, {"local", 0},           {"SSH", std::nullopt}, {"supdup", std::nullopt},
                 {"", std::nullopt}};
    for (const Case &c : cases)
        EXPECT_EQ(SettingSpec::defaultPort(s(c.protocol)), c.port) << c.protocol;

    EXPECT_FALSE(SettingSpec::networkProtocols().contains(s("local")));
    EXPECT_TRUE(SettingSpec::networkProtocols().contains(s("serial")));
    // The six table rows without local; serial counts as a network protocol here.
    EXPECT_EQ(SettingSpec::networkProtocols().size(), 5);

    // The Protocol choice is the table, in order, titles as labels.
    const SettingSpec *protocol = SettingCategory::spec(s("Protocol"));
    ASSERT_TRUE(protocol);
    // Equal sizes are required before the loop indexes both lists with one i.
    ASSERT_EQ(protocol->kind.options.size(), table.size());
    for (qsizetype i = 0; i < table.size(); i++) {
        EXPECT_EQ(protocol->kind.options[i].value, table[i].id);
        EXPECT_STREQ(protocol->kind.options[i].label, table[i].title);
    }
    EXPECT_STREQ(protocol->kind.options.back().label, "Local Shell");
}

// Ties the option lists to the tables they come from, so that a change on one side only is caught.
TEST(SettingCatalogue, NamedOptionListsFollowTheirTables) {
    // The code pages: the shared table's names, in its order, as value and label.
    const SettingSpec *codePage = SettingCategory::spec(s("LineCodePage"));
    ASSERT_TRUE(codePage);
    EXPECT_EQ(codePage->kind.options, settingoptions::codePages());
    ASSERT_EQ(codePage->kind.options.size(), 26);
    // Two functions share this name: the unqualified one is the code page table, while
    // settingoptions::codePages() gives the options made from it.
    ASSERT_EQ(codePages().size(), 26u);
    for (std::size_t i = 0; i < codePages().size(); i++) {
        const SettingOption &o = codePage->kind.options[qsizetype(i)];
        EXPECT_EQ(o.value.toStdString(), std::string(codePages()[i].name));
        EXPECT_EQ(std::string(o.label), std::string(codePages()[i].name));
    }
    EXPECT_EQ(codePage->kind.options.front().value, s("UTF-8"));
    EXPECT_EQ(codePage->kind.options.back().value, s("MacRoman"));
    EXPECT_EQ(findCodePage("Win1251")->ianaName, "windows-1251");
    EXPECT_EQ(findCodePage("utf-8"), nullptr); // names are exact
    EXPECT_EQ(findCodePage(""), nullptr);
    // Every encoding is one this system's Qt converts, but ISO-8859-16,
    // which Debian's ICU does not carry (the terminal then decodes UTF-8).
    for (const CodePage &page : codePages()) {
        // Built from pointer and length, so the name need not end in a null byte.
        QStringDecoder decoder(QByteArray(page.ianaName.data(), qsizetype(page.ianaName.size())));
        if (page.name != "ISO-8859-16") {
            EXPECT_TRUE(decoder.isValid()) << page.ianaName;
        }
    }

    const SettingSpec *proxy = SettingCategory::spec(s("ProxyMethod"));
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->kind.options, settingoptions::proxyTypes());
    // Fixes the length before the loop and before label 6 is read.
    ASSERT_EQ(proxy->kind.options.size(), 9);
    // Each stored value equals its position in the list. Putting a new type in the middle would
    // shift the later values and change the meaning of sessions already saved; the configuration
    // import also writes 0, 5 and 6 as literals.
    for (qsizetype i = 0; i < 9; i++)
        EXPECT_EQ(proxy->kind.options[i].value, QString::number(i));
    // What a jump host sets.
    EXPECT_STREQ(proxy->kind.options[6].label, "SSH to proxy and use port forwarding");
}

// Checks the texts a user reads: the placeholders of text rows, some labels, and the absence of
// one name from the labels of rows and options.
TEST(SettingCatalogue, PlaceholdersAndLinuxTexts) {
    struct Case {
        const char *key, *prompt;
    } cases[] = {{"HostName", "server.example.com"}, {"Vendrel.StartupCommand", "cd /srv/app"},
                 {"Vendrel.StartDir", "~"},          {"LogFileName", "~/Logs/&H-&Y&M&D-&T.log"},
                 {"ProxyExcludeList", "*.local, 10.0.0.0/8"}, {"X11Display", "localhost:0"},
                 {"AuthPlugin", ""},                 {"UserName", "Prompt when connecting"}};
    for (const Case &c : cases) {
        const SettingSpec *spec = SettingCategory::spec(s(c.key));
        // Names the missing keyword and stops before the pointer is used.
        ASSERT_TRUE(spec) << c.key;
        EXPECT_EQ(spec->kind.type, Kind::Text) << c.key;
        EXPECT_EQ(spec->kind.prompt, s(c.prompt)) << c.key;
    }
    // The shell placeholder is the user's login shell.
    const passwd *me = getpwuid(getuid());
    // getpwuid gives null when the user has no account entry, as can happen in a container; the
    // test then stops here instead of reading through null.
    ASSERT_TRUE(me);
    EXPECT_EQ(SettingCategory::spec(s("Vendrel.Shell"))->kind.prompt, QString::fromLocal8Bit(me->pw_shell));

    EXPECT_STREQ(SettingCategory::spec(s("BeepInd"))->label, "Indicate a bell in the taskbar");
    EXPECT_STREQ(SettingCategory::spec(s("Vendrel.OptionAsMeta"))->label, "Alt key acts as Meta (ESC prefix)");
    const SettingSpec *environment = SettingCategory::spec(s("Environment"));
    EXPECT_STREQ(environment->kind.keyLabel, "Variable");
    EXPECT_STREQ(environment->kind.valueLabel, "Value");
    // The product's own name, nowhere the engine's.
    for (const SettingSpec *spec : allSpecs()) {
        // A case-sensitive search of the label text only; keys and placeholders are not looked at.
        EXPECT_EQ(std::string(spec->label).find("Zarvo"), std::string::npos) << spec->key.toStdString();
        for (const SettingOption &o : spec->kind.options)
            EXPECT_EQ(std::string(o.label).find("Zarvo"), std::string::npos) << spec->key.toStdString();
    }
}
