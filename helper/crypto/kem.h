// Post-quantum key-encapsulation mechanisms behind one constant descriptor:
// the hybrid key exchanges drive any KEM through this table.
#pragma once

#include <cstddef>
#include <memory>

#include "runtime/marshal.h"
#include "runtime/memory.h"

struct kem_desc;

// A decapsulation key: the header every KEM embeds in its own state (as a
// base), recovered by the implementation from the header's address.
struct kem_dk {
    const kem_desc *vt;

  protected:
    explicit kem_dk(const kem_desc *kem) : vt(kem) {}
    ~kem_dk() = default;
};

struct kem_desc {
    // Makes a key pair: appends exactly ek_len bytes of encapsulation key.
    kem_dk *(*keygen)(const kem_desc *kem, BinarySink *ek);
    // Appends c_len bytes of ciphertext and the 32-byte secret; false, with
    // nothing appended, for a malformed encapsulation key.
    bool (*encaps)(const kem_desc *kem, BinarySink *c, BinarySink *k, ptrlen ek);
    // Appends the 32-byte secret; false, with nothing appended, only for a
    // ciphertext of the wrong length (or a corrupt dk). A tampered ciphertext
    // of the right length yields an unrelated secret instead.
    bool (*decaps)(kem_dk *dk, BinarySink *k, ptrlen c);
    void (*free_dk)(kem_dk *dk); // wipes

    const void *params; // the KEM's parameter record, or null
    const char *description;
    size_t ek_len, c_len;
};

// Every KEM's shared secret is this long.
constexpr size_t KEM_SECRET_LEN = 32;

inline kem_dk *kem_keygen(const kem_desc *kem, BinarySink *ek) { return kem->keygen(kem, ek); }
inline bool kem_encaps(const kem_desc *kem, BinarySink *c, BinarySink *k, ptrlen ek) {
    return kem->encaps(kem, c, k, ek);
}
inline bool kem_decaps(kem_dk *dk, BinarySink *k, ptrlen c) { return dk->vt->decaps(dk, k, c); }
inline void kem_free_dk(kem_dk *dk) { dk->vt->free_dk(dk); }

using kem_dk_deleter = free_with<kem_free_dk>;
using kem_dk_ptr = std::unique_ptr<kem_dk, kem_dk_deleter>;

// The catalogue.
extern const kem_desc ssh_mlkem512, ssh_mlkem768, ssh_mlkem1024;
extern const kem_desc ssh_ntru;
