// The key library on real temporary folders: which files are keys, the
// folder's and files' modes, storing results of the real key helper under
// free names (never over another file), "installs.json" both ways and the
// queries over the records.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTranslator>

#include "app/keys/model/install_records.h"
#include "app/keys/model/key_inspection.h"
#include "app/keys/model/key_library.h"
#include "app/keys/model/tests/key_fixtures.h"
#include "protocol/keyjob.h"

namespace vendrel {
namespace {

using namespace test;

// Keeps the order of the list, since the tests compare order as well as content.
QStringList fileNames(const QList<ManagedKey> &keys) {
    QStringList out;
    for (const ManagedKey &k : keys)
        out << QFileInfo(k.path).fileName();
    return out;
}

TEST(KeyLibrary, ListsOnlyKeyFilesInByteOrder) {
    if (!haveSshKeygen())
        GTEST_SKIP() << "needs ssh-keygen";
    const QString dir = freshFolder(QStringLiteral("library-list"));
    // The two names differ in case on purpose: 'B' is byte 0x42 and 'a' is 0x61, so byte order
    // puts B first, where an order that ignores case would start with a.
    ASSERT_TRUE(sshKeygen(dir + QStringLiteral("/a"), QStringLiteral("ed25519"), 0, QStringLiteral("a"), Secret()));
    ASSERT_TRUE(sshKeygen(dir + QStringLiteral("/B"), QStringLiteral("ecdsa"), 256, QStringLiteral("b"), Secret()));
    // a.pub and B.pub are there too. A hidden copy of a key, the records
    // file, a FIFO (reading it would block), a folder, and a key followed
    // by 20 MB (readable as a key were size not checked).
    QFile::copy(dir + QStringLiteral("/a"), dir + QStringLiteral("/.hidden"));
    writeFile(dir + QStringLiteral("/installs.json"), "[]");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + QStringLiteral("/fifo")).constData(), 0600), 0);
    QDir().mkdir(dir + QStringLiteral("/folder"));
    // 20 << 20 is 20,971,520 line ends behind a complete key.
    writeFile(dir + QStringLiteral("/big"), readAll(dir + QStringLiteral("/a")) + QByteArray(20 << 20, '\n'));
    // Checks the test's own premise: the big file does parse as a key, so its absence from the
    // list below can only come from its size.
    ASSERT_TRUE(parseKeyText(QString(), QString::fromUtf8(readAll(dir + QStringLiteral("/big")))));
    // The bytes 0xff and 0xfe never occur in UTF-8. The key in front of them is whole, so this
    // file is left out for its encoding and not for its content.
    writeFile(dir + QStringLiteral("/not-utf8"), readAll(dir + QStringLiteral("/a")) + "\xff\xfe");

    KeyLibrary library(dir, nullptr);
    // Set up before the first reload, so that the signal of the first listing is counted too.
    QSignalSpy keysChanged(&library, &KeyLibrary::keysChanged);
    library.reload();
    EXPECT_EQ(fileNames(library.keys()), (QStringList{u"B"_qs, u"a"_qs}));
    EXPECT_EQ(keysChanged.count(), 1);
    EXPECT_EQ(library.keys()[1].path, dir + QStringLiteral("/a"));
    EXPECT_EQ(library.keys()[0].keyType, QStringLiteral("ecdsa-sha2-nistp256"));
    library.reload();
    EXPECT_EQ(keysChanged.count(), 1); // nothing changed

    // A copy under another name is another managed key.
    QFile::copy(dir + QStringLiteral("/a"), dir + QStringLiteral("/a-copy"));
    library.reload();
    ASSERT_EQ(fileNames(library.keys()), (QStringList{u"B"_qs, u"a"_qs, u"a-copy"_qs}));
    // Both files hold the same key and so share a fingerprint, yet they compare unequal because
    // their paths differ. A fingerprint alone therefore does not identify an entry of the list.
    EXPECT_EQ(library.keys()[1].fingerprint, library.keys()[2].fingerprint);
    EXPECT_NE(library.keys()[1], library.keys()[2]);
    EXPECT_EQ(keysChanged.count(), 2);

    // A missing folder is an empty list and is not made.
    KeyLibrary none(dir + QStringLiteral("/missing"), nullptr);
    // Listing must not create the folder as a side effect; in these tests it is storing that makes
    // it or corrects its mode.
    none.reload();
    EXPECT_TRUE(none.keys().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/missing")));
}

