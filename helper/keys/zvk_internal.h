// Pieces shared by the native key file's reader and writer.
#pragma once

#include <cstddef>

#include "keys/zvk.h"
#include "runtime/strbuf.h"

// The header name that starts every native file, before its version digit.
constexpr const char ZVK_HEADER_PREFIX[] = "Zarvo-User-Key-File-";

const zvk_cipher *zvk_cipher_by_name(ptrlen name);
const char *zvk_kdf_name(Argon2Flavour f);

// The MAC (or, for a version 1 "Private-Hash", the plain SHA-1) of a file
// as lower-case hex, into out.
void zvk_mac_hex(unsigned version, bool plain_hash, ptrlen mackey, const char *algname,
                 const char *encname, ptrlen comment, ptrlen pub, ptrlen priv, strbuf *out);
