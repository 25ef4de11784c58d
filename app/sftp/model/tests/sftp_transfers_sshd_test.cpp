// Transfers of the browser model with the built vendrel-session against
// OpenSSH's sshd on loopback (internal-sftp): both sides are real folders
// of this machine, so every result is checked on the disk by SHA-256,
// independently of the model. Also a scripted hostile server behind sshd's
// Subsystem line.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/sftp/model/tests/sftp_sshd_peers.h"
#include "app/sftp/model/tests/sftp_test_support.h"

namespace vendrel::test {
namespace {

using namespace Qt::StringLiterals;
using K = SftpHistoryEntry::State::Kind;
using Op = SftpHistoryEntry::Op;
using Answer = SftpBrowserModel::OverwriteAnswer;

// Deterministic filler: the same size and seed give the same bytes on every run, so a failing
// comparison can be repeated. The arithmetic is unsigned and wraps modulo 2^32 by design. The
// buffer may start uninitialized because the loop writes each byte of it, and a size of 0 gives an
// empty array.
QByteArray bytesOf(qint64 size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly:
        // multiplier and increment are both odd, so bit 0 merely alternates between 0 and 1.
        out[i] = char(x >> 24);
    }
    return out;
}

// Relative path → SHA-256 of a file, "dir" or "link → target", for
// everything below `root` (links not followed).
QMap<QString, QByteArray> treeOf(const QString &root) {
    // Keys are relative to the root, so the maps of two folders in different places can be
    // compared directly. A missing, extra or changed entry makes the maps differ.
    QMap<QString, QByteArray> out;
    // Hidden is needed for dot files such as the ".c0" names of the thousand-file tree, and System
    // for dangling links and special files, which Qt otherwise leaves out of a listing.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString rel = QDir(root).relativeFilePath(path);
        // The link test has to come first: isDir() follows links, so a link to a folder would
        // otherwise be recorded as "dir" and a replaced link would go unnoticed.
        if (info.isSymLink())
            out.insert(rel, "link → " + QFile::encodeName(info.symLinkTarget()));
        else if (info.isDir())
            out.insert(rel, "dir");
        else
            out.insert(rel, sha256(path));
    }
    return out;
}

// Gives the byte count that a folder's history row must end with. Folders themselves add nothing,
// so a tree of empty folders counts 0.
std::uint64_t sizeOfTree(const QString &root) {
    std::uint64_t n = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        n += std::uint64_t(QFileInfo(it.next()).size());
    return n;
}

// Process ids of the direct children of the sshd under test, read from the kernel's list for its
// main thread. If that list cannot be opened the result is empty, and a caller that kills them
// then kills nothing.
QStringList sshdChildren() {
    QStringList out;
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(PeersEnvironment::peers().sftpPid));
    // The kernel ends the list with a space, so split() yields an empty last piece. It must be
    // dropped: converted to a number it would be 0, and kill(0, ...) signals the test's own
    // process group.
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &w : f.readAll().split(' '))
            if (!w.trimmed().isEmpty())
                out << QString::fromLatin1(w.trimmed());
    return out;
}

// Fixture with one model between two temporary folders that stand for the two sides. A test fills
// the folders, calls connectRoot() or connectAs(), opens a remote folder, starts transfers and
// waits with settle() before it looks at the disk.
struct Transfers : ::testing::Test {
    std::unique_ptr<SftpBrowserModel> model;
    QTemporaryDir remote{QStringLiteral("/tmp/vendrel-xfer-remote-XXXXXX")};
    QTemporaryDir local{QStringLiteral("/tmp/vendrel-xfer-local-XXXXXX")};
    // Last byte count seen for each row, keyed by id since two rows can have the same name.
    QHash<QUuid, std::uint64_t> seenDone;
    // Stays true once any row's count has dropped, so a test can check it a single time at its end
    // although the drop was momentary.
    bool doneWentBack = false;
    // Runs on every history change (the test's probe of "meanwhile").
    std::function<void()> onHistory;

    QString r(const QString &name) const { return remote.filePath(name); }
    QString l(const QString &name) const { return local.filePath(name); }

    // Builds the model and brings it to the ready state. The handlers are attached before
    // connect(), so that a prompt raised during the login finds its answer and no history change
    // escapes the checks.
    void connectAs(const HelperSettings &settings) {
        model = std::make_unique<SftpBrowserModel>(settings, QStringLiteral("t"));
        acceptHostKeys(*model);
        // The signal also comes when a prompt goes away, hence the early return. Each prompt gets
        // exactly one answer, the password of the test peers.
        QObject::connect(model.get(), &SftpBrowserModel::promptChanged, model.get(), [this] {
            if (!model->prompt())
                return;
            std::vector<Secret> answers;
            answers.push_back(PeersEnvironment::peers().password);
            model->answerPrompt(*model->prompt(), std::move(answers), false);
        });
        // Each change rescans all rows. A row not seen before compares with 0, which an unsigned
        // count cannot be below, so it passes. The test's own probe runs last, after the counts
        // have been recorded.
        QObject::connect(model.get(), &TerminalSftpModel::historyChanged, model.get(), [this] {
            for (const SftpHistoryEntry &h : model->history()) {
                if (h.done < seenDone.value(h.id, 0))
                    doneWentBack = true;
                seenDone.insert(h.id, h.done);
            }
            if (onHistory)
                onHistory();
        });
        model->connect();
        ASSERT_TRUE(waitReady(*model)) << model->phaseName().toStdString();
        model->openLocalFolder(local.path());
    }
    // Port 0 stands for the ordinary sshd; the hostile-server test passes its own port instead.
    void connectRoot(int port = 0) {
        connectAs(asRoot(port ? port : PeersEnvironment::peers().sftpPort));
    }
    bool idle() const { return modelIdle(*model); }
    // Waits until the model has nothing left to do and returns false on timeout, by default after
    // four minutes. Idle says nothing about success, so tests check the rows afterwards.
    bool settle(int ms = 240000) {
        return waitUntil([this] { return idle(); }, ms);
    }
    bool openRemote(const QString &path) { return openRemoteAndWait(*model, path); }
    // Looks the name up in the remote folder that the model currently shows, so openRemote() for
    // its parent must have succeeded first. The same holds for entries(), which keeps the order of
    // the names given.
    SftpEntry entry(const QString &name) const { return remoteEntry(*model, name); }
    QList<SftpEntry> entries(const QStringList &names) const {
        QList<SftpEntry> out;
        for (const QString &n : names)
            out << entry(n);
        return out;
    }
    // Finds the first row with this name. Where a test downloads and then uploads the same names,
    // the upload rows are reached by index instead. The pointer leads into the model's history, so
    // use it before the rows change again.
    const SftpHistoryEntry *row(const QString &name) const {
        for (const SftpHistoryEntry &h : model->history())
            if (h.name == name)
                return &h;
        return nullptr;
    }
    QStringList rowNames() const {
        QStringList out;
        for (const SftpHistoryEntry &h : model->history())
            out << h.name;
        return out;
    }
};

