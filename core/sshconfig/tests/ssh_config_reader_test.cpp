// Reading whole configurations: line syntax, Host and Match blocks, pattern
// acceptance, Include over fixture trees in a temporary home, the result
// lists, and bad input (garbage, huge lines, FIFOs, devices, loops).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "core/sshconfig/ssh_config_reader.h"

using namespace vendrel;

namespace {

// Keeps the order of the entries and any repeats, so a comparison also checks the order in which
// Host names were found; two "Host web" lines give "web" twice.
QStringList aliases(const SSHConfigParseResult &r) {
    QStringList out;
    for (const SSHConfigEntry &e : r.entries)
        out.append(e.alias);
    return out;
}

// Hands out a pointer into r.entries, so it is good only while the result lives unchanged. Of
// several entries with the same alias the first one is returned, and null if there is none.
const SSHConfigEntry *entry(const SSHConfigParseResult &r, const QString &alias) {
    for (const SSHConfigEntry &e : r.entries)
        if (e.alias == alias)
            return &e;
    return nullptr;
}

// Folds three outcomes into one string so that a table row can expect any of them: the value,
// "<unset>" for an entry without the key, "<no entry>" for an unknown alias. An empty value stays
// apart from both, as the row with User "" needs.
QString setting(const SSHConfigParseResult &r, const QString &alias, const QString &key) {
    const SSHConfigEntry *e = entry(r, alias);
    return e ? e->settings.value(key, QStringLiteral("<unset>")) : QStringLiteral("<no entry>");
}

// A fixture tree from tests/data/ssh_config copied into a fresh temporary
// folder that is $HOME while the object lives.
class FixtureHome {
public:
    explicit FixtureHome(const char *fixture = nullptr) : oldHome_(qgetenv("HOME")) {
        // Resolves symbolic links in the temporary path once, so that HOME and the results of
        // path() share one spelling; the tests compare paths as exact strings.
        home_ = QDir(dir_.path()).canonicalPath();
        if (fixture) {
            const QString from = QStringLiteral(VN_SSH_CONFIG_DATA "/") + QString::fromUtf8(fixture);
            // Hidden is needed because the fixtures keep their files under ".ssh", which a plain
            // listing would skip.
            QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                // The part cut off after the fixture folder keeps its leading slash, so
                // "<from>/.ssh/config" becomes home_ + "/.ssh/config".
                const QString to = home_ + path.sliced(from.size());
                // A folder is visited before what lies in it, and QFile::copy creates no folders,
                // so the folder has to be made here for the later copies to succeed.
                if (it.fileInfo().isDir())
                    QDir().mkpath(to);
                else
                    QFile::copy(path, to);
            }
        }
        qputenv("HOME", QFile::encodeName(home_));
    }
    // The body runs before the members are destroyed, so HOME no longer names the temporary folder
    // by the time dir_ deletes it.
    ~FixtureHome() { qputenv("HOME", oldHome_); }

    QString path(const QString &relative) const { return home_ + u'/' + relative; }
    // Creates missing parent folders and replaces an existing file. The file is closed on return,
    // so the bytes are there for the next parse. A failed ASSERT leaves only this function; the
    // calling test goes on.
    void write(const QString &relative, const QByteArray &bytes) const {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private:
    QTemporaryDir dir_;
    // Filled in the initialiser list, before the constructor body overwrites HOME.
    QByteArray oldHome_;
    QString home_;
};

} // namespace

