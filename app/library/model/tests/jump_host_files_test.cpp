/*
 * Checks the session files that the library writes for jump hosts and the settings that point a
 * connection at them. A saved session that names a hop causes a file with the hop's effective
 * settings to appear in the helper's session folder, and the file goes when the last such session
 * does. The tests save, edit and delete sessions through the fixture's library, then compare file
 * names, contents, modes and lastError. applyJumpHost and parseStrictUuid are tested on plain
 * values, without a library.
 */
#include <QSet>

#include "app/library/model/strict_uuid.h"
#include "app/library/model/tests/library_fixture.h"

using namespace vendrel;
using namespace vendrel::test;

namespace {

using JumpFiles = LibraryFixture;

// Key under which a session, or the defaults, names its hop by UUID text.
const QString kJump = QStringLiteral("Vendrel.JumpSession");

// Reads an expected file from the folder that the build passes in as VN_JUMP_GOLDEN. A file that
// cannot be opened is recorded as a failure and read as empty, so the caller's comparison fails
// too.
QByteArray golden(const char *name) {
    QFile f(QStringLiteral(VN_JUMP_GOLDEN "/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

TEST(StrictUuid, OnlyTheHyphenatedFormOfThirtySixCharacters) {
    const QUuid id = QUuid::fromString(QStringLiteral("0f3a1b2c-4d5e-6f70-8192-a3b4c5d6e7f8"));
    // The refused rows break one rule at a time: braces make 38 characters, missing hyphens 32, a
    // lost digit 35 and a space at either end 37. The "+" at index 8 and the "G" at index 1 keep
    // the length at 36 and fail on the character.
    struct Case {
        const char *text;
        bool valid;
    } cases[] = {
        {"0F3A1B2C-4D5E-6F70-8192-A3B4C5D6E7F8", true},
        {"0f3a1b2c-4d5e-6f70-8192-a3b4c5d6e7f8", true},
        {"{0F3A1B2C-4D5E-6F70-8192-A3B4C5D6E7F8}", false},
        {"0F3A1B2C4D5E6F708192A3B4C5D6E7F8", false},
        {"0F3A1B2C-4D5E-6F70-8192-A3B4C5D6E7F", false},
        {"0F3A1B2C-4D5E-6F70-8192-A3B4C5D6E7F8 ", false},
        {" 0F3A1B2C-4D5E-6F70-8192-A3B4C5D6E7F8", false},
        {"0F3A1B2C+4D5E-6F70-8192-A3B4C5D6E7F8", false},
        {"0G3A1B2C-4D5E-6F70-8192-A3B4C5D6E7F8", false},
        {"", false},
    };
    for (const Case &c : cases) {
        const auto parsed = parseStrictUuid(qs(c.text));
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        if (c.valid) {
            // Upper and lower case must give the same UUID.
            EXPECT_EQ(*parsed, id) << c.text;
        }
    }
    // The result must hold a value here: nullopt would not compare equal to a null QUuid.
    EXPECT_EQ(parseStrictUuid(qs("00000000-0000-0000-0000-000000000000")), QUuid());
}

TEST(ApplyJumpHost, PointsTheProxyAtTheJumpSessionFile) {
    const QUuid self = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
    const QString other = qs("0f3a1b2c-4d5e-6f70-8192-a3b4c5d6e7f8");
    // Starts with a complete proxy setup, so that a key left over from it, or one wrongly removed,
    // shows in the comparison.
    const SettingsMap proxy{{qs("ProxyMethod"), qs("3")},        {qs("ProxyHost"), qs("proxy")},
                            {qs("ProxyPort"), qs("3128")},        {qs("ProxyUsername"), qs("pu")},
                            {qs("ProxyPassword"), qs("pw")},      {qs("ProxyTelnetCommand"), qs("connect")},
                            {qs("ProxyLocalhost"), qs("0")},     {qs("ProxyExcludeList"), qs("*.lan")}};
    // The file name has the UUID in upper case although the setting below holds it in lower case;
    // both spellings must lead to one file.
    const QString redirected = qs("vendrel-jump-0F3A1B2C-4D5E-6F70-8192-A3B4C5D6E7F8");
    // A value that is no UUID is treated in two ways. For a saved session the proxy is pointed at
    // "vendrel-jump-invalid", so the connection does not quietly go out without its hop; for an ad
    // hoc connection the map stays as it was.
    struct Case {
        const char *what;
        std::optional<QString> value;
        std::optional<QUuid> session;
        std::optional<QString> proxyHost;  // none: the map stays as it was
    } cases[] = {
        {"no jump session", std::nullopt, self, std::nullopt},
        {"empty value", qs(""), self, std::nullopt},
        {"names itself", self.toString(QUuid::WithoutBraces), self, std::nullopt},
        {"another session", other, self, redirected},
        {"ad hoc through another", other, std::nullopt, redirected},
        {"not a UUID, saved session", qs("web"), self, qs("vendrel-jump-invalid")},
        {"braces are not a UUID", qs("{") + other + qs("}"), self, qs("vendrel-jump-invalid")},
        {"not a UUID, ad hoc", qs("web"), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SettingsMap map = proxy;
        if (c.value)
            map.insert(kJump, *c.value);
        // Taken after the jump key is inserted, so both branches also check that this key stays in
        // the map.
        const SettingsMap before = map;
        SessionLibrary::applyJumpHost(map, c.session);
        if (!c.proxyHost) {
            EXPECT_EQ(map, before) << c.what;
            continue;
        }
        // Built from the old map, so what is not changed below must survive: ProxyPort keeps its
        // 3128.
        SettingsMap expected = before;
        expected.insert(qs("ProxyMethod"), qs("6"));
        expected.insert(qs("ProxyHost"), *c.proxyHost);
        expected.remove(qs("ProxyUsername"));
        expected.remove(qs("ProxyPassword"));
        expected.remove(qs("ProxyTelnetCommand"));
        // Through the hop even to a local name, whatever the exclude list.
        expected.insert(qs("ProxyLocalhost"), qs("1"));
        expected.remove(qs("ProxyExcludeList"));
        EXPECT_EQ(map, expected) << c.what;
    }
}

TEST_F(JumpFiles, FileHoldsTheHopsEffectiveSettingsAsGoldenLines) {
    SessionLibrary &l = open();
    // Settings for the hop to inherit or override: its own user and key file win, while the host
    // key comes from here. Vendrel.Note is there to be kept out of the file.
    l.saveDefaults({{qs("SSHManualHostKeys"), qs("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU")},
                    {qs("UserName"), qs("defuser")},
                    {qs("PublicKeyFile"), qs("/keys/default.zvk")},
                    {qs("Vendrel.Note"), qs("not for the helper")}});
    const SavedSession far = l.save(make("far", {{qs("HostName"), qs("far.example")}}));
    const SavedSession jump = l.save(make(
        "jump", {{qs("HostName"), qs("jump.example")},
                 {qs("PortNumber"), qs("2222")},
                 {qs("UserName"), qs("hop")},
                 {qs("PublicKeyFile"), qs("/keys/hop key.zvk")},
                 {qs("DetachedCertificate"), qs("/keys/hop-cert.pub")},
                 {qs("ProxyHost"), qs("old-proxy")},
                 {qs("ProxyPort"), qs("3128")},
                 {qs("ProxyMethod"), qs("3")},
                 {qs("ProxyUsername"), qs("pu")},
                 {qs("ProxyPassword"), qs("transient")},
                 {qs("ProxyTelnetCommand"), qs("connect %host")},
                 {qs("ProxyLocalhost"), qs("1")},
                 {kJump, far.idText()},  // a hop never jumps itself
                 {qs("Vendrel.StartupCommand"), qs("ls")}}));
    // Sets nothing but a host, so its file shows what a hop gets without defaults or settings of
    // its own.
    const SavedSession small = l.save(make("small", {{qs("HostName"), qs("h")}}));
    // The hop itself goes through "far": that one has a file already.
    EXPECT_EQ(entries(jumpDir()), QStringList{SessionLibrary::jumpFileName(far.id)});

    // Saving a session that names the hop is what brings the hop's file into being.
    l.save(make("target", {{qs("HostName"), qs("t")}, {kJump, jump.idText()}}));
    l.saveDefaults({});
    // Names the hop in lower case; the file must still be found under the upper-case name.
    l.save(make("target2", {{qs("HostName"), qs("t")}, {kJump, small.idText().toLower()}}));
    // The defaults changed after the first file was written: it follows them.
    l.saveDefaults({{qs("SSHManualHostKeys"), qs("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU")},
                    {qs("UserName"), qs("defuser")},
                    {qs("PublicKeyFile"), qs("/keys/default.zvk")}});
    // Must be read while the defaults above are in force, because the next saveDefaults rewrites
    // the file.
    EXPECT_EQ(read(jumpPath(jump.id)), golden("jump_full"));
    // The minimal text belongs to empty defaults, so they are emptied before this file is
    // compared.
    l.saveDefaults({});
    EXPECT_EQ(read(jumpPath(small.id)), golden("jump_minimal"));
    EXPECT_FALSE(l.lastError()) << l.lastError().value_or(QString()).toStdString();

    const QStringList files = entries(jumpDir());
    // Compared as sets because the names contain random UUIDs and so have no fixed order.
    EXPECT_EQ(QSet<QString>(files.cbegin(), files.cend()),
              (QSet<QString>{SessionLibrary::jumpFileName(far.id), SessionLibrary::jumpFileName(jump.id),
                             SessionLibrary::jumpFileName(small.id)}));
    // 13 characters of "vendrel-jump-" and 36 of the UUID.
    EXPECT_EQ(SessionLibrary::jumpFileName(jump.id).size(), 49);
    // Open to the owner alone, the file as well as the two folders above it.
    EXPECT_EQ(modeOf(jumpPath(jump.id)), 0600u);
    EXPECT_EQ(modeOf(jumpDir()), 0700u);
    EXPECT_EQ(modeOf(helperStateDir()), 0700u);
}

TEST_F(JumpFiles, FilesFollowTheirUsersAndUnchangedFilesAreNotTouched) {
    // A stale file from an earlier run goes at the first rewrite; other
    // session files of the helper stay.
    put(jumpDir() + qs("/vendrel-jump-00000000-0000-0000-0000-000000000001"), "HostName=old\n");
    // Lies in the same folder without the jump prefix, so the clean-up must pass it by.
    put(jumpDir() + qs("/someone-else"), "HostName=kept\n");
    SessionLibrary &l = open();
    // Opening the library is enough to remove the stale file; nothing has been saved yet.
    EXPECT_EQ(entries(jumpDir()), QStringList{qs("someone-else")});

    // No session jumps through it yet, so saving it alone must not write a file.
    const SavedSession jump = l.save(make("jump", {{qs("HostName"), qs("j")}}));
    // This session and the next two each hold a jump value that leads to no hop: the session
    // itself, text that is no UUID, and a UUID that belongs to no saved session. None of them may
    // produce a file.
    SavedSession self = make("self", {{qs("HostName"), qs("s")}});
    self.settings.insert(kJump, self.idText());
    l.save(self);
    l.save(make("bad", {{qs("HostName"), qs("b")}, {kJump, qs("nonsense")}}));
    l.save(make("gone", {{qs("HostName"), qs("g")}, {kJump, uuidText(QUuid::createUuid())}}));
    EXPECT_EQ(entries(jumpDir()), QStringList{qs("someone-else")});

    // Two sessions share the hop and therefore one file, which has to outlive the first of them.
    const SavedSession a = l.save(make("a", {{qs("HostName"), qs("a")}, {kJump, jump.idText()}}));
    const SavedSession b = l.save(make("b", {{qs("HostName"), qs("b")}, {kJump, jump.idText()}}));
    EXPECT_EQ(entries(jumpDir()), (QStringList{qs("someone-else"), SessionLibrary::jumpFileName(jump.id)}));

    // A rewrite that changes nothing keeps the very file.
    const QString path = jumpPath(jump.id);
    // Both marks are needed: replacing the file by a new one would change the inode, and writing
    // into the old one would change the time.
    struct stat before = statOf(path);
    l.save(make("unrelated", {{qs("HostName"), qs("u")}}));
    l.saveDefaults({});
    struct stat after = statOf(path);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

    // An edit of the hop reaches its file at once.
    SavedSession edited = jump;
    // The copy keeps the UUID, so saving it updates the hop instead of adding a second session.
    edited.settings.insert(qs("HostName"), qs("j2"));
    l.save(edited);
    EXPECT_TRUE(read(path).startsWith("HostName=j2\n"));

    // An empty result means that the session was deleted. After "a" is gone "b" still needs the
    // file; after "b" nobody does.
    ASSERT_FALSE(l.deleteSession(a.id));
    EXPECT_TRUE(QFile::exists(path));
    ASSERT_FALSE(l.deleteSession(b.id));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(entries(jumpDir()), QStringList{qs("someone-else")});
    EXPECT_FALSE(l.lastError());
}

TEST_F(JumpFiles, ASettingThatWouldAddALineIsLeftOutAndReported) {
    SessionLibrary &l = open();
    // Written as it stands, the command would end its line after "true" and add a line
    // "ProxyMethod=5" to the file. A lone carriage return is refused as well.
    const SavedSession jump = l.save(make("jump", {{qs("HostName"), qs("j")},
                                                   {qs("RemoteCommand"), qs("true\nProxyMethod=5")},
                                                   {qs("TerminalType"), qs("xterm\r")}}));
    l.save(make("t", {{qs("HostName"), qs("t")}, {kJump, jump.idText()}}));
    ASSERT_TRUE(l.lastError());
    const QByteArray text = read(jumpPath(jump.id));
    // The rest of the file is still written, in key order and with the values the hop gets without
    // setting them itself. Neither refused key appears, and ProxyMethod stays 0.
    EXPECT_EQ(text, "HostName=j\nPingIntervalSecs=60\nPortNumber=22\nProtocol=ssh\nProxyMethod=0\n"
                    "TCPKeepalives=1\n");
    // Both are reported; the last one stays in lastError.
    EXPECT_EQ(*l.lastError(), qs("Couldn't write the jump-host session file: the setting TerminalType holds a line break"));
    // Asks for the file's content directly, which shows both keys where lastError has room for
    // one.
    EXPECT_EQ(SessionLibrary::jumpHostFile(l.defaults(), jump).skippedKeys,
              (QStringList{qs("RemoteCommand"), qs("TerminalType")}));

    // Not said again while the file stays as written.
    l.clearLastError();
    l.save(make("other", {{qs("HostName"), qs("o")}}));
    EXPECT_FALSE(l.lastError());
}

TEST_F(JumpFiles, AFailedWriteIsReportedAndTheOtherFilesAreStillWritten) {
    SessionLibrary &l = open();
    const SavedSession j1 = l.save(make("j1", {{qs("HostName"), qs("1")}}));
    const SavedSession j2 = l.save(make("j2", {{qs("HostName"), qs("2")}}));
    // The first file's place holds a folder that cannot be replaced.
    put(jumpPath(j1.id) + qs("/inside"), "x");
    l.save(make("t1", {{qs("HostName"), qs("t")}, {kJump, j1.idText()}}));
    ASSERT_TRUE(l.lastError());
    EXPECT_TRUE(l.lastError()->startsWith(qs("Couldn't write the jump-host session file: ") + jumpPath(j1.id)))
        << l.lastError()->toStdString();
    // Cleared so that the next error can come from nothing but the second save.
    l.clearLastError();
    l.save(make("t2", {{qs("HostName"), qs("t")}, {kJump, j2.idText()}}));
    EXPECT_TRUE(l.lastError());  // the first is tried again
    // The failure on j1 must not keep j2 from getting its file.
    EXPECT_TRUE(read(jumpPath(j2.id)).startsWith("HostName=2\n"));
    // No temporary file is left behind, and none is named like a jump file.
    QStringList expected{SessionLibrary::jumpFileName(j1.id), SessionLibrary::jumpFileName(j2.id)};
    // The UUIDs are random, so the expected names are sorted to match the order in which entries()
    // lists them.
    expected.sort();
    EXPECT_EQ(entries(jumpDir()), expected);
}

TEST_F(JumpFiles, JumpSessionLooksTheHopUp) {
    SessionLibrary &l = open();
    const SavedSession jump = l.save(make("jump"));
    // Lower-case text must find the session as well, though idText() is what the library writes
    // itself.
    const SettingsMap via{{kJump, jump.idText().toLower()}};
    EXPECT_EQ(l.jumpSession(via, std::nullopt), jump);
    EXPECT_EQ(l.jumpSession(via, QUuid::createUuid()), jump);
    // Asked on behalf of the hop itself there is no hop, the same rule that keeps a session from
    // jumping through itself.
    EXPECT_FALSE(l.jumpSession(via, jump.id));
    // Text that is no UUID, an unknown UUID and a missing key all give an empty result.
    EXPECT_FALSE(l.jumpSession({{kJump, qs("nonsense")}}, std::nullopt));
    EXPECT_FALSE(l.jumpSession({{kJump, uuidText(QUuid::createUuid())}}, std::nullopt));
    EXPECT_FALSE(l.jumpSession({}, std::nullopt));
}

} // namespace