// Each row must end done, with `total` and `done` the bytes moved.
void expectDone(const SftpHistoryEntry *h, std::uint64_t bytes, const char *what) {
    // The fatal check leaves this helper before the null pointer is used below. The calling test
    // carries on, so the other rows are still reported.
    ASSERT_TRUE(h) << what;
    EXPECT_EQ(h->state.kind, K::done) << what << ": " << h->state.error.toStdString();
    EXPECT_EQ(h->total, bytes) << what;
    EXPECT_EQ(h->done, bytes) << what;
    EXPECT_TRUE(h->endedAt.has_value()) << what;
}

TEST_F(Transfers, FilesOfEverySizeArriveByteExactBothWays) {
    NEED_SSHD();
    // An empty file, a single byte, and sizes just below, at and just above 64 KiB and 1 MiB,
    // where an error of one in splitting a file into blocks would show.
    const QList<qint64> sizes{0, 1, 65535, 65536, 1048575, 1048576, 1048577};
    QStringList names;
    for (qint64 s : sizes) {
        names << QStringLiteral("f%1").arg(s);
        // The size doubles as the seed, so the files differ in content from the start and are not
        // prefixes of one another.
        writeFile(r(u"src/"_s + names.last()), bytesOf(s, quint32(s)));
    }
    QDir().mkpath(r(u"back"_s));
    connectRoot();
    ASSERT_TRUE(openRemote(r(u"src"_s)));
    model->downloadWithOverwriteCheck(entries(names));
    // The local folder is still empty, so the check finds no clash and the copies start without a
    // question.
    EXPECT_FALSE(model->overwritePrompt().has_value());
    ASSERT_TRUE(settle());
    // Rows stand in the order of the selection, which the indexed checks below rely on.
    ASSERT_EQ(rowNames(), names);
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const QString &n = names[i];
        expectDone(row(n), std::uint64_t(sizes[i]), "download");
        EXPECT_EQ(model->history()[i].op, Op::download);
        EXPECT_EQ(sha256(l(n)), sha256(r(u"src/"_s + n))) << n.toStdString();
    }

    ASSERT_TRUE(openRemote(r(u"back"_s)));
    QStringList paths;
    for (const QString &n : names)
        paths << l(n);
    model->uploadWithOverwriteCheck(paths);
    // Whether a name is taken on the server is known only after it has replied, so the upload rows
    // come later than the call. Waiting for all 14 rows, 7 downloads and 7 uploads, keeps settle()
    // from judging the model before they exist.
    ASSERT_TRUE(waitUntil([&] { return model->history().size() == 2 * names.size(); }));
    ASSERT_TRUE(settle());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        // row() would find the download of the same name, so the upload is taken by position:
        // upload i stands at 7 + i.
        const SftpHistoryEntry &h = model->history()[names.size() + i];
        EXPECT_EQ(h.op, Op::upload);
        EXPECT_EQ(h.name, names[i]);
        expectDone(&h, std::uint64_t(sizes[i]), "upload");
        EXPECT_EQ(sha256(r(u"back/"_s + names[i])), sha256(r(u"src/"_s + names[i])));
    }
    EXPECT_FALSE(doneWentBack);
}

TEST_F(Transfers, TreesOfAThousandAndTenThousandFilesBothWays) {
    NEED_SSHD();
    // n runs from 0 to 999 over the three loops, so file n has n bytes: the first is empty and the
    // last has 999, which makes 499500 bytes for the whole tree.
    int n = 0;
    for (int a = 0; a < 10; ++a)
        for (int b = 0; b < 10; ++b)
            for (int c = 0; c < 10; ++c, ++n)
                writeFile(r(QStringLiteral("src/tree/a%1/b%2/.c%3").arg(a).arg(b).arg(c)),
                          bytesOf(n % 3000, quint32(n)));
    // Ten thousand entries in one folder test long listings, where the other tree tests depth.
    // Sizes cycle through 0 to 96 bytes.
    for (int i = 0; i < 10000; ++i)
        writeFile(r(QStringLiteral("src/flat/f%1").arg(i)), bytesOf(i % 97, quint32(i)));
    QDir().mkpath(r(u"back"_s));
    connectRoot();
    ASSERT_TRUE(openRemote(r(u"src"_s)));
    model->download(entries({u"tree"_s, u"flat"_s}));
    ASSERT_TRUE(settle(600000));
    ASSERT_EQ(rowNames(), (QStringList{u"tree"_s, u"flat"_s}));
    for (const QString &name : {u"tree"_s, u"flat"_s}) {
        expectDone(row(name), sizeOfTree(r(u"src/"_s + name)), "download");
        EXPECT_EQ(treeOf(l(name)), treeOf(r(u"src/"_s + name))) << name.toStdString();
    }
    // Guards against two trees that are equal because both are incomplete: 1000 files, 10 "a"
    // folders and 100 "b" folders make 1110 entries below the top.
    EXPECT_EQ(treeOf(l(u"tree"_s)).size(), 1000 + 10 + 100);

    ASSERT_TRUE(openRemote(r(u"back"_s)));
    model->upload({l(u"tree"_s), l(u"flat"_s)});
    ASSERT_TRUE(settle(600000));
    ASSERT_EQ(model->history().size(), 4);
    // Rows 0 and 1 are the downloads of the same names, so the uploads are picked by index.
    for (qsizetype i : {2, 3}) {
        const SftpHistoryEntry &h = model->history()[i];
        expectDone(&h, sizeOfTree(r(u"src/"_s + h.name)), "upload");
        EXPECT_EQ(treeOf(r(u"back/"_s + h.name)), treeOf(r(u"src/"_s + h.name)))
            << h.name.toStdString();
    }
    EXPECT_FALSE(doneWentBack);
}

