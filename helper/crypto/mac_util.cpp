// MAC helpers shared by every mac_desc: the SSH-2 packet framing and the
// one-shot form.
#include "crypto/mac.h"

#include "runtime/memory.h"

// Descriptors need a real function here, because ssh2_mac_next_message calls the pointer without a
// null check.
void nullmac_next_message(mac_inst *) {}

// The buffer at blk needs room for len bytes plus the MAC, which is written at blk + len and is
// not itself covered.
void ssh2_mac_generate(mac_inst *mac, void *blk, int len, unsigned long seq) {
    ssh2_mac_start(mac);
    put_uint32(mac, seq);
    put_data(mac, blk, size_t(len));
    ssh2_mac_genresult(mac, static_cast<unsigned char *>(blk) + len);
}

bool ssh2_mac_verresult(mac_inst *mac, const void *candidate) {
    unsigned char correct[64];
    // genresult writes into the 64-byte buffer, enough for a full SHA-512 HMAC.
    vn_assert(mac->vt->len <= 64);
    ssh2_mac_genresult(mac, correct);
    bool ok = smemeq(correct, candidate, size_t(mac->vt->len));
    // The correct MAC of a rejected packet must not linger on the stack.
    smemclr(correct, sizeof(correct));
    return ok;
}

bool ssh2_mac_verify(mac_inst *mac, const void *blk, int len, unsigned long seq) {
    ssh2_mac_start(mac);
    put_uint32(mac, seq);
    put_data(mac, blk, size_t(len));
    return ssh2_mac_verresult(mac, static_cast<const unsigned char *>(blk) + len);
}

void mac_simple(const mac_desc *alg, ptrlen key, ptrlen data, void *out) {
    // No cipher is passed, so this suits MACs that take no key from one.
    mac_ptr mac(ssh2_mac_new(alg, nullptr));
    ssh2_mac_setkey(mac.get(), key);
    ssh2_mac_start(mac.get());
    put_datapl(mac.get(), data);
    ssh2_mac_genresult(mac.get(), static_cast<unsigned char *>(out));
}