TEST(KeyLibrary, StoresHelperResultsUnderFreeNames) {
    if (!haveSshKeygen())
        GTEST_SKIP() << "needs ssh-keygen";
    const QString root = freshFolder(QStringLiteral("library-save"));
    const QString dir = root + QStringLiteral("/Vendrel/keyfiles");
    // A folder someone made readable by all becomes private again.
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    KeyLibrary library(dir, nullptr);

    // Made without a comment, so its public line is just type and blob. The checks against
    // ssh-keygen further down compare whole lines and rely on that.
    const KeygenResult ed = generateKey(KeygenService::Variant::ed25519, QString(), Secret(), VN_KEYJOB_FORMAT_V3);
    // One result is stored three times with an empty hint. The hint becomes "key", the native
    // format adds ".zvk", and a taken name gets a number in front of the extension, starting at 2.
    for (const char *expected : {"id_ed25519_key.zvk", "id_ed25519_key_2.zvk", "id_ed25519_key_3.zvk"}) {
        const KeyLibrary::SaveResult saved = library.saveNew(ed, KeyStoreFormat::zvk, QString());
        ASSERT_TRUE(saved.key) << saved.error.toStdString();
        EXPECT_EQ(saved.key->path, dir + QLatin1Char('/') + QLatin1String(expected));
        EXPECT_EQ(saved.key->format, KeyStoreFormat::zvk);
        EXPECT_EQ(saved.key->publicLine, ed.publicLine);
        // The modes are checked after each save: the folder began as 0755, so the first round
        // shows that saving tightens it and the later ones that it stays so.
        EXPECT_EQ(modeOf(saved.key->path), QStringLiteral("600"));
        EXPECT_EQ(modeOf(dir), QStringLiteral("700"));
    }
    // There was no reload() in between, so saveNew itself has to bring the list up to date.
    EXPECT_EQ(library.keys().size(), 3);

    // A name already taken, even by a dangling link, is never replaced.
    writeFile(dir + QStringLiteral("/id_ed25519_work-laptop"), "precious");
    // A check that follows links would call this name free, since the link's target does not
    // exist. The link itself has to count as taken, which is why the key below ends up with "_3".
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(dir + QStringLiteral("/id_ed25519_work-laptop_2")).constData()), 0);
    KeyLibrary::SaveResult laptop = library.saveNew(ed, KeyStoreFormat::openSSH, QStringLiteral("work laptop"));
    ASSERT_TRUE(laptop.key) << laptop.error.toStdString();
    EXPECT_EQ(laptop.key->path, dir + QStringLiteral("/id_ed25519_work-laptop_3"));
    // Both occupied names must be just as they were: the file with its content, the link with its
    // target.
    EXPECT_EQ(readAll(dir + QStringLiteral("/id_ed25519_work-laptop")), QByteArray("precious"));
    EXPECT_EQ(QFileInfo(dir + QStringLiteral("/id_ed25519_work-laptop_2")).symLinkTarget().endsWith(u"nowhere"_qs),
              true);
    EXPECT_EQ(modeOf(laptop.key->path), QStringLiteral("600"));
    // ssh-keygen reads the stored file back to the same public line.
    const ToolRun y = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-y"), QStringLiteral("-f"), laptop.key->path});
    EXPECT_EQ(QString::fromUtf8(y.out).trimmed(), laptop.key->publicLine);

    const KeygenResult ec = generateKey(KeygenService::Variant::ecdsa256, QStringLiteral("ec"), Secret(),
                                        VN_KEYJOB_FORMAT_V3);
    // The key's own comment is "ec", but the file name still ends in "key": it is built from the
    // hint argument and not from the comment.
    const KeyLibrary::SaveResult ecSaved = library.saveNew(ec, KeyStoreFormat::openSSH, QString());
    ASSERT_TRUE(ecSaved.key) << ecSaved.error.toStdString();
    EXPECT_EQ(ecSaved.key->path, dir + QStringLiteral("/id_ecdsa-nistp256_key"));
    EXPECT_EQ(ecSaved.key->typeLabel(), QStringLiteral("ECDSA P-256"));

    // No OpenSSH form: nothing stored, no temporary file left.
    KeygenResult empty = ed;
    // A copy of a good result with one form emptied, so the missing OpenSSH text is the sole
    // reason for the failure.
    empty.openSSHPrivate = Secret();
    // Hidden is needed to see a left-over dot file, and System to list the dangling link made
    // above. Comparing counts before and after finds a leftover of any name.
    const qsizetype before = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size();
    const KeyLibrary::SaveResult failed = library.saveNew(empty, KeyStoreFormat::openSSH, QStringLiteral("x"));
    EXPECT_FALSE(failed.key);
    // The message shows that a stored file is read back as a key before it is reported as saved;
    // an empty text does not pass.
    EXPECT_EQ(failed.error, QStringLiteral("The stored key file could not be read back"));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/.vendrel-new-key")));
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), before);

    // A folder that cannot be made: the system's reason and the path.
    writeFile(root + QStringLiteral("/file"), "x");
    // The parent of this folder is a regular file, so creating the folder fails with the system's
    // "Not a directory", whoever runs the test.
    KeyLibrary blocked(root + QStringLiteral("/file/keyfiles"), nullptr);
    const KeyLibrary::SaveResult noFolder = blocked.saveNew(ed, KeyStoreFormat::zvk, QString());
    EXPECT_FALSE(noFolder.key);
    EXPECT_TRUE(noFolder.error.contains(root + QStringLiteral("/file"))) << noFolder.error.toStdString();
    EXPECT_TRUE(noFolder.error.contains(QStringLiteral("Not a directory"))) << noFolder.error.toStdString();

    // Records are written 0600 into a private folder.
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    // recordInstall writes the records file by itself, with no saveInstalls() call, and sets the
    // folder's mode again after it was loosened just above.
    library.recordInstall({laptop.key->fingerprint, std::nullopt, u"me"_qs, u"h"_qs, u"22"_qs,
                           Timestamp::fromSecondsSince2001(1)});
    EXPECT_EQ(modeOf(library.installsPath()), QStringLiteral("600"));
    EXPECT_EQ(modeOf(dir), QStringLiteral("700"));
}

