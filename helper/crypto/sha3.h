// SHAKE128/SHAKE256 as extendable-output functions: filled once with all
// their input, then read in pieces of any size as one continuous stream.
// (The fixed-length SHA-3 and SHAKE256 hashes are hash_desc rows in hash.h.)
#pragma once

#include <cstddef>
#include <memory>
#include "runtime/memory.h"

struct shake_xof;

shake_xof *shake128_xof_from_input(const void *data, size_t len);
shake_xof *shake256_xof_from_input(const void *data, size_t len);
void shake_xof_read(shake_xof *xof, void *out, size_t n);
void shake_xof_free(shake_xof *xof);

using shake_xof_deleter = free_with<shake_xof_free>;
using shake_xof_ptr = std::unique_ptr<shake_xof, shake_xof_deleter>;
