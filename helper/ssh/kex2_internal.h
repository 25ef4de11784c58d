// What the files of the SSH-2 key exchange share: the message numbers of
// every method, the group-exchange limits and the small helpers. The
// exchange is split by method: kex2.cpp (the driver, Diffie-Hellman, ECDH
// and hybrids, RSA), kex2_gss.cpp (GSSAPI) and kex2_hostkey.cpp (the
// signature check and trust in the host key).
#pragma once

#include "crypto/hash.h"
#include "crypto/kex.h"
#include "ssh/transport_internal.h"

namespace kex2 {

enum {
    SSH2_MSG_KEXDH_INIT = 30,
    SSH2_MSG_KEXDH_REPLY = 31,
    SSH2_MSG_KEX_DH_GEX_REQUEST_OLD = 30,
    SSH2_MSG_KEX_DH_GEX_GROUP = 31,
    SSH2_MSG_KEX_DH_GEX_INIT = 32,
    SSH2_MSG_KEX_DH_GEX_REPLY = 33,
    SSH2_MSG_KEX_DH_GEX_REQUEST = 34,
    SSH2_MSG_KEX_ECDH_INIT = 30,
    SSH2_MSG_KEX_ECDH_REPLY = 31,
    SSH2_MSG_KEXRSA_PUBKEY = 30,
    SSH2_MSG_KEXRSA_SECRET = 31,
    SSH2_MSG_KEXRSA_DONE = 32,
    SSH2_MSG_KEXGSS_INIT = 30,
    SSH2_MSG_KEXGSS_CONTINUE = 31,
    SSH2_MSG_KEXGSS_COMPLETE = 32,
    SSH2_MSG_KEXGSS_HOSTKEY = 33,
    SSH2_MSG_KEXGSS_ERROR = 34,
    SSH2_MSG_KEXGSS_GROUPREQ = 40,
    SSH2_MSG_KEXGSS_GROUP = 41,
};

constexpr unsigned GEX_MIN_BITS = 1024, GEX_MAX_BITS = 8192;

// The implementation a selector picks, as the event log names it.
inline const char *hash_name(const hash_desc *h) {
    hashobj *obj = ssh_hash_new(h);
    const char *name = obj->vt->text_name;
    ssh_hash_free(obj);
    return name;
}

inline bool is_gss(const kex_desc *k) {
    return k->main_type == KEXTYPE_GSS || k->main_type == KEXTYPE_GSS_ECDH;
}

} // namespace kex2

// A GSSAPI library's status text, or null.
sfree_ptr<char> ssh2_kex_gss_status_text(Ssh2Transport *s);
void ssh2_kex_log_fingerprints(Ssh2Transport *s, const char *heading, keyobj *key);
strbuf *ssh2_kex_public_blob_of(keyobj *key);