// Each row is parsed by itself and checked for the full alias list and one setting. The first
// value found for a key wins, and an entry without a HostName line gets its alias as HostName. The
// last row shows that an entry collects from all matching blocks: the first "web" entry has User
// u, though that line stands in the second "Host web" block.
TEST(SSHConfigReader, HostBlocksAndPrecedence) {
    const struct {
        const char *text;
        QStringList aliases;
        // The key is the name used in the entry's settings, not the keyword in the text: "User"
        // arrives as "UserName", "Port" as "PortNumber".
        const char *alias, *key, *value;
    } cases[] = {
        {"Host web db\n User u\n", {QStringLiteral("web"),
                                    QStringLiteral("db")}, "db", "UserName", "u"},
        {"Host web\nHost web\n", {QStringLiteral("web"), QStringLiteral("web")}, "web", "HostName", "web"},
        // A global line beats every block.
        {"User alice\nHost web\n User bob\n", {QStringLiteral("web")}, "web", "UserName", "alice"},
        // An earlier "Host *" beats a later, more specific block, and the
        // other way round.
        {"Host *\n Port 2200\nHost web\n Port 22\n", {QStringLiteral("web")}, "web", "PortNumber", "2200"},
        {"Host web\n Port 22\nHost *\n Port 2200\n", {QStringLiteral("web")}, "web", "PortNumber", "22"},
        // A matching "!" pattern excludes its block wherever it stands.
        {"Host web* !webtest\n User w\nHost webtest\nHost web1\n",
         {QStringLiteral("webtest"), QStringLiteral("web1")}, "webtest", "UserName", "<unset>"},
        {"Host web* !webtest\n User w\nHost webtest\nHost web1\n",
         {QStringLiteral("webtest"), QStringLiteral("web1")}, "web1", "UserName", "w"},
        {"Host * !web\n User w\nHost web\n", {QStringLiteral("web")}, "web", "UserName", "<unset>"},
        {"Host !web *\n User w\nHost web\n", {QStringLiteral("web")}, "web", "UserName", "<unset>"},
        // A block of only "!" patterns accepts nothing.
        {"Host !db\n User w\nHost web\n", {QStringLiteral("web")}, "web", "UserName", "<unset>"},
        // Letter case matters.
        {"Host Web*\n User w\nHost webserver\n", {QStringLiteral("webserver")}, "webserver", "UserName",
         "<unset>"},
        {"Host app?\n User w\nHost app1\n", {QStringLiteral("app1")}, "app1", "UserName", "w"},
        // A Host line without patterns opens a block that never applies.
        {"Host\n User w\nHost web\n", {QStringLiteral("web")}, "web", "UserName", "<unset>"},
        // Match blocks are never applied; their lines reach no entry.
        {"Host web\nMatch host web\n User bob\n", {QStringLiteral("web")}, "web", "UserName", "<unset>"},
        {"Host web\n HostName h\nMatch all\nHost web\n User u\n",
         {QStringLiteral("web"), QStringLiteral("web")}, "web", "UserName", "u"},
    };
    // EXPECT lets the remaining rows run after a failure, and the streamed text tells which row it
    // was.
    for (const auto &c : cases) {
        const SSHConfigParseResult r = SSHConfigImport::parseText(QString::fromUtf8(c.text));
        EXPECT_EQ(aliases(r), c.aliases) << c.text;
        EXPECT_EQ(setting(r, QString::fromUtf8(c.alias), QString::fromUtf8(c.key)), QString::fromUtf8(c.value))
            << c.text;
    }
}

