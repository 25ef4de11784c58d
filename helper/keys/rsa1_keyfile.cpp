// SSH-1 RSA key files: the binary private key file (optionally encrypted
// with SSH-1 triple DES under the MD5 of the passphrase) and the one-line
// public key.
#include <cstring>
#include <memory>

#include "crypto/hash.h"
#include "crypto/mpint.h"
#include "crypto/random_pool.h"
#include "crypto/rsa.h"
#include "keys/foreign.h"
#include "keys/keyfile.h"
#include "keys/rsa1_keyfile.h"
#include "keys/zvk.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

namespace {

// Loads, inspects and saves SSH-1 RSA keys. One reader, rsa1_load_s_internal, walks the binary
// file and stops early when the caller wants just the encryption state or the public half.
// Otherwise it decrypts a copy of the private part, compares the check bytes and verifies the
// numbers. The public loader also accepts a decimal text line and produces the same kind of blob
// from either form. rsa1_save_sb writes the fields in exactly the order the reader takes them, so
// the two must change together.
constexpr const char RSA1_MAGIC[] = "SSH PRIVATE KEY FILE FORMAT 1.1\n"; // and its NUL
// The array size counts the terminating NUL, which the file must contain as well: 33 bytes in all.
constexpr size_t RSA1_MAGIC_LEN = sizeof(RSA1_MAGIC);
constexpr unsigned RSA1_CIPHER_NONE = 0, RSA1_CIPHER_3DES = 3;
// More decimal digits than any modulus we accept has; parsing a longer
// run would only burn time on a number that is refused anyway.
constexpr size_t RSA1_MAX_DECIMAL_DIGITS = 5000;

bool starts_with_magic(const BinarySource *src) {
    return get_avail(src) >= RSA1_MAGIC_LEN && !memcmp(get_ptr(src), RSA1_MAGIC, RSA1_MAGIC_LEN);
}

// Fills 16 bytes, the size of an MD5 digest. A null passphrase is hashed as an empty one.
void passphrase_key(const char *passphrase, unsigned char *out) {
    hash_simple(&ssh_md5, ptrlen_from_asciz(passphrase ? passphrase : ""), out);
}


} // namespace

// The meaning of 1 depends on the arguments. With a null key it means encrypted, and 0 means
// either plain or unreadable, which *error tells apart. With pub_only it means that the public
// numbers and comment were read.
int rsa1_load_s_internal(BinarySource *src, rsa_key *key, bool pub_only,
                         sfree_ptr<char> *commentptr, const char *passphrase,
                         const char **error) {
    *error = "not an SSH-1 RSA file";
    if (!starts_with_magic(src))
        return 0;
    get_data(src, RSA1_MAGIC_LEN);

    *error = "file format error";
    unsigned ciphertype = get_byte(src);
    if (get_err(src) || (ciphertype != RSA1_CIPHER_NONE && ciphertype != RSA1_CIPHER_3DES))
        return 0;
    // A 32-bit zero has to follow the cipher byte; rsa1_save_sb writes it there.
    if (get_uint32(src) != 0 || get_err(src))
        return 0;
    // This runs for a null key too, because the numbers must be passed over to reach the comment.
    BinarySource_get_rsa_ssh1_pub(src, key, RSA_SSH1_MODULUS_FIRST);
    ptrlen comment = get_string(src);
    if (get_err(src))
        return 0;
    // The comment is handed out before any private data is looked at, so an encrypted file yields
    // it without a passphrase.
    if (commentptr)
        commentptr->reset(mkstr(comment));
    if (key) {
        key->comment.reset(mkstr(comment));
    }

    if (!key) {
        *error = nullptr;
        return ciphertype == RSA1_CIPHER_3DES;
    }
    // Nothing has been decrypted yet, so the public half of an encrypted key loads without its
    // passphrase.
    if (pub_only) {
        *error = nullptr;
        return 1;
    }

    ptrlen rest = get_data(src, get_avail(src));
    // Decryption works in place, so it is done on a copy and the source data stays as it was.
    strbuf_ptr priv(strbuf_dup_nm(rest));
    if (ciphertype == RSA1_CIPHER_3DES) {
        // DES works on 8-byte blocks. Another length is reported as a format error, not as a wrong
        // passphrase.
        if (priv->len % 8)
            return 0;
        unsigned char deskey[16];
        passphrase_key(passphrase, deskey);
        des3_decrypt_pubkey(deskey, priv->u, int(priv->len));
        smemclr(deskey, sizeof(deskey));
    }

    BinarySource ps(ptrlen_from_strbuf(priv.get()));
    unsigned char check[4];
    for (unsigned char &c : check)
        c = get_byte(&ps);
    if (get_err(&ps))
        return 0;
    // The saver stores two random bytes twice, so bytes 0 and 1 must equal bytes 2 and 3. A wrong
    // passphrase can match by chance about once in 65536 times; rsa_verify below then still tests
    // the numbers.
    if (check[0] != check[2] || check[1] != check[3]) {
        smemclr(check, sizeof(check));
        *error = "wrong passphrase";
        return -1;
    }
    smemclr(check, sizeof(check));

    key->private_exponent.reset(get_mp_ssh1(&ps));
    key->inverse_q_mod_p.reset(get_mp_ssh1(&ps));
    key->q.reset(get_mp_ssh1(&ps));
    key->p.reset(get_mp_ssh1(&ps));
    if (get_err(&ps) || !rsa_verify(key)) {
        // A short read and a failed verification both end here, and the state of the source
        // decides which text is reported.
        freersapriv(key);
        *error = get_err(&ps) ? "file format error" : "rsa_verify failed";
        return 0;
    }
    *error = nullptr;
    return 1;
}

