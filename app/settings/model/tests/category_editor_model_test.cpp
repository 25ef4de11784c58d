// The category card's logic: effective values and the protocol, visible
// settings and rows, writes against the baseline with the port follow-up,
// and the readings of on/off and number values.
#include <gtest/gtest.h>

#include <QLocale>

#include "app/settings/model/category_editor_model.h"
#include "app/settings/model/setting_readings.h"

using namespace vendrel;

namespace {

const SettingCategory &category(const char *id) {
    for (const SettingCategory &c : SettingCategory::all())
        if (c.id == QLatin1String(id))
            return c;
    ADD_FAILURE() << "no category " << id;
    return SettingCategory::all().front();
}

// The caller's map, with a count of writes.
struct Owner {
    SettingsMap map;
    int writes = 0;
    SettingsMapBinding binding() {
        return {[this] { return map; }, [this](const SettingsMap &m) {
                    map = m;
                    ++writes;
                }};
    }
};

SettingSpec spec(const char *key, SettingSpec::Kind::Type type, std::optional<ProtocolSet> protocols = {}) {
    SettingSpec s;
    s.key = QString::fromLatin1(key);
    if (type == SettingSpec::Kind::Text)
        s.kind = SettingSpec::Kind::text();
    else if (type == SettingSpec::Kind::Map)
        s.kind = SettingSpec::Kind::map("k", "v");
    else
        s.kind = SettingSpec::Kind::plain(type);
    s.protocols = std::move(protocols);
    return s;
}

QStringList keys(const QList<const SettingSpec *> &specs) {
    QStringList out;
    for (const SettingSpec *s : specs)
        out.append(s->key);
    return out;
}

QStringList shape(const QList<SettingsGridItem> &rows) {
    QStringList out;
    for (const SettingsGridItem &row : rows)
        out.append(row.identity());
    return out;
}

} // namespace

TEST(CategoryEditorModel, EffectiveValueAndProtocol) {
    Owner owner;
    SettingsCategoryEditorModel m(category("session"), owner.binding(), {});
    EXPECT_EQ(m.protocol(), QStringLiteral("ssh"));
    EXPECT_EQ(m.value(QStringLiteral("PortNumber")), QStringLiteral("22"));

    m.setInherited({{QStringLiteral("Protocol"), QStringLiteral("telnet")},
                    {QStringLiteral("HostName"), QStringLiteral("inherited.example")}});
    EXPECT_EQ(m.protocol(), QStringLiteral("telnet"));
    EXPECT_EQ(m.value(QStringLiteral("HostName")), QStringLiteral("inherited.example"));

    // An empty override hides a non-empty inherited value.
    owner.map = {{QStringLiteral("HostName"), QString()}, {QStringLiteral("Protocol"), QStringLiteral("local")}};
    EXPECT_EQ(m.value(QStringLiteral("HostName")), QString());
    EXPECT_EQ(m.protocol(), QStringLiteral("local"));
    // Unknown keys read through too.
    owner.map.insert(QStringLiteral("Unknown.Key"), QStringLiteral("x"));
    EXPECT_EQ(m.value(QStringLiteral("Unknown.Key")), QStringLiteral("x"));
}

TEST(CategoryEditorModel, VisibleSettingsFollowTheProtocol) {
    Owner owner;
    SettingsCategoryEditorModel m(category("session"), owner.binding(), {});
    const QStringList ssh = keys(m.visibleSpecs());
    EXPECT_TRUE(ssh.contains(QStringLiteral("HostName")));
    EXPECT_TRUE(ssh.contains(QStringLiteral("PortNumber")));
    // An override of "local" wins over an inherited "ssh".
    m.setInherited({{QStringLiteral("Protocol"), QStringLiteral("ssh")}});
    owner.map = {{QStringLiteral("Protocol"), QStringLiteral("local")}};
    EXPECT_EQ(keys(m.visibleSpecs()),
              (QStringList{QStringLiteral("Protocol"), QStringLiteral("Vendrel.StartupCommand"),
                           QStringLiteral("CloseOnExit")}));
    // Rows restricted to serial, or with an empty set, follow their sets.
    SettingCategory test;
    test.id = QStringLiteral("test");
    test.specs = {spec("any", SettingSpec::Kind::Text),
                  spec("serialOnly", SettingSpec::Kind::Text, ProtocolSet{QStringLiteral("serial")}),
                  spec("never", SettingSpec::Kind::Text, ProtocolSet{})};
    SettingsCategoryEditorModel t(test, owner.binding(), {});
    owner.map = {};
    EXPECT_EQ(keys(t.visibleSpecs()), QStringList{QStringLiteral("any")});
    owner.map = {{QStringLiteral("Protocol"), QStringLiteral("serial")}};
    EXPECT_EQ(keys(t.visibleSpecs()), (QStringList{QStringLiteral("any"), QStringLiteral("serialOnly")}));
}

