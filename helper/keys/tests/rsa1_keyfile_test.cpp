// SSH-1 key files: no other program still writes them, so the file layout
// is checked by hand and the key by round trips through save and load.
#include <memory>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "crypto/mpint.h"
#include "crypto/rsa.h"
#include "keys/keyfile.h"
#include "keys/rsa1_keyfile.h"
#include "rsa_test_keys.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"
#include "runtime/strbuf.h"

namespace {

using rsa_ptr = std::unique_ptr<rsa_key, rsa_key_deleter>;
constexpr const char PASS[] = "ssh-1 passphrase";

ptrlen pl(const std::string &s) { return make_ptrlen(s.data(), s.size()); }
// Takes ownership: the buffer is freed here, so pass a fresh one and do not use it again. The
// length keeps zero bytes in the copy.
std::string sbstr(strbuf *sb) {
    std::string s(sb->s, sb->len);
    strbuf_free(sb);
    return s;
}

// Gives a new copy of one fixed 1024-bit key on each call, so a test may change it freely. A null
// comment leaves the key without one.
rsa_ptr test_key(const char *comment) {
    rsa_ptr k(rsa_key_from_test_key(openssh_rsa_key(1024)));
    k->comment.reset(comment ? dupstr(comment) : nullptr);
    return k;
}

// The public reader outputs the exponent first, while the key file stores the modulus first, so
// expected blobs have to be built in this order.
std::string exponent_first_blob(rsa_key *k) {
    strbuf *sb = strbuf_new();
    rsa_ssh1_public_blob(sb, k, RSA_SSH1_EXPONENT_FIRST);
    return sbstr(sb);
}

// Compares the private numbers as well as the public ones; a load that restored only the public
// half would fail here.
bool same_numbers(const rsa_key *a, const rsa_key *b) {
    return mp_cmp_eq(a->modulus.get(), b->modulus.get()) &&
           mp_cmp_eq(a->exponent.get(), b->exponent.get()) &&
           mp_cmp_eq(a->private_exponent.get(), b->private_exponent.get()) &&
           mp_cmp_eq(a->p.get(), b->p.get()) && mp_cmp_eq(a->q.get(), b->q.get()) &&
           mp_cmp_eq(a->inverse_q_mod_p.get(), b->inverse_q_mod_p.get());
}

// Where the private part starts: magic, cipher, reserved word, public key,
// comment.
size_t private_part_offset(const std::string &file) {
    BinarySource s(pl(file));
    // 33 bytes of magic with its closing zero, 1 cipher byte and 4 reserved bytes, 38 in all.
    get_data(&s, 33 + 1 + 4);
    // A scratch key: reading the public numbers into it is just the way to step over them, as
    // their length varies.
    rsa_key *k = rsa_key_new();
    BinarySource_get_rsa_ssh1_pub(&s, k, RSA_SSH1_MODULUS_FIRST);
    rsa_key_free(k);
    get_string(&s);
    EXPECT_FALSE(get_err(&s));
    return s.pos;
}

TEST(Rsa1KeyFile, RoundTripsWithAndWithoutPassphrase) {
    // The casts give both list elements the type const char *; with a bare nullptr the list's type
    // could not be deduced.
    for (const char *pass : {static_cast<const char *>(nullptr), PASS}) {
        for (const char *comment : {"an ssh-1 key", static_cast<const char *>(nullptr)}) {
            rsa_ptr key = test_key(comment);
            std::string file = sbstr(rsa1_save_sb(key.get(), pass));
            // The explicit 33 keeps the closing zero byte in the expected string, which would
            // otherwise end before it.
            EXPECT_EQ(file.compare(0, 33, std::string("SSH PRIVATE KEY FILE FORMAT 1.1\n\0", 33)), 0);
            // Byte 33, right after the magic, names the cipher: 3 with a passphrase, 0 without.
            EXPECT_EQ(file[33], pass ? 3 : 0);
            size_t priv = private_part_offset(file);
            // The private part is padded to 8-byte DES blocks even when it is not encrypted.
            EXPECT_EQ((file.size() - priv) % 8, 0u);

            // Each call below gets its own source, so none depends on where an earlier one stopped
            // reading.
            BinarySource det(pl(file));
            EXPECT_EQ(key_type_s(&det), KEYFILE_SSH1);
            BinarySource enc(pl(file));
            sfree_ptr<char> c;
            EXPECT_EQ(rsa1_encrypted_s(&enc, &c), pass != nullptr);
            // The comment is readable without the passphrase. The format has no way to mark a
            // missing one, so null comes back as an empty string.
            EXPECT_STREQ(c.get(), comment ? comment : "");

            rsa_ptr back(rsa_key_new());
            BinarySource src(pl(file));
            // Starts as a non-null text to show that a successful load sets error back to null.
            const char *error = "unset";
            ASSERT_EQ(rsa1_load_s(&src, back.get(), pass, &error), 1) << error;
            EXPECT_EQ(error, nullptr);
            EXPECT_TRUE(same_numbers(key.get(), back.get()));
            EXPECT_STREQ(back->comment.get(), comment ? comment : "");

            if (!pass) {
                // Plain files: the check bytes repeat and the padding is zeros.
                EXPECT_EQ(file[priv], file[priv + 2]);
                EXPECT_EQ(file[priv + 1], file[priv + 3]);
                // At most 7 zeros can be needed to fill a block, so 8 or more at the end would
                // mean padding beyond the format.
                size_t last = file.find_last_not_of('\0');
                EXPECT_LT(file.size() - 1 - last, 8u);
            } else {
                rsa_ptr wrong(rsa_key_new());
                BinarySource w(pl(file));
                // The loader returns 1 on success, 0 for a bad file or key and -1 for a wrong
                // passphrase, so a caller can tell when asking again makes sense.
                int r = rsa1_load_s(&w, wrong.get(), "not the passphrase", &error);
                // The check bytes match by chance once in 65536 tries; the
                // key check catches that.
                if (r == -1)
                    EXPECT_STREQ(error, "wrong passphrase");
                else
                    EXPECT_STREQ(error, "rsa_verify failed");
                EXPECT_NE(r, 1);
            }
        }
    }
}

TEST(Rsa1KeyFile, RefusesBadHeaders) {
    rsa_ptr key = test_key("k");
    std::string file = sbstr(rsa1_save_sb(key.get(), nullptr));
    struct Case {
        const char *name;
        std::string data;
        const char *error;
    };
    std::string cipher1 = file;
    // Byte 33 is the cipher, and 1 is neither of the two values the saver writes.
    cipher1[33] = 1;
    std::string reserved = file;
    // The reserved word covers bytes 34 to 37; changing its last byte shows that all four are
    // looked at, not just the first.
    reserved[37] = 1;
    std::string badmagic = file;
    badmagic[0] = 's';
    // A damaged magic or an empty file is not recognised at all, while damage after the magic is a
    // format error. Cutting 20 bytes goes past the padding, at most 7 bytes, and into the private
    // numbers.
    const Case cases[] = {
        {"cipher 1", cipher1, "file format error"},
        {"reserved", reserved, "file format error"},
        {"magic", badmagic, "not an SSH-1 RSA file"},
        {"truncated", file.substr(0, file.size() - 20), "file format error"},
        {"public only", file.substr(0, private_part_offset(file)), "file format error"},
        {"empty", "", "not an SSH-1 RSA file"},
    };
    for (const Case &c : cases) {
        rsa_ptr k(rsa_key_new());
        BinarySource src(pl(c.data));
        const char *error = nullptr;
        EXPECT_EQ(rsa1_load_s(&src, k.get(), nullptr, &error), 0) << c.name;
        EXPECT_STREQ(error, c.error) << c.name;
    }
    // An encrypted file whose private part is not whole DES blocks.
    std::string enc = sbstr(rsa1_save_sb(key.get(), PASS));
    enc.pop_back();
    rsa_ptr k(rsa_key_new());
    BinarySource src(pl(enc));
    const char *error = nullptr;
    EXPECT_EQ(rsa1_load_s(&src, k.get(), PASS, &error), 0);
    EXPECT_STREQ(error, "file format error");
}

TEST(Rsa1KeyFile, PrivateNumbersThatDoNotFitAreRefused) {
    rsa_ptr key = test_key("k");
    // Swap in another key's private exponent: the file parses, the key
    // check fails.
    rsa_ptr other(rsa_key_from_test_key(python_rsa_key(1024)));
    // Only the pointers change places, so both keys still own exactly one exponent each. The
    // second swap, after saving, puts them back.
    std::swap(key->private_exponent, other->private_exponent);
    std::string file = sbstr(rsa1_save_sb(key.get(), nullptr));
    std::swap(key->private_exponent, other->private_exponent);
    rsa_ptr back(rsa_key_new());
    BinarySource src(pl(file));
    const char *error = nullptr;
    EXPECT_EQ(rsa1_load_s(&src, back.get(), nullptr, &error), 0);
    EXPECT_STREQ(error, "rsa_verify failed");
}

TEST(Rsa1PublicKey, FromPrivateFileAndFromLine) {
    rsa_ptr key = test_key("line comment");
    const std::string blob = exponent_first_blob(key.get());

    std::string file = sbstr(rsa1_save_sb(key.get(), PASS));
    strbuf_ptr out(strbuf_new());
    BinarySource src(pl(file));
    sfree_ptr<char> comment;
    const char *error = nullptr;
    // No passphrase is passed although the file is encrypted: the public numbers and comment stand
    // before the encrypted part.
    ASSERT_TRUE(rsa1_loadpub_s(&src, out.get(), &comment, &error)) << error;
    EXPECT_EQ(std::string(out->s, out->len), blob);
    EXPECT_STREQ(comment.get(), "line comment");
    comment.reset();

    sfree_ptr<char> line(ssh1_pubkey_str(key.get()));
    std::string text = std::string(line.get()) + "\n";
    BinarySource ls(pl(text));
    EXPECT_FALSE(rsa1_encrypted_s(&ls, nullptr));
    // A new source starts at the beginning again, as the check above may have moved the old one.
    ls = BinarySource(pl(text));
    strbuf_ptr out2(strbuf_new());
    ASSERT_TRUE(rsa1_loadpub_s(&ls, out2.get(), &comment, &error)) << error;
    EXPECT_EQ(std::string(out2->s, out2->len), blob);
    EXPECT_STREQ(comment.get(), "line comment");
    comment.reset();

    key->comment.reset();
    line.reset(ssh1_pubkey_str(key.get()));
    text = line.get();
    BinarySource nc(pl(text));
    strbuf_ptr out3(strbuf_new());
    ASSERT_TRUE(rsa1_loadpub_s(&nc, out3.get(), &comment, &error)) << error;
    // A line without a comment gives null, unlike a key file, where a missing comment reads as an
    // empty string.
    EXPECT_EQ(comment, nullptr);
}

TEST(Rsa1PublicKey, RefusesMalformedLines) {
    rsa_ptr key = test_key(nullptr);
    sfree_ptr<char> e(mp_get_decimal(key->exponent.get())), n(mp_get_decimal(key->modulus.get()));
    struct Case {
        std::string line;
        const char *error;
    };
    // The first row states 1023 bits for a 1024-bit modulus. The others break the line's shape: a
    // double space, a letter stuck to the modulus, no modulus, or one of 6000 digits, nearly 20000
    // bits, which is refused before any bit count is compared.
    const Case cases[] = {
        {"1023 " + std::string(e.get()) + " " + n.get(),
         "key bit count does not match in SSH-1 public key file"},
        {"1024  " + std::string(e.get()) + " " + n.get(), "not an SSH-1 RSA file"},
        {"1024 " + std::string(e.get()) + " " + n.get() + "x", "not an SSH-1 RSA file"},
        {"1024 " + std::string(e.get()), "not an SSH-1 RSA file"},
        {"1024 " + std::string(e.get()) + " " + std::string(6000, '9'), "not an SSH-1 RSA file"},
        {"ssh-rsa AAAA", "not an SSH-1 RSA file"},
    };
    for (const Case &c : cases) {
        BinarySource src(pl(c.line));
        strbuf_ptr out(strbuf_new());
        const char *error = nullptr;
        EXPECT_FALSE(rsa1_loadpub_s(&src, out.get(), nullptr, &error)) << c.line.substr(0, 40);
        EXPECT_STREQ(error, c.error) << c.line.substr(0, 40);
        // The output buffer must stay empty on failure, so a caller never finds part of a blob in
        // it.
        EXPECT_EQ(out->len, 0u);
    }
}

TEST(Rsa1KeyFile, SavedAsPrivateFile) {
    rsa_ptr key = test_key("file");
    std::string path = test_tempdir() + "/ssh1-key";
    Filename *fn = filename_from_str(path.c_str());
    ASSERT_TRUE(rsa1_save_f(fn, key.get(), PASS));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Only the owner may read and write the file. The mask removes the file type bits that st_mode
    // also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    sfree_ptr<char> comment;
    EXPECT_TRUE(rsa1_encrypted_f(fn, &comment));
    EXPECT_STREQ(comment.get(), "file");
    comment.reset();
    rsa_ptr back(rsa_key_new());
    const char *error = nullptr;
    EXPECT_EQ(rsa1_load_f(fn, back.get(), PASS, &error), 1) << error;
    EXPECT_TRUE(same_numbers(key.get(), back.get()));
    filename_free(fn);

    Filename *missing = filename_from_str((test_tempdir() + "/absent").c_str());
    rsa_ptr none(rsa_key_new());
    error = nullptr;
    // A file that cannot be opened returns 0, not the -1 that stands for a wrong passphrase, and
    // error must still be set.
    EXPECT_EQ(rsa1_load_f(missing, none.get(), PASS, &error), 0);
    EXPECT_NE(error, nullptr);
    EXPECT_FALSE(rsa1_encrypted_f(missing, nullptr));
    filename_free(missing);
}

} // namespace
