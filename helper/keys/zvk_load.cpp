// Reading native key files: the whole private key, the public half alone,
// and whether a file is encrypted.
#include <cstring>
#include <utility>

#include "keys/keyfile.h"
#include "keys/zvk_internal.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"

namespace {

// Parses a native key file line by line: the head with algorithm, cipher, comment and public blob,
// then, for a private load, the key derivation settings, private blob and MAC. read_public_part
// handles the head; load_private goes on to derive keys, decrypt, check the MAC and only then
// build the key object. zvk_loadpub_s stops after the public blob and also passes other public key
// formats to their own loaders, while zvk_encrypted_s reads just far enough to learn the cipher
// and comment. Input is consumed strictly in order, so headers must be read in the sequence the
// writer uses.
void old_keyfile_warning_default() {}

constexpr size_t MAX_HEADER_NAME = 39;
// A full line of 64 base64 characters decodes to 48 bytes, so a blob can reach at most 5460 * 48 =
// 262080 bytes.
constexpr unsigned MAX_LINE_COUNT = 5460; // keeps a blob under MAX_KEY_FILE_SIZE
constexpr size_t MAX_BLOB_LINE = 64;
const char FORMAT_ERROR[] = "file format error";
const char ARGON2_TOO_COSTLY[] = "key file's Argon2 cost is over this program's limit";

bool is_eol(unsigned char c) { return c == '\r' || c == '\n'; }

// "Name: " with a name of at most 39 characters; the name goes into out.
bool read_header(BinarySource *src, char out[MAX_HEADER_NAME + 1]) {
    size_t len = 0;
    while (get_avail(src) > 0) {
        unsigned char c = get_byte(src);
        if (is_eol(c))
            return false;
        if (c == ':') {
            if (get_avail(src) == 0 || get_byte(src) != ' ')
                return false;
            out[len] = '\0';
            return true;
        }
        // out has room for 39 characters and the NUL, so a 40th character fails here before it can
        // be stored.
        if (len >= MAX_HEADER_NAME)
            return false;
        out[len++] = char(c);
    }
    return false;
}

bool expect_header(BinarySource *src, const char *name) {
    char got[MAX_HEADER_NAME + 1];
    return read_header(src, got) && !strcmp(got, name);
}

// The rest of the line, verbatim; one further CR or LF belongs to the same
// line end.
strbuf *read_body(BinarySource *src) {
    // The caller owns the returned buffer. End of input also ends a line, so a last line without a
    // line break is accepted, and reading at the end gives an empty buffer, not null.
    strbuf *sb = strbuf_new_nm();
    while (get_avail(src) > 0) {
        unsigned char c = get_byte(src);
        if (is_eol(c)) {
            if (get_avail(src) > 0 && is_eol(*static_cast<const unsigned char *>(get_ptr(src))))
                get_byte(src);
            break;
        }
        put_byte(sb, c);
    }
    return sb;
}

bool parse_decimal(ptrlen text, uint64_t limit, uint64_t *out) {
    if (text.len == 0)
        return false;
    uint64_t v = 0;
    const char *p = static_cast<const char *>(text.ptr);
    for (size_t i = 0; i < text.len; i++) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + unsigned(p[i] - '0');
        // Testing after each digit keeps v from wrapping. With a limit of 5460, the text 99999 is
        // refused at 9999, before its fifth digit is read.
        if (v > limit)
            return false;
    }
    *out = v;
    return true;
}

bool read_uint32_body(BinarySource *src, uint32_t *out) {
    strbuf_ptr body(read_body(src));
    uint64_t v;
    if (!parse_decimal(ptrlen_from_strbuf(body.get()), 0xffffffffULL, &v))
        return false;
    *out = uint32_t(v);
    return true;
}

// A "Name: count" header and that many base64 lines, decoded into bs.
bool read_blob(BinarySource *src, const char *name, BinarySink *bs) {
    // On failure bs may already hold some decoded bytes, so callers must throw its contents away.
    if (!expect_header(src, name))
        return false;
    strbuf_ptr countline(read_body(src));
    uint64_t nlines;
    if (!parse_decimal(ptrlen_from_strbuf(countline.get()), MAX_LINE_COUNT, &nlines))
        return false;
    for (uint64_t i = 0; i < nlines; i++) {
        strbuf_ptr line(read_body(src));
        // Lines may be short or even empty, as long as they consist of whole four-character base64
        // groups.
        if (line->len > MAX_BLOB_LINE || line->len % 4 != 0)
            return false;
        for (size_t j = 0; j < line->len; j += 4) {
            unsigned char out[3];
            int n = base64_decode_atom(line->s + j, out);
            if (n <= 0)
                return false;
            put_data(bs, out, size_t(n));
            smemclr(out, sizeof(out));
        }
    }
    return true;
}

