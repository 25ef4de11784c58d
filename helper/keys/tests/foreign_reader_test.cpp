// The foreign-format readers on damaged and crafted files: each refusal
// with its own text, a wrong passphrase only where the file's own check
// says so, and the shapes of what the writers produce.
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "crypto/keyalg.h"
#include "keys/foreign.h"
#include "keys/keyfile.h"
#include "keys/zvk.h"
#include "rsa_test_keys.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"

namespace {

constexpr const char PASS[] = "correct horse";

std::string sbstr(strbuf *sb) {
    std::string s(sb->s, sb->len);
    strbuf_free(sb);
    return s;
}
ptrlen pl(const std::string &s) { return make_ptrlen(s.data(), s.size()); }

struct Outcome {
    userkey_pair result;
    std::string error;
};
Outcome import_text(const std::string &text, int type, const char *pass = "") {
    BinarySource src(pl(text));
    const char *error = nullptr;
    userkey_pair r = import_ssh2_s(&src, type, pass, &error);
    return {std::move(r), error ? error : ""};
}
bool is_key(const userkey_pair &r) { return bool(r); }
// Neither a key nor a wrong passphrase: a plain failure.
bool no_key(const userkey_pair &r) { return !r && r != ssh2_wrong_passphrase; }
void release(Outcome &o) { o.result = userkey_pair(); }

std::string make_key_file(const std::string &name, const std::string &args) {
    std::string path = test_tempdir() + "/" + name;
    int status;
    run_command("ssh-keygen -q -a 2 -C 'kept comment' -f " + shell_quote(path) + " " + args +
                    " </dev/null",
                &status);
    EXPECT_EQ(status, 0);
    return read_file(path);
}

// The decoded body between the armour lines, and back.
std::string armour_body(const std::string &text) {
    size_t start = text.find('\n') + 1;
    size_t end = text.rfind("-----END");
    std::string b64;
    for (size_t i = start; i < end; i++)
        if (text[i] != '\n')
            b64 += text[i];
    return sbstr(base64_decode_sb(pl(b64)));
}
std::string armour(const char *label, const std::string &body) {
    return std::string("-----BEGIN ") + label + "-----\n" + sbstr(base64_encode_sb(pl(body), 64)) +
           "-----END " + label + "-----\n";
}

// ---- PEM ---------------------------------------------------------------

const std::string &rsa_pem_text() {
    static const std::string text = make_key_file("rsa-pem", "-t rsa -b 1024 -m PEM -N ''");
    return text;
}
// The PEM file with extra header lines after its first line.
std::string with_headers(const std::string &headers) {
    const std::string &t = rsa_pem_text();
    size_t nl = t.find('\n') + 1;
    return t.substr(0, nl) + headers + t.substr(nl);
}

struct Refusal {
    const char *name;
    std::string text;
    int type;
    const char *error;
};

std::vector<Refusal> refusals() {
    const std::string &pem = rsa_pem_text();
    const std::string body_only = pem.substr(pem.find('\n') + 1);
    std::string no_end = pem.substr(0, pem.rfind("-----END"));
    std::string aes24 =
        "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
        "DEK-Info: AES-128-CBC,000102030405060708090A0B0C0D0E0F\n\n" +
        sbstr(base64_encode_sb(pl(std::string(24, 'x')), 64)) + "-----END RSA PRIVATE KEY-----\n";
    return {
        {"pem-empty", "", KEYFILE_OPENSSH_PEM, "unexpected end of file"},
        {"new-empty", "", KEYFILE_OPENSSH_NEW, "unexpected end of file"},
        {"corvex-empty", "", KEYFILE_CORVEX, "unexpected end of file"},
        {"pem-cut", no_end, KEYFILE_OPENSSH_PEM, "unexpected end of file"},
        {"new-cut", "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n", KEYFILE_OPENSSH_NEW,
         "unexpected end of file"},
        {"corvex-cut", "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\nComment: \"a\\\n",
         KEYFILE_CORVEX, "unexpected end of file"},
        {"pem-public", "-----BEGIN PUBLIC KEY-----\n" + body_only, KEYFILE_OPENSSH_PEM,
         "file does not begin with OpenSSH key header"},
        {"pem-newstyle", "-----BEGIN OPENSSH PRIVATE KEY-----\n" + body_only,
         KEYFILE_OPENSSH_PEM, "this is a new-style OpenSSH key"},
        {"pem-pkcs8", "-----BEGIN PRIVATE KEY-----\n" + body_only, KEYFILE_OPENSSH_PEM,
         "unrecognised key type"},
        {"pem-proc3", with_headers("Proc-Type: 3,ENCRYPTED\n"), KEYFILE_OPENSSH_PEM,
         "Proc-Type is not 4 (only 4 is supported)"},
        {"pem-cipher", with_headers("DEK-Info: BF-CBC,0001020304050607\n"), KEYFILE_OPENSSH_PEM,
         "unsupported cipher"},
        {"pem-iv-short", with_headers("DEK-Info: DES-EDE3-CBC,00010203040506\n"),
         KEYFILE_OPENSSH_PEM, "expected more iv data in DEK-Info"},
        {"pem-iv-long", with_headers("DEK-Info: DES-EDE3-CBC,000102030405060708\n"),
         KEYFILE_OPENSSH_PEM, "more iv data than expected in DEK-Info"},
        {"pem-no-dek", with_headers("Proc-Type: 4,ENCRYPTED\n"), KEYFILE_OPENSSH_PEM,
         "encrypted key has no DEK-Info header"},
        {"pem-aes24", aes24, KEYFILE_OPENSSH_PEM,
         "encrypted key blob is not a multiple of cipher block size"},
        {"pem-header-in-body",
         pem.substr(0, pem.rfind("-----END")) + "X-Late: header\n-----END RSA PRIVATE KEY-----\n",
         KEYFILE_OPENSSH_PEM, "header found in body of key data"},
        {"pem-no-body", "-----BEGIN RSA PRIVATE KEY-----\n-----END RSA PRIVATE KEY-----\n",
         KEYFILE_OPENSSH_PEM, "key body not present"},
        {"pem-bad-base64", "-----BEGIN RSA PRIVATE KEY-----\nA===\n-----END RSA PRIVATE KEY-----\n",
         KEYFILE_OPENSSH_PEM, "invalid base64 encoding"},
        {"pem-not-asn1", armour("RSA PRIVATE KEY", "not DER at all"), KEYFILE_OPENSSH_PEM,
         "ASN.1 decoding failure"},
        {"pem-version", armour("RSA PRIVATE KEY", std::string("\x30\x03\x02\x01\x01", 5) +
                                                      std::string(9 * 3, '\0')),
         KEYFILE_OPENSSH_PEM, "ASN.1 decoding failure"},
        {"corvex-header", "-----BEGIN RSA PRIVATE KEY-----\n", KEYFILE_CORVEX,
         "file does not begin with corvex key header"},
        {"new-header", pem, KEYFILE_OPENSSH_NEW,
         "file does not begin with OpenSSH new-style key header"},
    };
}

TEST(ForeignReaders, RefuseDamagedFilesWithTheirOwnText) {
    for (const Refusal &r : refusals()) {
        Outcome o = import_text(r.text, r.type);
        EXPECT_TRUE(no_key(o.result)) << r.name;
        EXPECT_EQ(o.error, r.error) << r.name;
        release(o);
    }
}

TEST(PemReader, AcceptsProcTypeFourWithoutEncryption) {
    // "4," with anything but ENCRYPTED is a plain key.
    Outcome o = import_text(with_headers("Proc-Type: 4,SIGNED\nComment: ignored\n"),
                            KEYFILE_OPENSSH_PEM);
    EXPECT_TRUE(is_key(o.result)) << o.error;
    release(o);
    // Line ends with carriage returns read the same.
    std::string crlf;
    for (char c : rsa_pem_text())
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    o = import_text(crlf, KEYFILE_OPENSSH_PEM);
    EXPECT_TRUE(is_key(o.result)) << o.error;
    release(o);
}

TEST(PemReader, VersionMismatchIsNotAWrongPassphrase) {
    std::string der = std::string("\x30\x1b", 2);
    der += std::string("\x02\x01\x01", 3); // version 1
    for (int i = 0; i < 8; i++)
        der += std::string("\x02\x01\x05", 3);
    Outcome o = import_text(armour("RSA PRIVATE KEY", der), KEYFILE_OPENSSH_PEM);
    EXPECT_TRUE(no_key(o.result));
    EXPECT_EQ(o.error, "version number mismatch");
}

// A wrong passphrase leaves valid-looking padding once in a few hundred
// tries; the garbage in front of it must still count as a wrong passphrase.
TEST(PemReader, GarbageUnderGoodPaddingIsAWrongPassphrase) {
    const std::string iv = "000102030405060708090A0B0C0D0E0F";
    unsigned char ivbytes[16], key[32];
    for (int i = 0; i < 16; i++)
        ivbytes[i] = static_cast<unsigned char>(i);
    openssh_pem_derivekey(ptrlen_from_asciz("guess"), ivbytes, key);
    std::string khex;
    for (int i = 0; i < 16; i++) {
        char b[3];
        snprintf(b, sizeof b, "%02x", key[i]);
        khex += b;
    }
    // 15 bytes that are no DER sequence, then one byte of padding,
    // encrypted by OpenSSL under the key that "guess" derives.
    std::string plain = test_tempdir() + "/garbage";
    run_command("printf 'not-a-sequence!\\001' > " + shell_quote(plain));
    int status;
    std::string ct = run_command("openssl enc -aes-128-cbc -nopad -K " + khex + " -iv " + iv +
                                     " -in " + shell_quote(plain) + " | base64 -w0",
                                 &status);
    ASSERT_EQ(status, 0);
    std::string text = "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
                       "DEK-Info: AES-128-CBC," +
                       iv + "\n\n" + ct + "\n-----END RSA PRIVATE KEY-----\n";
    Outcome o = import_text(text, KEYFILE_OPENSSH_PEM, "guess");
    EXPECT_TRUE(o.result == ssh2_wrong_passphrase);
    EXPECT_EQ(o.error, "ASN.1 decoding failure");
}

// ---- new format ----------------------------------------------------------

const std::string &ed25519_new_text() {
    static const std::string text = make_key_file("ed-new", "-t ed25519 -N ''");
    return text;
}

// The pieces of an unencrypted new-format key, to build variants from.
struct NewParts {
    std::string pub, alg, openssh_blob, comment = "kept comment";
    std::string cipher = "none", kdf = "none", kdfopts;
    uint32_t nkeys = 1, check1 = 0x01020304, check2 = 0x01020304;
    bool bad_padding = false;
    std::string container_override;