int rsa1_load_s(BinarySource *src, rsa_key *key, const char *passphrase, const char **error) {
    return rsa1_load_s_internal(src, key, false, nullptr, passphrase, error);
}

int rsa1_load_f(const Filename *filename, rsa_key *key, const char *passphrase,
                const char **error) {
    lf_ptr lf = lf_load_keyfile(filename, error);
    if (!lf)
        return 0;
    return rsa1_load_s(&lf->bs, key, passphrase, error);
}

// The error text is dropped, so a file that cannot be parsed counts as not encrypted.
bool rsa1_encrypted_s(BinarySource *src, sfree_ptr<char> *comment) {
    const char *error;
    return rsa1_load_s_internal(src, nullptr, false, comment, nullptr, &error) == 1;
}

bool rsa1_encrypted_f(const Filename *filename, sfree_ptr<char> *comment) {
    const char *error;
    lf_ptr lf = lf_load_keyfile(filename, &error);
    if (!lf)
        return false;
    return rsa1_encrypted_s(&lf->bs, comment);
}

// The magic decides the format: a file that has it is never retried as a text line. In the text
// form *commentptr is set on success only.
bool rsa1_loadpub_s(BinarySource *src, BinarySink *bs, sfree_ptr<char> *commentptr,
                    const char **error) {
    if (starts_with_magic(src)) {
        rsa_key_ptr key(rsa_key_new());
        bool ok = rsa1_load_s_internal(src, key.get(), true, commentptr, nullptr, error) == 1;
        if (ok)
            rsa_ssh1_public_blob(bs, key.get(), RSA_SSH1_EXPONENT_FIRST);
        return ok;
    }

    *error = "not an SSH-1 RSA file";
    ptrlen line = get_chomped_line(src);
    BinarySource ls(line);
    ptrlen fields[3];
    for (int i = 0; i < 3; i++) {
        fields[i] = get_chars(&ls, "0123456789");
        // The digit limit is applied before any conversion to a number. A missing field has length
        // 0 and is refused as well.
        if (fields[i].len == 0 || fields[i].len > RSA1_MAX_DECIMAL_DIGITS)
            return false;
        if (i < 2 && get_byte(&ls) != ' ')
            return false;
    }
    ptrlen comment = make_ptrlen(nullptr, 0);
    bool have_comment = false;
    if (get_avail(&ls)) {
        if (get_byte(&ls) != ' ')
            return false;
        comment = get_data(&ls, get_avail(&ls));
        have_comment = true;
    }

    rsa_key_ptr key(rsa_key_new());
    key->exponent.reset(mp_from_decimal_pl(fields[1]));
    key->modulus.reset(mp_from_decimal_pl(fields[2]));
    size_t bits = 0;
    // Stopping after seven digits keeps the value below ten million, so it cannot overflow; a
    // count of more than six digits is refused below anyway. The result must equal the real size
    // of the modulus: 1023 beside a 1024-bit modulus fails.
    for (size_t i = 0; i < fields[0].len && i < 7; i++)
        bits = bits * 10 + size_t(static_cast<const char *>(fields[0].ptr)[i] - '0');
    bool ok = false;
    if (!rsa_public_numbers_ok(key->modulus.get(), key->exponent.get())) {
        // refused with the generic text
    } else if (fields[0].len > 6 || bits != mp_get_nbits(key->modulus.get())) {
        *error = "key bit count does not match in SSH-1 public key file";
    } else {
        rsa_ssh1_public_blob(bs, key.get(), RSA_SSH1_EXPONENT_FIRST);
        if (commentptr)
            commentptr->reset(have_comment ? mkstr(comment) : nullptr);
        *error = nullptr;
        ok = true;
    }
    return ok;
}

