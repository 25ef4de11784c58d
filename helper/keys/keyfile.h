// What all key files share: loading a file under a size limit, telling the
// kinds of key file apart, the public-key text forms (OpenSSH one-line,
// RFC 4716, the SSH-1 line) and key fingerprints.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

#include "crypto/keyalg.h"
#include "runtime/marshal.h"
#include "runtime/memory.h"

struct Filename;
struct rsa_key;

// Key file type codes.
enum KeyFileType {
    KEYFILE_UNOPENABLE = 0,
    KEYFILE_UNKNOWN = 1,
    KEYFILE_SSH1 = 2,
    KEYFILE_ZVK = 3,
    KEYFILE_OPENSSH_AUTO = 4, // an export selector only
    KEYFILE_OPENSSH_PEM = 5,
    KEYFILE_OPENSSH_NEW = 6,
    KEYFILE_CORVEX = 7,
    KEYFILE_SSH1_PUBLIC = 8,
    KEYFILE_SSH2_PUBLIC_RFC4716 = 9,
    KEYFILE_SSH2_PUBLIC_OPENSSH = 10,
};

// --- loading files ---------------------------------------------------------

struct FileContents {
    unsigned char *data; // capacity bytes, allocated with the record
    size_t len;          // bytes read
    size_t capacity;
    BinarySource bs; // over the bytes read
};

constexpr size_t MAX_KEY_FILE_SIZE = 353621;
constexpr size_t KEY_TYPE_DETECT_BYTES = 1024;

enum LoadFileStatus { LF_OK = 0, LF_TOO_BIG = 1, LF_ERROR = 2 };

void lf_free(FileContents *lf);
using lf_deleter = free_with<lf_free>;
using lf_ptr = std::unique_ptr<FileContents, lf_deleter>;

lf_ptr lf_new(size_t capacity);
LoadFileStatus lf_load_fp(FileContents *lf, FILE *fp);
LoadFileStatus lf_load(FileContents *lf, const Filename *filename);
// The whole file (at most MAX_KEY_FILE_SIZE bytes), or null with *errptr
// (when not null) saying why.
lf_ptr lf_load_keyfile(const Filename *filename, const char **errptr);
lf_ptr lf_load_keyfile_fp(FILE *fp, const char **errptr);

// --- detection -------------------------------------------------------------

int key_type_s(BinarySource *src);
int key_type(const Filename *filename);
const char *key_type_to_str(int type);

// --- algorithm names of blobs ----------------------------------------------

ptrlen pubkey_blob_to_alg_name(ptrlen blob);
const keyalg *pubkey_blob_to_alg(ptrlen blob);

// --- public-key text forms -------------------------------------------------

// Comments go into line-based files (authorized_keys, the RFC 4716 header),
// so every writer and reader replaces control bytes (CR and LF among them)
// with spaces: one key must never become two lines.
char *pubkey_comment_sanitise(ptrlen comment);

char *ssh2_pubkey_openssh_str(userkey_view ukp);
char *ssh2_pubkey_openssh_str_internal(const char *comment, ptrlen blob);
void ssh2_write_pubkey(FILE *fp, const char *comment, ptrlen blob, int keytype);
void ssh2_write_pubkey_bs(BinarySink *bs, const char *comment, ptrlen blob, int keytype);
char *ssh1_pubkey_str(rsa_key *key);
void ssh1_write_pubkey(FILE *fp, rsa_key *key);

// Readers of the one-line and RFC 4716 forms, for input already detected as
// such. On success the blob is appended to bs and *algorithm and *comment
// (null when absent) take the new strings; on failure *error says why and
// nothing is appended. Any of algorithm and comment may be null.
bool openssh_loadpub(BinarySource *src, sfree_ptr<char> *algorithm, BinarySink *bs,
                     sfree_ptr<char> *comment, const char **error);
bool rfc4716_loadpub(BinarySource *src, sfree_ptr<char> *algorithm, BinarySink *bs,
                     sfree_ptr<char> *comment, const char **error);

// --- fingerprints ----------------------------------------------------------

FingerprintType ssh_fptype_from_cert(FingerprintType fptype);
FingerprintType ssh_fptype_to_cert(FingerprintType fptype);

char *ssh2_fingerprint_blob(ptrlen blob, FingerprintType fptype);
char *ssh2_fingerprint(keyobj *key, FingerprintType fptype);
char *ssh2_double_fingerprint_blob(ptrlen blob, FingerprintType fptype);
char *ssh2_double_fingerprint(keyobj *key, FingerprintType fptype);
// One new string per FingerprintType (null where a type does not apply),
// in a new array. ssh2_free_all_fingerprints frees such an array, including
// the SSH-1 one rsa_ssh1_fake_all_fingerprints makes.
void ssh2_free_all_fingerprints(char **fps);
using fingerprints_deleter = free_with<ssh2_free_all_fingerprints>;
using fingerprints_ptr = std::unique_ptr<char *[], fingerprints_deleter>;
fingerprints_ptr ssh2_all_fingerprints_for_blob(ptrlen blob);
fingerprints_ptr ssh2_all_fingerprints(keyobj *key);
FingerprintType ssh2_pick_fingerprint(char **fps, FingerprintType preferred);
FingerprintType ssh2_pick_default_fingerprint(char **fps);