TEST_F(Transfers, OddNamesTravelBothWaysAndANameThatIsNotUtf8IsRefused) {
    NEED_SSHD();
    const QStringList odd{u"with space"_s, u"new\nline"_s, u"-dash"_s};
    for (const QString &n : odd) {
        // Each odd name is used as a file at the top, as a folder inside "-dir" and as a file in
        // that folder. "-dir" therefore holds 3 folders and 3 files, the 6 entries counted after
        // the download.
        writeFile(r(u"src/"_s + n), n.toUtf8());
        writeFile(r(u"src/-dir/"_s + n + u"/"_s + n), n.toUtf8() + "!");
    }
    // The bytes 0xff and 0xfe cannot occur in UTF-8 text, and a QString could not carry them to
    // the disk unchanged. The paths are therefore built as raw bytes and the files made with
    // open().
    const QByteArray badTop = QFile::encodeName(r(u"src"_s)) + "/bad\xff";
    const QByteArray badInner = QFile::encodeName(r(u"src/-dir"_s)) + "/bad\xfe";
    ::close(::open(badTop.constData(), O_CREAT | O_WRONLY, 0644));
    ::close(::open(badInner.constData(), O_CREAT | O_WRONLY, 0644));
    QDir().mkpath(r(u"back"_s));
    connectRoot();
    ASSERT_TRUE(openRemote(r(u"src"_s)));
    QString bad;
    // The model lists the file under a decoded spelling. The test searches by prefix and uses
    // whatever spelling it finds, as a view would when the user selects the entry.
    for (const SftpEntry &e : model->entries())
        if (e.name.startsWith(u"bad"_s))
            bad = e.name;
    ASSERT_FALSE(bad.isEmpty());

    model->downloadWithOverwriteCheck(
        entries({u"-dir"_s, bad, u"with space"_s, u"new\nline"_s, u"-dash"_s}));
    // A bad name in the selection itself is reported in the banner and gets no row, while one
    // found inside a folder fails that folder's row. In both cases the remaining files are still
    // copied.
    EXPECT_EQ(model->errorBanner(), bad + u": unsafe file name from server — skipped"_s);
    ASSERT_TRUE(settle());
    ASSERT_EQ(rowNames(), (QStringList{u"-dir"_s, u"with space"_s, u"new\nline"_s, u"-dash"_s}));
    const SftpHistoryEntry *dir = row(u"-dir"_s);
    EXPECT_EQ(dir->state.kind, K::failed);
    EXPECT_EQ(dir->state.error, u"bad"_s + QChar(QChar::ReplacementCharacter) +
                                    u": unsafe file name from server — skipped"_s);
    for (const QString &n : odd) {
        EXPECT_EQ(sha256(l(n)), sha256(r(u"src/"_s + n))) << n.toStdString();
        EXPECT_EQ(sha256(l(u"-dir/"_s + n + u"/"_s + n)),
                  sha256(r(u"src/-dir/"_s + n + u"/"_s + n)));
    }
    // Nothing was written for either bad name, under any spelling.
    EXPECT_EQ(treeOf(l(u"-dir"_s)).size(), 6);
    for (const QString &n : QDir(local.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        EXPECT_FALSE(n.startsWith(u"bad"_s)) << n.toStdString();

    ASSERT_TRUE(openRemote(r(u"back"_s)));
    model->upload({l(u"-dir"_s), l(u"with space"_s), l(u"new\nline"_s), l(u"-dash"_s)});
    ASSERT_TRUE(settle());
    // Rows 0 to 3 are the downloads and 4 to 7 the uploads. All four uploads can succeed because
    // the badly named files did not reach the local side.
    for (qsizetype i = 4; i < 8; ++i)
        EXPECT_EQ(model->history()[i].state.kind, K::done)
            << model->history()[i].name.toStdString();
    // The local folder holds just the four downloaded items, so the whole of it can be compared
    // with what went back.
    EXPECT_EQ(treeOf(r(u"back"_s)), treeOf(local.path()));
    // QTemporaryDir cannot remove what it cannot name.
    ::unlink(badTop.constData());
    ::unlink(badInner.constData());
}

// The fault server's tree: /plain.txt and /hostile (with /hostile/nested),
// whose listings hold "../x", "..", ".", "", "a/b", "/etc/x", control
// characters and a name that is not UTF-8.
TEST_F(Transfers, AHostileServerWritesNothingOutsideTheChosenFolder) {
    NEED_SSHD();
    // A precondition: if the file existed already, the later checks could not tell whether the
    // transfer had made it.
    ASSERT_FALSE(QFileInfo::exists(u"/etc/x"_s));
    QTemporaryDir parent(QStringLiteral("/tmp/vendrel-hostile-XXXXXX"));
    // These files lie where an escape would land. From "copy/into" the name "../x" means "copy/x",
    // whose contents would change; from "move/into" it means "move/x", which would show up as a
    // new entry.
    writeFile(parent.filePath(u"x"_s), "mine");
    writeFile(parent.filePath(u"copy/x"_s), "mine too");
    QDir().mkpath(parent.filePath(u"copy/into"_s));
    QDir().mkpath(parent.filePath(u"move/into"_s));
    QDir().mkpath(parent.filePath(u"drag"_s));
    // Snapshot of everything below the parent except the contents of the three destinations. The
    // trailing slashes in the prefixes keep the destination folders themselves in the snapshot, so
    // replacing one by a file or link would be noticed too.
    auto outside = [&] {
        QMap<QString, QByteArray> t = treeOf(parent.path());
        // keys() returns a separate list, so entries can be removed from the map during the loop.
        for (const QString &k : t.keys())
            if (k.startsWith(u"copy/into/"_s) || k.startsWith(u"move/into/"_s) ||
                k.startsWith(u"drag/"_s))
                t.remove(k);
        return t;
    };
    const QMap<QString, QByteArray> before = outside();
    connectRoot(PeersEnvironment::peers().hostilePort);
    // Control characters are legal in file names and do not make a name unsafe. Such files are
    // expected to arrive under their exact names, which is why they appear in the list below.
    const QString ctl = u"ctl\x01\x1b[31m\x7f"_s;
    const QString unsafe = u"bad"_s + QChar(QChar::ReplacementCharacter) +
                           u"name: unsafe file name from server — skipped"_s;
    // The full set of files that may arrive, with path relative to the destination and contents.
    // The same set holds for the copy and the move.
    const QMap<QString, QByteArray> arrived{
        {u"plain.txt"_s, "content of /plain.txt"},
        {u"hostile/good.txt"_s, "content of /hostile/good.txt"},
        {u"hostile/"_s + ctl, "content of /hostile/" + ctl.toUtf8()},
        {u"hostile/nested/deep.txt"_s, "content of /hostile/nested/deep.txt"},
        {u"hostile/nested/"_s + ctl, "content of /hostile/nested/" + ctl.toUtf8()},
    };
    // Compares the complete list of files before the contents, so an extra file under an
    // unexpected name fails as surely as a missing one.
    auto expectArrived = [&](const QString &into) {
        QStringList files;
        QDirIterator it(into, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(into).relativeFilePath(it.next());
        files.sort();
        QStringList want = arrived.keys();
        want.sort();
        EXPECT_EQ(files, want) << into.toStdString();
        for (auto it2 = arrived.cbegin(); it2 != arrived.cend(); ++it2) {
            QFile f(into + u"/"_s + it2.key());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << it2.key().toStdString();
            EXPECT_EQ(f.readAll(), it2.value());
        }
    };

    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        model->clearHistory();
        const QString into = parent.filePath(move ? u"move/into"_s : u"copy/into"_s);
        model->openLocalFolder(into);
        ASSERT_TRUE(openRemote(u"/"_s));
        // Selected names no server may send, as a view could hand them in.
        QList<SftpEntry> selection = entries({u"hostile"_s, u"plain.txt"_s});
        // Inserting each at index 1 reverses them: the selection becomes hostile, a/b, /etc/x,
        // ../x, .., plain.txt. The last refused name is therefore ".." for a copy and "../x" for a
        // move, as the banner check expects. Good entries stand on both sides, which shows that a
        // refusal does not end the run.
        for (const QString &n : {u".."_s, u"../x"_s, u"/etc/x"_s, u"a/b"_s}) {
            SftpEntry e;
            e.name = n;
            e.attrs.size = 1;
            selection.insert(1, e);
        }
        if (move)
            model->moveToLocal(selection);
        else
            model->downloadWithOverwriteCheck(selection);
        // The banner shows the last refused name; a move leaves ".." out silently.
        EXPECT_EQ(model->errorBanner(),
                  (move ? u"../x"_s : u".."_s) + u": unsafe file name from server — skipped"_s);
        ASSERT_TRUE(settle());
        // The four refused names have no rows; only the two real entries do.
        ASSERT_EQ(rowNames(), (QStringList{u"hostile"_s, u"plain.txt"_s}));
        // The folder counts as failed although its good files arrived, and the row's text names
        // the entry that is not UTF-8, not one of the other unsafe names in the listing.
        EXPECT_EQ(row(u"hostile"_s)->state, SftpHistoryEntry::State::failed(unsafe));
        EXPECT_EQ(row(u"plain.txt"_s)->state.kind, K::done);
        expectArrived(into);
        EXPECT_EQ(outside(), before);
        EXPECT_FALSE(QFileInfo::exists(u"/etc/x"_s));
    }

    // A drag of the same folder fails likewise and leaves nothing behind.
    model->clearHistory();
    ASSERT_TRUE(openRemote(u"/"_s));
    // The outer optional tells whether the callback has run, the inner one carries the error text.
    // A successful drag gives an outer value that holds an empty inner one, so "not finished" and
    // "no error" stay apart.
    std::optional<std::optional<QString>> dragged;
    const QString target = parent.filePath(u"drag/hostile"_s);
    // A drag takes the full remote path and the exact target path, so it depends on neither the
    // local folder shown nor an overwrite question.
    model->downloadForDrag(entry(u"hostile"_s), u"/hostile"_s, target,
                           [&](std::optional<QString> text) { dragged = text; });
    ASSERT_TRUE(waitUntil([&] { return dragged.has_value(); }));
    EXPECT_EQ(*dragged, unsafe);
    // Unlike the copies above, which keep the good files, a failed drag removes its whole target.
    EXPECT_FALSE(QFileInfo::exists(target));
    ASSERT_EQ(model->history().size(), 1);
    EXPECT_EQ(model->history()[0].op, Op::download);
    EXPECT_EQ(model->history()[0].state, SftpHistoryEntry::State::failed(unsafe));
    EXPECT_EQ(outside(), before);
}

TEST_F(Transfers, DragDownloadsOneEntryPerDrag) {
    NEED_SSHD();
    writeFile(r(u"src/file"_s), bytesOf(70000, 7));
    connectRoot();
    ASSERT_TRUE(openRemote(r(u"src"_s)));
    for (int i = 0; i < 2; ++i) {
        // A fresh folder for each drag, deleted at the end of the round. The callback must have
        // come before that, or the download would lose its target.
        QTemporaryDir drag;
        std::optional<std::optional<QString>> got;
        model->downloadForDrag(entry(u"file"_s), r(u"src/file"_s), drag.filePath(u"file"_s),
                               [&](std::optional<QString> text) { got = text; });
        ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
        EXPECT_FALSE(got->has_value()) << got->value_or(QString()).toStdString();
        // Checked before settle(): the callback is the promise that the file is complete, since
        // the receiver of a drag reads it from then on.
        EXPECT_EQ(sha256(drag.filePath(u"file"_s)), sha256(r(u"src/file"_s)));
    }
    ASSERT_TRUE(settle());
    ASSERT_EQ(model->history().size(), 2);
    for (const SftpHistoryEntry &h : model->history()) {
        EXPECT_EQ(h.op, Op::download);
        expectDone(&h, 70000, "drag");
    }
}

TEST_F(Transfers, OverwriteAnswersDoWhatTheySay) {
    NEED_SSHD();
    for (const char *n : {"a", "b", "c", "d"})
        writeFile(r(u"src/"_s + QString::fromLatin1(n)), QByteArray("new ") + n);
    writeFile(r(u"src/dir/inner"_s), "new inner");
    connectRoot();
    ASSERT_TRUE(openRemote(r(u"src"_s)));
    // Clashing and free names are mixed, and neither is in alphabetical order. The prompt must
    // list the clashes as d, dir, b and the rows must follow the selection, so sorting in either
    // place would fail.
    const QList<SftpEntry> selection = entries({u"d"_s, u"a"_s, u"dir"_s, u"b"_s, u"c"_s});
    // One answer to the question with its expected rows. A row not listed in "failed" must end
    // done; cancel leaves no rows at all.
    struct Case {
        const char *what;
        Answer answer;
        QStringList rows;              // in order
        QMap<QString, QString> failed; // row → text
    } cases[] = {
        {"replace",
         Answer::replace,
         {u"d"_s, u"a"_s, u"dir"_s, u"b"_s, u"c"_s},
         {{u"d"_s, u"d is a symbolic link — not overwritten"_s},
          {u"dir"_s, u"dir is a symbolic link — not overwritten"_s}}},
        {"skip existing", Answer::skipExisting, {u"a"_s, u"c"_s}, {}},
        {"cancel", Answer::cancel, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dest(QStringLiteral("/tmp/vendrel-xfer-dest-XXXXXX"));
        QTemporaryDir elsewhere;
        writeFile(dest.filePath(u"b"_s), "old b");
        writeFile(elsewhere.filePath(u"target"_s), "target of the link");
        // A dangling link: following it would report that nothing exists. The name must still
        // count as taken, and writing through the link would create "nowhere", which is checked at
        // the end.
        ASSERT_TRUE(QFile::link(dest.filePath(u"nowhere"_s), dest.filePath(u"d"_s)));
        // A link to a folder outside the destination. If the download of "dir" followed it,
        // "inner" would be written into "elsewhere", hence the snapshot of that folder before the
        // transfer.
        ASSERT_TRUE(QFile::link(elsewhere.path(), dest.filePath(u"dir"_s)));
        const QMap<QString, QByteArray> elsewhereBefore = treeOf(elsewhere.path());
        model->clearHistory();
        model->openLocalFolder(dest.path());
        model->downloadWithOverwriteCheck(selection);
        ASSERT_TRUE(model->overwritePrompt().has_value());
        EXPECT_EQ(*model->overwritePrompt(), (OverwritePrompt{OverwritePrompt::Direction::download,
                                                              {u"d"_s, u"dir"_s, u"b"_s}}));
        // No transfer starts while the question is open, not even for a and c, which clash with
        // nothing.
        EXPECT_TRUE(model->history().isEmpty());
        model->resolveOverwrite(c.answer);
        EXPECT_FALSE(model->overwritePrompt().has_value());
        EXPECT_EQ(model->overwriteQuestionsWaiting(), 0);
        ASSERT_TRUE(settle());
        EXPECT_EQ(rowNames(), c.rows);
        for (const SftpHistoryEntry &h : model->history()) {
            if (c.failed.contains(h.name))
                EXPECT_EQ(h.state, SftpHistoryEntry::State::failed(c.failed[h.name]))
                    << h.name.toStdString();
            else
                EXPECT_EQ(h.state.kind, K::done) << h.name.toStdString();
        }
        for (const QString &n : {u"a"_s, u"b"_s, u"c"_s}) {
            const bool copied = c.rows.contains(n);
            // Three outcomes: a copied file holds the new text, an untouched b keeps the old one,
            // and an untouched a or c must not exist, marked by the null string. For "skip
            // existing" this gives "new a", "old b", "new c"; for "cancel" only "old b" is there.
            const QString want = copied ? u"new "_s + n : (n == u"b"_s ? u"old b"_s : QString());
            QFile f(dest.filePath(n));
            if (want.isEmpty()) {
                EXPECT_FALSE(f.exists()) << n.toStdString();
            } else {
                ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << n.toStdString();
                EXPECT_EQ(f.readAll(), want.toUtf8()) << n.toStdString();
            }
        }
        // The links and what they point to, untouched.
        EXPECT_EQ(QFileInfo(dest.filePath(u"d"_s)).symLinkTarget(), dest.filePath(u"nowhere"_s));
        EXPECT_FALSE(QFileInfo::exists(dest.filePath(u"nowhere"_s)));
        EXPECT_EQ(QFileInfo(dest.filePath(u"dir"_s)).symLinkTarget(), elsewhere.path());
        EXPECT_EQ(treeOf(elsewhere.path()), elsewhereBefore);
    }
}

// Two copies that each raise a question: both are asked in turn, and each
// answer goes into the folder its question checked.
TEST_F(Transfers, QuestionsWaitTheirTurnAndKeepTheFolderTheyChecked) {
    NEED_SSHD();
    // Both sides of each pair have different text, so equal hashes at the end prove that the file
    // was replaced in the right direction.
    writeFile(r(u"src/one"_s), "remote one");
    writeFile(r(u"src/two"_s), "remote two");
    writeFile(r(u"dst/up"_s), "remote up");
    writeFile(l(u"checked/one"_s), "local one");
    writeFile(l(u"checked/two"_s), "local two");
    writeFile(l(u"up"_s), "local up");
    QDir().mkpath(l(u"shown"_s));
    connectRoot();
    ASSERT_TRUE(openRemote(r(u"src"_s)));
    model->openLocalFolder(l(u"checked"_s));
    model->downloadWithOverwriteCheck(entries({u"one"_s}));
    model->downloadWithOverwriteCheck(entries({u"two"_s}));
    ASSERT_TRUE(openRemote(r(u"dst"_s)));
    model->uploadWithOverwriteCheck({l(u"up"_s)});
    // The count includes the question being shown. Local clashes are found at once, but the one
    // for the upload joins the queue only after the server has replied, so the test must wait for
    // it.
    ASSERT_TRUE(waitUntil([&] { return model->overwriteQuestionsWaiting() == 3; }));
    QList<OverwritePrompt> asked;
    // Attached when the question for "one" is already up, so "asked" collects just those that
    // follow: "two" and then "up". The last change leaves no prompt and is skipped.
    QObject::connect(model.get(), &SftpBrowserModel::overwritePromptChanged, model.get(), [&] {
        if (model->overwritePrompt())
            asked << *model->overwritePrompt();
    });
    // The user moves on in both panes while the questions are open.
    model->openLocalFolder(l(u"shown"_s));
    // Both panes now show folders other than those checked. An answer applied to the current
    // folder would put a file into "shown" or create "src/up", and the last two checks look for
    // exactly that.
    ASSERT_TRUE(openRemote(r(u"src"_s)));
    EXPECT_EQ(model->overwritePrompt()->names, QStringList{u"one"_s});
    model->resolveOverwrite(Answer::replace);
    model->resolveOverwrite(Answer::replace);
    model->resolveOverwrite(Answer::replace);
    model->resolveOverwrite(Answer::replace); // none left: nothing
    EXPECT_EQ(asked, (QList<OverwritePrompt>{{OverwritePrompt::Direction::download, {u"two"_s}},
                                             {OverwritePrompt::Direction::upload, {u"up"_s}}}));
    EXPECT_FALSE(model->overwritePrompt().has_value());
    ASSERT_TRUE(settle());
    EXPECT_EQ(rowNames(), (QStringList{u"one"_s, u"two"_s, u"up"_s}));
    EXPECT_EQ(sha256(l(u"checked/one"_s)), sha256(r(u"src/one"_s)));
    EXPECT_EQ(sha256(l(u"checked/two"_s)), sha256(r(u"src/two"_s)));
    EXPECT_EQ(sha256(r(u"dst/up"_s)), sha256(l(u"up"_s)));
    EXPECT_TRUE(QDir(l(u"shown"_s)).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(r(u"src/up"_s)));
}

TEST_F(Transfers, CancellingADownloadLeavesTheReplacedFileAsItWas) {
    NEED_SSHD();
    // Sparse: large, yet quick to make.
    {
        QFile big(r(u"src/big"_s));
        QDir().mkpath(r(u"src"_s));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // One GiB leaves time to cancel, and later to kill the server's side, while the copy is
        // still under way.
        ASSERT_TRUE(big.resize(qint64(1) << 30));
    }
    for (int i = 0; i < 3000; ++i)
        writeFile(r(QStringLiteral("src/many/f%1").arg(i)), "x");
    writeFile(l(u"big"_s), "the old contents");
    const QByteArray old = sha256(l(u"big"_s));
    connectRoot();
    ASSERT_TRUE(openRemote(r(u"src"_s)));

    // After the first progress frame.
    model->downloadWithOverwriteCheck(entries({u"big"_s}));
    ASSERT_TRUE(model->overwritePrompt().has_value());
    model->resolveOverwrite(Answer::replace);
    ASSERT_EQ(model->history().size(), 1);
    const QUuid id = model->history()[0].id;
    // Also ends when the row stops running, so a transfer that fails early is reported at once
    // instead of after the full timeout.
    ASSERT_TRUE(waitUntil(
        [&] { return model->history()[0].done > 0 || !model->history()[0].isRunning(); }));
    model->cancelTransfer(id);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model->history()[0].state, SftpHistoryEntry::State::failed(u"Cancelled"_s));
    EXPECT_EQ(sha256(l(u"big"_s)), old);
    // Hidden entries are listed too, so a partly written temporary file left beside the old one
    // would be found.
    EXPECT_EQ(QDir(local.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"big"_s});

    // While the folder is listed: the walk stops at its first child.
    model->download(entries({u"many"_s}));
    const QUuid walk = model->history().last().id;
    // Cancelled right after the start, with no return to the event loop in between. The row and
    // its id must therefore exist as soon as download() returns.
    model->cancelTransfer(walk);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model->history().last().state, SftpHistoryEntry::State::failed(u"Cancelled"_s));
    // The local folder has been made by then, but no file was counted or written: it stays there
    // empty and the row's total stays 0.
    EXPECT_TRUE(QFileInfo(l(u"many"_s)).isDir());
    EXPECT_TRUE(QDir(l(u"many"_s)).isEmpty());
    EXPECT_EQ(model->history().last().total, 0u);

    // A finished or unknown id changes nothing.
    const QList<SftpHistoryEntry> rows = model->history();
    model->cancelTransfer(id);
    model->cancelTransfer(QUuid::createUuid());
    // A cancel request for a transfer that is not running must not be remembered, or the set would
    // keep ids that nothing takes out again.
    EXPECT_TRUE(model->cancelledTransfers.isEmpty());
    EXPECT_EQ(model->history(), rows);
    EXPECT_TRUE(idle());

    // Killing the server's side in the middle of a Replace: the old file
    // stays whole.
    model->downloadWithOverwriteCheck(entries({u"big"_s}));
    model->resolveOverwrite(Answer::replace);
    // Waiting for the first bytes makes sure that the kill strikes during the copy and not before
    // it.
    ASSERT_TRUE(waitUntil([&] { return model->history().last().done > 0; }));
    // Killing the children of the listening sshd cuts the connection without any closing message,
    // as a crash would, while the listener itself keeps running.
    for (const QString &pid : sshdChildren())
        ::kill(pid.toInt(), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !model->history().last().isRunning(); }));
    EXPECT_EQ(model->history().last().state.kind, K::failed);
    EXPECT_EQ(sha256(l(u"big"_s)), old);
    // The partial file may be removed a little after the row ends, so the listing is polled.
    // "many" is the empty folder left by the cancelled walk above.
    ASSERT_TRUE(waitUntil([&] {
        return QDir(local.path())
                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) ==
               QStringList({u"big"_s, u"many"_s});
    }));
}