    std::string container() const {
        if (!container_override.empty())
            return container_override;
        strbuf *c = strbuf_new();
        put_uint32(c, check1);
        put_uint32(c, check2);
        put_stringpl(c, pl(alg));
        put_datapl(c, pl(openssh_blob));
        put_stringpl(c, pl(comment));
        for (unsigned char p = 1; p == 1 || c->len % 16; p++)
            put_byte(c, bad_padding && p == 1 ? 9 : p);
        return sbstr(c);
    }
    std::string file() const {
        strbuf *b = strbuf_new();
        put_asciz(b, "openssh-key-v1");
        put_stringpl(b, pl(cipher));
        put_stringpl(b, pl(kdf));
        put_stringpl(b, pl(kdfopts));
        put_uint32(b, nkeys);
        for (uint32_t i = 0; i < nkeys; i++)
            put_stringpl(b, pl(pub));
        put_stringpl(b, pl(container()));
        return armour("OPENSSH PRIVATE KEY", sbstr(b));
    }
};

NewParts ed25519_parts() {
    Outcome o = import_text(ed25519_new_text(), KEYFILE_OPENSSH_NEW);
    EXPECT_TRUE(is_key(o.result)) << o.error;
    NewParts p;
    strbuf *sb = strbuf_new();
    ssh_key_public_blob(o.result.key.get(), sb);
    p.pub = sbstr(sb);
    sb = strbuf_new();
    ssh_key_openssh_blob(o.result.key.get(), sb);
    p.openssh_blob = sbstr(sb);
    p.alg = ssh_key_ssh_id(o.result.key.get());
    release(o);
    return p;
}

TEST(NewFormatReader, BuiltFromPartsImports) {
    NewParts p = ed25519_parts();
    Outcome o = import_text(p.file(), KEYFILE_OPENSSH_NEW);
    ASSERT_TRUE(is_key(o.result)) << o.error;
    EXPECT_STREQ(o.result.comment.c_str(), "kept comment");
    release(o);
}

TEST(NewFormatReader, RefusesEachBrokenPart) {
    struct Case {
        const char *name;
        void (*mutate)(NewParts &);
        const char *error;
    };
    const Case cases[] = {
        {"cipher", [](NewParts &p) { p.cipher = "chacha20-poly1305@openssh.com"; },
         "unrecognised cipher name"},
        {"kdf", [](NewParts &p) { p.kdf = "scrypt"; }, "unrecognised kdf name"},
        {"none-opts", [](NewParts &p) { p.kdfopts = "x"; },
         "expected empty options string for 'none' kdf"},
        {"two-keys", [](NewParts &p) { p.nkeys = 2; },
         "multiple keys in new-style OpenSSH key file not supported"},
        {"check", [](NewParts &p) { p.check2 ^= 1; }, "decryption check failed"},
        {"padding", [](NewParts &p) { p.bad_padding = true; },
         "padding at end of private string did not match"},
        {"alg", [](NewParts &p) { p.alg = "ssh-unknown"; }, "private key type not recognised"},
        {"short", [](NewParts &p) { p.container_override = std::string(8, '\0'); },
         "private key type not recognised"},
        {"no-check-words", [](NewParts &p) { p.container_override = std::string(6, '\0'); },
         "private key container too short"},
        {"truncated-blob",
         [](NewParts &p) {
             p.openssh_blob.resize(10);
             p.comment.clear();
         },
         "unable to read entire private key"},
        {"other-public",
         [](NewParts &p) {
             p.pub[p.pub.size() - 1] ^= 1;
         },
         "public and private key do not match"},
        {"unbalanced-cipher", [](NewParts &p) { p.cipher = "aes256-ctr"; },
         "encrypted key has no key derivation"},
    };
    for (const Case &c : cases) {
        NewParts p = ed25519_parts();
        c.mutate(p);
        Outcome o = import_text(p.file(), KEYFILE_OPENSSH_NEW);
        // An unencrypted file is never a question of the passphrase.
        EXPECT_TRUE(no_key(o.result)) << c.name;
        EXPECT_EQ(o.error, c.error) << c.name;
        release(o);
    }
}

TEST(NewFormatReader, RefusesCrazyBcryptRoundsWithoutAskingAgain) {
    for (uint32_t rounds : {0u, 0xFFFFFFFFu}) {
        NewParts p = ed25519_parts();
        p.cipher = "aes256-ctr";
        p.kdf = "bcrypt";
        strbuf *opts = strbuf_new();
        put_stringz(opts, "0123456789abcdef");
        put_uint32(opts, rounds);
        p.kdfopts = sbstr(opts);
        p.container_override = std::string(32, 'z');
        Outcome o = import_text(p.file(), KEYFILE_OPENSSH_NEW, PASS);
        EXPECT_TRUE(no_key(o.result)) << rounds;
        EXPECT_FALSE(o.error.empty());
    }
}

// Inside a container that decrypts correctly (its check words agree) a
// broken key is the file's fault, not the passphrase's: asking again would
// never end. In counter mode a flipped ciphertext bit flips the same
// plaintext bit, so ssh-keygen's own file can be damaged precisely.
TEST(NewFormatReader, DamageBehindGoodCheckWordsIsNotAWrongPassphrase) {
    std::string text = make_key_file("ed-ctr", "-t ed25519 -N '" + std::string(PASS) + "'");
    std::string body = armour_body(text);
    BinarySource src(pl(body));
    get_asciz(&src);
    EXPECT_TRUE(ptrlen_eq_string(get_string(&src), "aes256-ctr"));
    get_string(&src); // kdf name
    get_string(&src); // kdf options
    get_uint32(&src);
    get_string(&src); // public key
    ptrlen container = get_string(&src);
    ASSERT_FALSE(get_err(&src));
    const size_t start = size_t(static_cast<const char *>(container.ptr) - body.data());
    // check words 0-7, "ssh-ed25519" at 12, the public point at 27, the
    // seed at 63.
    const struct {
        size_t offset;
        const char *error;
    } cases[] = {
        {12, "private key type not recognised"},
        {63, "unable to create key data structure"},
    };
    for (const auto &c : cases) {
        std::string bad = body;
        bad[start + c.offset] ^= 0x01;
        Outcome o = import_text(armour("OPENSSH PRIVATE KEY", bad), KEYFILE_OPENSSH_NEW, PASS);
        EXPECT_TRUE(no_key(o.result)) << c.offset;
        EXPECT_EQ(o.error, c.error) << c.offset;
        release(o);
    }
}

TEST(NewFormatReader, EmptyEncryptedContainerIsNotAWrongPassphrase) {
    NewParts p = ed25519_parts();
    p.cipher = "aes256-ctr";
    p.kdf = "bcrypt";
    strbuf *opts = strbuf_new();
    put_stringz(opts, "0123456789abcdef");
    put_uint32(opts, 2);
    p.kdfopts = sbstr(opts);
    p.container_override = std::string(1, '\0');
    std::string text = p.file();
    // An empty container string: rebuild the body with zero length.
    std::string body = armour_body(text);
    body.replace(body.size() - 5, 5, std::string(4, '\0'));
    Outcome o = import_text(armour("OPENSSH PRIVATE KEY", body), KEYFILE_OPENSSH_NEW, PASS);
    EXPECT_TRUE(no_key(o.result));
    EXPECT_EQ(o.error, "private key container too short");
}

TEST(NewFormatReader, ContainerMustBeWholeAesBlocks) {
    NewParts p = ed25519_parts();
    p.cipher = "aes256-cbc";
    p.kdf = "bcrypt";
    strbuf *opts = strbuf_new();
    put_stringz(opts, "0123456789abcdef");
    put_uint32(opts, 2);
    p.kdfopts = sbstr(opts);
    p.container_override = std::string(20, 'z');
    Outcome o = import_text(p.file(), KEYFILE_OPENSSH_NEW, PASS);
    EXPECT_TRUE(no_key(o.result));
    EXPECT_EQ(o.error, "private key container length is not a multiple of AES block size");
}

TEST(NewFormatReader, GcmTagIsChecked) {
    std::string text = make_key_file("ed-gcm", "-t ed25519 -Z aes256-gcm@openssh.com -N '" +
                                                   std::string(PASS) + "'");
    std::string body = armour_body(text);
    Outcome good = import_text(text, KEYFILE_OPENSSH_NEW, PASS);
    ASSERT_TRUE(is_key(good.result)) << good.error;
    release(good);

    // A wrong passphrase is still recognised as one (its check words differ).
    Outcome wrong = import_text(text, KEYFILE_OPENSSH_NEW, "not it at all");
    EXPECT_TRUE(wrong.result == ssh2_wrong_passphrase);

    // The tag itself, the last ciphertext byte (in counter mode it changes
    // only the padding's plaintext) and a missing tag.
    for (size_t from_end : {size_t(1), size_t(17)}) {
        std::string bad = body;
        bad[bad.size() - from_end] ^= 0x40;
        Outcome o = import_text(armour("OPENSSH PRIVATE KEY", bad), KEYFILE_OPENSSH_NEW, PASS);
        EXPECT_TRUE(no_key(o.result)) << from_end;
        EXPECT_EQ(o.error, "private key container failed its integrity check") << from_end;
    }
    Outcome cut = import_text(armour("OPENSSH PRIVATE KEY", body.substr(0, body.size() - 16)),
                              KEYFILE_OPENSSH_NEW, PASS);
    EXPECT_TRUE(no_key(cut.result));
    EXPECT_EQ(cut.error, "authentication tag missing after private key container");
}

// ---- what the writers produce ---------------------------------------------

userkey_pair ed25519_pair() {
    Outcome o = import_text(ed25519_new_text(), KEYFILE_OPENSSH_NEW);
    EXPECT_TRUE(is_key(o.result));
    return std::move(o.result);
}

TEST(NewFormatWriter, HeaderAndPaddingShapes) {
    userkey_pair ukp = ed25519_pair();
    // Comments of every length modulo 16 cover padding of 1 to 16 bytes.
    for (size_t clen = 0; clen < 16; clen++) {
        std::string comment(clen, 'c');
        std::string text = sbstr(openssh_new_write({ukp.key.get(), comment.c_str()}, nullptr));
        std::string body = armour_body(text);
        BinarySource src(pl(body));
        EXPECT_STREQ(get_asciz(&src), "openssh-key-v1");
        EXPECT_TRUE(ptrlen_eq_string(get_string(&src), "none"));
        EXPECT_TRUE(ptrlen_eq_string(get_string(&src), "none"));
        EXPECT_EQ(get_string(&src).len, 0u);
        EXPECT_EQ(get_uint32(&src), 1u);
        get_string(&src);
        ptrlen cont = get_string(&src);
        ASSERT_FALSE(get_err(&src));
        EXPECT_EQ(cont.len % 16, 0u);
        BinarySource c(cont);
        EXPECT_EQ(get_uint32(&c), get_uint32(&c));
        get_string(&c); // algorithm
        get_data(&c, 4 + 32 + 4 + 64); // Ed25519: public and secret strings
        EXPECT_TRUE(ptrlen_eq_string(get_string(&c), comment.c_str()));
        size_t padlen = get_avail(&c);
        EXPECT_GE(padlen, 1u);
        EXPECT_LE(padlen, 16u);
        for (size_t i = 1; i <= padlen; i++)
            EXPECT_EQ(get_byte(&c), i);
    }

    std::string enc = sbstr(openssh_new_write(ukp, PASS));
    std::string encbody = armour_body(enc);
    BinarySource src(pl(encbody));
    get_asciz(&src);
    EXPECT_TRUE(ptrlen_eq_string(get_string(&src), "aes256-ctr"));
    EXPECT_TRUE(ptrlen_eq_string(get_string(&src), "bcrypt"));
    BinarySource opts(get_string(&src));
    EXPECT_EQ(get_string(&opts).len, 16u);
    EXPECT_EQ(get_uint32(&opts), 16u);
    Outcome back = import_text(enc, KEYFILE_OPENSSH_NEW, PASS);
    ASSERT_TRUE(is_key(back.result)) << back.error;
    EXPECT_STREQ(back.result.comment.c_str(), "kept comment");
    release(back);
}

const std::string &rsa_new_text() {
    static const std::string text = make_key_file("rsa-new", "-t rsa -b 1024 -N ''");
    return text;
}

TEST(CorvexWriter, CommentLinesAndRoundTrip) {
    Outcome o = import_text(rsa_new_text(), KEYFILE_OPENSSH_NEW);
    ASSERT_TRUE(is_key(o.result));
    userkey_pair ukp = std::move(o.result);
    struct Case {
        size_t len;
        int continuations;
    };
    for (Case c : {Case{59, 0}, Case{60, 0}, Case{61, 1}, Case{130, 1}, Case{131, 2}, Case{300, 4}}) {
        std::string comment;
        for (size_t i = 0; i < c.len; i++)
            comment += char('a' + i % 26);
        std::string text =
            sbstr(corvex_write({ukp.key.get(), comment.c_str()}, c.len % 2 ? PASS : nullptr));
        int backslashes = 0;
        for (size_t pos = 0; (pos = text.find("\\\n", pos)) != std::string::npos; pos++)
            backslashes++;
        EXPECT_EQ(backslashes, c.continuations) << c.len;
        Outcome back = import_text(text, KEYFILE_CORVEX, PASS);
        ASSERT_TRUE(is_key(back.result)) << back.error;
        // Joined again, and cut to 255 characters.
        EXPECT_EQ(back.result.comment, comment.substr(0, 255)) << c.len;
        release(back);
        if (c.len % 2) {
            Outcome wrong = import_text(text, KEYFILE_CORVEX, "nope");
            EXPECT_TRUE(wrong.result == ssh2_wrong_passphrase);
        }
    }
}

TEST(CorvexReader, RefusesPredefinedDsaParameters) {
    std::string text = make_key_file("dsa-new", "-t dsa -N ''");
    Outcome o = import_text(text, KEYFILE_OPENSSH_NEW);
    ASSERT_TRUE(is_key(o.result));
    userkey_pair ukp = std::move(o.result);
    std::string corvex = sbstr(corvex_write(ukp, nullptr));
    Outcome good = import_text(corvex, KEYFILE_CORVEX);
    EXPECT_TRUE(is_key(good.result)) << good.error;
    release(good);
    // The key data's first word (after the outer and inner lengths) names
    // the parameters.
    std::string b64;
    for (size_t i = corvex.find("\"\n") + 2; i < corvex.rfind("---- END"); i++)
        if (corvex[i] != '\n')
            b64 += corvex[i];
    std::string body = sbstr(base64_decode_sb(pl(b64)));
    size_t at = body.size();
    {
        BinarySource s(pl(body));
        get_uint32(&s);
        get_uint32(&s);
        get_string(&s);
        get_string(&s);
        get_uint32(&s);
        get_uint32(&s);
        at = s.pos;
    }
    body[at + 3] = 1;
    std::string bad = "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\n" +
                      sbstr(base64_encode_sb(pl(body), 70)) +
                      "---- END SSH2 ENCRYPTED PRIVATE KEY ----\n";
    Outcome o2 = import_text(bad, KEYFILE_CORVEX);
    EXPECT_TRUE(no_key(o2.result));
    EXPECT_EQ(o2.error, "predefined DSA parameters not supported");
}

TEST(ForeignWriters, PemChoiceAndRefusals) {
    userkey_pair ed = ed25519_pair();
    EXPECT_EQ(openssh_pem_write(ed, nullptr), nullptr);
    EXPECT_EQ(corvex_write(ed, nullptr), nullptr);
    std::string autotext = sbstr(export_ssh2_sb(KEYFILE_OPENSSH_AUTO, ed, nullptr));
    EXPECT_EQ(autotext.rfind("-----BEGIN OPENSSH PRIVATE KEY-----\n", 0), 0u);

    Outcome o = import_text(rsa_new_text(), KEYFILE_OPENSSH_NEW);
    ASSERT_TRUE(is_key(o.result));
    userkey_pair rsa = std::move(o.result);
    std::string pem = sbstr(export_ssh2_sb(KEYFILE_OPENSSH_AUTO, rsa, PASS));
    EXPECT_EQ(pem.rfind("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
                        "DEK-Info: DES-EDE3-CBC,",
                        0),
              0u);
    EXPECT_EQ(pem.substr(pem.size() - 30), "-----END RSA PRIVATE KEY-----\n");
}

} // namespace
