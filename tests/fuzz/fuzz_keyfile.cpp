// Every key-file reader on any bytes. One source, one target per reader
// (FUZZ_KEY_READER picks it), so each fuzzer spends its time inside one
// format; the "detect" target runs the type detection and whatever reader
// the detected type leads to, the way the program opens a key file.
//
// What a reader accepts must survive a round trip: written back in the same
// format (unencrypted) and read again it gives the same key (public and
// private blobs) and comment; the public-only readers agree with the full
// ones, and every text form of a public key reads back to the same blob.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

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
#include "fuzz_check.h"

#define READER_DETECT 0
#define READER_ZVK 1
#define READER_OPENSSH_PEM 2
#define READER_OPENSSH_NEW 3
#define READER_CORVEX 4
#define READER_RSA1 5
#define READER_PUBKEY 6

#ifndef FUZZ_KEY_READER
#error "FUZZ_KEY_READER must name a reader"
#endif

namespace {

const char passphrase[] = "fuzzpass"; // the encrypted seeds use it

std::string blob_of(keyobj *key, bool priv) {
    strbuf_ptr sb = strbuf_make_nm();
    if (priv)
        ssh_key_private_blob(key, sb.get());
    else
        ssh_key_public_blob(key, sb.get());
    return std::string(sb->s, sb->len);
}

std::string str_or_empty(const char *s) { return s ? s : ""; }

// The unsigned decimal after "name: " at the start of a line, or -1.
long long header_number(ptrlen data, const char *name) {
    std::string text(static_cast<const char *>(data.ptr), data.len);
    std::string needle = std::string("\n") + name + ": ";
    size_t at = text.find(needle);
    if (at == std::string::npos)
        return -1;
    long long v = 0;
    for (size_t i = at + needle.size(); i < text.size() && text[i] >= '0' && text[i] <= '9';
         i++) {
        v = v * 10 + (text[i] - '0');
        if (v > 0xFFFFFFFFLL)
            return v;
    }
    return v;
}

// A file whose key derivation would take more than a moment is left
// unread: the readers bound what a file may ask for, but a fuzzer needs
// thousands of runs a second, not a few.
bool zvk_cheap(ptrlen data) {
    long long mem = header_number(data, "Argon2-Memory");
    long long passes = header_number(data, "Argon2-Passes");
    long long par = header_number(data, "Argon2-Parallelism");
    return mem <= 256 && passes <= 2 && par <= 4;
}

bool openssh_new_cheap(ptrlen data) {
    // The bcrypt round count sits in the options string of the body.
    std::string text(static_cast<const char *>(data.ptr), data.len);
    size_t start = text.find('\n');
    size_t end = text.find("-----END");
    if (start == std::string::npos || end == std::string::npos || end < start)
        return true; // the reader refuses it before any derivation
    std::string b64;
    for (size_t i = start; i < end; i++)
        if (!strchr("\r\n \t", text[i]))
            b64 += text[i];
    strbuf_ptr body(base64_decode_sb(make_ptrlen(b64.data(), b64.size())));
    BinarySource src(ptrlen_from_strbuf(body.get()));
    get_asciz(&src);
    get_string(&src);
    get_string(&src);
    BinarySource opts(get_string(&src));
    get_string(&opts);
    unsigned long rounds = get_uint32(&opts);
    return get_err(&src) || get_err(&opts) || rounds <= 1;
}

// --- the private-key readers -------------------------------------------------

using writer_fn = strbuf *(*)(userkey_view key, const char *passphrase);
using reader_fn = userkey_pair (*)(BinarySource *src, const char *passphrase,
                                   const char **errmsg);

strbuf *zvk_writer(userkey_view key, const char *pass) {
    zvk_save_parameters params = zvk_save_default_parameters;
    return zvk_save_sb(key, pass, &params);
}

// A comment as every writer leaves it: control bytes become spaces (some
// formats keep more, none keeps less), and a format may keep only so many
// bytes.
std::string written_comment(const char *comment, size_t max) {
    sfree_ptr<char> clean(pubkey_comment_sanitise(ptrlen_from_asciz(comment ? comment : "")));
    return std::string(clean.get()).substr(0, max);
}

// Written back unencrypted and read again: the same key and comment.
void check_round_trip(const userkey_pair &ukp, writer_fn write, reader_fn read,
                      size_t comment_max = std::string::npos) {
    strbuf_ptr text(write(ukp, nullptr));
    if (!text)
        return; // the format cannot hold this key
    BinarySource src(ptrlen_from_strbuf(text.get()));
    const char *err = nullptr;
    userkey_pair again = read(&src, nullptr, &err);
    FUZZ_CHECK(again);
    FUZZ_CHECK(blob_of(again.key.get(), false) == blob_of(ukp.key.get(), false));
    FUZZ_CHECK(blob_of(again.key.get(), true) == blob_of(ukp.key.get(), true));
    FUZZ_CHECK(written_comment(again.comment.c_str(), comment_max) ==
               written_comment(ukp.comment.c_str(), comment_max));
}

void exercise_key(const userkey_pair &ukp) {
    // What the program does next with a loaded key: fingerprints and the
    // public line.
    std::string pub = blob_of(ukp.key.get(), false);
    fingerprints_ptr fps(ssh2_all_fingerprints(ukp.key.get()));
    safefree(ssh2_pubkey_openssh_str(ukp));
}

void fuzz_zvk(ptrlen data) {
    if (!zvk_cheap(data))
        return;
    BinarySource src(data);
    const char *err = nullptr;
    userkey_pair ukp = zvk_load_s(&src, passphrase, &err);
    sfree_ptr<char> comment;
    BinarySource esrc(data);
    zvk_encrypted_s(&esrc, &comment);
    comment.reset();

    strbuf_ptr pub = strbuf_make();
    sfree_ptr<char> alg, pubcomment;
    BinarySource psrc(data);
    bool pubok = zvk_loadpub_s(&psrc, &alg, pub.get(), &pubcomment, &err);
    if (ukp) {
        // The public half a full load finds is what the public reader
        // shows.
        FUZZ_CHECK(pubok);
        FUZZ_CHECK(std::string(pub->s, pub->len) == blob_of(ukp.key.get(), false));
        FUZZ_CHECK(str_or_empty(alg.get()) == ssh_key_ssh_id(ukp.key.get()));
        exercise_key(ukp);
        check_round_trip(ukp, zvk_writer, zvk_load_s);
    }
}

void fuzz_foreign(ptrlen data, int type) {
    if (type == KEYFILE_OPENSSH_NEW && !openssh_new_cheap(data))
        return;
    BinarySource esrc(data);
    char *comment = nullptr;
    bool encrypted = import_encrypted_s(nullptr, &esrc, type, type == KEYFILE_CORVEX
                                                                  ? &comment
                                                                  : nullptr);
    safefree(comment);
    BinarySource src(data);
    const char *err = nullptr;
    userkey_pair ukp = import_ssh2_s(&src, type, encrypted ? passphrase : nullptr, &err);
    if (ukp) {
        FUZZ_CHECK(err == nullptr);
        exercise_key(ukp);
        // Every key imported can be stored natively and read back.
        check_round_trip(ukp, zvk_writer, zvk_load_s);
        switch (type) {
        case KEYFILE_OPENSSH_PEM:
            check_round_trip(ukp, openssh_pem_write, openssh_pem_read);
            break;
        case KEYFILE_OPENSSH_NEW:
            check_round_trip(ukp, openssh_new_write, openssh_new_read);
            break;
        case KEYFILE_CORVEX:
            check_round_trip(ukp, corvex_write, corvex_read, 255);
            break;
        }
    } else if (ukp != ssh2_wrong_passphrase) {
        FUZZ_CHECK(err != nullptr);
    }
}

void fuzz_rsa1(ptrlen data) {
    BinarySource src(data);
    rsa_key *key = rsa_key_new();
    const char *err = nullptr;
    sfree_ptr<char> comment;
    BinarySource esrc(data);
    bool encrypted = rsa1_encrypted_s(&esrc, &comment);
    comment.reset();
    int ret = rsa1_load_s(&src, key, encrypted ? passphrase : nullptr, &err);
    strbuf_ptr pub = strbuf_make();
    BinarySource psrc(data);
    const char *perr = nullptr;
    bool pubok = rsa1_loadpub_s(&psrc, pub.get(), &comment, &perr);
    if (ret == 1) {
        FUZZ_CHECK(err == nullptr && pubok);
        strbuf_ptr mine = strbuf_make();
        rsa_ssh1_public_blob(mine.get(), key, RSA_SSH1_EXPONENT_FIRST);
        FUZZ_CHECK(ptrlen_eq_ptrlen(ptrlen_from_strbuf(mine.get()), ptrlen_from_strbuf(pub.get())));
        safefree(rsa_ssh1_fingerprint(key));
        // Written back unencrypted, the same numbers and comment come back.
        strbuf_ptr text(rsa1_save_sb(key, nullptr));
        BinarySource again_src(ptrlen_from_strbuf(text.get()));
        rsa_key *again = rsa_key_new();
        FUZZ_CHECK(rsa1_load_s(&again_src, again, nullptr, &err) == 1);
        for (auto pick : {&rsa_key::modulus, &rsa_key::exponent, &rsa_key::private_exponent,
                          &rsa_key::p, &rsa_key::q, &rsa_key::inverse_q_mod_p})
            FUZZ_CHECK(mp_cmp_eq((key->*pick).get(), (again->*pick).get()));
        FUZZ_CHECK(str_or_empty(key->comment.get()) == str_or_empty(again->comment.get()));
        rsa_key_free(again);
    }
    if (pubok) {
        // The public line of what was read reads back the same.
        rsa_key *pk = rsa_key_new();
        BinarySource bs(ptrlen_from_strbuf(pub.get()));
        BinarySource_get_rsa_ssh1_pub(&bs, pk, RSA_SSH1_EXPONENT_FIRST);
        FUZZ_CHECK(!get_err(&bs));
        pk->comment.reset(comment ? dupstr(comment.get()) : nullptr);
        char *line = ssh1_pubkey_str(pk);
        strbuf_ptr pub2 = strbuf_make();
        BinarySource lsrc(ptrlen_from_asciz(line));
        sfree_ptr<char> comment2;
        FUZZ_CHECK(rsa1_loadpub_s(&lsrc, pub2.get(), &comment2, &perr));
        FUZZ_CHECK(ptrlen_eq_ptrlen(ptrlen_from_strbuf(pub.get()), ptrlen_from_strbuf(pub2.get())));
        if (comment) {
            sfree_ptr<char> clean(pubkey_comment_sanitise(ptrlen_from_asciz(comment.get())));
            FUZZ_CHECK(comment2 && !strcmp(clean.get(), comment2.get()));
        }
        safefree(line);
        rsa_key_free(pk);
    }
    rsa_key_free(key);
}

// --- public keys as text -----------------------------------------------------

using pub_reader_fn = bool (*)(BinarySource *src, sfree_ptr<char> *algorithm, BinarySink *bs,
                               sfree_ptr<char> *comment, const char **error);

void check_pub_text(ptrlen blob, const char *comment, int keytype, pub_reader_fn read) {
    strbuf_ptr text = strbuf_make();
    ssh2_write_pubkey_bs(text.get(), comment, blob, keytype);
    BinarySource src(ptrlen_from_strbuf(text.get()));
    FUZZ_CHECK(key_type_s(&src) == keytype || keytype == KEYFILE_SSH2_PUBLIC_OPENSSH);
    strbuf_ptr again = strbuf_make();
    sfree_ptr<char> comment2;
    const char *err = nullptr;
    if (!read(&src, nullptr, again.get(), &comment2, &err)) {
        // The one-line form needs a known algorithm name in the blob.
        FUZZ_CHECK(keytype == KEYFILE_SSH2_PUBLIC_OPENSSH);
        return;
    }
    FUZZ_CHECK(ptrlen_eq_ptrlen(blob, ptrlen_from_strbuf(again.get())));
    if (comment && *comment) {
        sfree_ptr<char> clean(pubkey_comment_sanitise(ptrlen_from_asciz(comment)));
        FUZZ_CHECK(comment2 && !strcmp(clean.get(), comment2.get()));
    }
}

void fuzz_pubkey(ptrlen data) {
    for (pub_reader_fn read : {openssh_loadpub, rfc4716_loadpub}) {
        BinarySource src(data);
        strbuf_ptr blob = strbuf_make();
        sfree_ptr<char> alg, comment;
        const char *err = nullptr;
        if (read(&src, &alg, blob.get(), &comment, &err)) {
            FUZZ_CHECK(err == nullptr);
            ptrlen b = ptrlen_from_strbuf(blob.get());
            if (comment)
                FUZZ_CHECK(strlen(comment.get()) == strcspn(comment.get(), "\r\n"));
            check_pub_text(b, comment.get(), KEYFILE_SSH2_PUBLIC_OPENSSH, openssh_loadpub);
            check_pub_text(b, comment.get(), KEYFILE_SSH2_PUBLIC_RFC4716, rfc4716_loadpub);
            fingerprints_ptr fps(ssh2_all_fingerprints_for_blob(b));
            if (const keyalg *a = pubkey_blob_to_alg(b)) {
                std::unique_ptr<keyobj, keyobj_deleter> k(ssh_key_new_pub(a, b));
                if (k)
                    FUZZ_CHECK(blob_of(k.get(), false).size() > 0);
            }
        } else {
            FUZZ_CHECK(err != nullptr && blob->len == 0);
        }
    }
}

// --- detection and dispatch ----------------------------------------------------

void fuzz_detect(ptrlen data) {
    BinarySource src(data);
    int type = key_type_s(&src);
    FUZZ_CHECK(src.pos == 0 && !get_err(&src));
    FUZZ_CHECK(key_type_to_str(type) != nullptr);
    // The detection window a file gets is what decides, not the rest.
    BinarySource head(make_ptrlen(data.ptr, data.len < KEY_TYPE_DETECT_BYTES
                                                ? data.len
                                                : KEY_TYPE_DETECT_BYTES));
    int head_type = key_type_s(&head);
    if (type != KEYFILE_UNKNOWN && type != KEYFILE_SSH2_PUBLIC_OPENSSH &&
        type != KEYFILE_SSH1_PUBLIC)
        FUZZ_CHECK(head_type == type);
    switch (type) {
    case KEYFILE_ZVK:
        fuzz_zvk(data);
        break;
    case KEYFILE_OPENSSH_PEM:
    case KEYFILE_OPENSSH_NEW:
    case KEYFILE_CORVEX:
        fuzz_foreign(data, type);
        break;
    case KEYFILE_SSH1:
    case KEYFILE_SSH1_PUBLIC:
        fuzz_rsa1(data);
        break;
    case KEYFILE_SSH2_PUBLIC_OPENSSH:
    case KEYFILE_SSH2_PUBLIC_RFC4716:
        fuzz_pubkey(data);
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool random_ready = false;
    if (!random_ready) {
        random_ref();
        random_ready = true;
    }
    if (size > MAX_KEY_FILE_SIZE)
        return 0;
    ptrlen in = make_ptrlen(data, size);
switch (FUZZ_KEY_READER) {
    case READER_DETECT: fuzz_detect(in); break;
    case READER_ZVK: fuzz_zvk(in); break;
    case READER_OPENSSH_PEM: fuzz_foreign(in, KEYFILE_OPENSSH_PEM); break;
    case READER_OPENSSH_NEW: fuzz_foreign(in, KEYFILE_OPENSSH_NEW); break;
    case READER_CORVEX: fuzz_foreign(in, KEYFILE_CORVEX); break;
    case READER_RSA1: fuzz_rsa1(in); break;
    case READER_PUBKEY: fuzz_pubkey(in); break;
    }
    return 0;
}