TEST(CategoryEditorModel, RowsGroupPairsTogglesAndFullRows) {
    using K = SettingSpec::Kind;
    const SettingSpec t1 = spec("t1", K::Text), t2 = spec("t2", K::Text), t3 = spec("t3", K::Text);
    const SettingSpec n = spec("n", K::Number), b1 = spec("b1", K::Toggle), b2 = spec("b2", K::Toggle);
    const SettingSpec map = spec("m", K::Map), list = spec("l", K::StringList);
    struct Case {
        QList<const SettingSpec *> in;
        QStringList rows;
    };
    const Case cases[] = {
        {{&t1, &t2, &t3}, {QStringLiteral("0:t1,t2"), QStringLiteral("0:t3")}},
        {{&n, &b1, &b2, &t1}, {QStringLiteral("0:n"), QStringLiteral("1:b1,b2"), QStringLiteral("0:t1")}},
        {{&t1, &map}, {QStringLiteral("0:t1"), QStringLiteral("2:m")}},
        {{&b1, &b2}, {QStringLiteral("1:b1,b2")}},
        {{&list, &t1, &t2}, {QStringLiteral("2:l"), QStringLiteral("0:t1,t2")}},
        {{}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shape(SettingsCategoryEditorModel::gridItems(c.in)), c.rows) << c.rows.join(u' ').toStdString();

    // The session card for ssh and for a local shell.
    Owner owner;
    SettingsCategoryEditorModel m(category("session"), owner.binding(), {});
    EXPECT_EQ(shape(m.gridItems()),
              (QStringList{QStringLiteral("0:HostName,Protocol"), QStringLiteral("0:PortNumber,UserName"),
                           QStringLiteral("0:PingIntervalSecs"), QStringLiteral("1:Vendrel.AutoReconnect"),
                           QStringLiteral("0:Vendrel.StartupCommand,CloseOnExit")}));
}

TEST(CategoryEditorModel, WritesAgainstTheBaseline) {
    struct Case {
        const char *name;
        SettingsMap inherited;
        SettingsMap before;
        QString key;
        QString value;
        SettingsMap after;
    };
    const QString host = QStringLiteral("HostName");
    const Case cases[] = {
        {"inherited value removes the override", {{host, QStringLiteral("a")}}, {{host, QStringLiteral("b")}}, host,
         QStringLiteral("a"), {}},
        {"fallback without inherited removes", {}, {{QStringLiteral("PortNumber"), QStringLiteral("2")}},
         QStringLiteral("PortNumber"), QStringLiteral("22"), {}},
        {"empty over empty baseline removes", {{host, QString()}}, {{host, QStringLiteral("x")}}, host, QString(), {}},
        {"empty over a non-empty baseline stays", {{host, QStringLiteral("a")}}, {}, host, QString(),
         {{host, QString()}}},
        {"another value is stored", {}, {}, host, QStringLiteral("h"), {{host, QStringLiteral("h")}}},
        {"unknown key always written", {}, {}, QStringLiteral("Not.A.Setting"), QString(),
         {{QStringLiteral("Not.A.Setting"), QString()}}},
        {"toggle off where 0 is the baseline", {}, {{QStringLiteral("Compression"), QStringLiteral("2")}},
         QStringLiteral("Compression"), QStringLiteral("0"), {}},
    };
    for (const Case &c : cases) {
        Owner owner;
        owner.map = c.before;
        SettingsCategoryEditorModel m(category("session"), owner.binding(), c.inherited);
        m.setValue(c.value, c.key);
        EXPECT_EQ(owner.map, c.after) << c.name;
        EXPECT_EQ(owner.writes, 1) << c.name;
    }
}

TEST(CategoryEditorModel, ProtocolChangeMovesADefaultPort) {
    const QString proto = QStringLiteral("Protocol"), port = QStringLiteral("PortNumber");
    struct Case {
        const char *name;
        SettingsMap inherited;
        SettingsMap before;
        QString to;
        SettingsMap after;
    };
    const Case cases[] = {
        {"telnet to ssh at 23", {}, {{proto, QStringLiteral("telnet")}, {port, QStringLiteral("23")}},
         QStringLiteral("ssh"), {}},
        {"telnet to ssh at 2323 keeps it", {}, {{proto, QStringLiteral("telnet")}, {port, QStringLiteral("2323")}},
         QStringLiteral("ssh"), {{port, QStringLiteral("2323")}}},
        {"ssh to telnet", {}, {}, QStringLiteral("telnet"),
         {{proto, QStringLiteral("telnet")}, {port, QStringLiteral("23")}}},
        {"ssh to rlogin with 23 inherited", {{port, QStringLiteral("23")}}, {{port, QStringLiteral("22")}},
         QStringLiteral("rlogin"), {{proto, QStringLiteral("rlogin")}, {port, QStringLiteral("513")}}},
        {"telnet to ssh where 22 is not the baseline", {{port, QStringLiteral("23")}},
         {{proto, QStringLiteral("telnet")}}, QStringLiteral("ssh"), {{port, QStringLiteral("22")}}},
        {"ssh to serial", {}, {}, QStringLiteral("serial"), {{proto, QStringLiteral("serial")}}},
        {"ssh to raw", {}, {}, QStringLiteral("raw"), {{proto, QStringLiteral("raw")}}},
        {"ssh to local", {}, {}, QStringLiteral("local"), {{proto, QStringLiteral("local")}}},
        {"raw to ssh at raw's 0", {}, {{proto, QStringLiteral("raw")}, {port, QStringLiteral("0")}},
         QStringLiteral("ssh"), {}},
        {"raw to ssh at 8080 keeps it", {}, {{proto, QStringLiteral("raw")}, {port, QStringLiteral("8080")}},
         QStringLiteral("ssh"), {{port, QStringLiteral("8080")}}},
        {"unknown protocol to ssh leaves the port", {}, {{proto, QStringLiteral("mosh")}, {port, QStringLiteral("0")}},
         QStringLiteral("ssh"), {{port, QStringLiteral("0")}}},
    };
    for (const Case &c : cases) {
        Owner owner;
        owner.map = c.before;
        SettingsCategoryEditorModel m(category("session"), owner.binding(), c.inherited);
        m.setValue(c.to, proto);
        EXPECT_EQ(owner.map, c.after) << c.name;
        EXPECT_EQ(owner.writes, 1) << c.name;
    }
}

TEST(SettingReadings, OnOffAndNumbers) {
    for (const char *on : {"1", "2", "", "yes"})
        EXPECT_TRUE(readings::isOn(QString::fromLatin1(on))) << on;
    EXPECT_FALSE(readings::isOn(QStringLiteral("0")));

    struct Number {
        const char *stored;
        std::int64_t read;
    };
    const Number numbers[] = {{"2222", 2222},  {"+5", 5}, {"-7", -7}, {"abc", 0}, {"", 0},
                              {" 5", 0},       {"5 ", 0}, {"99999999999999999999", 0},
                              {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}};
    for (const Number &n : numbers)
        EXPECT_EQ(readings::number(QString::fromLatin1(n.stored)), n.read) << n.stored;

    // Shown in the locale's digits without grouping; written plain.
    EXPECT_EQ(readings::numberDisplay(2222, QLocale(QLocale::German)), QStringLiteral("2222"));
    EXPECT_EQ(readings::numberDisplay(1234567, QLocale(QLocale::English)), QStringLiteral("1234567"));
    const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
    const QString arabicDigits = readings::numberDisplay(2222, arabic);
    EXPECT_NE(arabicDigits, QStringLiteral("2222"));
    EXPECT_EQ(readings::parseTypedNumber(arabicDigits, arabic), 2222);
    EXPECT_EQ(readings::parseTypedNumber(QStringLiteral("2222"), arabic), 2222);
    EXPECT_EQ(readings::parseTypedNumber(QStringLiteral("1,000"), QLocale(QLocale::English)), std::nullopt);
    EXPECT_EQ(readings::parseTypedNumber(QString(), QLocale(QLocale::English)), std::nullopt);
    EXPECT_EQ(readings::parseTypedNumber(QStringLiteral("12a"), QLocale(QLocale::English)), std::nullopt);
    EXPECT_EQ(readings::numberText(-12), QStringLiteral("-12"));
    EXPECT_EQ(readings::numberText(2222), QStringLiteral("2222"));
}

TEST(SettingReadings, MenuOptionsAndHints) {
    ASSERT_EQ(readings::autoOffOnOptions().size(), 3);
    EXPECT_EQ(readings::autoOffOnOptions()[0].value, QStringLiteral("0"));
    EXPECT_STREQ(readings::autoOffOnOptions()[2].label, "On");
    ASSERT_EQ(readings::offOnOptions().size(), 2);
    EXPECT_EQ(readings::offOnOptions()[0].value, QStringLiteral("1"));
    EXPECT_STREQ(readings::offOnOptions()[1].label, "On");
    EXPECT_TRUE(SettingsCategoryEditorModel::hint(QStringLiteral("PublicKeyFile"))
                    .startsWith(QStringLiteral("Vendrel (.zvk)")));
    EXPECT_TRUE(SettingsCategoryEditorModel::hint(QStringLiteral("LogFileName")).contains(QStringLiteral("&H")));
    EXPECT_TRUE(SettingsCategoryEditorModel::hint(QStringLiteral("HostName")).isEmpty());
}
