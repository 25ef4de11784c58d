// The session page's Forget against gnome-keyring in a private D-Bus
// session: only the session's own server password (its protocol, host and
// port; any user without a UserName), its key passphrase and its proxy
// password go; other sessions' items stay. The result line shows for a
// few seconds. Without a Secret Service the page says the keyring could
// not be reached (the case runs in a second test without a bus).
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "app/library/pane_detail.h"
#include "app/library/session_page.h"
#include "app/library/tests/window_fixture.h"
#include "core/secrets/keychain_store.h"
#include "core/secrets/tests/keychain_test_support.h"

namespace vendrel::test {
namespace {

namespace ks = KeychainStore;

class ForgetSecrets : public WindowFixture {
protected:
    SessionPage *pageFor(const SavedSession &s) {
        if (!window) {
            makeWindow(QSize(1000, 700));
            new DetailPages(*window, *prefs);
        }
        connections->show(SidebarItem::session(s.id));
        settle();
        return window->findChild<SessionPage *>();
    }
    // Presses Forget and returns the line it shows.
    static QString press(SessionPage *page) {
        page->forgetButton()->click();
        EXPECT_TRUE(waitUntil([page] { return !page->forgetNote()->text().isEmpty(); }, 30000));
        return page->forgetNote()->text();
    }
};

bool keyringTest() { return qEnvironmentVariable("VN_FORGET_CASE") != QLatin1String("no-keyring"); }

TEST_F(ForgetSecrets, RemovesOnlyThisSessionsSecrets) {
    if (!keyringTest())
        GTEST_SKIP() << "the keyring case";
    ASSERT_FALSE(qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty()) << "run under secret_service_env.sh";
    for (const QString &account : ks::allAccounts())
        ks::deleteItem(account);

    const QString host = qs("db.example.net");
    const QStringList mine = {
        ks::passwordAccount(qs("ssh"), qs("alice"), host, qs("22")),
        ks::passwordAccount(qs("ssh"), qs("bob"), host, qs("22")),
        ks::passphraseAccount(qs("/keys/db.zvk")),
        ks::proxyAccount(qs("proxy.example"), qs("3128")),
    };
    const QStringList others = {
        ks::passwordAccount(qs("telnet"), qs("alice"), host, qs("22")),
        ks::passwordAccount(qs("ssh"), qs("alice"), host, qs("2222")),
        ks::passwordAccount(qs("ssh"), qs("alice"), qs("xdb.example.net"), qs("22")),
        ks::passwordAccount(qs("ssh"), qs("alice"), qs("sub.db.example.net"), qs("22")),
        ks::passphraseAccount(qs("/keys/other.zvk")),
        ks::proxyAccount(qs("proxy.example"), qs("8080")),
    };
    for (const QString &a : mine + others)
        ASSERT_EQ(ks::save(a, freshSecret()), std::nullopt) << a.toStdString();

    SettingsMap settings = ssh("db.example.net");
    settings.insert(qs("PublicKeyFile"), qs("/keys/db.zvk"));
    settings.insert(qs("ProxyHost"), qs("proxy.example"));
    settings.insert(qs("ProxyPort"), qs("3128"));
    const SavedSession s = add("db", settings);
    SessionPage *page = pageFor(s);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->forgetButton()->text(), qs("Forget"));
    EXPECT_FALSE(page->forgetNote()->isVisible());
    EXPECT_EQ(press(page), qs("Saved secrets removed"));
    QStringList left = ks::allAccounts();
    left.sort();
    QStringList expected = others;
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(press(page), qs("No saved secrets")) << "nothing left to remove";
    // The line goes after a few seconds.
    EXPECT_TRUE(waitUntil([page] { return page->forgetNote()->text().isEmpty(); }, SessionPage::kForgetNoteMs + 5000));
    EXPECT_FALSE(page->forgetNote()->isVisible());

    // With a UserName: that user's password only.
    SettingsMap named = ssh("db.example.net");
    named.insert(qs("UserName"), qs("alice"));
    named.insert(qs("PortNumber"), qs("2222"));
    const SavedSession n = add("db-alice", named);
    ASSERT_EQ(ks::save(ks::passwordAccount(qs("ssh"), qs("bob"), host, qs("2222")), freshSecret()), std::nullopt);
    page = pageFor(n);
    ASSERT_TRUE(page);
    EXPECT_EQ(press(page), qs("Saved secrets removed"));
    EXPECT_FALSE(ks::hasItem(ks::passwordAccount(qs("ssh"), qs("alice"), host, qs("2222"))));
    EXPECT_TRUE(ks::hasItem(ks::passwordAccount(qs("ssh"), qs("bob"), host, qs("2222"))));
    EXPECT_EQ(ks::allAccounts().size(), others.size());

    // No host, key or proxy: nothing to look for.
    const SavedSession bare = add("bare", {{qs("Protocol"), qs("ssh")}});
    page = pageFor(bare);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->actionButton()->isEnabled()) << "no destination";
    EXPECT_TRUE(page->forgetButton()->isEnabled()) << "Forget stays available";
    EXPECT_EQ(press(page), qs("No saved secrets"));
}

TEST_F(ForgetSecrets, SaysSoWhenTheKeyringCannotBeReached) {
    if (keyringTest())
        GTEST_SKIP() << "the no-keyring case";
    SettingsMap settings = ssh("db.example.net");
    settings.insert(qs("PublicKeyFile"), qs("/keys/db.zvk"));
    const SavedSession s = add("db", settings);
    SessionPage *page = pageFor(s);
    ASSERT_TRUE(page);
    EXPECT_EQ(press(page), qs("The keyring could not be reached"));
    EXPECT_TRUE(page->forgetButton()->isEnabled());
}

} // namespace
} // namespace vendrel::test