// Times are given as seconds since 2001, the same unit the file stores. Without a session argument
// the record belongs to no saved session.
KeyInstallRecord record(const char *fp, const char *user, const char *host, const char *port, double at,
                        std::optional<QUuid> session = std::nullopt) {
    return {QString::fromLatin1(fp), session, QString::fromLatin1(user), QString::fromLatin1(host),
            QString::fromLatin1(port), Timestamp::fromSecondsSince2001(at)};
}

TEST(KeyLibrary, InstallsFileRoundTrips) {
    const QString dir = freshFolder(QStringLiteral("library-installs"));
    const QUuid session = QUuid::fromString(u"6f1c2a8e-5b7d-4e3a-9c1f-2d4b6a8c0e1f"_qs);
    // The times are chosen to have no exact binary form, so that rounding on the way through the
    // file would show. The first record has a session and the second has neither session nor user.
    const QList<KeyInstallRecord> records = {
        record("SHA256:x", "root", "h", "2222", 788918400.123456789, session),
        record("SHA256:y", "", "example.org", "22", 0.1),
    };
    KeyLibrary library(dir, nullptr);
    QSignalSpy installsChanged(&library, &KeyLibrary::installsChanged);
    library.setInstalls(records);
    library.saveInstalls();
    const QByteArray json = readAll(library.installsPath());
    // The file is compact JSON: a single line, with no blank after the colons.
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_FALSE(json.contains(": "));
    // The identifier is written in capitals and without braces, unlike the text QUuid::toString()
    // gives by default.
    EXPECT_TRUE(json.contains("\"sessionID\":\"6F1C2A8E-5B7D-4E3A-9C1F-2D4B6A8C0E1F\"")) << json.toStdString();
    // Two records but one "sessionID": a record without a session leaves the member out.
    EXPECT_EQ(json.count("sessionID"), 1);
    // Near 788918400 neighbouring doubles lie about 0.00000012 apart, so these 16 digits are
    // enough to get the same double back, and the further digits of the literal are not needed.
    EXPECT_TRUE(json.contains("788918400.1234568")) << json.toStdString();

    // A second library on the same folder has nothing in memory, so what it returns comes from the
    // file.
    KeyLibrary again(dir, nullptr);
    again.reload();
    EXPECT_EQ(again.installs(), records); // bit-exact times

    // One record without "port": no records at all. The next save keeps the
    // unreadable file aside instead of overwriting it.
    const QByteArray broken =
        R"([{"fingerprint":"SHA256:x","user":"u","host":"h","port":"22","installedAt":1},)"
        R"({"fingerprint":"SHA256:y","user":"u","host":"h","installedAt":2}])";
    // Three ways to be unreadable: valid JSON with a member missing, text that is no JSON, and a
    // time given as a string. The first also has a perfectly good record, which must not be taken
    // over alone.
    for (const QByteArray &bad : {broken, QByteArray("{not json"), QByteArray(R"([{"fingerprint":"f","user":"u","host":"h","port":"22","installedAt":"1"}])")}) {
        SCOPED_TRACE(bad.toStdString());
        writeFile(library.installsPath(), bad);
        // The library still holds records from the round before, so the reload has to clear them
        // and not merely fail to add new ones.
        again.reload();
        EXPECT_TRUE(again.installs().isEmpty());
        again.recordInstall(records[1]);
        // The new file starts from the empty list and holds just the record added now; the
        // unreadable content is not merged in.
        EXPECT_EQ(decodeInstallRecords(readAll(again.installsPath())), QList<KeyInstallRecord>{records[1]});
        // Files kept in earlier rounds are still there, so the search below goes through all of
        // them. Rounds can fall within the same second, and then a number after the time tells the
        // names apart.
        const QStringList kept = QDir(dir).entryList({u"installs.unreadable-*.json"_qs}, QDir::Files);
        ASSERT_FALSE(kept.isEmpty());
        bool found = false;
        for (const QString &k : kept)
            found = found || readAll(dir + QLatin1Char('/') + k) == bad;
        EXPECT_TRUE(found);
        EXPECT_TRUE(kept.last().contains(QRegularExpression(u"^installs\\.unreadable-\\d{8}T\\d{6}Z(-\\d+)?\\.json$"_qs)))
            << kept.last().toStdString();
    }
    // One file for each unreadable text: none was overwritten by a later round, and saving over a
    // readable file keeps no copy.
    EXPECT_EQ(QDir(dir).entryList({u"installs.unreadable-*.json"_qs}, QDir::Files).size(), 3);
}