TEST_F(Transfers, MovesRemoveTheSourceOnlyAfterTheWholeCopy) {
    NEED_SSHD();
    QTemporaryDir data;
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    // The Trash of the home folder lies below this directory, so moved files go to a temporary
    // place where the test can inspect them, not to the real Trash of whoever runs it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    writeFile(r(u"src/file"_s), bytesOf(8 << 20, 1));
    writeFile(r(u"src/tree/sub/a"_s), bytesOf(3 << 20, 2));
    writeFile(r(u"src/tree/b"_s), "b");
    writeFile(r(u"src/taken"_s), "remote taken");
    writeFile(l(u"taken"_s), "local taken");
    // Taken before anything moves: the sources disappear during the test, so both halves compare
    // against these hashes.
    const QMap<QString, QByteArray> src = treeOf(r(u"src"_s));
    connectRoot();
    ASSERT_TRUE(openRemote(r(u"src"_s)));

    // To the local folder: the server copy is there while bytes move.
    int probes = 0;
    bool sourceGoneEarly = false;
    onHistory = [&] {
        for (const SftpHistoryEntry &h : model->history())
            if (h.isRunning() && h.done > 0) {
                // Counts how often a row was seen with bytes under way. Without the later check
                // that this is above 0, a transfer too fast to observe would let the "source still
                // there" test pass without having looked.
                ++probes;
                if (!QFileInfo::exists(r(u"src/"_s + h.name)))
                    sourceGoneEarly = true;
            }
    };
    model->moveToLocal(entries({u"file"_s, u"tree"_s, u"taken"_s}));
    ASSERT_TRUE(settle());
    // The probe refers to local variables of this test, which are gone before the fixture's model
    // is destroyed, so it must be taken off again.
    onHistory = nullptr;
    EXPECT_GT(probes, 0);
    EXPECT_FALSE(sourceGoneEarly);
    ASSERT_EQ(rowNames(), (QStringList{u"file"_s, u"tree"_s, u"taken"_s}));
    for (const SftpHistoryEntry &h : model->history())
        EXPECT_EQ(h.op, Op::moveToLocal);
    expectDone(row(u"file"_s), 8 << 20, "file");
    // The 3 MiB file plus the single byte of "b": 3145728 + 1 = 3145729.
    expectDone(row(u"tree"_s), (3 << 20) + 1, "tree");
    // A move asks no overwrite question. A name already taken fails its own row before any byte is
    // counted, and the other items still move.
    EXPECT_EQ(row(u"taken"_s)->state, SftpHistoryEntry::State::failed(u"taken already exists"_s));
    EXPECT_EQ(row(u"taken"_s)->total, 0u);
    EXPECT_EQ(sha256(l(u"file"_s)), src[u"file"_s]);
    EXPECT_EQ(sha256(l(u"tree/sub/a"_s)), src[u"tree/sub/a"_s]);
    EXPECT_EQ(sha256(l(u"tree/b"_s)), src[u"tree/b"_s]);
    // Besides the files, the emptied folders "tree" and "tree/sub" must be gone from the server;
    // just the refused item remains.
    EXPECT_EQ(treeOf(r(u"src"_s)), (QMap<QString, QByteArray>{{u"taken"_s, src[u"taken"_s]}}));
    {
        QFile f(l(u"taken"_s));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "local taken");
    }

    // To the server: the local source goes to the Trash after the upload.
    model->clearHistory();
    QDir().mkpath(r(u"dst"_s));
    writeFile(r(u"dst/taken"_s), "remote taken");
    ASSERT_TRUE(openRemote(r(u"dst"_s)));
    probes = 0;
    onHistory = [&] {
        for (const SftpHistoryEntry &h : model->history())
            if (h.isRunning() && h.done > 0) {
                ++probes;
                if (!QFileInfo::exists(l(h.name)))
                    sourceGoneEarly = true;
            }
    };
    model->moveToRemote({l(u"file"_s), l(u"tree"_s), l(u"taken"_s)});
    // The rows of a move to the server appear some time after the call, so they are awaited before
    // settle().
    ASSERT_TRUE(waitUntil([&] { return model->history().size() == 3; }));
    ASSERT_TRUE(settle());
    onHistory = nullptr;
    EXPECT_GT(probes, 0);
    EXPECT_FALSE(sourceGoneEarly);
    for (const SftpHistoryEntry &h : model->history())
        EXPECT_EQ(h.op, Op::moveToRemote);
    expectDone(row(u"file"_s), 8 << 20, "file");
    expectDone(row(u"tree"_s), (3 << 20) + 1, "tree");
    EXPECT_EQ(row(u"taken"_s)->state, SftpHistoryEntry::State::failed(u"taken already exists"_s));
    EXPECT_EQ(sha256(r(u"dst/file"_s)), src[u"file"_s]);
    EXPECT_EQ(sha256(r(u"dst/tree/sub/a"_s)), src[u"tree/sub/a"_s]);
    // Trashed items keep their name under "files" in the Trash folder. A folder goes there as a
    // whole, so "tree/b" is found below it.
    EXPECT_EQ(sha256(data.filePath(u"Trash/files/file"_s)), src[u"file"_s]);
    EXPECT_EQ(sha256(data.filePath(u"Trash/files/tree/b"_s)), src[u"tree/b"_s]);
    EXPECT_EQ(QDir(local.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{u"taken"_s});
    {
        QFile f(r(u"dst/taken"_s));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "remote taken");
    }

    // No Trash can be made: both copies stay, and the item does not land
    // in "files" of the working directory (where Qt's own call puts it).
    model->clearHistory();
    writeFile(l(u"keep"_s), "keep me");
    // A plain file in place of the folder makes creating the Trash impossible. Permissions would
    // not do, since they do not stop root.
    QDir(data.filePath(u"Trash"_s)).removeRecursively();
    writeFile(data.filePath(u"Trash"_s), "a file where the Trash would be");
    model->moveToRemote({l(u"keep"_s)});
    ASSERT_TRUE(waitUntil([&] { return !model->history().isEmpty(); }));
    ASSERT_TRUE(settle());
    // The upload itself has succeeded by now, but the move counts as failed because the source
    // could not be put away. Keeping both copies loses nothing.
    EXPECT_EQ(model->history()[0].state,
              SftpHistoryEntry::State::failed(u"Could not move to the Trash"_s));
    EXPECT_EQ(sha256(l(u"keep"_s)), sha256(r(u"dst/keep"_s)));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(u"files/keep"_s)));
    qputenv("XDG_DATA_HOME", savedData);
}

