// Passphrase key derivation for key files: Argon2 (native key files) and
// OpenSSH's bcrypt_pbkdf (OpenSSH new-format keys).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/marshal.h"

struct strbuf;

enum Argon2Flavour : unsigned { Argon2d = 0, Argon2i = 1, Argon2id = 2 };

// Null when the parameters are acceptable to argon2(), else a new error
// text (the caller frees it).
char *argon2_params_bad(uint32_t mem, uint32_t passes, uint32_t parallel, uint32_t taglen,
                        size_t plen, size_t slen, size_t klen, size_t xlen);

// What this program agrees to spend on parameters that came from a file:
// a crafted file must not exhaust memory or hang the helper.
constexpr uint32_t ARGON2_FILE_MAX_MEMORY_KIB = 1024 * 1024; // 1 GiB
constexpr uint32_t ARGON2_FILE_MAX_PASSES = 1000;
constexpr uint32_t ARGON2_FILE_MAX_PARALLELISM = 255;
// Memory times passes is the work of one run; this much takes a few seconds
// on a current machine (about 4 GiB of blocks written).
constexpr uint64_t ARGON2_FILE_MAX_WORK_KIB = uint64_t(4) * 1024 * 1024;
// Null when within those limits, else a new error text.
char *argon2_params_too_costly(uint32_t mem, uint32_t passes, uint32_t parallel);

// Appends taglen bytes of Argon2 output to out. The parameters must have
// passed argon2_params_bad.
void argon2(Argon2Flavour flavour, uint32_t mem, uint32_t passes, uint32_t parallel,
            uint32_t taglen, strbuf *out, ptrlen P, ptrlen S, ptrlen K, ptrlen X);

// Runs argon2 with 1, 2, 3, 5, 8, ... passes until one run takes at least
// milliseconds; leaves that run's output in out and stores its pass count.
void argon2_choose_passes(Argon2Flavour flavour, uint32_t mem, uint32_t milliseconds,
                          uint32_t *passes, uint32_t parallel, uint32_t taglen, strbuf *out,
                          ptrlen P, ptrlen S, ptrlen K, ptrlen X);

// The variable-length hash H' of Argon2, as a new buffer of length bytes.
strbuf *argon2_long_hash(unsigned length, ptrlen data);

// OpenSSH's bcrypt_pbkdf. Rounds below 1 run nothing and give zeros.
void openssh_bcrypt(ptrlen passphrase, ptrlen salt, int rounds, unsigned char *out,
                    size_t outbytes);

// The round counts a reader accepts from a file: zero rounds would make
// every passphrase derive the same key, and a huge count hangs the helper.
constexpr int OPENSSH_BCRYPT_MAX_ROUNDS = 65536;
// Null when 1 <= rounds <= OPENSSH_BCRYPT_MAX_ROUNDS, else a static error
// text.
const char *openssh_bcrypt_rounds_bad(long long rounds);