TEST(KeyLibrary, RecordQueries) {
    const QString dir = freshFolder(QStringLiteral("library-queries"));
    KeyLibrary library(dir, nullptr);
    const QUuid s1 = QUuid::createUuid(), s2 = QUuid::createUuid();
    // The order here is deliberately neither by time nor by key, with two records at time 20, so
    // that sorting and the handling of ties can be told from plain list order.
    library.setInstalls({
        record("SHA256:k", "u", "late", "22", 30, s1),
        record("SHA256:other", "u", "h", "22", 5),
        record("SHA256:k", "", "early", "", 10, s2),
        record("SHA256:k", "root", "tie-first", "2222", 20),
        record("SHA256:k", "root", "tie-second", "2222", 20, QUuid::createUuid()),
    });
    // Fingerprint and path are all the calls below need: records are found by the fingerprint, and
    // deleting uses the path for the file.
    ManagedKey key;
    key.fingerprint = QStringLiteral("SHA256:k");
    key.path = dir + QStringLiteral("/id_ed25519_key");

    QStringList hosts;
    for (const KeyInstallRecord &r : library.installs(key))
        hosts << r.host;
    // Oldest first, and records of the same time keep their order in the list, so the sort has to
    // be stable.
    EXPECT_EQ(hosts, (QStringList{u"early"_qs, u"tie-first"_qs, u"tie-second"_qs, u"late"_qs}));

    // Of the sessions named in the records just s1 still exists. The others must fall back to the
    // plain label, as a record without a session does.
    const QList<SavedSession> sessions = {SavedSession(s1, u"Work"_qs, QString(), {})};
    EXPECT_EQ(library.installTargets(key, sessions),
              (QStringList{u"early"_qs, u"root@tie-first:2222"_qs, u"root@tie-second:2222"_qs, u"Work (u@late)"_qs}));

    // The user is shown when there is one, and the port when it is neither empty nor 22. Port "0"
    // is therefore shown, and an IPv6 host gets no brackets.
    const struct {
        const char *user;
        const char *host;
        const char *port;
        const char *label;
    } labels[] = {{"root", "h", "2222", "root@h:2222"}, {"", "h", "22", "h"}, {"", "h", "", "h"},
                  {"u", "::1", "22", "u@::1"},           {"", "h", "0", "h:0"}};
    for (const auto &l : labels)
        EXPECT_EQ(record("f", l.user, l.host, l.port, 0).label(), QString::fromLatin1(l.label));

    // Recording the same target again replaces in place.
    library.recordInstall(record("SHA256:k", "root", "tie-first", "2222", 40));
    // The record keeps its place at index 3 and takes the new time. Fingerprint, user, host and
    // port together make the target.
    EXPECT_EQ(library.installs()[3].installedAt.secondsSince2001(), 40);
    EXPECT_EQ(library.installs().size(), 5);
    // Another port is another target, so a record is added. It goes to the end although its time,
    // 1, is the earliest: the stored list is not sorted by time.
    library.recordInstall(record("SHA256:k", "root", "tie-first", "2200", 1));
    EXPECT_EQ(library.installs().size(), 6);
    EXPECT_EQ(library.installs().last().port, QStringLiteral("2200"));

    // Forgetting ignores the session; other records keep their order.
    library.removeInstalls(u"SHA256:k"_qs, u"root"_qs, u"tie-second"_qs, u"2222"_qs);
    // Empty user and port match the empty values stored for "early". They are no wildcards, or the
    // other records of this key would go too.
    library.removeInstalls(u"SHA256:k"_qs, u""_qs, u"early"_qs, u""_qs);
    QStringList left;
    for (const KeyInstallRecord &r : library.installs())
        left << r.host + QLatin1Char(':') + r.port;
    EXPECT_EQ(left, (QStringList{u"late:22"_qs, u"h:22"_qs, u"tie-first:2222"_qs, u"tie-first:2200"_qs}));
    // Nothing here called saveInstalls(), so equality with a fresh reading shows that recording
    // and forgetting write the file themselves.
    KeyLibrary reread(dir, nullptr);
    reread.reload();
    EXPECT_EQ(reread.installs(), library.installs());

    // Deleting a key drops its file and its records only.
    writeFile(key.path, "x");
    // The file holds "x" and is no key; deletion goes by the path and does not depend on the
    // content being readable.
    library.remove(key);
    EXPECT_FALSE(QFileInfo::exists(key.path));
    ASSERT_EQ(library.installs().size(), 1);
    EXPECT_EQ(library.installs()[0].fingerprint, QStringLiteral("SHA256:other"));
}

