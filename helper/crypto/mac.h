// The MAC interface: a constant descriptor per MAC and an instance that is
// fed through its BinarySink between start and genresult. The AEAD MACs
// take their key from the cipher instance of the same direction; HMAC
// ignores it.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/hash.h"
#include "runtime/marshal.h"
#include "runtime/memory.h"

struct cipher_inst;
struct mac_desc;

struct mac_inst : BinarySink {
    const mac_desc *vt;

  protected:
    explicit mac_inst(const mac_desc *alg) : vt(alg) {}
    ~mac_inst() = default;
};

struct mac_desc {
    mac_inst *(*new_)(const mac_desc *alg, cipher_inst *cipher);
    void (*free)(mac_inst *mac);
    void (*setkey)(mac_inst *mac, ptrlen key);
    void (*start)(mac_inst *mac);
    void (*genresult)(mac_inst *mac, unsigned char *out);
    void (*next_message)(mac_inst *mac);
    const char *(*text_name)(mac_inst *mac);

    const char *name;
    const char *etm_name; // null when there is no encrypt-then-MAC form
    int32_t len, key_len;
    const void *extra;
};

inline mac_inst *ssh2_mac_new(const mac_desc *alg, cipher_inst *cipher) {
    return alg->new_(alg, cipher);
}
inline void ssh2_mac_free(mac_inst *m) { m->vt->free(m); }
inline void ssh2_mac_setkey(mac_inst *m, ptrlen key) { m->vt->setkey(m, key); }
inline void ssh2_mac_start(mac_inst *m) { m->vt->start(m); }
inline void ssh2_mac_genresult(mac_inst *m, unsigned char *out) { m->vt->genresult(m, out); }
inline void ssh2_mac_next_message(mac_inst *m) { m->vt->next_message(m); }
inline const char *ssh2_mac_text_name(mac_inst *m) { return m->vt->text_name(m); }

using mac_inst_deleter = free_with<ssh2_mac_free>;
using mac_ptr = std::unique_ptr<mac_inst, mac_inst_deleter>;

// The shared next_message of every MAC without per-packet state.
void nullmac_next_message(mac_inst *mac);

// The SSH-2 packet MAC: over the 32-bit sequence number, then the packet.
// generate stores the result right after the packet; verify compares it
// in constant time over the whole MAC length.
void ssh2_mac_generate(mac_inst *mac, void *blk, int len, unsigned long seq);
bool ssh2_mac_verify(mac_inst *mac, const void *blk, int len, unsigned long seq);
bool ssh2_mac_verresult(mac_inst *mac, const void *candidate);

// One-shot MAC: out receives alg->len bytes.
void mac_simple(const mac_desc *alg, ptrlen key, ptrlen data, void *out);

// HMAC over any hash, made at run time (MAC and key length equal to the
// hash length, no SSH names).
mac_inst *hmac_new_from_hash(const hash_desc *hash);

extern const mac_desc ssh_hmac_sha512, ssh_hmac_sha256, ssh_hmac_md5, ssh_hmac_sha1,
    ssh_hmac_sha1_96, ssh_hmac_sha1_buggy, ssh_hmac_sha1_96_buggy;

// The lists offered in key exchange, in order; buggymacs for servers with
// the HMAC key-length bug.
extern const mac_desc *const macs[5];
extern const mac_desc *const buggymacs[3];
