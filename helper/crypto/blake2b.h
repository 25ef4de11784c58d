// BLAKE2b (unkeyed, digest of 1 to 64 bytes): the hash inside Argon2, also
// offered through the hash interface as ssh_blake2b (64-byte digest).
#pragma once

#include <cstddef>

#include "crypto/hash.h"

extern const hash_desc ssh_blake2b;

// A BLAKE2b object whose digest is len bytes (1 to 64).
hashobj *blake2b_new_general(unsigned len);

// The ssh_blake2b operations, in descriptor slot order; the object itself
// is the byte sink that blake2b_write feeds.
hashobj *blake2b_new(const hash_desc *alg);
void blake2b_reset(hashobj *h);
void blake2b_copyfrom(hashobj *dest, hashobj *src);
void blake2b_digest(hashobj *h, unsigned char *out);
void blake2b_free(hashobj *h);
void blake2b_write(BinarySink *bs, const void *data, size_t len);