TEST(KeyLibrary, SessionsUsingAKey) {
    // The folder need not exist, because the answer is worked out from the arguments alone.
    KeyLibrary library(QStringLiteral("/nonexistent"), nullptr);
    const QString path = QStringLiteral("/k/id_ed25519_key");
    auto session = [](const char *name, SettingsMap settings) {
        return SavedSession(QUuid::createUuid(), QString::fromLatin1(name), QString(), std::move(settings));
    };
    // The app's own keyword wins over the plain one, so the third session counts although its
    // PublicKeyFile names another key. Paths are compared whole: the ".pub" neighbour does not
    // count.
    const QList<SavedSession> sessions = {
        session("helper keyword", {{u"PublicKeyFile"_qs, path}}),
        session("other key", {{u"PublicKeyFile"_qs, u"/k/other"_qs}}),
        session("app keyword over another", {{u"PublicKeyFile"_qs, u"/k/other"_qs}, {u"Vendrel.PublicKeyFile"_qs, path}}),
        session("prefix only", {{u"PublicKeyFile"_qs, path + u".pub"_qs}}),
        session("none", {}),
    };
    // When the defaults name the key, "Default Settings" is added at the end, under either
    // keyword. The session "none" is not listed even then, so a session does not inherit the key
    // from the defaults here.
    const struct {
        SettingsMap defaults;
        QStringList names;
    } cases[] = {
        {{}, {u"helper keyword"_qs, u"app keyword over another"_qs}},
        {{{u"PublicKeyFile"_qs, path}}, {u"helper keyword"_qs, u"app keyword over another"_qs, u"Default Settings"_qs}},
        {{{u"Vendrel.PublicKeyFile"_qs, path}},
         {u"helper keyword"_qs, u"app keyword over another"_qs, u"Default Settings"_qs}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(library.sessionsUsing(path, sessions, c.defaults), c.names);
}

} // namespace
} // namespace vendrel