bool rsa1_loadpub_f(const Filename *filename, BinarySink *bs, sfree_ptr<char> *comment,
                    const char **error) {
    lf_ptr lf = lf_load_keyfile(filename, error);
    if (!lf)
        return false;
    return rsa1_loadpub_s(&lf->bs, bs, comment, error);
}

// Returns a new buffer that the caller frees. The header, public numbers and comment stay readable
// even with a passphrase.
strbuf *rsa1_save_sb(rsa_key *key, const char *passphrase) {
    strbuf *buf = strbuf_new_nm();
    put_data(buf, RSA1_MAGIC, RSA1_MAGIC_LEN);
    // Only a null passphrase means no encryption; an empty one still selects triple DES.
    put_byte(buf, passphrase ? RSA1_CIPHER_3DES : RSA1_CIPHER_NONE);
    put_uint32(buf, 0);
    rsa_ssh1_public_blob(buf, key, RSA_SSH1_MODULUS_FIRST);
    put_stringz(buf, key->comment ? key->comment.get() : "");

    // Padding and encryption are both measured from here, since the reader decrypts just what
    // follows the comment.
    size_t priv_start = buf->len;
    unsigned char check[2];
    random_ref();
    random_read(check, sizeof(check));
    random_unref();
    // The same two bytes go in twice, which gives the reader its passphrase check.
    put_data(buf, check, 2);
    put_data(buf, check, 2);
    smemclr(check, sizeof(check));
    put_mp_ssh1(buf, key->private_exponent.get());
    put_mp_ssh1(buf, key->inverse_q_mod_p.get());
    put_mp_ssh1(buf, key->q.get());
    put_mp_ssh1(buf, key->p.get());
    // Zeros fill the private part up to a multiple of 8, with or without a passphrase: 61 bytes
    // get 3 more, while 64 get none because of the outer remainder.
    put_padding(buf, (8 - (buf->len - priv_start) % 8) % 8, 0);

    if (passphrase) {
        unsigned char deskey[16];
        passphrase_key(passphrase, deskey);
        // Encryption comes last so that it covers the check bytes, the numbers and the padding in
        // one run.
        des3_encrypt_pubkey(deskey, buf->u + priv_start, int(buf->len - priv_start));
        smemclr(deskey, sizeof(deskey));
    }
    return buf;
}

bool rsa1_save_f(const Filename *filename, rsa_key *key, const char *passphrase) {
    strbuf_ptr text(rsa1_save_sb(key, passphrase));
    return keyfile_write_private(filename, ptrlen_from_strbuf(text.get()));
}
