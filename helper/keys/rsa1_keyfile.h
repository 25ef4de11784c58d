// SSH-1 RSA private key files and the SSH-1 public key line.
#pragma once

#include "runtime/marshal.h"

struct Filename;
struct rsa_key;
struct strbuf;

// 1 on success (*error null), 0 on failure, -1 for a wrong passphrase
// ("wrong passphrase"). After a failure the record may hold the public
// numbers and comment read so far; the caller frees them.
int rsa1_load_s(BinarySource *src, rsa_key *key, const char *passphrase, const char **error);
int rsa1_load_f(const Filename *filename, rsa_key *key, const char *passphrase,
                const char **error);

// True when the data is an SSH-1 private key file encrypted with triple
// DES; *comment (a new string) once the header could be read.
bool rsa1_encrypted_s(BinarySource *src, sfree_ptr<char> *comment);
bool rsa1_encrypted_f(const Filename *filename, sfree_ptr<char> *comment);

// Appends the public key (bit count, exponent, modulus) to bs, from a
// private key file or a public key line; *comment is a new string, or null
// when a public line has none.
bool rsa1_loadpub_s(BinarySource *src, BinarySink *bs, sfree_ptr<char> *comment,
                    const char **error);
bool rsa1_loadpub_f(const Filename *filename, BinarySink *bs, sfree_ptr<char> *comment,
                    const char **error);

// The file for a key; a null passphrase leaves it unencrypted.
strbuf *rsa1_save_sb(rsa_key *key, const char *passphrase);
// Writes it as a private file, replacing an old one only once the new
// text is safely written.
bool rsa1_save_f(const Filename *filename, rsa_key *key, const char *passphrase);

// The reader behind all of the above.
int rsa1_load_s_internal(BinarySource *src, rsa_key *key, bool pub_only,
                         sfree_ptr<char> *commentptr, const char *passphrase,
                         const char **error);
