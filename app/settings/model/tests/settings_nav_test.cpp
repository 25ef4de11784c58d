// The navigation's entries per protocol, groups, sections and the choice
// of the selected entry.
#include <gtest/gtest.h>

#include "app/settings/model/settings_nav.h"

using namespace vendrel;

namespace {
QStringList ids(const QList<SettingsNavItem> &items) {
    QStringList out;
    for (const SettingsNavItem &i : items)
        out.append(i.id);
    return out;
}
} // namespace

TEST(SettingsNav, ItemsPerProtocol) {
    EXPECT_EQ(ids(SettingsNavItem::items(QStringLiteral("local"))),
              (QStringList{QStringLiteral("session"), QStringLiteral("local"), QStringLiteral("terminal"),
                           QStringLiteral("keyboard"), QStringLiteral("bell"), QStringLiteral("colours"),
                           QStringLiteral("window"), QStringLiteral("selection"), QStringLiteral("features"),
                           QStringLiteral("translation")}));
    const QStringList ssh = ids(SettingsNavItem::items(QStringLiteral("ssh")));
    EXPECT_EQ(ssh.size(), 25);
    EXPECT_FALSE(ssh.contains(QStringLiteral("local")));
    for (const char *p : {"telnet", "rlogin", "raw", "serial", "no-such-protocol"})
        EXPECT_EQ(ids(SettingsNavItem::items(QString::fromLatin1(p))), ssh) << p;
    EXPECT_EQ(SettingsNavItem::items(QStringLiteral("ssh")).front().title, QStringLiteral("Session"));
}

TEST(SettingsNav, GroupsAndSections) {
    struct Case {
        const char *id;
        SettingsNavGroup group;
    };
    const Case cases[] = {{"auth", SettingsNavGroup::identity},      {"session", SettingsNavGroup::connection},
                          {"x11", SettingsNavGroup::connection},     {"bugs", SettingsNavGroup::ssh},
                          {"translation", SettingsNavGroup::display}, {"logging", SettingsNavGroup::advanced},
                          {"general", SettingsNavGroup::advanced},   {"Auth", SettingsNavGroup::advanced}};
    for (const Case &c : cases)
        EXPECT_EQ(settingsnav::forCategory(QString::fromLatin1(c.id)), c.group) << c.id;
    EXPECT_EQ(settingsnav::groupFromRaw(QStringLiteral("identity")), SettingsNavGroup::identity);
    EXPECT_EQ(settingsnav::groupFromRaw(QStringLiteral("Identity")), std::nullopt);
    EXPECT_EQ(settingsnav::groupFromRaw(QString()), std::nullopt);
    EXPECT_EQ(settingsnav::title(SettingsNavGroup::ssh), QStringLiteral("SSH"));

    const auto local = settingsnav::sections(SettingsNavItem::items(QStringLiteral("local")));
    ASSERT_EQ(local.size(), 3);
    EXPECT_EQ(local[0].group, SettingsNavGroup::connection);
    EXPECT_EQ(ids(local[0].items), QStringList{QStringLiteral("session")});
    EXPECT_EQ(local[1].items.size(), 8);
    EXPECT_EQ(ids(local[2].items), QStringList{QStringLiteral("local")});
    const auto ssh = settingsnav::sections(SettingsNavItem::items(QStringLiteral("ssh")));
    ASSERT_EQ(ssh.size(), 5);
    EXPECT_EQ(ids(ssh[0].items), QStringList{QStringLiteral("auth")});
    EXPECT_EQ(ids(ssh[4].items), QStringList{QStringLiteral("logging")});
    EXPECT_TRUE(settingsnav::sections({}).isEmpty());
}

TEST(SettingsNav, SelectedEntry) {
    const auto ssh = SettingsNavItem::items(QStringLiteral("ssh"));
    const auto local = SettingsNavItem::items(QStringLiteral("local"));
    // Empty: the first entry in catalogue order ("session"), not the
    // sidebar's topmost ("auth").
    EXPECT_EQ(ssh[settingsnav::selectedIndex(ssh, QString())].id, QStringLiteral("session"));
    EXPECT_EQ(ssh[settingsnav::selectedIndex(ssh, QStringLiteral("logging"))].id, QStringLiteral("logging"));
    EXPECT_EQ(local[settingsnav::selectedIndex(local, QStringLiteral("logging"))].id, QStringLiteral("session"));
    EXPECT_EQ(settingsnav::selectedIndex({}, QStringLiteral("session")), -1);
    // Callers' own entries.
    QList<SettingsNavItem> own{{QStringLiteral("general"), QStringLiteral("General"), QStringLiteral("gear"),
                                settingsnav::forCategory(QStringLiteral("general"))},
                               {QStringLiteral("monitor"), QStringLiteral("Monitor"), QStringLiteral("gauge"),
                                settingsnav::forCategory(QStringLiteral("monitor"))}};
    EXPECT_EQ(settingsnav::selectedIndex(own, QStringLiteral("monitor")), 1);
}