TEST(SSHConfigReader, ResultLists) {
    const SSHConfigParseResult r = SSHConfigImport::parseText(QStringLiteral(
        "User a\nPort 1\n\nHost web* !webtest ?x\nHost web\nMatch host web exec \"true\"\n User bob\n"
        "Match all\nHost *\n"));
    // Patterns with a wildcard or a leading "!" are listed as written and in order, and make no
    // entry. The literal "web" goes the other way: it makes an entry and is missing here.
    EXPECT_EQ(r.defaultedFrom, (QStringList{QStringLiteral("web*"), QStringLiteral("!webtest"),
                                            QStringLiteral("?x"), QStringLiteral("*")}));
    // Whatever follows the Match keyword is kept as one string, quotes included.
    EXPECT_EQ(r.matchBlocks, (QStringList{QStringLiteral("host web exec \"true\""), QStringLiteral("all")}));
    // Counts the setting lines ahead of the first block, here "User a" and "Port 1".
    EXPECT_EQ(r.globalDefaults, 2);
    EXPECT_EQ(aliases(r), QStringList{QStringLiteral("web")});
    // Comparing the whole map also proves absence: "User bob" from the Match block would show up
    // as a different UserName.
    EXPECT_EQ(r.entries[0].settings,
              (QMap<QString, QString>{{QStringLiteral("HostName"), QStringLiteral("web")},
                                      {QStringLiteral("UserName"), QStringLiteral("a")},
                                      {QStringLiteral("PortNumber"), QStringLiteral("1")}}));
    EXPECT_TRUE(r.includedFiles.isEmpty());
    EXPECT_TRUE(r.failedIncludes.isEmpty());
    // Empty text gives a result equal to a default-constructed one, so no list or counter is
    // touched without input.
    EXPECT_EQ(SSHConfigImport::parseText(QString()), SSHConfigParseResult());
}

// Each line is placed inside a "Host web" block and judged by one setting and, where given, one
// note. A note is the lower-cased keyword, a blank and the value, which is why a bare
// "Compression" leaves "compression " with a trailing blank and "=x", with its empty keyword,
// leaves " x". "Port=22=3" splits at the first "=", and the value "22=3" is no port, so it ends up
// as a note instead of a setting.
TEST(SSHConfigReader, LineSyntax) {
    const struct {
        const char *line;
        const char *key, *value; // of the entry "web"
        const char *note;        // an extra note expected, or null
    } cases[] = {
        {"HostName = dbserver", "HostName", "dbserver", nullptr},
        {"HOSTNAME dbserver", "HostName", "dbserver", nullptr},
        {"HostName=dbserver", "HostName", "dbserver", nullptr},
        {"  \tHostName\t\tdbserver \t ", "HostName", "dbserver", nullptr},
        {"HostName\u3000wide", "HostName", "wide", nullptr},
        {"Port 22 # ssh", "PortNumber", "22", nullptr},
        {"Port 22#ssh", "PortNumber", "22", nullptr},
        {"# Port 22", "PortNumber", "<unset>", nullptr},
        {"Port=22=3", "PortNumber", "<unset>", "port 22=3"},
        // "SetEnv A" holds a blank, so the line splits at the blank.
        {"SetEnv A=1", "Environment", "A=1", nullptr},
        {"ProxyCommand ssh -W \"%h:%p # x\" j", "ProxyTelnetCommand", "ssh -W \"%h:%p # x\" j",
         "proxycommand ssh -W \"%h:%p # x\" j"},
        {"IdentityFile \"/keys/my key\"", "PublicKeyFile", "/keys/my key", nullptr},
        {"User \"\"", "UserName", "", nullptr},
        {"User \"", "UserName", "\"", nullptr},
        {"User \"a\" \"b\"", "UserName", "a\" \"b", nullptr},
        {"User a\"b", "UserName", "a\"b", nullptr},
        {"Compression", "Compression", "<unset>", "compression "},
        {"=x", "HostName", "web", " x"},
        {"Bogus line here", "HostName", "web", "bogus line here"},
    };
    for (const auto &c : cases) {
        const QString text = QStringLiteral("Host web\n") + QString::fromUtf8(c.line) + u'\n';
        const SSHConfigParseResult r = SSHConfigImport::parseText(text);
        // Must be an ASSERT: the note check below reads entries[0], which does not exist in an
        // empty list.
        ASSERT_EQ(aliases(r), QStringList{QStringLiteral("web")}) << c.line;
        EXPECT_EQ(setting(r, QStringLiteral("web"), QString::fromUtf8(c.key)), QString::fromUtf8(c.value))
            << c.line;
        // A null note makes no claim about the unsupported list; it does not mean that the list is
        // empty.
        if (c.note) {
            EXPECT_TRUE(r.entries[0].unsupported.contains(QString::fromUtf8(c.note)))
                << c.line << ": " << r.entries[0].unsupported.join(u'|').toStdString();
        }
    }
    // Every line break counts, and a tab inside the value keeps two
    // patterns together.
    const SSHConfigParseResult r = SSHConfigImport::parseText(
        QStringLiteral("Host a\rUser x\u2028Host b\u0085Port 1\u2029Host\tc\td e\r\n"));
    // The text breaks into "Host a", "User x", "Host b", "Port 1" and a last Host line. There the
    // first tab ends the keyword, the second stays in the value, and the blank separates the
    // patterns, giving "c\td" and "e".
    EXPECT_EQ(aliases(r), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c\td"),
                                       QStringLiteral("e")}));
    // These two values end or begin at the less common breaks. Were U+2028 not a line break, the
    // user of "a" would run on into "Host b".
    EXPECT_EQ(setting(r, QStringLiteral("a"), QStringLiteral("UserName")), QStringLiteral("x"));
    EXPECT_EQ(setting(r, QStringLiteral("b"), QStringLiteral("PortNumber")), QStringLiteral("1"));
}

