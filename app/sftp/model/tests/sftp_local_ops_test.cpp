// The browser's local side on real temporary folders: hidden items, links
// by lstat, typed paths, new file over a dangling link, rename that never
// replaces, and the freedesktop Trash in a private XDG_DATA_HOME (the
// permission case in a child running as "nobody", since CI runs as root).
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/model/sftp_file_names.h"

namespace vendrel::test {
namespace {

using namespace Qt::StringLiterals;

// A single pair is enough here, because these tests call only the model's local operations.
HelperSettings noSettings() { return {{QStringLiteral("Protocol"), QStringLiteral("ssh")}}; }

// Creates the file or empties an existing one; its parent folder must exist. The destructor closes
// the file, so the data is written out before the caller goes on. A failed ASSERT leaves only this
// helper, not the test that called it.
void touch(const QString &path, const QByteArray &data = {}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// Keeps the listing's order, so comparing with a list checks the sorting as well as the content.
QStringList names(const SftpBrowserModel &m) {
    QStringList out;
    for (const LocalEntry &e : m.localEntries())
        out << e.name;
    return out;
}

// Null means that no row has this name. The result points at a row and not at a copy, so finish
// with it before the model lists again.
const LocalEntry *entry(const SftpBrowserModel &m, const QString &name) {
    for (const LocalEntry &e : m.localEntries())
        if (e.name == name)
            return &e;
    return nullptr;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own empty folder
// and a model with no history.
struct Local : ::testing::Test {
    // Under /tmp, so an unprivileged child can reach it.
    QTemporaryDir tmp{QStringLiteral("/tmp/vendrel-local-XXXXXX")};
    // Declared after tmp and therefore destroyed first, while the folder still exists.
    SftpBrowserModel model{noSettings(), QStringLiteral("t")};
    QString at(const QString &name) const { return tmp.filePath(name); }
    QString at(const char *name) const { return tmp.filePath(QString::fromUtf8(name)); }
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against an invalid
    // folder.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        model.openLocalFolder(tmp.path());
    }
};

TEST_F(Local, HiddenItemsListOnlyWhileShown) {
    touch(at(".a"));
    QDir().mkdir(at(".d"));
    // The items were made behind the model's back, so it has to list again before the emptiness
    // below means anything.
    model.reloadLocal();
    EXPECT_TRUE(model.localEntries().isEmpty());
    model.setShowHiddenLocal(true);
    // No reload is called after the switch: changing the setting must update the list itself. ".d"
    // leads because folders come before files.
    EXPECT_EQ(names(model), (QStringList{u".d"_s, u".a"_s}));
    model.setShowHiddenLocal(false);
    EXPECT_TRUE(model.localEntries().isEmpty());
}

TEST_F(Local, LinksAreEntriesOfTheirOwnAndTypedPathsResolveThem) {
    QDir().mkdir(at("target"));
    touch(at("target/inside"));
    QDir().mkdir(at("zfolder"));
    touch(at("b-file"), "12345");
    // The link text is relative, so it is resolved from the folder that holds the link, where
    // "target" lies.
    ASSERT_EQ(::symlink("target", QFile::encodeName(at("a-link")).constData()), 0);
    ASSERT_EQ(::symlink("missing", QFile::encodeName(at("dangling")).constData()), 0);
    model.reloadLocal();
    // Were "a-link" counted as a folder, it would come before "target"; its place after "zfolder"
    // shows that a link sorts with the files.
    EXPECT_EQ(names(model), (QStringList{u"target"_s, u"zfolder"_s, u"a-link"_s, u"b-file"_s, u"dangling"_s}));
    const LocalEntry *link = entry(model, QStringLiteral("a-link"));
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->isDirectory);
    EXPECT_TRUE(link->isSymlink);
    EXPECT_FALSE(link->isUnavailable);
    const LocalEntry *dangling = entry(model, QStringLiteral("dangling"));
    ASSERT_TRUE(dangling);
    EXPECT_TRUE(dangling->isSymlink);
    // The link itself counts as existing although its target is missing. A check that follows
    // links would answer false and let the name pass as free.
    EXPECT_TRUE(localItemExists(dangling->path));
    EXPECT_FALSE(localItemExists(at("nothing")));
    EXPECT_EQ(entry(model, QStringLiteral("b-file"))->size, 5);
    EXPECT_FALSE(entry(model, QStringLiteral("target"))->size.has_value());

    // Blanks and the line break around a typed path are dropped, and the link is resolved, so the
    // model ends up in "target" and not in "a-link".
    model.goToLocalPath(QStringLiteral("  ") + at("a-link") + QStringLiteral("\n"));
    EXPECT_EQ(model.localPath(), QFileInfo(at("target")).canonicalFilePath());
    EXPECT_EQ(names(model), QStringList{u"inside"_s});
    EXPECT_FALSE(model.errorBanner().has_value());
}

TEST_F(Local, TypedPaths) {
    touch(at("file"));
    const QString before = model.localPath();
    // Input that is blank after trimming is ignored: neither the folder nor the banner changes.
    model.goToLocalPath(QStringLiteral(" \t\n"));
    EXPECT_EQ(model.localPath(), before);
    EXPECT_FALSE(model.errorBanner().has_value());

    // A file is not a folder to open, so the model stays where it was. The message holds the path
    // without its trailing space.
    model.goToLocalPath(at("file") + QStringLiteral(" "));
    EXPECT_EQ(model.errorBanner(), QStringLiteral("No such folder: ") + at("file"));
    EXPECT_EQ(model.localPath(), before);
    model.goToLocalPath(QStringLiteral("~/no-such-folder-here"));
    // The message shows the tilde as typed, not the expanded home folder.
    EXPECT_EQ(model.errorBanner(), QStringLiteral("No such folder: ~/no-such-folder-here"));

    model.goToLocalPath(QStringLiteral("~"));
    EXPECT_EQ(model.localPath(), QFileInfo(QDir::homePath()).canonicalFilePath());

    // ~user through the password database.
    const passwd *root = ::getpwnam("root");
    ASSERT_TRUE(root);
    // The expected folder is read from the password entry, as root's home differs between systems.
    EXPECT_EQ(expandLocalTilde(QStringLiteral("~root/x")), QFile::decodeName(root->pw_dir) + u"/x"_s);
    // An unknown user leaves the text unchanged instead of giving an empty or half-expanded path.
    EXPECT_EQ(expandLocalTilde(QStringLiteral("~no-such-user-xyz/x")),
              QStringLiteral("~no-such-user-xyz/x"));
    EXPECT_EQ(expandLocalTilde(QStringLiteral("~/a")), QDir::homePath() + QStringLiteral("/a"));
}

// Unlike a typed path that does not exist, a folder that vanishes while open is no error: the list
// empties and the path stays.
TEST_F(Local, RemovedFolderListsEmptyWithoutMessage) {
    QDir().mkdir(at("gone"));
    touch(at("gone/x"));
    model.openLocalFolder(at("gone"));
    EXPECT_EQ(names(model), QStringList{u"x"_s});
    QDir(at("gone")).removeRecursively();
    model.reloadLocal();
    EXPECT_TRUE(model.localEntries().isEmpty());
    EXPECT_FALSE(model.errorBanner().has_value());
    EXPECT_EQ(model.localPath(), at("gone"));
}

// The name is checked before anything is recorded or created, so both the history and the folder
// stay empty. For the empty name the message simply starts with the space.
TEST_F(Local, RejectedNamesRecordNothing) {
    const QString cases[] = {QStringLiteral("a/b"), QStringLiteral("."), QStringLiteral(".."),
                             QString()};
    for (const QString &name : cases) {
        model.makeLocalFolder(name);
        EXPECT_EQ(model.errorBanner(), name + QStringLiteral(" is not a valid file name"));
        model.createLocalFile(name);
        EXPECT_EQ(model.errorBanner(), name + QStringLiteral(" is not a valid file name"));
    }
    EXPECT_TRUE(model.history().isEmpty());
    EXPECT_TRUE(QDir(tmp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST_F(Local, NewFolderNewFileAndRename) {
    model.makeLocalFolder(QStringLiteral("dir"));
    EXPECT_TRUE(QFileInfo(at("dir")).isDir());
    // Unlike a typed path, a new name is not trimmed: its spaces are part of the file name.
    model.createLocalFile(QStringLiteral(" f "));
    QFileInfo f(at(" f "));
    EXPECT_TRUE(f.isFile());
    EXPECT_EQ(f.size(), 0);
    EXPECT_EQ(int(f.permissions() & QFile::WriteOwner), int(QFile::WriteOwner));
    EXPECT_EQ(names(model), (QStringList{u"dir"_s, u" f "_s}));

    // A dangling link blocks the name and stays as it was.
    ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(at("link")).constData()), 0);
    model.createLocalFile(QStringLiteral("link"));
    EXPECT_EQ(model.errorBanner(), QStringLiteral("link already exists"));
    EXPECT_EQ(QFileInfo(at("link")).symLinkTarget(), at("elsewhere"));
    // Creating through the link would have made this file, so its absence shows that the link was
    // not followed.
    EXPECT_FALSE(QFileInfo::exists(at("elsewhere")));

    model.makeLocalFolder(QStringLiteral("dir"));
    EXPECT_TRUE(model.errorBanner().has_value());

    // Rename onto a taken name fails and both stay.
    touch(at("other"), "other");
    // A plain POSIX rename would silently replace the empty " f ". The sizes 0 and 5 below show
    // that neither file was touched.
    model.renameLocal(at("other"), QStringLiteral(" f "));
    EXPECT_TRUE(model.errorBanner().has_value());
    EXPECT_EQ(QFileInfo(at(" f ")).size(), 0);
    EXPECT_EQ(QFileInfo(at("other")).size(), 5);
    model.renameLocal(at("other"), QStringLiteral("-renamed\n"));
    EXPECT_TRUE(QFileInfo::exists(at("-renamed\n")));
    EXPECT_FALSE(QFileInfo::exists(at("other")));

    using Op = SftpHistoryEntry::Op;
    using K = SftpHistoryEntry::State::Kind;
    struct Row {
        Op op;
        QString name, detail;
        K kind;
        QString error;
    };
    // One row per call above, in call order, failures included. The detail is the full path for a
    // new item but the new name for a rename. System errors are compared through strerror, since
    // their text depends on the platform and locale.
    const QList<Row> want{
        {Op::mkdirLocal, u"dir"_s, at("dir"), K::done, {}},
        {Op::createLocal, u" f "_s, at(" f "), K::done, {}},
        {Op::createLocal, u"link"_s, at("link"), K::failed, u"link already exists"_s},
        {Op::mkdirLocal, u"dir"_s, at("dir"), K::failed, QString::fromLocal8Bit(strerror(EEXIST))},
        {Op::renameLocal, u"other"_s, u" f "_s, K::failed, QString::fromLocal8Bit(strerror(EEXIST))},
        {Op::renameLocal, u"other"_s, u"-renamed\n"_s, K::done, {}},
    };
    // Fatal on a mismatch, because the loop indexes the history by the wanted rows.
    ASSERT_EQ(model.history().size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i) {
        const SftpHistoryEntry &h = model.history()[i];
        EXPECT_EQ(h.op, want[i].op) << i;
        EXPECT_EQ(h.name, want[i].name) << i;
        EXPECT_EQ(h.detail, want[i].detail) << i;
        EXPECT_EQ(h.state.kind, want[i].kind) << i;
        EXPECT_EQ(h.state.error, want[i].error) << i;
        EXPECT_EQ(h.total, 0u) << i;
    }
}

// Trash under a private XDG_DATA_HOME on the temp folder's own file system.
struct Trash : Local {
    QByteArray savedData;
    // The base must run first, since at() needs the temporary folder. The model opens "work" so
    // that the "data" folder beside it does not appear in the listings.
    void SetUp() override {
        Local::SetUp();
        savedData = qgetenv("XDG_DATA_HOME");
        QDir().mkdir(at("data"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(at("data")));
        QDir().mkdir(at("work"));
        model.openLocalFolder(at("work"));
    }
    // If the variable was unset before, it is left set but empty, which the XDG rules treat like
    // unset.
    void TearDown() override { qputenv("XDG_DATA_HOME", savedData); }
};

TEST_F(Trash, MovesToTrashWithInfoAndReloads) {
    touch(at("work/one"), "123");
    model.reloadLocal();
    model.trashLocal({at("work/one")});
    EXPECT_FALSE(QFileInfo::exists(at("work/one")));
    EXPECT_TRUE(QFileInfo(at("data/Trash/files/one")).isFile());
    QFile info(at("data/Trash/info/one.trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    // The info file records where the item came from, which is what a later restore relies on.
    EXPECT_TRUE(info.readAll().contains("Path=" + QFile::encodeName(at("work/one"))));
    // The test does not reload after trashing, so the empty list shows that the model did.
    EXPECT_TRUE(model.localEntries().isEmpty());
    ASSERT_EQ(model.history().size(), 1);
    EXPECT_EQ(model.history()[0].op, SftpHistoryEntry::Op::deleteLocal);
    EXPECT_EQ(model.history()[0].total, 3u);
    EXPECT_EQ(model.history()[0].detail, at("work/one"));
    EXPECT_EQ(model.history()[0].state.kind, SftpHistoryEntry::State::Kind::done);

    // An empty selection only lists again.
    touch(at("work/later"));
    // "later" was made without telling the model; its appearance proves the new listing, and the
    // unchanged history shows that no row was added for it.
    model.trashLocal({});
    EXPECT_EQ(names(model), QStringList{u"later"_s});
    EXPECT_EQ(model.history().size(), 1);
}

// As "nobody": the second item sits in a root-owned folder, so it cannot
// be moved; it must stay, and the first and third still go.
TEST_F(Trash, AnUntrashableItemStaysAndTheOthersGo) {
    const passwd *nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root to drop to nobody";
    // Copied out at once, because getpwnam returns static storage that a later lookup may
    // overwrite.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    QDir().mkdir(at("locked"));
    touch(at("work/a"));
    touch(at("locked/b"), "bb");
    touch(at("work/c"));
    // The empty string stands for the temporary folder itself. "/locked" is left out, so it stays
    // root's and "nobody" cannot move anything out of it.
    for (const char *p : {"", "/data", "/work", "/work/a", "/work/c"})
        ASSERT_EQ(::chown(QFile::encodeName(tmp.path() + QLatin1String(p)).constData(), uid, gid), 0);
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // Dropping all three user ids cannot be undone, so a child does it and the parent stays root.
    // The child changes only its own copy of the model, hence the pipe for its results.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // This branch must end in _exit: returning would run the fixture's destructors in the child
    // and remove the folder that the parent still checks.
    if (child == 0) {
        ::close(out[0]);
        // Groups go first and the user id last, since a process that is no longer root may not
        // change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0)
            ::_exit(3);
        model.trashLocal({at("work/a"), at("locked/b"), at("work/c")});
        QByteArray report;
        // Each history row becomes one line, the number of its state and its name; the banner
        // follows without a line break.
        for (const SftpHistoryEntry &h : model.history())
            report += QByteArray::number(int(h.state.kind)) + ' ' + h.name.toUtf8() + '\n';
        report += model.errorBanner().value_or(QString()).toUtf8();
        (void)!::write(out[1], report.constData(), size_t(report.size()));
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray report;
    char buf[4096];
    // A read gives 0 only once no write end is open, so the parent has to close its own before
    // this loop. Reading comes before waitpid, as a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        report.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const QList<QByteArray> lines = report.split('\n');
    // Three rows ending in a line break plus the banner split into four pieces. A missing row or a
    // banner of several lines would change the count.
    ASSERT_EQ(lines.size(), 4) << report.constData();
    EXPECT_EQ(lines[0], "1 a");
    EXPECT_EQ(lines[1], "2 b");
    EXPECT_EQ(lines[2], "1 c");
    EXPECT_TRUE(lines[3].startsWith("b: ")) << lines[3].constData();
    EXPECT_FALSE(QFileInfo::exists(at("work/a")));
    EXPECT_FALSE(QFileInfo::exists(at("work/c")));
    EXPECT_TRUE(QFileInfo(at("data/Trash/files/a")).isFile());
    EXPECT_TRUE(QFileInfo(at("data/Trash/files/c")).isFile());
    // Still the two bytes "bb": the item that could not be moved was neither removed nor emptied.
    EXPECT_EQ(QFileInfo(at("locked/b")).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(at("data/Trash/files/b")));
    // An info file without its item would describe something that is not in the Trash, so a failed
    // move must leave none behind.
    EXPECT_FALSE(QFileInfo::exists(at("data/Trash/info/b.trashinfo")));
}

} // namespace
} // namespace vendrel::test
