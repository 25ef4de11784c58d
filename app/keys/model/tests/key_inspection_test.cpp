// Describing key files without a passphrase, against OpenSSH's ssh-keygen
// (keys of every kind it makes, their fingerprints and .pub lines) and the
// built vendrel-keygen (native files of versions 2 and 3); the native
// reader's line rules, strict base64 and the name helpers as tables.
#include <gtest/gtest.h>

#include <QFile>

#include "app/keys/model/key_inspection.h"
#include "app/keys/model/tests/key_fixtures.h"
#include "protocol/keyjob.h"

namespace vendrel {
namespace {

using namespace test;

// The key part ("type base64") of a .pub or public line.
QString keyPart(const QString &line) {
    // Splits at single blanks and keeps the first two fields, so a comment of several words is
    // dropped whole: "ssh-rsa AAAA user@host two words" gives "ssh-rsa AAAA". With fewer than two
    // fields the result is a null string.
    const QStringList f = line.trimmed().split(QLatin1Char(' '));
    return f.size() >= 2 ? f[0] + QLatin1Char(' ') + f[1] : QString();
}

// Reads and parses in one step, as the tests need for files on disk. An unreadable file and a text
// that is no key both come back as nullopt, so callers assert the result before they use it.
std::optional<ManagedKey> inspect(const QString &path) {
    std::optional<QString> text = readKeyFileText(path);
    if (!text)
        return std::nullopt;
    return parseKeyText(path, *text);
}

TEST(KeyInspection, OpenSshKeysAgreeWithSshKeygen) {
    if (!haveSshKeygen())
        GTEST_SKIP() << "needs ssh-keygen";
    const QString dir = freshFolder(QStringLiteral("inspect-openssh"));
    const Secret pass = testSecret("key-library");
    // Secret() stands for "no passphrase" in the calls below. With an empty pass the passphrased
    // cases would ask for plain keys and the encrypted half of the matrix would test nothing.
    ASSERT_FALSE(pass.isEmpty());
    // For ECDSA the bits choose the curve, and with it the key type expected: 384 must come back
    // as ecdsa-sha2-nistp384. Ed25519 has one size, so its bits are 0 and just fill the file name.
    const struct {
        const char *type;
        int bits;
        const char *keyType;
    } kinds[] = {
        {"ed25519", 0, "ssh-ed25519"},
        {"ecdsa", 256, "ecdsa-sha2-nistp256"},
        {"ecdsa", 384, "ecdsa-sha2-nistp384"},
        {"ecdsa", 521, "ecdsa-sha2-nistp521"},
        {"rsa", 2048, "ssh-rsa"},
    };
    for (const auto &kind : kinds) {
        for (const bool passphrased : {false, true}) {
            for (const char *comment : {"user@host two words", ""}) {
                // Each combination gets its own name, for example "ecdsa-384-enc-nc", so the 5 x 2
                // x 2 = 20 keys do not collide in the one folder.
                const QString name = QStringLiteral("%1-%2-%3-%4")
                                         .arg(QLatin1String(kind.type))
                                         .arg(kind.bits)
                                         .arg(passphrased ? u"enc" : u"plain")
                                         .arg(*comment ? u"c" : u"nc");
                SCOPED_TRACE(name.toStdString());
                const QString path = dir + QLatin1Char('/') + name;
                ASSERT_TRUE(sshKeygen(path, QLatin1String(kind.type), kind.bits,
                                      QString::fromUtf8(comment), passphrased ? pass : Secret()));
                const std::optional<ManagedKey> k = inspect(path);
                ASSERT_TRUE(k);
                EXPECT_EQ(k->path, path);
                EXPECT_EQ(k->format, KeyStoreFormat::openSSH);
                EXPECT_EQ(k->keyType, QLatin1String(kind.keyType));
                EXPECT_EQ(k->encrypted, passphrased);
                // An encrypted key's comment is inside the encrypted part.
                EXPECT_EQ(k->comment, passphrased ? QString() : QString::fromUtf8(comment));
                // The expected value comes from ssh-keygen and not from our own hashing, so an
                // error in how the public blob is cut out or hashed shows up here.
                EXPECT_EQ(k->fingerprint, sshFingerprint(path));
                // "SHA256:" is 7 characters. A 32 byte digest takes 44 characters of base64, the
                // last one "=", and OpenSSH leaves that padding off, which makes 43.
                EXPECT_EQ(k->fingerprint.size(), 7 + 43);
                // ssh-keygen writes the comment into the .pub file even for an encrypted key. The
                // inspected line cannot have it without the passphrase, so that case compares type
                // and blob alone.
                const QString pub = QString::fromUtf8(readAll(path + QStringLiteral(".pub"))).trimmed();
                if (passphrased)
                    EXPECT_EQ(k->publicLine, keyPart(pub));
                else
                    EXPECT_EQ(k->publicLine, pub); // no trailing blank without a comment

                // One plain, commented key of each kind is enough here, as the line ends do not
                // depend on the passphrase. The comment matters because it is compared below as
                // well.
                if (!passphrased && *comment) {
                    // The same file with CR LF line ends reads alike.
                    QByteArray crlf = readAll(path);
                    // splitKeyLines treats CR and LF as two separate line ends, so this text has
                    // an empty line after every real one. Reading it like the original means those
                    // empty lines do no harm.
                    crlf.replace("\n", "\r\n");
                    writeFile(path + QStringLiteral(".crlf"), crlf);
                    const std::optional<ManagedKey> c = inspect(path + QStringLiteral(".crlf"));
                    ASSERT_TRUE(c);
                    EXPECT_EQ(c->publicLine, k->publicLine);
                    EXPECT_EQ(c->comment, k->comment);
                    QFile::remove(path + QStringLiteral(".crlf"));
                }
            }
        }
    }
}

// Encodes a string as SSH does on the wire: the length as four bytes, highest first, then the
// bytes themselves. "none" becomes 0, 0, 0, 4, 'n', 'o', 'n', 'e', eight bytes in all; an empty
// string is four zero bytes. The offsets used further down count on these sizes.
QByteArray sshString(const QByteArray &s) {
    QByteArray out(4, '\0');
    const quint32 n = quint32(s.size());
    out[0] = char(n >> 24), out[1] = char(n >> 16), out[2] = char(n >> 8), out[3] = char(n);
    return out + s;
}

// Wraps binary data as an OpenSSH private key file, so that a test can change single header bytes
// and still hand the parser a well formed text. The base64 is cut into lines of 70 characters; the
// last may be shorter, as mid() stops at the end.
QString armour(const QByteArray &data) {
    QString out = QLatin1String(kOpenSSHArmourBegin) + QLatin1Char('\n');
    const QByteArray b64 = data.toBase64();
    for (qsizetype i = 0; i < b64.size(); i += 70)
        out += QString::fromLatin1(b64.mid(i, 70)) + QLatin1Char('\n');
    return out + QStringLiteral("-----END OPENSSH PRIVATE KEY-----\n");
}

// Cipher "none" with a bcrypt KDF: a plain key's sections under a KDF
// header still counts as protected, and its comment is not looked for.
TEST(KeyInspection, CipherNoneWithBcryptKdfIsEncrypted) {
    if (!haveSshKeygen())
        GTEST_SKIP() << "needs ssh-keygen";
    const QString dir = freshFolder(QStringLiteral("inspect-kdf"));
    const QString path = dir + QStringLiteral("/k");
    ASSERT_TRUE(sshKeygen(path, QStringLiteral("ed25519"), 0, QStringLiteral("cmt"), Secret()));
    QString text = QString::fromUtf8(readAll(path));
    // The untouched key is parsed first and serves as the reference: the changed copy has to keep
    // its fingerprint and public line. Finding "cmt" here proves that the private section is
    // readable before the header is changed.
    const std::optional<ManagedKey> plain = parseOpenSSHKey(path, text);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->comment, QStringLiteral("cmt"));