TEST(SSHConfigReader, SyntaxFixtureWithCRLF) {
    FixtureHome home("syntax");
    const SSHConfigParseResult r = SSHConfigImport::parseFile(home.path(QStringLiteral(".ssh/config")));
    EXPECT_EQ(aliases(r), (QStringList{QStringLiteral("web"), QStringLiteral("tabbed"), QStringLiteral("a\tb"),
                                       QStringLiteral("c")}));
    const SSHConfigEntry *web = entry(r, QStringLiteral("web"));
    // Stops the test before a null pointer is used below.
    ASSERT_TRUE(web);
    EXPECT_EQ(web->settings, (QMap<QString, QString>{
                                 {QStringLiteral("HostName"), QStringLiteral("web.example")},
                                 {QStringLiteral("PortNumber"), QStringLiteral("22")},
                                 {QStringLiteral("ProxyMethod"), QStringLiteral("5")},
                                 {QStringLiteral("ProxyTelnetCommand"),
                                  QStringLiteral("ssh -W \"%h:%p # not a comment\" jump")},
                                 {QStringLiteral("PublicKeyFile"), QStringLiteral("/keys/my key")},
                                 {QStringLiteral("Environment"), QStringLiteral("A=1")},
                             }));
    // The ProxyCommand line counts twice: it is translated into the two Proxy settings above and
    // also kept here as a note. The "#" within quotes starts no comment in either form.
    EXPECT_EQ(web->unsupported,
              QStringList{QStringLiteral("proxycommand ssh -W \"%h:%p # not a comment\" jump")});
    EXPECT_EQ(setting(r, QStringLiteral("c"), QStringLiteral("UserName")), QStringLiteral("quoted"));
    // "<unset>" rather than "<no entry>" means that the "tabbed" entry exists and merely has no
    // user.
    EXPECT_EQ(setting(r, QStringLiteral("tabbed"), QStringLiteral("UserName")), QStringLiteral("<unset>"));
    EXPECT_EQ(r.globalDefaults, 0);
}

