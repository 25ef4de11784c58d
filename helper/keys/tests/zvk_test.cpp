// Native key files against an independent reader and writer
// (zvk_checker.py, written in Python from the format's description), plus
// the reader's error table.
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "keys/keyfile.h"
#include "keys/zvk.h"
#include "rsa_test_keys.h"
#include "runtime/memory.h"
#include "runtime/platform.h"
#include "runtime/strbuf.h"
#include "vectors.h"

namespace {

// Drives the native key file reader and writer from both sides: an external Python script makes
// keys and files through shell commands, and the results are compared with the library's as hex
// text. Keys come from a per-process cache, are turned into library keys, saved, checked by the
// script and loaded again. The error tests start from a valid file made by the script, swap one
// line and expect an exact error text. Byte-for-byte comparison works because the saving
// parameters hold a fixed salt and a fixed pass count. The remaining tests cover writer details,
// the public half, the encryption query and stored fixtures.
const std::string CHECKER = "/usr/bin/python3 " VENDREL_KEYS_TEST_DIR "/zvk_checker.py ";

// Splits on '\n' and drops it. A final newline adds no empty element, while blank lines inside the
// text are kept: "a\n\nb\n" gives "a", "", "b". A last line without a newline still counts, since
// the end of the text then stands in for the break.
std::vector<std::string> lines_of(const std::string &s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < s.size()) {
        size_t nl = s.find('\n', start);
        if (nl == std::string::npos)
            nl = s.size();
        out.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

struct GenKey {
    std::string alg, pub, priv; // hex blobs
};
// The script runs once per key type and process, so tests that ask for the same type share one
// key. The returned reference stays valid while other types are added, because std::map does not
// move its elements. Callers that want a variant must copy the GenKey and change the copy.
const GenKey &checker_key(const std::string &type) {
    static std::map<std::string, GenKey> cache;
    auto it = cache.find(type);
    if (it != cache.end())
        return it->second;
    int status = 0;
    auto l = lines_of(run_command(CHECKER + "genkey " + type, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(l.size(), 3u);
    // The checks above don't stop the function, so the vector is brought to exactly three elements
    // before it is indexed. After a failed run the absent parts are empty strings.
    l.resize(3);
    return cache.emplace(type, GenKey{l[0], l[1], l[2]}).first->second;
}

std::string hexstr(const std::string &s) { return tohex(s.data(), s.size()); }
// Gives a key in the same form as the GenKey fields, so that a loaded key can be compared with the
// script's by plain string equality.
std::string blob_hex(keyobj *k, bool priv) {
    strbuf_ptr sb = strbuf_make();
    if (priv)
        ssh_key_private_blob(k, sb.get());
    else
        ssh_key_public_blob(k, sb.get());
    return tohex(sb->u, sb->len);
}

// A key of ours made from the checker's blobs.
struct OwnedPair {
    std::unique_ptr<keyobj, keyobj_deleter> key;
    std::string comment;
    // The view borrows the key pointer and the comment's characters. The OwnedPair must outlive
    // it, and its comment must not change while the view is in use.
    userkey_view pair() const { return {key.get(), comment.c_str()}; }
};
// An unknown algorithm name is recorded as a failure but still returns, with a null key; ASSERT
// macros can't be used in a function that returns a value. The comment is set in either case.
OwnedPair key_from(const GenKey &g, const std::string &comment) {
    auto pub = unhex(g.pub), priv = unhex(g.priv);
    const keyalg *alg = find_pubkey_alg(g.alg.c_str());
    EXPECT_NE(alg, nullptr) << g.alg;
    OwnedPair p;
    if (alg)
        p.key.reset(ssh_key_new_priv(alg, make_ptrlen(pub.data(), pub.size()),
                                     make_ptrlen(priv.data(), priv.size())));
    p.comment = comment;
    return p;
}

// Takes ownership of the buffer the writer returns and copies it by length. params isn't const
// because the writer may change it: with an automatic pass count it stores the count it chose.
std::string save_text(userkey_view ukp, const char *pass, zvk_save_parameters *params) {
    strbuf_ptr sb(zvk_save_sb(ukp, pass, params));
    return std::string(sb->s, sb->len);
}

struct LoadResult {
    userkey_pair ukp;
    // Starts null so that a test can tell that a successful load left it untouched. Use a new
    // LoadResult for each load, or an earlier error text could be mistaken for the current one.
    const char *error = nullptr;
};
// Neither a key nor a wrong passphrase: a plain failure.
bool no_key(const userkey_pair &ukp) { return !ukp && ukp != ssh2_wrong_passphrase; }
void load_text(const std::string &text, const char *pass, LoadResult *r) {
    BinarySource src(text.data(), text.size());
    r->ukp = zvk_load_s(&src, pass, &r->error);
}

// Small, fixed Argon2 parameters keep the tests quick under sanitizers.
const unsigned char FIXED_SALT[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                                      0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
// Values go in the order of the struct's fields: 64 KiB of memory, no automatic timing, 2 passes,
// 1 lane, then the salt. With timing on or a null salt, two saves of one key would differ and the
// comparison with the script's bytes could not hold.
zvk_save_parameters quick_params(uint32_t version, Argon2Flavour f = Argon2id) {
    return {version, f, 64, false, 2, 1, FIXED_SALT, sizeof(FIXED_SALT)};
}

const char *kdf_name(Argon2Flavour f) {
    return f == Argon2d ? "Argon2d" : f == Argon2i ? "Argon2i" : "Argon2id";
}

// Arguments are positional: algorithm, public blob, private blob, comment, version, then the
// passphrase and Argon2 values. The file version comes from the version argument; p.format_version
// isn't used here. The comment travels as hex, so spaces, line breaks and non-ASCII bytes need no
// quoting.
std::string checker_write(const GenKey &g, const std::string &comment, unsigned version,
                          const char *pass, const zvk_save_parameters &p) {
    // Huge blobs go through a file: they would not fit on a command line.
    std::string pubarg = g.pub.size() > 4096 ? "@" + write_temp_file("pub.hex", g.pub) : g.pub;
    // An empty comment is passed as a quoted empty argument. Without the quotes the shell would
    // drop it and the version would slide into the comment's place.
    std::string cmd = CHECKER + "write " + g.alg + " " + pubarg + " " + g.priv + " " +
                      (comment.empty() ? "''" : hexstr(comment)) + " " +
                      std::to_string(version);
    // Null and empty differ here: null leaves these arguments out and yields a plain file, while
    // an empty string is still passed on and yields an encrypted one.
    if (pass)
        cmd += " " + shell_quote(pass) + " " + kdf_name(p.kdf_variant) + " " +
               std::to_string(p.memory_kib) + " " + std::to_string(p.passes) + " " +
               std::to_string(p.parallelism) + " " + tohex(p.salt, p.salt_length);
    int status = 0;
    std::string out = run_command(cmd, &status);
    EXPECT_EQ(status, 0) << cmd;
    return out;
}

struct KeyCase {
    const char *type;
};
class ZvkPerKeyType : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ZvkPerKeyType, CheckerAndWeAgreeOnEveryVersionAndEncryption) {
    const GenKey &g = checker_key(GetParam().type);
    // The comment mixes spaces with the two UTF-8 bytes of an accented letter, to show that it is
    // carried byte for byte.
    OwnedPair kp = key_from(g, "key comment \xc3\xa9 with spaces");
    ASSERT_TRUE(kp.key);
    // Compares the blobs before a file is involved, so a fault in the key code shows up here and
    // not as a mismatch in the file format.
    ASSERT_EQ(blob_hex(kp.key.get(), false), g.pub);
    ASSERT_EQ(blob_hex(kp.key.get(), true), g.priv);
    struct {
        unsigned version;
        const char *pass;
        Argon2Flavour f;
    } cases[] = {
        {2, nullptr, Argon2id}, {2, "pass phrase", Argon2id}, {3, nullptr, Argon2id},
        {3, "pass phrase", Argon2id}, {3, "", Argon2i},        {3, "x", Argon2d},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + (c.pass ? " encrypted" : " plain"));
        // Built afresh for each case, since the writer may modify the parameters it is given.
        zvk_save_parameters params = quick_params(c.version, c.f);
        userkey_view ukp = kp.pair();
        std::string ours = save_text(ukp, c.pass, &params);

        // The checker accepts our file and finds the same key in it.
        std::string path = write_temp_file("ours.zvk", ours);
        int status = 0;
        auto l = lines_of(run_command(CHECKER + "check " + shell_quote(path) + " " +
                                          (c.pass ? shell_quote(c.pass) : "-") + " " + g.priv,
                                      &status));
        ASSERT_EQ(status, 0) << (l.empty() ? "" : l[0]) << "\n" << ours;
        ASSERT_EQ(l.size(), 5u);
        EXPECT_EQ(l[1], g.alg);
        EXPECT_EQ(l[2], hexstr(kp.comment));
        EXPECT_EQ(l[3], g.pub);

        // With the same salt and parameters the checker writes the same bytes.
        std::string theirs = checker_write(g, kp.comment, c.version, c.pass, params);
        // Stricter than loading alone: header order, line wrapping, padding, ciphertext and MAC
        // must all match, so a layout change that both readers would accept is still caught.
        EXPECT_EQ(ours, theirs);

        // We load what the checker writes.
        LoadResult r;
        load_text(theirs, c.pass, &r);
        ASSERT_TRUE(r.ukp) << r.error;
        ASSERT_FALSE(r.ukp == ssh2_wrong_passphrase);
        EXPECT_EQ(r.error, nullptr);
        EXPECT_STREQ(r.ukp.comment.c_str(), kp.comment.c_str());
        EXPECT_EQ(blob_hex(r.ukp.key.get(), false), g.pub);
        EXPECT_EQ(blob_hex(r.ukp.key.get(), true), g.priv);

        if (c.pass) {
            // "not it" differs from each passphrase in the table, including the empty one. The
            // result must be the special wrong-passphrase value and not a plain failure, because a
            // caller can ask again after the first but not after the second. Plain files are
            // skipped, as they load whatever passphrase is offered.
            LoadResult wrong;
            load_text(theirs, "not it", &wrong);
            EXPECT_TRUE(wrong.ukp == ssh2_wrong_passphrase);
            EXPECT_STREQ(wrong.error, "wrong passphrase");
        }
    }
}

// The writer refuses version 1, so the script is the source of these files. quick_params(2) just
// supplies the Argon2 arguments that go on the command line with a passphrase; the 1 passed to
// checker_write sets the version.
TEST_P(ZvkPerKeyType, Version1FilesFromTheCheckerLoad) {
    const GenKey &g = checker_key(GetParam().type);
    zvk_save_parameters params = quick_params(2);
    // The cast gives both list elements the type const char *; a bare nullptr has its own type and
    // the list would not compile.
    for (const char *pass : {(const char *)nullptr, "old secret"}) {
        std::string text = checker_write(g, "v1", 1, pass, params);
        LoadResult r;
        load_text(text, pass, &r);
        ASSERT_TRUE(r.ukp) << r.error;
        ASSERT_FALSE(r.ukp == ssh2_wrong_passphrase);
        EXPECT_EQ(blob_hex(r.ukp.key.get(), true), g.priv);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, ZvkPerKeyType,
                         ::testing::Values(KeyCase{"rsa"}, KeyCase{"dsa"}, KeyCase{"p256"},
                                           KeyCase{"p384"}, KeyCase{"p521"},
                                           KeyCase{"ed25519"}),
                         [](const auto &info) { return std::string(info.param.type); });

// --- the error table, on files made by the checker -------------------------

std::string replace_line(const std::string &text, const std::string &prefix,
                         const std::string &line) {
    // Replaces the first line that begins with prefix and ends each line with '\n'. The MAC isn't
    // recomputed, so a change to data it covers ends in "MAC failed" unless an earlier check stops
    // the reader. Tests that expect another error thereby also show that the earlier check comes
    // first.
    auto l = lines_of(text);
    std::string out;
    bool done = false;
    for (auto &x : l) {
        if (!done && x.compare(0, prefix.size(), prefix) == 0) {
            out += line + "\n";
            done = true;
        } else {
            out += x + "\n";
        }
    }
    // A prefix that matches nothing would return the file unchanged, and the test would then
    // examine a valid file.
    EXPECT_TRUE(done) << prefix;
    return out;
}

// The parameters are placeholders: with a null passphrase checker_write passes none of them on.
std::string plain_file(unsigned version, const std::string &comment = "plain") {
    return checker_write(checker_key("ed25519"), comment, version, nullptr, quick_params(2));
}
std::string encrypted_v3(const zvk_save_parameters &p) {
    return checker_write(checker_key("ed25519"), "enc", 3, "pw", p);
}

// Pins three separate answers. Text with no usable header gets "no header line": a name of 40
// characters is too long, one of 39 is still read, and a colon without a space after it doesn't
// count. A readable header of another kind is "not a Zarvo SSH-2 private key". The Zarvo prefix
// with a version that isn't known, be it 4 or blank, is "too new".
TEST(ZvkErrors, FirstLine) {
    std::string good = plain_file(2);
    struct {
        std::string text;
        const char *error;
    } cases[] = {
        {"", "no header line found in key file"},
        {"just text\n", "no header line found in key file"},
        {std::string(40, 'A') + ": x\n", "no header line found in key file"},
        {"Zarvo-User-Key-File-2:x\n", "no header line found in key file"},
        {replace_line(good, "Zarvo", "Zarvo-User-Key-File-4: ssh-ed25519"),
         "Zarvo key format too new"},
        {replace_line(good, "Zarvo", "Zarvo-User-Key-File-: ssh-ed25519"),
         "Zarvo key format too new"},
        {replace_line(good, "Zarvo", "Other-User-Key-File-2: ssh-ed25519"),
         "not a Zarvo SSH-2 private key"},
        {std::string(39, 'A') + ": x\n", "not a Zarvo SSH-2 private key"},
    };
    for (auto &c : cases) {
        LoadResult r;
        load_text(c.text, nullptr, &r);
        EXPECT_TRUE(no_key(r.ukp));
        EXPECT_STREQ(r.error, c.error) << c.text;
    }
}

TEST(ZvkErrors, StructuralFaultsAreFormatErrors) {
    std::string good = plain_file(3);
    std::string v2 = plain_file(2);
    auto l = lines_of(good);
    std::string publine = l[4];
    std::vector<std::string> bad = {
        replace_line(good, "Zarvo", "Zarvo-User-Key-File-3: ssh-unknown"),
        replace_line(good, "Encryption", "Encryption: aes128-cbc"),
        replace_line(good, "Encryption", "Cipher: none"),
        replace_line(good, "Comment", "Remark: plain"),
        replace_line(good, "Public-Lines", "Public-Lines: 5461"),
        replace_line(good, "Public-Lines", "Public-Lines: "),
        replace_line(good, "Public-Lines", "Public-Lines: 1x"),
        replace_line(good, "Public-Lines", "Public-Lines: -1"),
        replace_line(good, publine, publine + "AAAA"),   // 68 characters
        replace_line(good, publine, publine.substr(0, 62)), // not a multiple of 4
        replace_line(good, publine, publine.substr(0, 60) + "A*A="),
        replace_line(good, "Private-MAC", "Private-Hash: 00"),
        replace_line(v2, "Private-MAC", "Private-Hash: 00"),
        replace_line(good, "Private-MAC", "Private-Mac: 00"),
        good.substr(0, good.find("Private-MAC")),
    };
    // The error must be about the format even though many of these edits would also spoil the MAC:
    // structure is checked first. Header names are case-sensitive, and Private-Hash isn't accepted
    // in versions 2 and 3.
    for (auto &text : bad) {
        LoadResult r;
        load_text(text, nullptr, &r);
        EXPECT_TRUE(no_key(r.ukp));
        EXPECT_STREQ(r.error, "file format error") << text;
    }
}

TEST(ZvkErrors, MacFailures) {
    for (unsigned v : {2u, 3u}) {
        std::string good = plain_file(v, "original");
        auto l = lines_of(good);
        // The MAC is the last line of the file. Its hex must match exactly: upper-case digits are
        // refused, unlike those of the salt, and so is a MAC one digit short.
        std::string mac = l.back();
        std::string upper = mac;
        for (size_t i = strlen("Private-MAC: "); i < upper.size(); i++)
            upper[i] = char(toupper(upper[i]));
        // A MAC with no letters among its digits would look the same in upper case, and that case
        // would then test a valid file.
        ASSERT_NE(upper, mac);
        std::string cases[] = {
            replace_line(good, "Comment", "Comment: originaL"),
            replace_line(good, "Private-MAC", upper),
            replace_line(good, "Private-MAC", mac.substr(0, mac.size() - 1)),
        };
        for (auto &text : cases) {
            LoadResult r;
            load_text(text, nullptr, &r);
            EXPECT_TRUE(no_key(r.ukp));
            EXPECT_STREQ(r.error, "MAC failed") << text;
        }
        // An unencrypted file ignores any passphrase offered for it.
        LoadResult r;
        load_text(good, "unneeded", &r);
        EXPECT_TRUE(r.ukp) << r.error;
    }
}

TEST(ZvkErrors, LineCountBoundaryAndCreatekeyFailure) {
    // 5460 lines of a public blob the algorithm rejects: the count is
    // accepted, the MAC holds, and only making the key fails.
    GenKey g = checker_key("ed25519");
    // A full line holds 64 base64 characters, which is 48 bytes or 96 hex digits, so 5460 lines
    // take 524160 digits. That is the highest count accepted; 5461 is a format error in the
    // structural test. g is a copy, so the cached key keeps its own blob.
    g.pub = std::string(5460 * 48 * 2, 'a');
    std::string text = checker_write(g, "big", 2, nullptr, quick_params(2));
    ASSERT_NE(text.find("Public-Lines: 5460\n"), std::string::npos);
    LoadResult r;
    load_text(text, nullptr, &r);
    EXPECT_TRUE(no_key(r.ukp));
    EXPECT_STREQ(r.error, "createkey failed");

    GenKey g2 = checker_key("ed25519");
    // A length field of 3 followed by three bytes: well formed as an SSH string but too short for
    // an ed25519 private key. Passphrase and MAC are right, so the failure comes from making the
    // key, after decryption has succeeded.
    g2.priv = "00000003010203";
    std::string text2 = checker_write(g2, "bad", 3, "pw", quick_params(3));
    LoadResult r2;
    load_text(text2, "pw", &r2);
    EXPECT_TRUE(no_key(r2.ukp));
    EXPECT_STREQ(r2.error, "createkey failed");
}

TEST(ZvkErrors, Version1PrivateHash) {
    const GenKey &g = checker_key("ed25519");
    std::string text = checker_write(g, "old", 2, nullptr, quick_params(2));
    // Turns a plain version 2 file into a version 1 file that uses the older check line.
    // Private-Hash is the SHA-1 of the private blob alone, 20 bytes written as 40 digits, so it
    // has to be computed here from the key.
    auto priv = unhex(g.priv);
    unsigned char sha[20];
    hash_simple(&ssh_sha1, make_ptrlen(priv.data(), priv.size()), sha);
    text = replace_line(text, "Zarvo", "Zarvo-User-Key-File-1: ssh-ed25519");
    text = replace_line(text, "Private-MAC", "Private-Hash: " + tohex(sha, 20));
    // Static because the hook is a plain function pointer: a lambda converts to one only if it
    // captures nothing, and a static needs no capture. It is set to 0 separately so that a
    // repeated run in the same process starts afresh.
    static int warnings;
    warnings = 0;
    auto saved = old_keyfile_warning;
    old_keyfile_warning = [] { warnings++; };
    LoadResult r;
    load_text(text, nullptr, &r);
    // The hook is global, so it is put back before the ASSERT below, which could leave the test
    // early and let later tests run with the counting hook.
    old_keyfile_warning = saved;
    ASSERT_TRUE(r.ukp) << r.error;
    EXPECT_EQ(blob_hex(r.ukp.key.get(), true), g.priv);
    EXPECT_EQ(warnings, 1);
}

// Separates values that are malformed from values that are valid but too expensive. 4294967296
// doesn't fit in 32 bits and is malformed, while 4294967295 fits and is merely costly. Argon2
// needs 8 KiB per lane, so 7 is too little for one lane, and the file's 64 KiB is too little for
// 256 lanes, which need 2048. A salt of three digits isn't whole bytes.
TEST(ZvkErrors, CostlyOrBadArgon2ParametersAreRefusedBeforeRunning) {
    std::string good = encrypted_v3(quick_params(3));
    const char *costly = "key file's Argon2 cost is over this program's limit";
    const char *format = "file format error";
    struct {
        const char *header;
        std::string line;
        const char *error;
    } bad[] = {
        {"Argon2-Memory", "Argon2-Memory: 4294967295", costly},
        {"Argon2-Memory", "Argon2-Memory: 1048577", costly},
        {"Argon2-Memory", "Argon2-Memory: 4294967296", format},
        {"Argon2-Memory", "Argon2-Memory: 7", format},
        {"Argon2-Passes", "Argon2-Passes: 1001", costly},
        {"Argon2-Passes", "Argon2-Passes: 4294967295", costly},
        {"Argon2-Passes", "Argon2-Passes: 0", format},
        {"Argon2-Parallelism", "Argon2-Parallelism: 0", format},
        // Too little memory for 256 lanes: malformed before it is costly.
        {"Argon2-Parallelism", "Argon2-Parallelism: 256", format},
        {"Argon2-Parallelism", "Argon2-Parallelism: 16777216", format},
        {"Argon2-Salt", "Argon2-Salt: 123", format},
        {"Argon2-Salt", "Argon2-Salt: 12zz", format},
        {"Key-Derivation", "Key-Derivation: Argon2x", format},
        {"Key-Derivation", "Key-Derivation: scrypt", format},
    };
    for (auto &b : bad) {
        LoadResult r;
        load_text(replace_line(good, b.header, b.line), "pw", &r);
        EXPECT_TRUE(no_key(r.ukp));
        EXPECT_STREQ(r.error, b.error) << b.line;
    }
    // Each limit alone is met, but memory times passes is over the work a
    // file may ask for (a run of several seconds to minutes): refused before
    // any of it is done.
    for (const char *mp : {"1048576:5", "8192:1000", "65536:100"}) {
        std::string m(mp);
        size_t colon = m.find(':');
        std::string text =
            replace_line(good, "Argon2-Memory", "Argon2-Memory: " + m.substr(0, colon));
        text = replace_line(text, "Argon2-Passes", "Argon2-Passes: " + m.substr(colon + 1));
        LoadResult r;
        load_text(text, "pw", &r);
        EXPECT_TRUE(no_key(r.ukp));
        EXPECT_STREQ(r.error, costly) << mp;
    }
    // Upper-case salt digits read the same.
    auto l = lines_of(good);
    std::string saltline;
    for (auto &x : l)
        if (x.rfind("Argon2-Salt: ", 0) == 0)
            saltline = x;
    std::string up = saltline;
    for (size_t i = strlen("Argon2-Salt: "); i < up.size(); i++)
        up[i] = char(toupper(up[i]));
    LoadResult r;
    // The load succeeds, so neither the derived keys nor the MAC depend on the case in which the
    // salt is written.
    load_text(replace_line(good, "Argon2-Salt", up), "pw", &r);
    EXPECT_TRUE(r.ukp) << r.error;
}

// The reader takes LF, CRLF and a lone CR as line ends, and the MAC still holds after the
// conversion, so it doesn't cover the line ends themselves. Text after the MAC line is ignored.
TEST(ZvkErrors, LineEndsAndTrailingText) {
    std::string good = plain_file(2);
    std::string crlf, cr;
    for (char c : good) {
        if (c == '\n') {
            crlf += "\r\n";
            cr += "\r";
        } else {
            crlf += c;
            cr += c;
        }
    }
    for (const std::string &text : {crlf, cr, good + "anything after the MAC\n"}) {
        LoadResult r;
        load_text(text, nullptr, &r);
        EXPECT_TRUE(r.ukp) << r.error;
    }
}

// --- the writer -------------------------------------------------------------

TEST(ZvkWriter, UnencryptedVersion3HasNoArgon2LinesAndNoPadding) {
    const GenKey &g = checker_key("ed25519");
    OwnedPair kp = key_from(g, "c");
    userkey_view ukp = kp.pair();
    zvk_save_parameters p = quick_params(3);
    std::string text = save_text(ukp, nullptr, &p);
    EXPECT_EQ(text.find("Argon2"), std::string::npos);
    EXPECT_EQ(text.find("Key-Derivation"), std::string::npos);
    EXPECT_NE(text.find("Encryption: none\n"), std::string::npos);
    // The ed25519 private blob is 36 bytes: 48 base64 characters unpadded.
    auto l = lines_of(text);
    size_t i = 0;
    while (l[i].rfind("Private-Lines: ", 0) != 0)
        i++;
    EXPECT_EQ(l[i], "Private-Lines: 1");
    // 36 bytes make 48 base64 characters. Padding to the 16-byte cipher block would give 48 bytes
    // and 64 characters, so the length tells the two apart.
    EXPECT_EQ(l[i + 1].size(), 48u);
}

// For the writer, null means no encryption and an empty string means encryption with an empty
// passphrase. A caller must not turn one into the other.
TEST(ZvkWriter, EmptyPassphraseStillEncrypts) {
    OwnedPair kp = key_from(checker_key("ed25519"), "c");
    userkey_view ukp = kp.pair();
    zvk_save_parameters p = quick_params(3);
    std::string text = save_text(ukp, "", &p);
    EXPECT_NE(text.find("Encryption: aes256-cbc\n"), std::string::npos);
    LoadResult r;
    load_text(text, "", &r);
    EXPECT_TRUE(r.ukp) << r.error;
    LoadResult none;
    load_text(text, nullptr, &none);
    EXPECT_TRUE(none.ukp) << none.error; // a missing passphrase reads as empty
}

// A comment takes up one header line, so a break inside it would end the header early and upset
// the lines that follow. Each CR or LF becomes one space, which is why the final "\r\n" leaves
// two. The MAC covers the changed text, and loading returns that text, not the comment first
// given.
TEST(ZvkWriter, LineBreaksInCommentsBecomeSpaces) {
    OwnedPair kp = key_from(checker_key("ed25519"), "first\nsecond\rthird\r\n");
    userkey_view ukp = kp.pair();
    for (unsigned v : {2u, 3u}) {
        zvk_save_parameters p = quick_params(v);
        std::string text = save_text(ukp, "pw", &p);
        EXPECT_NE(text.find("Comment: first second third  \n"), std::string::npos) << text;
        std::string path = write_temp_file("comment.zvk", text);
        int status = 0;
        run_command(CHECKER + "check " + shell_quote(path) + " pw", &status);
        EXPECT_EQ(status, 0);
        LoadResult r;
        load_text(text, "pw", &r);
        ASSERT_TRUE(r.ukp) << r.error;
        EXPECT_STREQ(r.ukp.comment.c_str(), "first second third  ");
    }
}

TEST(ZvkWriter, DefaultParametersChooseAndRecordPasses) {
    OwnedPair kp = key_from(checker_key("ed25519"), "timed");
    userkey_view ukp = kp.pair();
    // A copy, because saving changes it. Before the save, passes is 100 milliseconds of allowed
    // time; afterwards it is a pass count and the automatic flag is off. The count depends on the
    // machine's speed, so the test asks for at least 1 and for the same number in the file.
    zvk_save_parameters p = zvk_save_default_parameters;
    EXPECT_EQ(p.format_version, 3u);
    EXPECT_EQ(p.memory_kib, 8192u);
    EXPECT_TRUE(p.argon2_passes_auto);
    EXPECT_EQ(p.passes, 100u);
    std::string text = save_text(ukp, "secret", &p);
    EXPECT_FALSE(p.argon2_passes_auto);
    EXPECT_GE(p.passes, 1u);
    EXPECT_NE(text.find("Argon2-Memory: 8192\nArgon2-Passes: " + std::to_string(p.passes) +
                        "\nArgon2-Parallelism: 1\nArgon2-Salt: "),
              std::string::npos);
    auto l = lines_of(text);
    for (auto &x : l) {
        if (x.rfind("Argon2-Salt: ", 0) == 0) {
            EXPECT_EQ(x.size(), strlen("Argon2-Salt: ") + 32); // 16 fresh bytes
        }
    }
    LoadResult r;
    load_text(text, "secret", &r);
    EXPECT_TRUE(r.ukp) << r.error;
}

// Memory must be at least 8 KiB per lane, so two lanes need 16 and 15 is refused. That matters
// just for an encrypted version 3 file: the same values pass when nothing is encrypted, and
// version 2 passes with zeros because it doesn't use Argon2. The version range is checked in both
// cases.
TEST(ZvkWriter, ParameterCheck) {
    struct {
        zvk_save_parameters p;
        bool encrypted;
        const char *want;
    } cases[] = {
        {quick_params(1), true,
         "ZVK format version 1 is lower than 2, the earliest version supported by this code"},
        {quick_params(4), false,
         "ZVK format version 4 is higher than 3, the latest version supported by this code"},
        {quick_params(3), true, nullptr},
        {{3, Argon2id, 15, false, 1, 2, FIXED_SALT, 16}, true,
         "memory requirement 15 must be at least 16 for parallelism level 2"},
        {{3, Argon2id, 15, false, 1, 2, FIXED_SALT, 16}, false, nullptr},
        {{2, Argon2id, 0, false, 0, 0, nullptr, 0}, true, nullptr},
        {zvk_save_default_parameters, true, nullptr},
    };
    for (auto &c : cases) {
        // The error text is newly allocated and belongs to the caller; the smart pointer frees it
        // and accepts the null that means the parameters are usable.
        sfree_ptr<char> err(zvk_params_bad(&c.p, c.encrypted, 4));
        if (c.want)
            EXPECT_STREQ(err.get(), c.want);
        else
            EXPECT_EQ(err.get(), nullptr) << err.get();
    }
}

TEST(ZvkWriter, SaveToFileIsPrivateAndAtomic) {
    OwnedPair kp = key_from(checker_key("ed25519"), "on disk");
    userkey_view ukp = kp.pair();
    zvk_save_parameters p = quick_params(3);
    std::string path = test_tempdir() + "/saved.zvk";
    std::unique_ptr<Filename, void (*)(Filename *)> fn(filename_from_str(path.c_str()),
                                                       filename_free);
    ASSERT_TRUE(zvk_save_f(fn.get(), ukp, "pw", &p));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Read and write for the owner and nothing for others, since the file holds a private key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const char *err = nullptr;
    userkey_pair loaded = zvk_load_f(fn.get(), "pw", &err);
    EXPECT_TRUE(loaded) << err;

    // A target that cannot be replaced: the call fails and leaves nothing.
    std::string dir = test_tempdir() + "/a-directory";
    // A regular file can't be renamed over a directory, so the save fails at its last step, when
    // the temporary file already exists. The listing then shows that this file was removed; -a
    // includes names that begin with a dot.
    mkdir(dir.c_str(), 0700);
    std::unique_ptr<Filename, void (*)(Filename *)> dfn(filename_from_str(dir.c_str()),
                                                        filename_free);
    EXPECT_FALSE(zvk_save_f(dfn.get(), ukp, "pw", &p));
    std::string listing = run_command("ls -a " + shell_quote(test_tempdir()));
    EXPECT_EQ(listing.find(".tmp"), std::string::npos) << listing;
    // Nor can a file be written into a missing folder.
    std::unique_ptr<Filename, void (*)(Filename *)> mfn(
        filename_from_str((test_tempdir() + "/missing/k.zvk").c_str()), filename_free);
    EXPECT_FALSE(zvk_save_f(mfn.get(), ukp, "pw", &p));

    std::unique_ptr<Filename, void (*)(Filename *)> nfn(
        filename_from_str((test_tempdir() + "/nonexistent.zvk").c_str()), filename_free);
    EXPECT_TRUE(no_key(zvk_load_f(nfn.get(), "pw", &err)));
    EXPECT_STREQ(err, "can't open file");
}

// --- public half and encryption query -------------------------------------

TEST(ZvkPublic, LoadPublicFromEachForm) {
    // The native file is encrypted, yet no passphrase is passed: the public half is stored in
    // clear. For the same reason an unknown cipher name doesn't matter here, while a missing
    // Comment header does, because that line has to be read on the way to the blob.
    const GenKey &g = checker_key("p256");
    std::string native = checker_write(g, "pub comment", 3, "pw", quick_params(3));
    // Turns the hex back into bytes and then into base64. -w0 stops base64 from wrapping, since
    // the public form must stay on one line.
    std::string oneline = g.alg + " " + run_command("printf %s " + g.pub + " | xxd -r -p | base64 -w0") +
                          " one line\n";
    struct {
        std::string text;
        bool ok;
        const char *comment, *error;
    } cases[] = {
        {native, true, "pub comment", nullptr},
        {oneline, true, "one line", nullptr},
        {replace_line(native, "Zarvo", "Zarvo-User-Key-File-9: ecdsa-sha2-nistp256"), false,
         nullptr, "Zarvo key format too new"},
        {replace_line(native, "Encryption", "Encryption: rot13"), true, "pub comment", nullptr},
        {replace_line(native, "Comment", "Note: x"), false, nullptr, "file format error"},
        {"random words\n", false, nullptr, "not a public key or a Zarvo SSH-2 private key"},
    };
    for (auto &c : cases) {
        BinarySource src(c.text.data(), c.text.size());
        // The loader appends to the blob, so each case needs an empty one.
        strbuf_ptr blob = strbuf_make();
        sfree_ptr<char> alg, comment;
        const char *err = nullptr;
        bool ok = zvk_loadpub_s(&src, &alg, blob.get(), &comment, &err);
        EXPECT_EQ(ok, c.ok) << c.text << (err ? err : "");
        if (ok) {
            EXPECT_STREQ(alg.get(), g.alg.c_str());
            EXPECT_EQ(tohex(blob->u, blob->len), g.pub);
            EXPECT_STREQ(comment.get(), c.comment);
        } else {
            EXPECT_STREQ(err, c.error) << c.text;
        }
    }
}

// Pins the answers for damaged files too. If the Comment header can't be read the answer is true
// with a null comment, even though Encryption says none. An unreadable Encryption header, an
// unknown algorithm or text that isn't a key file gives false, so false alone doesn't mean that
// the file can be loaded.
TEST(ZvkPublic, EncryptedQuery) {
    const GenKey &g = checker_key("ed25519");
    std::string enc = checker_write(g, "locked", 3, "pw", quick_params(3));
    std::string plain = checker_write(g, "open", 2, nullptr, quick_params(2));
    struct {
        std::string text;
        bool encrypted;
        const char *comment;
    } cases[] = {
        {enc, true, "locked"},
        {plain, false, "open"},
        {replace_line(plain, "Comment", "Something: else"), true, nullptr},
        {replace_line(plain, "Encryption", "Cipher: none"), false, nullptr},
        {replace_line(plain, "Zarvo", "Zarvo-User-Key-File-2: no-such-alg"), false, nullptr},
        {"not a key\n", false, nullptr},
    };
    for (auto &c : cases) {
        BinarySource src(c.text.data(), c.text.size());
        sfree_ptr<char> comment;
        EXPECT_EQ(zvk_encrypted_s(&src, &comment), c.encrypted) << c.text;
        if (c.comment)
            EXPECT_STREQ(comment.get(), c.comment);
        else
            EXPECT_EQ(comment, nullptr);
    }
}

// --- the MAC-key constant ---------------------------------------------------

// Version 1 and 2 files depend on this constant forever; the fixtures were
// written by the checker once and must keep loading.
TEST(ZvkFixture, MacKeyConstantIsPinned) {
    EXPECT_EQ(std::string(ZVK_MAC_KEY_CONSTANT), "zarvo-private-key-file-mac-key");
    EXPECT_EQ(strlen(ZVK_MAC_KEY_CONSTANT), ZVK_MAC_KEY_CONSTANT_LEN);
    struct {
        const char *file, *pass;
    } cases[] = {{"fixture-v2-plain.zvk", nullptr}, {"fixture-v2-encrypted.zvk", "fixture"}};
    std::string want_priv = read_file(VENDREL_KEYS_TEST_DIR "/data/fixture-key.priv");
    // The stored hex may end in newlines, which blob_hex never produces, so they are removed
    // before the comparison.
    while (!want_priv.empty() && want_priv.back() == '\n')
        want_priv.pop_back();
    for (auto &c : cases) {
        std::string text = read_file(std::string(VENDREL_KEYS_TEST_DIR "/data/") + c.file);
        LoadResult r;
        load_text(text, c.pass, &r);
        ASSERT_TRUE(r.ukp) << c.file << ": " << r.error;
        ASSERT_FALSE(r.ukp == ssh2_wrong_passphrase) << c.file;
        EXPECT_EQ(blob_hex(r.ukp.key.get(), true), want_priv);
    }
}

} // namespace