// A move to the local folder deletes exactly what it downloaded: a file
// that appears on the server meanwhile stays there, with its folder.
TEST_F(Transfers, AMoveLeavesWhatAppearedMeanwhile) {
    NEED_SSHD();
    writeFile(r(u"src/grow/a"_s), bytesOf(2 << 20, 3));
    writeFile(r(u"src/grow/b"_s), "b");
    connectRoot();
    ASSERT_TRUE(openRemote(r(u"src"_s)));
    bool added = false;
    onHistory = [&] {
        // The total becomes positive when a file is counted, which comes after the folder was
        // listed. A file added at this moment is missing from that listing, so the move knows
        // nothing of it. The flag is set first so that it is added once.
        if (!added && !model->history().isEmpty() && model->history()[0].total > 0) {
            added = true;
            writeFile(r(u"src/grow/late"_s), "late");
        }
    };
    model->moveToLocal(entries({u"grow"_s}));
    ASSERT_TRUE(settle());
    onHistory = nullptr;
    ASSERT_TRUE(added);
    // The folder cannot be removed because "late" is in it, so the row fails. Any error text is
    // accepted here, as long as there is one.
    EXPECT_EQ(model->history()[0].state.kind, K::failed);
    EXPECT_FALSE(model->history()[0].state.error.isEmpty());
    // The two copied files were deleted on the server and the unknown one was kept: deletion goes
    // by what was downloaded, not by what the folder holds at the end.
    EXPECT_EQ(treeOf(r(u"src/grow"_s)).keys(), QStringList{u"late"_s});
    EXPECT_EQ(treeOf(l(u"grow"_s)).keys(), (QStringList{u"a"_s, u"b"_s}));

    // A local name taken just before its file's download (as README and
    // readme on a case-insensitive mount): that file is not written over,
    // and nothing of the move is deleted on the server.
    writeFile(r(u"src/fold/a"_s), bytesOf(2 << 20, 4));
    writeFile(r(u"src/fold/b"_s), "b");
    const QMap<QString, QByteArray> fold = treeOf(r(u"src/fold"_s));
    ASSERT_TRUE(openRemote(r(u"src"_s)));
    model->clearHistory();
    QString taken;
    onHistory = [&] {
        // The order of the two files is up to the server's listing, so the total tells which one
        // went first: 2097152 means "a", so "b" is taken, while 1 means "b", so "a" is taken.
        // Taking the first file would be too late, as its download has already begun.
        if (taken.isEmpty() && !model->history().isEmpty() && model->history()[0].total > 0) {
            // The file that goes first has just been counted; take the other.
            taken = model->history()[0].total == (2u << 20) ? u"b"_s : u"a"_s;
            writeFile(l(u"fold/"_s + taken), "taken meanwhile");
        }
    };
    model->moveToLocal(entries({u"fold"_s}));
    ASSERT_TRUE(settle());
    onHistory = nullptr;
    ASSERT_FALSE(taken.isEmpty());
    EXPECT_EQ(model->history()[0].state,
              SftpHistoryEntry::State::failed(taken + u" already exists"_s));
    // One file was copied in full before the clash, yet it is still on the server: deleting waits
    // until the whole folder has arrived.
    EXPECT_EQ(treeOf(r(u"src/fold"_s)), fold);
    QFile kept(l(u"fold/"_s + taken));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "taken meanwhile");
}