TEST(SSHConfigReader, IncludeFolderPieces) {
    FixtureHome home("includes");
    const SSHConfigParseResult r = SSHConfigImport::parseFile(home.path(QStringLiteral(".ssh/config")));
    // Ascending names, hidden ones included, the subfolder left out.
    EXPECT_EQ(r.includedFiles, (QStringList{home.path(QStringLiteral(".ssh/conf.d/.hidden")),
                                            home.path(QStringLiteral(".ssh/conf.d/10-db")),
                                            home.path(QStringLiteral(".ssh/conf.d/20-bad"))}));
    // A piece enters includedFiles when it is reached, before it is known to be readable, so
    // "20-bad" stands in both lists. "missing.conf" led to no file and is reported only here, by
    // its bare name.
    EXPECT_EQ(r.failedIncludes,
              (QStringList{home.path(QStringLiteral(".ssh/conf.d/20-bad")), QStringLiteral("missing.conf")}));
    // Entries of included files stand where the Include put them, so the pieces come ahead of
    // "web", in the order in which they were read.
    EXPECT_EQ(aliases(r), (QStringList{QStringLiteral("hidden"), QStringLiteral("db"), QStringLiteral("web")}));
    EXPECT_EQ(setting(r, QStringLiteral("db"), QStringLiteral("HostName")), QStringLiteral("db.internal"));
    EXPECT_EQ(setting(r, QStringLiteral("db"), QStringLiteral("UserName")), QStringLiteral("top"));
    EXPECT_EQ(setting(r, QStringLiteral("web"), QStringLiteral("PortNumber")), QStringLiteral("2200"));
    EXPECT_EQ(setting(r, QStringLiteral("db"), QStringLiteral("PortNumber")), QStringLiteral("<unset>"));
    EXPECT_EQ(r.globalDefaults, 1);

    // The text form resolves relative Includes against the home folder.
    const SSHConfigParseResult t = SSHConfigImport::parseText(QStringLiteral("Include .ssh/conf.d/1*\n"));
    // "1*" selects "10-db" and passes over "20-bad" and ".hidden".
    EXPECT_EQ(aliases(t), QStringList{QStringLiteral("db")});
    // Absolute, "~" and "~/" forms; "~name/" is taken as a relative path.
    const SSHConfigParseResult forms = SSHConfigImport::parseText(
        QStringLiteral("Include ~/.ssh/conf.d/10-db %1 ~root/x ~\n").arg(home.path(QStringLiteral(".ssh/conf.d/.h?dden"))));
    // Separate words on an Include line are taken in the order written; sorting applies only
    // within one wildcard. So "db" precedes "hidden" here, the reverse of the folder listing
    // above.
    EXPECT_EQ(aliases(forms), (QStringList{QStringLiteral("db"), QStringLiteral("hidden")}));
    // A lone "~" names the home folder itself, which is no file and so fails under its full path.
    // path() of an empty name ends in a slash, and chopped(1) takes it off.
    EXPECT_EQ(forms.failedIncludes, (QStringList{QStringLiteral("~root/x"), home.path(QString()).chopped(1)}));
}

TEST(SSHConfigReader, IncludeChainStopsAtTheThirdLevel) {
    FixtureHome home("chain");
    const SSHConfigParseResult r = SSHConfigImport::parseFile(home.path(QStringLiteral(".ssh/config")));
    const QString level4 = home.path(QStringLiteral(".ssh/deeper/level4"));
    EXPECT_EQ(r.includedFiles, (QStringList{home.path(QStringLiteral(".ssh/level1")),
                                            home.path(QStringLiteral(".ssh/deeper/level2")),
                                            home.path(QStringLiteral(".ssh/deeper/level3")), level4}));
    // The fourth level is listed as included but refused, and no alias from it appears below. The
    // starting file does not count as a level.
    EXPECT_EQ(r.failedIncludes, QStringList{level4});
    EXPECT_EQ(aliases(r), (QStringList{QStringLiteral("l1"), QStringLiteral("l2"), QStringLiteral("l3"),
                                       QStringLiteral("top")}));
}

