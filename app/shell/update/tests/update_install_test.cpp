// The installer over the local HTTPS server: a user-owned install tree in
// the test's state folder, archives made by make_archive.py and signed by
// tools/sign-update; and the swap's renames with injected failures.
#include "app/shell/update/tests/update_release_fixture.h"
#include "app/shell/update/tests/update_test_support.h"
#include "app/shell/update/update_checker.h"
#include "app/shell/update/update_install.h"
#include "app/shell/update/update_swap.h"
#include "core/settings/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vendrel {
namespace {

using namespace vendrel::test;

// Runs detect() on the bin folder of one tree in several states. A manifest beside bin and a
// writable parent together give SelfUpdatable; losing either gives Other, while a system path such
// as /usr/bin gives Package.
TEST(UpdateInstall, DetectsTheInstallKind) {
    const QString parent = stateDir() + QStringLiteral("/detect");
    const QString root = makeInstall(parent);
    EXPECT_EQ(InstallLocation::detect(root + QStringLiteral("/bin")).kind, InstallLocation::Kind::SelfUpdatable);
    QFile::remove(root + QStringLiteral("/manifest.json"));
    EXPECT_EQ(InstallLocation::detect(root + QStringLiteral("/bin")).kind, InstallLocation::Kind::Other);
    // Builds the tree again to bring back the manifest, so that in the next check the parent's
    // permissions are the only thing wrong.
    makeInstall(parent);
    // A parent the user can't write: no staging beside the tree (root
    // writes anywhere, so only an ordinary user sees this).
    if (::getuid() != 0) {
        QFile::setPermissions(parent, QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_EQ(InstallLocation::detect(root + QStringLiteral("/bin")).kind, InstallLocation::Kind::Other);
        // Write permission has to return before the mkpath below, which creates a new folder
        // beside the tree.
        QFile::setPermissions(parent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The sibling's path begins with the whole text of root but holds only an empty bin. It must
    // be judged by its own contents, not by a matching path prefix.
    QDir().mkpath(root + QStringLiteral("-copy/bin"));
    EXPECT_EQ(InstallLocation::detect(root + QStringLiteral("-copy/bin")).kind, InstallLocation::Kind::Other);
    EXPECT_EQ(InstallLocation::detect(QStringLiteral("/usr/bin")).kind, InstallLocation::Kind::Package);
}

// Walks the whole successful path: check, offer, accept, download, verify, stage, quit request,
// then the swap that would normally run at exit. The installer only records the swap in
// PendingUpdateSwap::current; the test runs it by hand.
TEST(UpdateInstall, GoodArchiveSwapsAndExecs) {
    Installer in(QStringLiteral("good"));
    const auto offer = publish(QStringLiteral("good"), QStringLiteral("vendrel"), QStringLiteral("1.4.0"));
    in.checker->setPolicy(QStringLiteral("install"));
    in.checker->check(true);
    ASSERT_TRUE(waitUntil([&] { return in.checker->available().has_value(); }));
    EXPECT_EQ(in.checker->offerMessage(),
              QStringLiteral("Vendrel 1.4.0 is available — you're on 1.3.9. Update and restart?"));
    EXPECT_EQ(in.checker->offerAcceptText(), QStringLiteral("Do it"));
    EXPECT_EQ(in.checker->offerCancelText(), QStringLiteral("Next time"));
    EXPECT_EQ(in.checker->available()->sha256, offer.sha256);

    in.checker->acceptOffer(); // "Do it"
    // These checks run before any wait, so acceptOffer() itself must drop the offer, mark the
    // checker busy and enter the download phase.
    EXPECT_FALSE(in.checker->available());
    EXPECT_TRUE(in.checker->busy());
    EXPECT_TRUE(in.checker->progressSheetShown());
    EXPECT_EQ(UpdateChecker::progressHeadline(), QStringLiteral("Updating Vendrel"));
    EXPECT_EQ(in.checker->phaseText(), QStringLiteral("Downloading update…"));
    // Both conditions are needed: the recorded swap shows that staging is complete, and the quit
    // count shows that the installer went on to ask for the exit.
    ASSERT_TRUE(waitUntil([&] { return PendingUpdateSwap::current && in.quit.asked > 0; }));
    EXPECT_FALSE(in.checker->installError()) << in.checker->installError()->toStdString();
    EXPECT_EQ(in.quit.asked, 1);
    EXPECT_FALSE(in.checker->quitForUpdate());
    EXPECT_EQ(in.checker->installPhase().phase, UpdateChecker::Phase::Idle);

    // Phases in order, the download with its size.
    const qint64 size = QFileInfo(httpsRoot() + QStringLiteral("/rel-good/") + kArchive).size();
    // Runs of the same phase collapse into one entry, since a download may report many times:
    // Downloading, Downloading, Verifying becomes Downloading, Verifying. A phase entered again
    // later would still appear twice and fail the comparison.
    std::vector<UpdateChecker::Phase> order;
    bool sawTotal = false;
    for (const auto &p : in.phases) {
        if (order.empty() || order.back() != p.phase)
            order.push_back(p.phase);
        // One report is enough, and |= keeps it once seen. It must show the download complete,
        // with both total and received equal to the archive's size on the server.
        sawTotal |= p.phase == UpdateChecker::Phase::Downloading && p.total == size && p.received == size;
    }
    using P = UpdateChecker::Phase;
    EXPECT_EQ(order, (std::vector<P>{P::Downloading, P::Verifying, P::Installing, P::Restarting, P::Idle}));
    EXPECT_TRUE(sawTotal);

    // The tree is untouched until the swap; staging sits beside it, 0700.
    EXPECT_EQ(readFile(in.root + QStringLiteral("/bin/vendrel")), kOldProgram);
    const PendingUpdateSwap swap = *PendingUpdateSwap::current;
    EXPECT_EQ(swap.target, in.root);
    // Sharing a parent with the target matters because a rename can't move a folder across file
    // systems.
    EXPECT_EQ(QFileInfo(swap.staging).absolutePath(), in.parent);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(swap.staging).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving just the permissions to
    // compare.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The exit hook's swap, with the exec recorded.
    QStringList execs;
    SwapOperations ops = SwapOperations::system();
    // A real exec would replace the test process, so the path is only recorded. The fixed pid
    // makes the backup name predictable: .old-4242 beside the tree.
    ops.exec = [&](const QString &p) { execs << p; };
    ops.pid = 4242;
    EXPECT_EQ(runUpdateSwap(swap, ops), SwapOutcome::Replaced);
    // The pending swap is shared by the whole process. Left set, it would break later tests that
    // expect none after a refused quit or a failed install.
    PendingUpdateSwap::current.reset();
    // The program is started from its installed path, not from staging, which is gone by the end
    // of the swap.
    EXPECT_EQ(execs, QStringList{in.root + QStringLiteral("/bin/vendrel")});
    EXPECT_TRUE(readFile(in.root + QStringLiteral("/bin/vendrel")).contains("new vendrel 1.4.0"));
    // The link must arrive as a link, not as a copy of what it points to.
    EXPECT_TRUE(QFileInfo(in.root + QStringLiteral("/share/vendrel/link-inside")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(in.root + QStringLiteral(".old-4242")));
    EXPECT_TRUE(stagingLeft(in.parent).isEmpty());
}

// Calls install() directly, without a check or an offer, and has the quit request answered with
// no. By then the archive is already staged, so the refusal has to undo both the staging and the
// pending swap.
TEST(UpdateInstall, RefusedQuitDiscardsTheStaging) {
    Installer in(QStringLiteral("refused"));
    in.quit.answer = false;
    const auto offer = publish(QStringLiteral("refused"), QStringLiteral("vendrel"), QStringLiteral("1.4.0"));
    in.checker->install(offer);
    ASSERT_TRUE(waitUntil([&] { return in.quit.asked > 0; }));
    EXPECT_FALSE(PendingUpdateSwap::current);
    EXPECT_FALSE(in.checker->busy());
    EXPECT_EQ(in.checker->installPhase().phase, UpdateChecker::Phase::Idle);
    EXPECT_TRUE(stagingLeft(in.parent).isEmpty());
    EXPECT_EQ(readFile(in.root + QStringLiteral("/bin/vendrel")), kOldProgram);
    // The window's own call after the sheet closed asks nothing more.
    in.checker->quitForPendingUpdate();
    EXPECT_EQ(in.quit.asked, 1);
}

// Each case publishes a release, usually spoils one thing about it, and names the error expected.
// The checks after the install are the same for all: an idle checker, no pending swap, no quit
// request and the old program in place.
TEST(UpdateInstall, FailuresLeaveTheTreeUntouched) {
    struct Case {
        // Also names the case's installer and its release folder on the server, so one case's
        // spoiled files can't reach another.
        const char *name;
        // What the server holds and what the offer says.
        std::function<UpdateChecker::AvailableUpdate(const QString &name)> setUp;
        QString error; // empty: any non-empty text (the network's)
        // The public key given to the installer. Cases use the release key unless they pass their
        // own; "no-key" passes a null string.
        QString key = keys().releasePublic;
    };
    // The unspoiled release. Cases that start from it change either the returned offer or the
    // files already on the server.
    const auto good = [](const QString &n) {
        return publish(n, QStringLiteral("vendrel"), QStringLiteral("1.4.0"));
    };
    const auto archivePath = [](const QString &n) {
        return httpsRoot() + QStringLiteral("/rel-") + n + QLatin1Char('/') + kArchive;
    };
    const QString mismatch = QStringLiteral("SHA-256 of the downloaded archive doesn't match the release");
    // The trailing underscore is there because unsigned is a keyword.
    const QString unsigned_ = QStringLiteral("Downloaded archive isn't signed by the Vendrel release key — refusing to install");
    const std::vector<Case> cases = {
        {"no-digest", [&](const QString &n) { auto o = good(n); o.sha256.reset(); return o; },
         QStringLiteral("The release doesn't publish a SHA-256 checksum — refusing to install")},
        {"no-key", good, QStringLiteral("This build can't verify updates — download the update manually"), QString()},
        {"tampered", [&](const QString &n) {
             // Publishing comes first, so the offer keeps the digest of the intact archive. The
             // byte added afterwards then makes the served file differ from it.
             auto o = good(n);
             QFile f(archivePath(n));
             f.open(QIODevice::Append);
             f.write("x");
             return o;
         }, mismatch},
        {"truncated", [&](const QString &n) {
             auto o = good(n);
             // The file itself is cut on the server, so the shorter download completes normally
             // and only the digest can reveal the loss.
             QFile::resize(archivePath(n), QFileInfo(archivePath(n)).size() / 2);
             return o;
         }, mismatch},
        {"wrong-signature", [&](const QString &n) {
             // The archive and its digest agree here; only the signing key is wrong, so the
             // signature check has to refuse it.
             return publish(n, QStringLiteral("vendrel"), QStringLiteral("1.4.0"), {}, keys().other);
         }, unsigned_},
        {"signature-for-other-version", [&](const QString &n) {
             // A genuine older release offered as a newer one.
             auto o = publish(n, QStringLiteral("vendrel"), QStringLiteral("1.3.5"));
             // Only the version fields change. The 1.3.5 archive still has its own digest and a
             // real signature, so the refusal shows that the signature is checked against the
             // offered version too.
             o.version = *SemVer::parse(QStringLiteral("1.4.0"));
             o.versionString = QStringLiteral("1.4.0");
             return o;
         }, unsigned_},
        {"no-signature", [&](const QString &n) {
             auto o = good(n);
             QFile::remove(archivePath(n) + QStringLiteral(".sig"));
             return o;
         }, {}},
        {"404", [&](const QString &n) {
             auto o = good(n);
             QFile::remove(archivePath(n));
             return o;
         }, {}},
        {"wrong-app-id", [&](const QString &n) {
             // Digest and signature are in order for this release, so the refusal comes from what
             // the archive holds.
             return publish(n, QStringLiteral("notvendrel"), QStringLiteral("1.4.0"));
         }, QStringLiteral("Downloaded app isn't Vendrel")},
        {"wrong-version", [&](const QString &n) {
             // Signed as 1.4.1, holding 1.4.0.
             return publish(n, QStringLiteral("vendrel"), QStringLiteral("1.4.1"), {}, keys().release,
                            QStringLiteral("1.4.0"));
         }, QStringLiteral("Downloaded app isn't version 1.4.1")},
        {"dotdot", [&](const QString &n) {
             // The last argument picks the bad entry put into the archive. In these cases a good
             // signature doesn't excuse the contents, and the error must name the offending entry.
             return publish(n, QStringLiteral("vendrel"), QStringLiteral("1.4.0"), QStringLiteral("dotdot"));
         }, QStringLiteral("Downloaded archive holds an unsafe entry: ../escaped")},
        {"absolute-link", [&](const QString &n) {
             return publish(n, QStringLiteral("vendrel"), QStringLiteral("1.4.0"), QStringLiteral("abslink"));
         }, QStringLiteral("Downloaded archive holds an unsafe entry: share/passwd")},
        {"link-leaving", [&](const QString &n) {
             return publish(n, QStringLiteral("vendrel"), QStringLiteral("1.4.0"), QStringLiteral("uplink"));
         }, QStringLiteral("Downloaded archive holds an unsafe entry: share/up")},
        {"fifo", [&](const QString &n) {
             return publish(n, QStringLiteral("vendrel"), QStringLiteral("1.4.0"), QStringLiteral("fifo"));
         }, QStringLiteral("Downloaded archive holds an unsafe entry: share/pipe")},
        {"setuid", [&](const QString &n) {
             return publish(n, QStringLiteral("vendrel"), QStringLiteral("1.4.0"), QStringLiteral("setuid"));
         }, QStringLiteral("Downloaded archive holds an unsafe entry: bin/vendrel")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        Installer in(name, c.key);
        const auto offer = c.setUp(name);
        // The results are read straight after this call with no wait, so the fixture's install()
        // has to return only once the attempt has ended.
        in.install(offer);
        // An assert rather than an expect, because the lines below dereference the error.
        ASSERT_TRUE(in.checker->installError());
        if (c.error.isEmpty())
            EXPECT_FALSE(in.checker->installError()->isEmpty());
        else
            EXPECT_EQ(*in.checker->installError(), c.error);
        EXPECT_FALSE(in.checker->busy());
        EXPECT_EQ(in.checker->installPhase().phase, UpdateChecker::Phase::Idle);
        EXPECT_FALSE(PendingUpdateSwap::current);
        EXPECT_EQ(in.quit.asked, 0);
        EXPECT_TRUE(stagingLeft(in.parent).isEmpty());
        EXPECT_EQ(readFile(in.root + QStringLiteral("/bin/vendrel")), kOldProgram);
        // Looks for leftovers under any name, such as a backup or a stray extracted file. Hidden
        // is needed because a name starting with a dot would otherwise be missed.
        EXPECT_EQ(QDir(in.parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Vendrel")});
        in.checker->clearInstallError();
        EXPECT_FALSE(in.checker->installError());
    }
}

// Calls checkStagedTree() on a tree built by hand, with no server or archive. An empty string
// means the tree is accepted; otherwise the result is the text of the error.
TEST(UpdateInstall, ManifestChecks) {
    QTemporaryDir dir(stateDir() + QStringLiteral("/manifest-XXXXXX"));
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QDir().mkpath(tree + QStringLiteral("/bin"));
    writeFile(tree + QStringLiteral("/bin/vendrel"), "#!/bin/sh\n");
    // Set after the write, since these permissions leave the file read-only.
    QFile::setPermissions(tree + QStringLiteral("/bin/vendrel"), QFile::ReadOwner | QFile::ExeOwner);
    const SemVer v = *SemVer::parse(QStringLiteral("1.4.0"));
    struct Case {
        QByteArray manifest;
        QString error;
    };
    // Versions are compared by value, so "v1.4" matches 1.4.0, while the app id must match in case
    // too. A missing version counts as a wrong one, and a manifest that can't be parsed counts as
    // a wrong app. The error quotes the version text passed in, here "v1.4.0".
    const std::vector<Case> cases = {
        {R"({"appId":"vendrel","version":"1.4.0"})", {}},
        {R"({"appId":"vendrel","version":"v1.4"})", {}},
        {R"({"appId":"vendrel","version":"1.4.1"})", QStringLiteral("Downloaded app isn't version v1.4.0")},
        {R"({"appId":"vendrel"})", QStringLiteral("Downloaded app isn't version v1.4.0")},
        {R"({"appId":"Vendrel","version":"1.4.0"})", QStringLiteral("Downloaded app isn't Vendrel")},
        {"not json", QStringLiteral("Downloaded app isn't Vendrel")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.manifest.toStdString());
        writeFile(tree + QStringLiteral("/manifest.json"), c.manifest);
        EXPECT_EQ(checkStagedTree(tree, v, QStringLiteral("v1.4.0")), c.error);
    }
    // A program that isn't there is not Vendrel either.
    writeFile(tree + QStringLiteral("/manifest.json"), R"({"appId":"vendrel","version":"1.4.0"})");
    // The manifest was made valid again just above, so the missing program is the only reason left
    // to refuse.
    QFile::remove(tree + QStringLiteral("/bin/vendrel"));
    EXPECT_EQ(checkStagedTree(tree, v, QStringLiteral("1.4.0")), QStringLiteral("Downloaded app isn't Vendrel"));
    // A link through a link that points at its own folder still leaves.
    writeFile(tree + QStringLiteral("/bin/vendrel"), "#!/bin/sh\n");
    QFile::setPermissions(tree + QStringLiteral("/bin/vendrel"), QFile::ReadOwner | QFile::ExeOwner);
    QFile::link(QStringLiteral("."), tree + QStringLiteral("/bin/self"));
    // Read as plain text, bin/self/../.. ends at the tree's root and looks harmless. Followed on
    // disk, self is bin itself, the first .. gives the tree and the second its parent, which is
    // outside. The check therefore has to resolve links as it walks the path.
    QFile::link(QStringLiteral("self/../.."), tree + QStringLiteral("/bin/sneaky"));
    EXPECT_EQ(checkStagedTree(tree, v, QStringLiteral("1.4.0")),
              QStringLiteral("Downloaded archive holds an unsafe entry: bin/sneaky"));
    // With that link gone, bin/self remains and is accepted, as it never leaves the tree.
    QFile::remove(tree + QStringLiteral("/bin/sneaky"));
    EXPECT_EQ(checkStagedTree(tree, v, QStringLiteral("1.4.0")), QString());
    // Hard links: two names inside are fine, a name outside is not.
    ASSERT_EQ(::link(QFile::encodeName(tree + QStringLiteral("/bin/vendrel")).constData(),
                     QFile::encodeName(tree + QStringLiteral("/bin/vendrel2")).constData()), 0);
    EXPECT_EQ(checkStagedTree(tree, v, QStringLiteral("1.4.0")), QString());
    // The file now has three names, two inside the tree and one outside. Through the outside name
    // the installed program could be changed from elsewhere, so the tree is refused.
    ASSERT_EQ(::link(QFile::encodeName(tree + QStringLiteral("/bin/vendrel")).constData(),
                     QFile::encodeName(dir.filePath(QStringLiteral("outside"))).constData()), 0);
    EXPECT_EQ(checkStagedTree(tree, v, QStringLiteral("1.4.0")),
              QStringLiteral("Downloaded archive holds an unsafe entry: bin/vendrel"));
}

// Drives runUpdateSwap() with chosen renames failing. The first rename moves the target to its
// backup, the second moves the staged tree to the target, and if that fails a third moves the
// backup back.
TEST(UpdateSwap, RenamesAndRollback) {
    struct Case {
        const char *name;
        int failRename;    // which rename call fails (1-based), 0: none
        int failAlso;      // a second failing call
        SwapOutcome outcome;
        // Looked at only when nothing is printed; after a failed rollback there is no tree at the
        // target to read.
        bool newInPlace;
        // Also true for failures that leave the old app in place, since that one is started again.
        // Only a failed rollback leaves nothing to start.
        bool execs;
        bool printed;
    };
    const std::vector<Case> cases = {
        {"good", 0, 0, SwapOutcome::Replaced, true, true, false},
        {"backup fails", 1, 0, SwapOutcome::NotReplaced, false, true, false},
        {"second rename fails", 2, 0, SwapOutcome::RolledBack, false, true, false},
        {"rollback fails", 2, 3, SwapOutcome::RollbackFailed, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir(stateDir() + QStringLiteral("/swap-XXXXXX"));
        const QString target = makeInstall(dir.filePath(QStringLiteral("p")));
        const QString staging = dir.filePath(QStringLiteral("p/.VendrelUpdate-test"));
        const QString staged = staging + QStringLiteral("/tree");
        QDir().mkpath(staged + QStringLiteral("/bin"));
        writeFile(staged + QStringLiteral("/bin/vendrel"), "new");
        QFile::setPermissions(staged + QStringLiteral("/bin/vendrel"), QFile::ReadOwner | QFile::ExeOwner);

        SwapOperations ops = SwapOperations::system();
        int calls = 0;
        // Keeps the real rename before ops.rename is replaced, so the wrapper can pass calls on to
        // it.
        const auto real = ops.rename;
        ops.rename = [&](const QString &a, const QString &b) {
            ++calls;
            // A failing call returns false without touching the disk, but still counts. For
            // "rollback fails", call 1 really moves the target away, then calls 2 and 3 fail, so
            // the old app stays under the backup name. Counting starts at 1, so a 0 in the table
            // never matches.
            return calls != c.failRename && calls != c.failAlso && real(a, b);
        };
        QStringList execs, printed;
        ops.exec = [&](const QString &p) { execs << p; };
        ops.printError = [&](const QString &l) { printed << l; };
        ops.pid = 77;
        // The staged tree lies inside the staging folder, so moving it out leaves an emptied
        // folder that the swap still has to remove.
        EXPECT_EQ(runUpdateSwap({staged, target, staging}, ops), c.outcome);
        const QString backup = target + QStringLiteral(".old-77");
        if (c.printed) {
            EXPECT_EQ(printed, QStringList{QStringLiteral("Vendrel update failed; previous app kept at ") + backup});
            EXPECT_EQ(readFile(backup + QStringLiteral("/bin/vendrel")), kOldProgram);
            EXPECT_TRUE(QFileInfo::exists(staged)); // nothing more is removed
        } else {
            EXPECT_TRUE(printed.isEmpty());
            EXPECT_EQ(readFile(target + QStringLiteral("/bin/vendrel")), c.newInPlace ? QByteArray("new") : kOldProgram);
            EXPECT_FALSE(QFileInfo::exists(backup));
            EXPECT_FALSE(QFileInfo::exists(staging));
        }
        EXPECT_EQ(execs.size(), c.execs ? 1 : 0);
    }
}

TEST(UpdateChecker, ProgressSheetTexts) {
    // Phase texts and the byte line come from the phase alone.
    Installer in(QStringLiteral("texts"));
    // Nothing has been checked or installed yet, so this pins the resting state: the sheet is
    // hidden and its texts are empty rather than placeholders.
    EXPECT_FALSE(in.checker->progressSheetShown());
    EXPECT_TRUE(in.checker->phaseText().isEmpty());
    EXPECT_TRUE(in.checker->byteLine().isEmpty());
    EXPECT_FALSE(in.checker->progressFraction());
}

} // namespace
} // namespace vendrel