    // The views hold no characters of their own, so text has to stay alive and unchanged until
    // body is put together.
    QList<QStringView> lines = splitKeyLines(text);
    QString body;
    // Starts after the BEGIN line and stops at the END line. The bound i + 1 also leaves out the
    // last element, which is the empty one behind the final line end.
    for (qsizetype i = 1; i + 1 < lines.size() && !lines[i].startsWith(u"-----"); ++i)
        body += lines[i];
    QByteArray data = QByteArray::fromBase64(body.toLatin1());
    // magic(15) "none" "none" "" — replace the KDF name and options.
    const QByteArray header = QByteArray("openssh-key-v1", 15) + sshString("none") + sshString("none") +
                              sshString("");
    // The magic is 14 characters and a zero byte; the explicit length 15 takes the literal's own
    // terminator along. If ssh-keygen wrote another header, cutting header.size() bytes off would
    // split the data in the wrong place, so the test stops here.
    ASSERT_TRUE(data.startsWith(header));
    const QByteArray rest = data.mid(header.size());
    // The bcrypt options are one SSH string that holds a 16 byte salt, again an SSH string, and a
    // four byte round count, here 16. That makes 4 + 16 + 4 = 24 bytes inside the outer length.
    // The count needs its explicit size because a C string would end at its first zero. Everything
    // after the header is taken over unchanged.
    const QByteArray kdf = QByteArray("openssh-key-v1", 15) + sshString("none") + sshString("bcrypt") +
                           sshString(sshString("0123456789abcdef") + QByteArray("\0\0\0\x10", 4)) + rest;
    const std::optional<ManagedKey> k = parseOpenSSHKey(path, armour(kdf));
    ASSERT_TRUE(k);
    EXPECT_TRUE(k->encrypted);
    EXPECT_TRUE(k->comment.isEmpty());
    // The fingerprint covers the public blob alone, and that was copied byte for byte, so a new
    // KDF header must not alter it.
    EXPECT_EQ(k->fingerprint, plain->fingerprint);
    EXPECT_EQ(k->publicLine, keyPart(plain->publicLine));
    wipe(text);
    wipe(data);
}

TEST(KeyInspection, NativeFilesOfTheKeyHelper) {
    if (!haveSshKeygen())
        GTEST_SKIP() << "needs ssh-keygen";
    const QString dir = freshFolder(QStringLiteral("inspect-native"));
    const Secret pass = testSecret("key-library");
    const struct {
        KeygenService::Variant variant;
        const char *keyType;
    } kinds[] = {
        {KeygenService::Variant::ed25519, "ssh-ed25519"},
        {KeygenService::Variant::ecdsa384, "ecdsa-sha2-nistp384"},
        {KeygenService::Variant::rsa2048, "ssh-rsa"},
    };
    for (const auto &kind : kinds) {
        // Both file versions go through the same checks, each with and without a passphrase; three
        // kinds of key make 12 files.
        for (const std::uint8_t version : {VN_KEYJOB_FORMAT_V2, VN_KEYJOB_FORMAT_V3}) {
            for (const bool passphrased : {false, true}) {
                const QString name = QStringLiteral("%1-v%2-%3")
                                         .arg(KeygenService::rawValue(kind.variant))
                                         .arg(version)
                                         .arg(passphrased ? u"enc" : u"plain");
                SCOPED_TRACE(name.toStdString());
                // The comment contains a blank, and the name makes it differ from case to case, so
                // a comment cut at the first blank or taken from another key would be noticed.
                const KeygenResult r = generateKey(kind.variant, QStringLiteral("native ") + name,
                                                   passphrased ? pass : Secret(), version);
                ASSERT_FALSE(r.zvk.isEmpty());
                const QString zvk = dir + QLatin1Char('/') + name + QStringLiteral(".zvk");
                const QString openssh = dir + QLatin1Char('/') + name + QStringLiteral(".openssh");
                // One generated key is written in both of its forms. The native file is the one
                // inspected; the OpenSSH file is there so that ssh-keygen can supply the
                // fingerprint and public key to compare with.
                writeFile(zvk, bytes(r.zvk));
                writeFile(openssh, bytes(r.openSSHPrivate));
                // ssh-keygen refuses a private key file that others can read, whatever the umask
                // made of the mode.
                QFile::setPermissions(openssh, QFile::ReadOwner | QFile::WriteOwner);
                EXPECT_TRUE(readAll(zvk).startsWith(
                    QStringLiteral("Zarvo-User-Key-File-%1: ").arg(version).toUtf8()));

                const std::optional<ManagedKey> k = inspect(zvk);
                ASSERT_TRUE(k);
                EXPECT_EQ(k->format, KeyStoreFormat::zvk);
                EXPECT_EQ(k->keyType, QLatin1String(kind.keyType));
                EXPECT_EQ(k->encrypted, passphrased);
                // Unlike in an OpenSSH file, the comment of a native file is outside the encrypted
                // part, so it is expected for passphrased keys too.
                EXPECT_EQ(k->comment, QStringLiteral("native ") + name);
                EXPECT_EQ(k->fingerprint, sshFingerprint(openssh));
                EXPECT_EQ(k->publicLine, r.publicLine);
                // Deriving the public key with -y opens the private part, which would need the
                // passphrase for an encrypted file. Comparing key parts leaves out any comment
                // ssh-keygen prints.
                if (!passphrased) {
                    const ToolRun y = runTool(QStringLiteral("ssh-keygen"),
                                              {QStringLiteral("-y"), QStringLiteral("-f"), openssh});
                    EXPECT_EQ(keyPart(k->publicLine), keyPart(QString::fromUtf8(y.out)));
                }
            }
        }
    }
}

// A native header around a real public blob, line by line.
QString nativeFile(const QStringList &lines) { return lines.join(QLatin1Char('\n')) + QLatin1Char('\n'); }

TEST(KeyInspection, NativeLineRulesAndStrictBase64) {
    // An Ed25519 public blob in two base64 lines.
    const QByteArray blob = sshString("ssh-ed25519") + sshString(QByteArray(32, '\x5a'));
    // The blob is 4 + 11 + 4 + 32 = 51 bytes, which gives 68 characters of base64 and no "=". The
    // first line takes 40 of them and the second 28, so cutting one off leaves 67, no longer a
    // multiple of four.
    const QString b64 = QString::fromLatin1(blob.toBase64());
    const QString l1 = b64.left(40), l2 = b64.mid(40);
    const QString head = QStringLiteral("Zarvo-User-Key-File-3: ssh-ed25519");
    const QString fp = keyFingerprint(blob);
    // Every accepted case describes the same blob, so type and fingerprint are checked alike for
    // all and the table holds just what varies. Without an Encryption line the key counts as
    // plain. A count may have a plus sign but not a minus, and one that is too large takes the
    // lines there are. Header lines behind the public lines are not looked at, so "before" stays
    // the comment.
    const struct Case {
        const char *what;
        QString text;
        bool isKey;
        bool encrypted;
        const char *comment;
    } cases[] = {
        {"plain", nativeFile({head, u"Encryption: none"_qs, u"Comment: c 1"_qs, u"Public-Lines: 2"_qs, l1, l2,
                              u"Private-Lines: 1"_qs, u"AAAA"_qs}),
         true, false, "c 1"},
        {"aes256-cbc", nativeFile({head, u"Encryption: aes256-cbc"_qs, u"Public-Lines: 2"_qs, l1, l2}), true,
         true, ""},
        {"count abc", nativeFile({head, u"Public-Lines: abc"_qs, l1, l2}), false, false, ""},
        {"count -3", nativeFile({head, u"Public-Lines: -3"_qs, l1, l2}), false, false, ""},
        {"count +2", nativeFile({head, u"Public-Lines: +2"_qs, l1, l2}), true, false, ""},
        {"count past the end", head + u"\nPublic-Lines: 9\n"_qs + b64, true, false, ""},
        {"comment after the public lines",
         nativeFile({head, u"Comment: before"_qs, u"Public-Lines: 2"_qs, l1, l2, u"Comment: after"_qs}), true,
         false, "before"},
        {"no public lines", nativeFile({head, u"Encryption: none"_qs}), false, false, ""},
        {"no colon", nativeFile({u"Zarvo-User-Key-File-3 ssh-ed25519"_qs, u"Public-Lines: 2"_qs, l1, l2}),
         false, false, ""},
        {"other prefix", nativeFile({u"PuTTY-User-Key-File-3: ssh-ed25519"_qs, u"Public-Lines: 2"_qs, l1, l2}),
         false, false, ""},
        {"stray character", nativeFile({head, u"Public-Lines: 2"_qs, l1 + u"!"_qs, l2}), false, false, ""},
        {"blank inside", nativeFile({head, u"Public-Lines: 2"_qs, l1 + u" "_qs, l2}), false, false, ""},
        {"padding cut", nativeFile({head, u"Public-Lines: 2"_qs, l1, l2.chopped(1)}), false, false, ""},
        {"padding in the middle", nativeFile({head, u"Public-Lines: 2"_qs, l1.left(2) + u"=="_qs, l2}), false,
         false, ""},
        {"empty blob", nativeFile({head, u"Public-Lines: 1"_qs, u""_qs}), false, false, ""},
        // U+2028 ends a line as well.
        {"line separator", head + u"\u2028Public-Lines: 1\u2028"_qs + b64, true, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The text is passed in directly, so no file has to exist at this path.
        const std::optional<ManagedKey> k = parseKeyText(QStringLiteral("/k/x"), c.text);
        ASSERT_EQ(k.has_value(), c.isKey);
        if (!k)
            continue;
        EXPECT_EQ(k->keyType, QStringLiteral("ssh-ed25519"));
        EXPECT_EQ(k->encrypted, c.encrypted);
        EXPECT_EQ(k->comment, QString::fromUtf8(c.comment));
        EXPECT_EQ(k->fingerprint, fp);
        // The blob must come out as one unbroken run however many lines it was stored in, and
        // without a comment there must be no blank at the end.
        EXPECT_EQ(k->publicLine,
                  *c.comment ? u"ssh-ed25519 "_qs + b64 + u" "_qs + QString::fromUtf8(c.comment)
                             : u"ssh-ed25519 "_qs + b64);
    }

    // OpenSSH bodies go through the same strict decoder.
    const QByteArray ossh = QByteArray("openssh-key-v1", 15) + sshString("none") + sshString("none") +
                            sshString("") + QByteArray("\0\0\0\1", 4) + sshString(blob);
    // This file ends after its public blob: 15 + 8 + 8 + 4 + 4 + 55 = 94 bytes. They encode to 128
    // characters ending in "==", which the cut below relies on.
    const QString good = armour(ossh);
    ASSERT_TRUE(parseKeyText(QStringLiteral("/k/o"), good));
    QString stray = good;
    // The offset from the line end lands behind the fourth character of the body, so the armour
    // line itself stays intact.
    stray.insert(stray.indexOf(QLatin1Char('\n')) + 5, QLatin1Char('*'));
    EXPECT_FALSE(parseKeyText(QStringLiteral("/k/o"), stray));
    // The cut is made before the second "=", which leaves 127 characters of base64. The END line
    // goes with it.
    EXPECT_FALSE(parseKeyText(QStringLiteral("/k/o"), good.left(good.indexOf(u"=\n"_qs)) + u"\n"_qs));
    // Unencrypted, but no private section: an empty comment.
    EXPECT_EQ(parseKeyText(QStringLiteral("/k/o"), good)->comment, QString());
    // Not the magic, or no keys.
    QByteArray noKeys = ossh;
    // The key count starts at 15 + 8 + 8 + 4 = 35, behind magic, cipher, KDF name and empty
    // options. Its lowest byte is three further on, so this turns the count from 1 into 0.
    noKeys[15 + 8 + 8 + 4 + 3] = 0;
    EXPECT_FALSE(parseKeyText(QStringLiteral("/k/o"), armour(noKeys)));
    // mid(14) keeps the zero byte that ends the magic, so the one difference is the digit 2 in
    // place of 1.
    EXPECT_FALSE(parseKeyText(QStringLiteral("/k/o"), armour("openssh-key-v2" + ossh.mid(14))));
}

TEST(KeyInspection, LinesAndBase64) {
    // CR, LF, vertical tab, form feed, U+0085 and U+2029 each end a line on their own. CR LF
    // therefore gives an extra empty line, and a line end at the very end of the text leaves an
    // empty last line.
    const struct {
        QString text;
        QStringList lines;
    } splits[] = {
        {u"a\nb"_qs, {u"a"_qs, u"b"_qs}},
        {u"a\r\nb"_qs, {u"a"_qs, u""_qs, u"b"_qs}},
        {u"a\u0085b\u2029c\vd\fe"_qs, {u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs}},
        {u"a\n"_qs, {u"a"_qs, u""_qs}},
    };
    for (const auto &s : splits) {
        QStringList got;
        for (QStringView l : splitKeyLines(s.text))
            got << l.toString();
        EXPECT_EQ(got, s.lines) << s.text.toStdString();
    }
    // nullopt means refused, while an empty array is a successful result of no bytes. Empty input
    // is thus valid base64, and refusing a key with an empty blob is up to the key readers.
    const struct {
        const char *text;
        std::optional<QByteArray> bytes;
    } b64[] = {
        {"aGk=", QByteArray("hi")}, {"aGk", std::nullopt},   {"aG=k", std::nullopt},
        {"aGk*", std::nullopt},     {"aGk==", std::nullopt}, {"", QByteArray()},
        {"aGlh", QByteArray("hia")},
    };
    for (const auto &c : b64)
        EXPECT_EQ(decodeBase64Strict(QString::fromLatin1(c.text)), c.bytes) << c.text;
}

TEST(KeyInspection, NamesAndLabels) {
    // Letters of any script, combining marks, "_" and inner dots stay; other characters become
    // "-". Runs shrink to a single dash, and dots and dashes at the ends go: "-.x y -- z.-"
    // becomes "x-y-z". When nothing is left the name is "key". Slashes are replaced too, so a hint
    // cannot lead into another folder.
    const struct {
        const char *hint;
        const char *name;
    } names[] = {
        {"work laptop", "work-laptop"},
        {"!!!", "key"},
        {"", "key"},
        {"..a..", "a"},
        {"-.x y -- z.-", "x-y-z"},
        {"Пётр's ключ", "Пётр-s-ключ"},
        {"日本語_key.v2", "日本語_key.v2"},
        {"e\u0301x", "e\u0301x"}, // e and a combining acute: the mark is kept
        {"a/b\\c", "a-b-c"},
    };
    for (const auto &n : names)
        EXPECT_EQ(sanitizedFileName(QString::fromUtf8(n.hint)), QString::fromUtf8(n.name)) << n.hint;

    // A type without a short label, like the sk- one at the end, is shown as it stands.
    const struct {
        const char *type;
        const char *label;
    } labels[] = {
        {"ssh-ed25519", "Ed25519"},       {"ssh-ed448", "Ed448"},
        {"ssh-rsa", "RSA"},               {"ssh-dss", "DSA"},
        {"ecdsa-sha2-nistp256", "ECDSA P-256"}, {"ecdsa-sha2-nistp384", "ECDSA P-384"},
        {"ecdsa-sha2-nistp521", "ECDSA P-521"}, {"sk-ssh-ed25519@openssh.com", "sk-ssh-ed25519@openssh.com"},
    };
    for (const auto &l : labels) {
        ManagedKey k;
        k.keyType = QString::fromLatin1(l.type);
        EXPECT_EQ(k.typeLabel(), QString::fromLatin1(l.label));
    }
    EXPECT_EQ(displayName(KeyStoreFormat::openSSH), QStringLiteral("OpenSSH"));
    EXPECT_EQ(displayName(KeyStoreFormat::zvk), QStringLiteral("ZVK v3"));
    // Raw names are matched with their case: "zvk" is known and "ZVK" is not. The display name is
    // a separate text and does not serve as the raw one.
    EXPECT_EQ(keyStoreFormatFromRaw(QStringLiteral("zvk")), KeyStoreFormat::zvk);
    EXPECT_EQ(keyStoreFormatFromRaw(rawValue(KeyStoreFormat::openSSH)), KeyStoreFormat::openSSH);
    EXPECT_EQ(keyStoreFormatFromRaw(QStringLiteral("ZVK")), std::nullopt);
}

} // namespace
} // namespace vendrel