// The included file's lines before its first Host line belong to the block
// around the Include; its own blocks apply only where that block does; and
// the block around the Include goes on after it.
TEST(SSHConfigReader, IncludeInsideAHostBlock) {
    FixtureHome home("host_include");
    const SSHConfigParseResult r = SSHConfigImport::parseFile(home.path(QStringLiteral(".ssh/config")));
    EXPECT_EQ(aliases(r), (QStringList{QStringLiteral("web"), QStringLiteral("other")}));
    EXPECT_EQ(r.defaultedFrom, QStringList{QStringLiteral("*")});
    const SSHConfigEntry *web = entry(r, QStringLiteral("web")), *other = entry(r, QStringLiteral("other"));
    // Both pointers are used below, so both are checked first.
    ASSERT_TRUE(web && other);
    EXPECT_EQ(web->settings, (QMap<QString, QString>{{QStringLiteral("HostName"), QStringLiteral("web")},
                                                     {QStringLiteral("UserName"), QStringLiteral("webuser")},
                                                     {QStringLiteral("Compression"), QStringLiteral("1")},
                                                     {QStringLiteral("PortNumber"), QStringLiteral("2200")}}));
    // The map holds nothing but the HostName filled in from the alias, so any setting leaking out
    // of the block around the Include would fail here.
    EXPECT_EQ(other->settings,
              (QMap<QString, QString>{{QStringLiteral("HostName"), QStringLiteral("other")}}));

    // At the global level, the lines after an Include are global again,
    // behind the included blocks.
    home.write(QStringLiteral("piece"), "Host a\n  Port 1\n");
    const SSHConfigParseResult g = SSHConfigImport::parseText(
        QStringLiteral("User g\nInclude piece\nPort 2\nUser h\nHost b\n"));
    // "Port 2" also applies to "a", but it stands behind the included block, whose "Port 1" was
    // found first.
    EXPECT_EQ(setting(g, QStringLiteral("a"), QStringLiteral("PortNumber")), QStringLiteral("1"));
    EXPECT_EQ(setting(g, QStringLiteral("b"), QStringLiteral("PortNumber")), QStringLiteral("2"));
    // "User h" is global too and loses to the earlier "User g".
    EXPECT_EQ(setting(g, QStringLiteral("b"), QStringLiteral("UserName")), QStringLiteral("g"));
    // Only "User g" is counted; the global lines after the Include take effect without raising
    // this number.
    EXPECT_EQ(g.globalDefaults, 1);
    // An Include in a Match block brings nothing in.
    const SSHConfigParseResult m =
        SSHConfigImport::parseText(QStringLiteral("Match all\nInclude piece\nHost z\n"));
    // The expected "<unset>", not "<no entry>", says that "a" is still listed as an entry. What
    // the Match block holds back is its "Port 1".
    EXPECT_EQ(setting(m, QStringLiteral("a"), QStringLiteral("PortNumber")), QStringLiteral("<unset>"));
}

TEST(SSHConfigReader, MissingOrUnreadableTopFile) {
    FixtureHome home;
    const QString missing = home.path(QStringLiteral(".ssh/config"));
    // A top file that cannot be read is reported through the same list as a failed Include, under
    // the path that was passed in.
    EXPECT_EQ(SSHConfigImport::parseFile(missing).failedIncludes, QStringList{missing});
    EXPECT_TRUE(SSHConfigImport::parseFile(missing).entries.isEmpty());
    // The path is built from HOME and returned even though no such file exists.
    EXPECT_EQ(SSHConfigImport::userConfigPath(LocalSSHConfigFileSystem()), missing);

    // The byte 0xc3 opens a two-byte UTF-8 character that never gets its second byte. The whole
    // file is refused for it, including the well-formed "Host a" before it.
    home.write(QStringLiteral("bad"), "Host a\n\xc3");
    const SSHConfigParseResult bad = SSHConfigImport::parseFile(home.path(QStringLiteral("bad")));
    EXPECT_EQ(bad.failedIncludes, QStringList{home.path(QStringLiteral("bad"))});
    EXPECT_TRUE(bad.entries.isEmpty());
    EXPECT_EQ(SSHConfigImport::parseFile(QStringLiteral("/dev/zero")).failedIncludes,
              QStringList{QStringLiteral("/dev/zero")});
    EXPECT_EQ(SSHConfigImport::parseFile(home.path(QString())).failedIncludes.size(), 1);
}