namespace vendrel {
namespace {

// The texts are looked up under the contexts the translation files use.
TEST(KeyLibrary, TextsAreTranslated) {
    QTranslator german;
    // A failed load has to stop the test, since the texts would stay English and every comparison
    // below would fail for the wrong reason.
    ASSERT_TRUE(german.load(QStringLiteral("vendrel_de"),
                            qEnvironmentVariable("VENDREL_HELPER_DIR") +
                                QStringLiteral("/../share/vendrel/translations")));
    QCoreApplication::installTranslator(&german);
    KeyLibrary library(QStringLiteral("/nonexistent"), nullptr);
    const QString path = QStringLiteral("/k");
    // With no sessions the defaults give the single entry, which makes the translated name the
    // whole result.
    EXPECT_EQ(library.sessionsUsing(path, {}, {{u"PublicKeyFile"_qs, path}}),
              QStringList{u"Standardeinstellungen"_qs});
    EXPECT_EQ(KeygenService::generationFailedText(), u"Die Schlüsselerzeugung ist fehlgeschlagen"_qs);
    EXPECT_EQ(KeygenService::exitedWithoutResultText(),
              u"Der Schlüsselgenerator wurde ohne Ergebnis beendet"_qs);
    // An empty result has no native form, so saving fails at reading back, the same error the
    // storing test expects in English.
    KeygenResult nothing;
    const KeyLibrary::SaveResult r =
        KeyLibrary(freshFolder(QStringLiteral("library-german")), nullptr)
            .saveNew(nothing, KeyStoreFormat::zvk, QString());
    EXPECT_EQ(r.error, u"Die gespeicherte Schlüsseldatei konnte nicht zurückgelesen werden"_qs);
    // The translator is installed for the whole application. Left in place it would turn the
    // English texts other tests expect into German, and german itself is destroyed when this test
    // ends.
    QCoreApplication::removeTranslator(&german);
    // The text is English again at once, so it is looked up at each call and not kept from the
    // first one.
    EXPECT_EQ(KeygenService::generationFailedText(), u"Key generation failed"_qs);
}

} // namespace
} // namespace vendrel