TEST_F(Transfers, UploadsOfFoldersLinksAndSpecialFiles) {
    NEED_SSHD();
    QDir().mkpath(l(u"empty"_s));
    writeFile(l(u"clash/inside"_s), "x");
    writeFile(r(u"dst/clash"_s), "a remote file");
    writeFile(l(u"odd/plain"_s), "plain");
    // Opening a fifo for reading blocks until a writer comes, so it has to be recognised by its
    // type before any attempt to open it. Otherwise the upload would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(l(u"odd/fifo"_s)).constData(), 0600), 0);
    writeFile(l(u"loop/file"_s), "in the loop");
    // This link leads back to the folder that contains it, so following it would descend without
    // end. The other link, "to-target", leads outside the folder and is a harmless case that must
    // be followed.
    ASSERT_TRUE(QFile::link(l(u"loop"_s), l(u"loop/back"_s)));
    writeFile(l(u"target/t"_s), "through a link");
    ASSERT_TRUE(QFile::link(l(u"target"_s), l(u"loop/to-target"_s)));
    connectRoot();
    ASSERT_TRUE(openRemote(r(u"dst"_s)));
    std::optional<SftpOpError> mkdirText;
    bool asked = false;
    // Asks for the same mkdir that the upload of "clash" will need and keeps the error text. The
    // expected message then comes from the server in use and is not spelled out in the test.
    model->run(SftpOp::mkdir, r(u"dst/clash"_s), QString(), [&](std::optional<SftpOpError> e) {
        mkdirText = e;
        // A separate flag is needed because an empty result would mean success, not that the
        // answer is still to come.
        asked = true;
    });
    ASSERT_TRUE(waitUntil([&] { return asked; }));
    ASSERT_TRUE(mkdirText.has_value());

    // One item for each outcome: an empty folder, a clash with a remote file, an unsuitable entry,
    // a link loop and a missing source. None of them may keep the others from being handled, so
    // all five get a row.
    model->upload({l(u"empty"_s), l(u"clash"_s), l(u"odd"_s), l(u"loop"_s), l(u"missing"_s)});
    ASSERT_TRUE(settle());
    ASSERT_EQ(rowNames(), (QStringList{u"empty"_s, u"clash"_s, u"odd"_s, u"loop"_s, u"missing"_s}));
    expectDone(row(u"empty"_s), 0, "empty");
    EXPECT_TRUE(QFileInfo(r(u"dst/empty"_s)).isDir());
    EXPECT_EQ(row(u"clash"_s)->state, SftpHistoryEntry::State::failed(mkdirText->message));
    EXPECT_TRUE(QFileInfo(r(u"dst/clash"_s)).isFile());
    EXPECT_EQ(row(u"odd"_s)->state,
              SftpHistoryEntry::State::failed(u"fifo: not a regular file — skipped"_s));
    // The fifo fails the row of "odd", but the ordinary file beside it is still uploaded.
    EXPECT_EQ(treeOf(r(u"dst/odd"_s)).keys(), QStringList{u"plain"_s});
    EXPECT_EQ(row(u"loop"_s)->state,
              SftpHistoryEntry::State::failed(u"back: symbolic link loop — not uploaded"_s));
    EXPECT_EQ(sha256(r(u"dst/loop/file"_s)), sha256(l(u"loop/file"_s)));
    // A link to a folder is uploaded as that folder.
    EXPECT_EQ(sha256(r(u"dst/loop/to-target/t"_s)), sha256(l(u"target/t"_s)));
    // The server gets a real folder with the contents, not a link, which could point to nothing on
    // that side.
    EXPECT_FALSE(QFileInfo(r(u"dst/loop/to-target"_s)).isSymLink());
    EXPECT_EQ(row(u"missing"_s)->state, SftpHistoryEntry::State::failed(u"File not found"_s));
}