// Only regular files are read: a FIFO would block, /dev/zero never ends.
TEST(SSHConfigReader, IncludesOfThingsThatAreNotFiles) {
    FixtureHome home;
    const QString fifo = home.path(QStringLiteral("d/fifo"));
    home.write(QStringLiteral("d/plain"), "Host p\n");
    // The folder "d" has to exist by now; writing "d/plain" has created it. Mode 0600 lets the
    // owner read, so missing permission cannot be what gets the FIFO refused.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The link has a harmless place and name but leads to a device; the lists below show it under
    // the link's own path.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), home.path(QStringLiteral("d/zero"))));
    QDir().mkpath(home.path(QStringLiteral("d/folder")));
    // One byte over the limit. The "#" filler makes the content a comment, so size is the only
    // reason to refuse it.
    home.write(QStringLiteral("big"), QByteArray(SSHConfigFileSystem::kMaxFileBytes + 1, '#'));
    // "Host m\n" is 7 bytes, and 7 + (kMaxFileBytes - 7) is exactly the limit, which is still
    // accepted.
    home.write(QStringLiteral("maxed"), "Host m\n" + QByteArray(SSHConfigFileSystem::kMaxFileBytes - 7, '#'));

    const SSHConfigParseResult r = SSHConfigImport::parseText(
        QStringLiteral("Include d/* /dev/zero d/fifo d/folder big maxed /dev/nul?\n"));
    EXPECT_EQ(r.includedFiles,
              (QStringList{fifo, home.path(QStringLiteral("d/plain")), home.path(QStringLiteral("d/zero")),
                           QStringLiteral("/dev/zero"), fifo, home.path(QStringLiteral("d/folder")),
                           home.path(QStringLiteral("big")), home.path(QStringLiteral("maxed")),
                           QStringLiteral("/dev/null")}));
    // The nine paths above less the two that can be read, "d/plain" and "maxed", in the same
    // order.
    EXPECT_EQ(r.failedIncludes,
              (QStringList{fifo, home.path(QStringLiteral("d/zero")), QStringLiteral("/dev/zero"), fifo,
                           home.path(QStringLiteral("d/folder")), home.path(QStringLiteral("big")),
                           QStringLiteral("/dev/null")}));
    EXPECT_EQ(aliases(r), (QStringList{QStringLiteral("p"), QStringLiteral("m")}));
}

TEST(SSHConfigReader, IncludeLoopsEnd) {
    FixtureHome home;
    // A file that includes itself: read three levels down, the fourth
    // listed and refused.
    const QString self = home.path(QStringLiteral(".ssh/config"));
    // The relative name resolves within ".ssh", so it leads back to this same file.
    home.write(QStringLiteral(".ssh/config"), "Host x\nInclude config\n");
    const SSHConfigParseResult r = SSHConfigImport::parseFile(self);
    EXPECT_EQ(r.includedFiles, (QStringList{self, self, self, self}));
    EXPECT_EQ(r.failedIncludes, QStringList{self});
    // The starting file and the three levels read below it add one "x" each: 1 + 3 = 4.
    EXPECT_EQ(r.entries.size(), 4);

    // Many Includes of itself per file: the depth limit alone would allow
    // hundreds of millions of reads; the reader's overall budget stops it.
    QByteArray many;
    for (int i = 0; i < 300; ++i)
        many += "Include fan\n";
    home.write(QStringLiteral(".ssh/fan"), many + "Host f\n");
    const SSHConfigParseResult fan = SSHConfigImport::parseFile(home.path(QStringLiteral(".ssh/fan")));
    EXPECT_FALSE(fan.failedIncludes.isEmpty());
    // The top file has only 300 Includes, so a larger number shows that nested ones were followed
    // as well.
    EXPECT_GT(fan.includedFiles.size(), 300);
    EXPECT_LT(fan.includedFiles.size(), 1000000); // 300 cubed without the budget
}

