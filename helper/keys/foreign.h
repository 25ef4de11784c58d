// Private keys in other programs' formats: OpenSSH's PEM form, OpenSSH's
// own "openssh-key-v1" form and the commercial vendor's (corvex) form.
// They are read into key objects (and then kept in the native format) and
// written back out for use by those programs.
#pragma once

#include <cstddef>

#include "crypto/keyalg.h"
#include "runtime/marshal.h"

struct Filename;
struct strbuf;
struct rsa_key;

bool import_possible(int type);
int import_target_type(int type);

// Whether the key needs a passphrase; *comment (a new string, when the
// pointer is not null) is something to show in the prompt.
bool import_encrypted(const Filename *filename, int type, char **comment);
bool import_encrypted_s(const Filename *filename, BinarySource *src, int type, char **comment);

// The key with its comment, ssh2_wrong_passphrase, or no key; on anything
// but a key *errmsg (when not null) says why. A wrong passphrase is
// reported only when the file's own check of its decryption fails, so that
// asking again can help.
userkey_pair import_ssh2(const Filename *filename, int type, const char *passphrase,
                         const char **errmsg);
userkey_pair import_ssh2_s(BinarySource *src, int type, const char *passphrase,
                           const char **errmsg);

// SSH-1 keys are never imported.
int import_ssh1(const Filename *filename, int type, rsa_key *key, const char *passphrase,
                const char **errmsg);
int import_ssh1_s(BinarySource *src, int type, rsa_key *key, const char *passphrase,
                  const char **errmsg);

// The file text of a key in one of the foreign formats (type 4 picks PEM
// where it can express the key, else the new format), or null when the
// format cannot hold the key. A null passphrase writes it unencrypted.
strbuf *export_ssh2_sb(int type, userkey_view key, const char *passphrase);
// Writes it as a private file, replacing any old one only once the new
// text is safely on disk. False when nothing usable was written.
bool export_ssh2(const Filename *filename, int type, userkey_view key, const char *passphrase);
bool export_ssh1(const Filename *filename, int type, rsa_key *key, const char *passphrase);

// The format writers.
strbuf *openssh_new_write(userkey_view key, const char *passphrase);
strbuf *openssh_pem_write(userkey_view key, const char *passphrase);
strbuf *corvex_write(userkey_view key, const char *passphrase);

// The format readers (results as for import_ssh2_s), and whether each
// file is encrypted.
userkey_pair openssh_pem_read(BinarySource *src, const char *passphrase, const char **errmsg);
userkey_pair openssh_new_read(BinarySource *src, const char *passphrase, const char **errmsg);
userkey_pair corvex_read(BinarySource *src, const char *passphrase, const char **errmsg);
bool openssh_pem_encrypted(BinarySource *src);
bool openssh_new_encrypted(BinarySource *src);
bool corvex_encrypted(BinarySource *src, char **comment);

// The passphrase-to-key derivations of the PEM and corvex formats: 32
// bytes into out (the caller wipes them).
void openssh_pem_derivekey(ptrlen passphrase, const unsigned char *iv, unsigned char *out);
void corvex_derivekey(ptrlen passphrase, unsigned char *out);

// Replaces filename with text as a private (0600) file: the text goes to a
// temporary beside it first, then is renamed over the old file.
bool keyfile_write_private(const Filename *filename, ptrlen text);