int hexval(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parse_hex(ptrlen text, strbuf *out) {
    if (text.len % 2)
        return false;
    const char *p = static_cast<const char *>(text.ptr);
    for (size_t i = 0; i < text.len; i += 2) {
        // Each pair becomes one byte: "1f" gives 1 * 16 + 15 = 31. Both letter cases are accepted,
        // and a character outside the hex digits shows up as -1.
        int hi = hexval(p[i]), lo = hexval(p[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        put_byte(out, static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

// The version of a first header name: 1 to 3, 0 for a newer native
// version, -1 for something else entirely.
int header_version(const char *name) {
    size_t plen = strlen(ZVK_HEADER_PREFIX);
    if (strncmp(name, ZVK_HEADER_PREFIX, plen))
        return -1;
    // The whole remainder is compared, so "10" counts as a newer version and not as version 1.
    const char *rest = name + plen;
    if (!strcmp(rest, "1"))
        return 1;
    if (!strcmp(rest, "2"))
        return 2;
    if (!strcmp(rest, "3"))
        return 3;
    return 0;
}

// alg and cipher are borrowed pointers, not owned. cipher can be null after a read with
// strict_cipher false, so only the private load, which passes true, may use it without a test.
struct zvk_file {
    unsigned version = 0;
    const keyalg *alg = nullptr;
    const zvk_cipher *cipher = nullptr;
    strbuf_ptr comment = strbuf_make();
    strbuf_ptr pub = strbuf_make();
};

// The lines up to and including the public blob. Returns the error text,
// or null.
const char *read_public_part(BinarySource *src, zvk_file *f, const char *wrong_kind,
                             bool strict_cipher) {
    // strict_cipher marks a private load: the cipher must be known, and version 1 triggers the
    // warning hook. A public-only load passes false because it has nothing to decrypt and can
    // accept a file whose cipher is unknown.
    char name[MAX_HEADER_NAME + 1];
    if (!read_header(src, name))
        return strict_cipher ? "no header line found in key file" : wrong_kind;
    int v = header_version(name);
    if (v < 0)
        return wrong_kind;
    if (v == 0)
        return "Zarvo key format too new";
    f->version = unsigned(v);
    if (v == 1 && strict_cipher)
        old_keyfile_warning();

    strbuf_ptr algname(read_body(src));
    f->alg = find_pubkey_alg(algname->s);
    // A NUL inside the line would let the lookup match just the text before it, so the C string
    // has to span the entire line.
    if (!f->alg || strlen(algname->s) != algname->len)
        return FORMAT_ERROR;
    if (!expect_header(src, "Encryption"))
        return FORMAT_ERROR;
    strbuf_ptr enc(read_body(src));
    f->cipher = zvk_cipher_by_name(ptrlen_from_strbuf(enc.get()));
    if (strict_cipher && !f->cipher)
        return FORMAT_ERROR;
    if (!expect_header(src, "Comment"))
        return FORMAT_ERROR;
    f->comment.reset(read_body(src));
    if (!read_blob(src, "Public-Lines", f->pub.get()))
        return FORMAT_ERROR;
    return nullptr;
}

const char *load_private(BinarySource *src, const char *passphrase, userkey_pair *result) {
    zvk_file f;
    if (const char *err = read_public_part(src, &f, "not a Zarvo SSH-2 private key", true))
        return err;

    // Filled in only for an encrypted version 3 file; in the other cases ssh2_zvk_derive_keys
    // reads neither params nor salt.
    zvk_save_parameters params = {};
    strbuf_ptr salt = strbuf_make();
    // An unencrypted file's MAC key never depends on a passphrase.
    ptrlen pass = f.cipher->keylen && passphrase ? ptrlen_from_asciz(passphrase)
                                                 : make_ptrlen("", 0);
    if (f.version == 3 && f.cipher->keylen) {
        if (!expect_header(src, "Key-Derivation"))
            return FORMAT_ERROR;
        strbuf_ptr kdf(read_body(src));
        bool known = false;
        // The names come from zvk_kdf_name, which the writer uses too, so the two sides cannot
        // spell them differently.
        for (Argon2Flavour fl : {Argon2d, Argon2i, Argon2id})
            if (!strcmp(kdf->s, zvk_kdf_name(fl)) && strlen(kdf->s) == kdf->len) {
                params.kdf_variant = fl;
                known = true;
            }
        if (!known)
            return FORMAT_ERROR;
        if (!expect_header(src, "Argon2-Memory") || !read_uint32_body(src, &params.memory_kib) ||
            !expect_header(src, "Argon2-Passes") || !read_uint32_body(src, &params.passes) ||
            !expect_header(src, "Argon2-Parallelism") ||
            !read_uint32_body(src, &params.parallelism) || !expect_header(src, "Argon2-Salt"))
            return FORMAT_ERROR;
        strbuf_ptr salthex(read_body(src));
        if (!parse_hex(ptrlen_from_strbuf(salthex.get()), salt.get()))
            return FORMAT_ERROR;
        // 80 is the number of bytes ssh2_zvk_derive_keys will request: a 32-byte key, a 16-byte IV
        // and a 32-byte MAC key.
        sfree_ptr<char> bad(argon2_params_bad(params.memory_kib, params.passes,
                                              params.parallelism, 80, pass.len, salt->len, 0,
                                              0));
        // The file decides what Argon2 costs, so bound it before running.
        sfree_ptr<char> costly(
            argon2_params_too_costly(params.memory_kib, params.passes, params.parallelism));
        if (bad)
            return FORMAT_ERROR;
        if (costly)
            return ARGON2_TOO_COSTLY;
    }

    strbuf_ptr priv = strbuf_make_nm();
    if (!read_blob(src, "Private-Lines", priv.get()))
        return FORMAT_ERROR;

    char name[MAX_HEADER_NAME + 1];
    if (!read_header(src, name))
        return FORMAT_ERROR;
    bool plain_hash = false;
    // A version 1 file may carry either header: Private-Hash selects the plain SHA-1, Private-MAC
    // the keyed form. Later versions accept Private-MAC alone.
    if (!strcmp(name, "Private-Hash") && f.version == 1)
        plain_hash = true;
    else if (strcmp(name, "Private-MAC"))
        return FORMAT_ERROR;
    strbuf_ptr macvalue(read_body(src));

    strbuf_ptr keys = strbuf_make_nm();
    ptrlen ckey, iv, mackey;
    ssh2_zvk_derive_keys(f.version, f.cipher, pass, keys.get(), &ckey, &iv, &mackey,
                         ptrlen_from_strbuf(salt.get()), &params);

    // CBC works on whole 16-byte blocks. For the none cipher the block length is 1, so the
    // remainder is 0 for every size.
    if (priv->len % f.cipher->blocklen)
        return FORMAT_ERROR;
    // Decrypts priv in place. This has to precede the MAC, which is computed over the plaintext.
    if (f.cipher->keylen)
        aes256_decrypt_pubkey(ckey.ptr, iv.ptr, priv->u, int(priv->len));

    strbuf_ptr mac = strbuf_make();
    zvk_mac_hex(f.version, plain_hash, mackey, f.alg->ssh_id, f.cipher->name,
                ptrlen_from_strbuf(f.comment.get()), ptrlen_from_strbuf(f.pub.get()),
                ptrlen_from_strbuf(priv.get()), mac.get());
    // The expected MAC depends on the passphrase: compare in constant time.
    if (mac->len != macvalue->len || !smemeq(mac->s, macvalue->s, mac->len)) {
        // In an encrypted file, damage and a mistyped or absent passphrase look the same here: the
        // MAC does not match. The special result lets a caller tell this case from other failures
        // and ask again. An unencrypted file involves no passphrase, so it gets a different
        // message.
        if (f.cipher->keylen) {
            *result = ssh2_wrong_passphrase;
            return "wrong passphrase";
        }
        return "MAC failed";
    }

    // Reached only once the MAC has matched. The private blob passed on still includes the padding
    // that filled its last cipher block.
    keyobj_ptr key(ssh_key_new_priv(f.alg, ptrlen_from_strbuf(f.pub.get()),
                                    ptrlen_from_strbuf(priv.get())));
    if (!key)
        return "createkey failed";
    // The comment as a C string: up to its first NUL, if it has one.
    *result = userkey_pair(std::move(key), f.comment->s);
    return nullptr;
}

} // namespace

// Hook that read_public_part runs when a version 1 private key is loaded. It is called without a
// null test, so a replacement must be a real function.
void (*old_keyfile_warning)() = old_keyfile_warning_default;

// errorstr may be null here, unlike in zvk_load_f. On success it receives null, so it must not be
// taken as a message without a test.
userkey_pair zvk_load_s(BinarySource *src, const char *passphrase, const char **errorstr) {
    userkey_pair result;
    const char *err = load_private(src, passphrase, &result);
    if (errorstr)
        *errorstr = err;
    return result;
}

userkey_pair zvk_load_f(const Filename *filename, const char *passphrase,
                        const char **errorstr) {
    // The open failure below stores through errorstr without testing it.
    vn_assert(errorstr);
    const char *ignored;
    lf_ptr lf = lf_load_keyfile(filename, &ignored);
    if (!lf) {
        *errorstr = "can't open file";
        return nullptr;
    }
    // The source being parsed is a member of lf, so lf has to stay alive until this call returns.
    return zvk_load_s(&lf->bs, passphrase, errorstr);
}

bool zvk_loadpub_s(BinarySource *src, sfree_ptr<char> *algorithm, BinarySink *bs,
                   sfree_ptr<char> *commentptr, const char **errorstr) {
    const char *dummy;
    // Pointing a null errorstr at a local lets the code below store messages without testing each
    // time.
    if (!errorstr)
        errorstr = &dummy;
    const char *wrong = "not a public key or a Zarvo SSH-2 private key";
    // The loaders below start from the first line of the input, so this check must leave the read
    // position of src where it was.
    int type = key_type_s(src);
    if (type == KEYFILE_SSH2_PUBLIC_OPENSSH || type == KEYFILE_SSH2_PUBLIC_RFC4716) {
        return type == KEYFILE_SSH2_PUBLIC_OPENSSH
                   ? openssh_loadpub(src, algorithm, bs, commentptr, errorstr)
                   : rfc4716_loadpub(src, algorithm, bs, commentptr, errorstr);
    }
    if (type != KEYFILE_ZVK) {
        *errorstr = wrong;
        return false;
    }
    zvk_file f;
    if (const char *err = read_public_part(src, &f, wrong, false)) {
        *errorstr = err;
        return false;
    }
    // The outputs are filled only after the whole public part has parsed, so a native file that
    // fails leaves them untouched. Reading stops before the private blob, which is why no
    // passphrase is needed.
    put_datapl(bs, ptrlen_from_strbuf(f.pub.get()));
    if (algorithm)
        algorithm->reset(dupstr(f.alg->ssh_id));
    // release gives up the buffer because strbuf_to_str takes it over and turns it into the string
    // that commentptr then owns.
    if (commentptr)
        commentptr->reset(strbuf_to_str(f.comment.release()));
    *errorstr = nullptr;
    return true;
}

bool zvk_loadpub_f(const Filename *filename, sfree_ptr<char> *algorithm, BinarySink *bs,
                   sfree_ptr<char> *commentptr, const char **errorstr) {
    const char *err;
    lf_ptr lf = lf_load_keyfile(filename, &err);
    if (!lf) {
        if (errorstr)
            *errorstr = "can't open file";
        return false;
    }
    return zvk_loadpub_s(&lf->bs, algorithm, bs, commentptr, errorstr);
}

bool zvk_encrypted_s(BinarySource *src, sfree_ptr<char> *commentptr) {
    // Cleared first so that an early return leaves null and not a comment from an earlier call.
    if (commentptr)
        commentptr->reset();
    char name[MAX_HEADER_NAME + 1];
    // header_version gives 0 for a version above 3, so such a file is reported as not encrypted.
    if (!read_header(src, name) || header_version(name) <= 0)
        return false;
    strbuf_ptr alg(read_body(src));
    if (!find_pubkey_alg(alg->s))
        return false;
    if (!expect_header(src, "Encryption"))
        return false;
    strbuf_ptr enc(read_body(src));
    if (!expect_header(src, "Comment"))
        return true;
    strbuf_ptr comment(read_body(src));
    if (commentptr)
        commentptr->reset(strbuf_to_str(comment.release()));
    return ptrlen_eq_string(ptrlen_from_strbuf(enc.get()), "aes256-cbc");
}

bool zvk_encrypted_f(const Filename *filename, sfree_ptr<char> *commentptr) {
    const char *err;
    lf_ptr lf = lf_load_keyfile(filename, &err);
    if (!lf) {
        // Keeps the rule of zvk_encrypted_s: without a comment to return, the pointer is null.
        if (commentptr)
            commentptr->reset();
        return false;
    }
    return zvk_encrypted_s(&lf->bs, commentptr);
}