// A folder that cannot be listed adds nothing.
TEST(SSHConfigReader, UnlistableFolder) {
    FixtureHome home("includes");
    // Replaces only the folder listing; reading files still goes through the real file system.
    struct FailingList : LocalSSHConfigFileSystem {
        QString refused;
        std::optional<QStringList> list(const QString &folder) const override {
            // nullopt says that the folder could not be listed, which differs from an empty list.
            // The comparison is by exact string, so refused must be spelled the way the reader
            // asks for it.
            if (folder == refused)
                return std::nullopt;
            return LocalSSHConfigFileSystem::list(folder);
        }
    } fs;
    fs.refused = home.path(QStringLiteral(".ssh/conf.d"));
    const SSHConfigParseResult r = SSHConfigImport::parseFile(home.path(QStringLiteral(".ssh/config")), fs);
    EXPECT_TRUE(r.includedFiles.isEmpty());
    // Without a listing the wildcard never became file names, so the pattern itself is reported.
    EXPECT_EQ(r.failedIncludes, (QStringList{QStringLiteral("conf.d/*"), QStringLiteral("missing.conf")}));
    EXPECT_EQ(aliases(r), QStringList{QStringLiteral("web")});
    // A wildcard over the folder above still finds the pieces below it.
    const SSHConfigParseResult up =
        SSHConfigImport::parseText(QStringLiteral("Include .ss?/conf.d/10-db\n"), fs);
    // Only a component with a wildcard needs a listing. Here that is the home folder; "conf.d" and
    // "10-db" are literal, so the refused folder is never listed.
    EXPECT_EQ(aliases(up), QStringList{QStringLiteral("db")});
}

// Nothing throws, nothing hangs, whatever the text.
TEST(SSHConfigReader, BadInput) {
    FixtureHome home;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator rng(42);
    for (int round = 0; round < 50; ++round) {
        QByteArray bytes(4096, '\0');
        for (char &b : bytes)
            b = char(rng.bounded(256));
        // Latin-1 turns each byte into one character, so the text parser sees all of the garbage.
        // The file route below gets the raw bytes and has to decode them as UTF-8 first.
        const SSHConfigParseResult r = SSHConfigImport::parseText(QString::fromLatin1(bytes));
        for (const SSHConfigEntry &e : r.entries)
            EXPECT_TRUE(e.settings.contains(QStringLiteral("HostName")));
        home.write(QStringLiteral("garbage"), bytes);
        // The result is dropped on purpose: coming back at all is what is checked.
        SSHConfigImport::parseFile(home.path(QStringLiteral("garbage")));
    }

    const qsizetype tenMB = 10 * 1000 * 1000;
    const QString longWord(tenMB, u'x');
    QString stars;
    // Five million times two characters makes a pattern of ten million.
    for (qsizetype i = 0; i < tenMB / 2; ++i)
        stars += QStringLiteral("*a");
    const struct {
        QString text;
        // Printed on failure in place of the text, which is far too long for a message.
        const char *name;
    } lines[] = {
        {longWord, "one keyword"},
        {QStringLiteral("Host web\nHostName ") + longWord, "one value"},
        {QStringLiteral("Host web\nHost ") + stars + u'b', "one pattern"},
        {QStringLiteral("Host web\nIdentityFile \"") + QString(tenMB, u'"'), "quotes"},
        {QStringLiteral("Host web\nUser ") + QString(tenMB, u'='), "equals"},
        {QStringLiteral("Host web\n") + QString(tenMB, u'\r'), "line breaks"},
        {QStringLiteral("Host web\nLocalForward ") + QString(tenMB, u' ') + u'1', "blanks"},
    };
    for (const auto &c : lines) {
        const SSHConfigParseResult r = SSHConfigImport::parseText(c.text);
        // The first text has no Host line and gives no entry. The others give just "web"; the huge
        // pattern contains wildcards and so adds none.
        EXPECT_LE(r.entries.size(), 1) << c.name;
    }
    // Long values arrive whole, without being cut.
    EXPECT_EQ(setting(SSHConfigImport::parseText(lines[1].text), QStringLiteral("web"), QStringLiteral("HostName")),
              longWord);
    EXPECT_EQ(SSHConfigImport::parseText(lines[2].text).defaultedFrom.size(), 1);
}
