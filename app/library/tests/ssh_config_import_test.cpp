// The SSH config import: entry summaries (a table), the sheet's notes,
// buttons and empty state, and an import of a real OpenSSH configuration
// (Include, Match, a wildcard block, ProxyJump) whose session files are
// checked against what `ssh -G` resolves for each alias.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>

#include "app/library/model/tests/library_fixture.h"
#include "app/library/ssh_config_import.h"
#include "tests/support/qt/widget_pictures.h"

namespace vendrel::test {
namespace {

// The settings are taken by value and moved into the entry, so a caller passing a temporary map
// pays for no copy.
SSHConfigEntry entry(const char *alias, QMap<QString, QString> settings) { return {qs(alias), std::move(settings), {}}; }

TEST(SSHConfigSummary, Table) {
    // A missing HostName gives a dash, but one that is present and empty gives an empty text. Port
    // 22 is left out and an empty user adds no "@". ProxyMethod 6 adds "via" with the proxy host,
    // or "?" if there is none, while 5 adds nothing. For PortForwardings the key's presence is
    // enough, even with an empty value.
    const struct {
        QMap<QString, QString> settings;
        const char *summary;
    } cases[] = {
        {{}, "\u2014"},
        {{{qs("HostName"), qs("")}}, ""},
        {{{qs("HostName"), qs("h")}, {qs("PortNumber"), qs("22")}}, "h"},
        {{{qs("HostName"), qs("h")}, {qs("UserName"), qs("u")}, {qs("PortNumber"), qs("2222")}}, "u@h:2222"},
        {{{qs("HostName"), qs("h")}, {qs("UserName"), qs("")}}, "h"},
        {{{qs("HostName"), qs("h")}, {qs("ProxyMethod"), qs("6")}, {qs("ProxyHost"), qs("j")}}, "h via j"},
        {{{qs("HostName"), qs("h")}, {qs("ProxyMethod"), qs("6")}}, "h via ?"},
        {{{qs("HostName"), qs("h")}, {qs("ProxyMethod"), qs("5")}, {qs("ProxyHost"), qs("j")}}, "h"},
        {{{qs("HostName"), qs("h")}, {qs("PortForwardings"), qs("")}}, "h forwards"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sshConfigEntrySummary(entry("a", c.settings)), qs(c.summary));
}

class SSHConfigImportTest : public LibraryFixture {
protected:
    // Read when the fixture object is constructed, which is before SetUp replaces the variable.
    QByteArray savedHome = qgetenv("HOME");
    void SetUp() override {
        LibraryFixture::SetUp();
        // A home of this test's own: the sheet reads $HOME/.ssh/config.
        QDir().mkpath(temp.path() + QStringLiteral("/home"));
        // The variable must change before open() and before any call to home(), because
        // QDir::homePath() follows HOME on Unix. Otherwise the tests would write into the real
        // user's .ssh directory.
        qputenv("HOME", QFile::encodeName(temp.path() + QStringLiteral("/home")));
        open();
    }
    // HOME goes back to its old value first, so the base fixture's teardown and later tests in the
    // process do not see the temporary directory.
    void TearDown() override {
        qputenv("HOME", savedHome);
        LibraryFixture::TearDown();
    }
    QString home() const { return QDir::homePath(); }
    void write(const QString &relative, const QByteArray &text) { put(home() + QLatin1Char('/') + relative, text); }

    // What `ssh -G -F <config> <alias>` resolves: keyword (lower case) to
    // its values in order.
    static QMap<QString, QStringList> sshG(const QString &config, const QString &alias) {
        QProcess p;
        // With -F, ssh reads the given file and leaves out the system-wide configuration, so the
        // machine's own settings do not alter the reference values.
        p.start(QStringLiteral("ssh"), {QStringLiteral("-G"), QStringLiteral("-F"), config, alias});
        // An ASSERT cannot be used in a function that returns a value. If ssh does not finish
        // within 20 seconds the failure is recorded and the caller carries on with whatever output
        // there is.
        EXPECT_TRUE(p.waitForFinished(20000));
        QMap<QString, QStringList> out;
        for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
            // Only the first space separates the keyword from its value, so values containing
            // spaces stay whole; "port 2222" becomes the key port with 2222. Lines without a space
            // are dropped, and a repeated keyword such as identityfile adds to its list in the
            // order printed.
            const int space = line.indexOf(' ');
            if (space > 0)
                out[QString::fromUtf8(line.left(space)).toLower()].append(QString::fromUtf8(line.mid(space + 1)));
        }
        return out;
    }
    // The session file of `id` as stored on disk.
    QJsonObject fileOf(const QUuid &id) const {
        // Reading the file back, rather than asking the library, checks what was really written.
        // Text that is not valid JSON gives an empty object, which the caller tests for.
        return QJsonDocument::fromJson(read(store->sessionPath(id))).object();
    }
};

TEST_F(SSHConfigImportTest, ARealConfigAgreesWithSshG) {
    // The expected values come from the installed client, so without one there is nothing to
    // compare with and the test is skipped rather than failed.
    if (QStandardPaths::findExecutable(QStringLiteral("ssh")).isEmpty())
        GTEST_SKIP() << "no OpenSSH client";
    const QString extra = home() + QStringLiteral("/.ssh/conf.d/extra.conf");
    // In ssh the first value found for a keyword wins, so web keeps alice and 2222 although "Host
    // *" comes later, while db and cache take everyone and 2022 from it, and bastion takes only
    // the port. The Match block's command fails, so ssh does not apply 9999. The second Include
    // pattern matches no file and has to be reported in a note.
    write(QStringLiteral(".ssh/config"),
          QStringLiteral("Include %1\n"
                         "Include %2/.ssh/none/*.conf\n"
                         "Host web\n"
                         "  HostName web.example.net\n"
                         "  User alice\n"
                         "  Port 2222\n"
                         "  IdentityFile ~/.ssh/id_web\n"
                         "  ProxyJump bastion\n"
                         "Host bastion\n"
                         "  HostName 192.0.2.10\n"
                         "  User jump\n"
                         "Match host web exec \"false\"\n"
                         "  Port 9999\n"
                         "Host db\n"
                         "  HostName db.internal\n"
                         "  ProxyJump ops@gate.example:2200\n"
                         "Host *\n"
                         "  User everyone\n"
                         "  Port 2022\n")
              .arg(extra, home())
              .toUtf8());
    put(extra, "Host cache\n  HostName cache.example.org\n  IdentityFile /keys/cache_ed25519\n");
    // Saved before the import so that the name db is already taken; the imported session then has
    // to become "db (ssh config)" and leave this one alone.
    const SavedSession clash = lib->save(make("db", {{qs("Protocol"), qs("ssh")}, {qs("HostName"), qs("old")}}));

    const QString path = home() + QStringLiteral("/.ssh/config");
    SSHConfigImportSheet sheet(*lib, path, SSHConfigImport::parseFile(path));
    EXPECT_GE(sheet.minimumWidth(), 520);
    EXPECT_GE(sheet.minimumHeight(), 380);
    // Every concrete host starts out selected. The wildcard block is no entry of its own, which is
    // why the button counts four and not five.
    EXPECT_EQ(sheet.selected(), (QSet<QString>{qs("cache"), qs("web"), qs("bastion"), qs("db")}));
    EXPECT_EQ(sheet.importButton()->text(), qs("Import 4 Sessions"));
    QStringList notes;
    // The labels are found by object name, and the comparison below also fixes the order in which
    // the notes appear.
    for (QLabel *l : sheet.findChildren<QLabel *>(qs("importNote")))
        notes << l->text();
    EXPECT_EQ(notes, (QStringList{qs("Wildcard blocks applied as defaults: *"),
                                  qs("1 Match block(s) skipped (conditional config is not supported)"),
                                  qs("1 Include file(s) read"),
                                  qs("Include patterns with no matches: ") + home() + qs("/.ssh/none/*.conf")}));
    saveWidgetPicture(sheet, qs("import-sheet-light"));
    sheet.runImport();
    EXPECT_EQ(sheet.titleLabel()->text(), qs("Import Complete"));
    EXPECT_EQ(sheet.importButton()->text(), qs("Done"));

    QMap<QString, SavedSession> byName;
    for (const SavedSession &s : lib->sessions())
        if (s.id != clash.id)
            byName.insert(s.name, s);
    // QMap returns its keys sorted, so the list does not depend on import order. The test stops
    // here on a mismatch because the loop below looks up bastion by name.
    ASSERT_EQ(byName.keys(), (QStringList{qs("bastion"), qs("cache"), qs("db (ssh config)"), qs("web")}));

    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        // ssh knows the host by the alias in the configuration, so the suffix added for the name
        // clash has to be undone before asking it.
        const QString alias = it.key() == qs("db (ssh config)") ? qs("db") : it.key();
        SCOPED_TRACE(alias.toStdString());
        const QMap<QString, QStringList> g = sshG(path, alias);
        const QJsonObject file = fileOf(it->id);
        ASSERT_FALSE(file.isEmpty());
        EXPECT_EQ(file.value(qs("folder")).toString(), qs("Imported SSH Config"));
        const QJsonObject st = file.value(qs("settings")).toObject();
        EXPECT_EQ(st.value(qs("HostName")).toString(), g.value(qs("hostname")).value(0));
        EXPECT_EQ(st.value(qs("UserName")).toString(), g.value(qs("user")).value(0));
        // A session file without a port counts as 22, the standard SSH port, which ssh prints even
        // when the configuration names none.
        EXPECT_EQ(st.value(qs("PortNumber")).toString(qs("22")), g.value(qs("port")).value(0));
        // Compared only when the session has a key file: ssh also lists its default identity files
        // for hosts that name none, and those are not imported.
        if (st.contains(qs("PublicKeyFile"))) {
            QString first = g.value(qs("identityfile")).value(0);
            if (first.startsWith(qs("~/")))
                first = home() + first.mid(1);
            EXPECT_EQ(st.value(qs("PublicKeyFile")).toString(), first);
        }
        // The alias is a marker for resolving jump hosts during the import and must not reach the
        // saved file, whether or not a session was found for it.
        EXPECT_FALSE(st.contains(qs("Vendrel.JumpHostAlias")));
        const QString proxyJump = g.value(qs("proxyjump")).value(0);
        if (alias == qs("web")) {
            // Linked to the imported bastion, its proxy settings gone.
            EXPECT_EQ(proxyJump, qs("bastion"));
            EXPECT_EQ(st.value(qs("Vendrel.JumpSession")).toString(), byName.value(qs("bastion")).idText());
            for (const char *key : {"ProxyMethod", "ProxyHost", "ProxyPort", "ProxyUsername"})
                EXPECT_FALSE(st.contains(qs(key))) << key;
        } else if (alias == qs("db")) {
            // No session named gate.example: the parser's proxy settings stay.
            EXPECT_EQ(proxyJump, qs("ops@gate.example:2200"));
            EXPECT_FALSE(st.contains(qs("Vendrel.JumpSession")));
            EXPECT_EQ(st.value(qs("ProxyMethod")).toString(), qs("6"));
            EXPECT_EQ(st.value(qs("ProxyUsername")).toString() + qs("@") + st.value(qs("ProxyHost")).toString() +
                          qs(":") + st.value(qs("ProxyPort")).toString(),
                      proxyJump);
        } else {
            // Depending on its version, ssh either leaves the keyword out or prints "none" when no
            // jump host is set, so both are accepted.
            EXPECT_TRUE(proxyJump.isEmpty() || proxyJump == qs("none"));
            EXPECT_FALSE(st.contains(qs("Vendrel.JumpSession")));
        }
    }
}

TEST_F(SSHConfigImportTest, SelectionCountAndJumpLinks) {
    // Has the same name as the host b below but another host name, so the link checked later can
    // be told apart from one to an imported b.
    const SavedSession existing = lib->save(make("b", {{qs("HostName"), qs("b.old")}}));
    const SSHConfigParseResult result = SSHConfigImport::parseText(
        qs("Host a\n HostName a.example\n ProxyJump b\n"
           "Host b\n HostName b.example\n"
           "Host self\n HostName s.example\n ProxyJump self\n"));
    SSHConfigImportSheet sheet(*lib, qs("/x/config"), result);
    // The sheet starts with everything selected, so the three aliases are cleared first to reach
    // the empty state and then add them one by one.
    for (const char *alias : {"a", "b", "self"})
        sheet.setSelected(qs(alias), false);
    EXPECT_FALSE(sheet.importButton()->isEnabled());
    EXPECT_EQ(sheet.importButton()->text(), qs("Import 0 Sessions"));
    sheet.setSelected(qs("a"), true);
    EXPECT_TRUE(sheet.importButton()->isEnabled());
    EXPECT_EQ(sheet.importButton()->text(), qs("Import 1 Sessions"));
    sheet.setSelected(qs("self"), true);
    sheet.runImport();

    std::optional<SavedSession> a, self;
    for (const SavedSession &s : lib->sessions()) {
        if (s.name == qs("a"))
            a = s;
        if (s.name == qs("self"))
            self = s;
    }
    ASSERT_TRUE(a && self);
    // b was not selected: a links to the library's session named b.
    EXPECT_EQ(a->settings.value(qs("Vendrel.JumpSession")), existing.idText());
    EXPECT_FALSE(a->settings.contains(qs("ProxyHost")));
    // A host that jumps through itself links to its own new id, so the lookup covers the sessions
    // being imported, including the one being linked.
    EXPECT_EQ(self->settings.value(qs("Vendrel.JumpSession")), self->idText());
    EXPECT_FALSE(self->settings.contains(qs("ProxyMethod")));

    // The same file again: the clashing names get " (ssh config)", again.
    SSHConfigImportSheet again(*lib, qs("/x/config"), result);
    again.setSelected(qs("b"), false);
    again.runImport();
    // With b deselected, the second run adds a and self again. Exactly one renamed a shows that
    // the first a was neither overwritten nor copied twice.
    EXPECT_EQ(std::count_if(lib->sessions().cbegin(), lib->sessions().cend(),
                            [](const SavedSession &s) { return s.name == qs("a (ssh config)"); }),
              1);
}

TEST_F(SSHConfigImportTest, MissingFileShowsNoHostsAndCannotImport) {
    // SetUp creates the home directory but writes no configuration into it, so the parser is given
    // a path with no file and must still return a result the sheet can show.
    const SSHConfigParseResult result = SSHConfigImport::parseFile(home() + qs("/.ssh/config"));
    SSHConfigImportSheet sheet(*lib, home() + qs("/.ssh/config"), result);
    // With no entries the sheet builds no list at all, so code that uses list() has to check for
    // null first.
    EXPECT_FALSE(sheet.list());
    QStringList texts;
    for (QLabel *l : sheet.findChildren<QLabel *>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(qs("No Hosts Found")));
    EXPECT_FALSE(sheet.importButton()->isEnabled());
    EXPECT_EQ(sheet.importButton()->text(), qs("Import 0 Sessions"));
    saveWidgetPicture(sheet, qs("import-sheet-empty-light"));
}

} // namespace
} // namespace vendrel::test