// As the unprivileged test user: a stat refused with permission denied
// counts as existing, and a remote delete that is refused keeps both
// copies.
TEST_F(Transfers, RefusalsAsAnUnprivilegedUser) {
    NEED_USER();
    const Peers &p = PeersEnvironment::peers();
    QTemporaryDir base(p.userHome + QStringLiteral("/vendrel-xfer-XXXXXX"));
    const passwd *pw = ::getpwnam(p.user.toUtf8().constData());
    ASSERT_TRUE(pw);
    // Mode 0700 with the test process as owner: the remote user can neither list the folder nor
    // ask about a name in it.
    QDir().mkpath(base.filePath(u"locked"_s));
    ::chmod(QFile::encodeName(base.filePath(u"locked"_s)).constData(), 0700);
    // The folder is 0755 and the file 0644, so the user can list and read but not delete: removing
    // a file needs write permission on its folder, not on the file.
    writeFile(base.filePath(u"fixed/file"_s), "cannot be deleted by the user");
    ::chmod(QFile::encodeName(base.filePath(u"fixed"_s)).constData(), 0755);
    ::chmod(QFile::encodeName(base.filePath(u"fixed/file"_s)).constData(), 0644);
    ::chmod(QFile::encodeName(base.path()).constData(), 0755);
    // The user's own local folder.
    QTemporaryDir mine(QStringLiteral("/tmp/vendrel-xfer-user-XXXXXX"));
    writeFile(mine.filePath(u"new"_s), "new");
    HelperSettings settings = settingsFor(p.sftpPort, p.user);
    settings.insert(QStringLiteral("AuthKI"), QStringLiteral("0"));
    connectAs(settings);
    model->openLocalFolder(mine.path());

    // The path is set directly because openRemote() waits for a listing, which the user is refused
    // here.
    model->setRemotePath(base.filePath(u"locked"_s));
    model->uploadWithOverwriteCheck({mine.filePath(u"new"_s)});
    ASSERT_TRUE(waitUntil([&] { return model->overwritePrompt().has_value(); }));
    // "new" does not exist in the locked folder, but the server cannot say so to this user. Asking
    // is the cautious choice, as treating the refusal as "free" could overwrite a file unasked.
    EXPECT_EQ(model->overwritePrompt()->names, QStringList{u"new"_s});
    model->resolveOverwrite(Answer::cancel);
    EXPECT_TRUE(model->history().isEmpty());

    ASSERT_TRUE(openRemote(base.filePath(u"fixed"_s)));
    // The download half succeeds and the deletion on the server is refused. The row must then fail
    // even though the local copy is complete.
    model->moveToLocal(entries({u"file"_s}));
    ASSERT_TRUE(settle());
    ASSERT_EQ(model->history().size(), 1);
    EXPECT_EQ(model->history()[0].state.kind, K::failed);
    // The first letter is left out so that both "Permission" and "permission" match.
    EXPECT_TRUE(model->history()[0].state.error.contains(u"ermission denied"_s))
        << model->history()[0].state.error.toStdString();
    EXPECT_EQ(sha256(mine.filePath(u"file"_s)), sha256(base.filePath(u"fixed/file"_s)));
}

} // namespace
} // namespace vendrel::test
