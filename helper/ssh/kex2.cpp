// The client side of the SSH-2 key exchanges (Diffie-Hellman with fixed
// groups and group exchange, elliptic-curve and hybrid post-quantum
// agreement, RSA, and the GSSAPI-authenticated forms), the check of the
// server's signature over the exchange hash, and trust in its host key.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "crypto/cipher.h"
#include "crypto/dh.h"
#include "crypto/ecdh.h"
#include "crypto/keyalg.h"
#include "crypto/kex.h"
#include "crypto/opensshcert.h"
#include "crypto/rsa.h"
#include "keys/keyfile.h"
#include "runtime/conf.h"
#include "runtime/host_ca.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/storage.h"
#include "runtime/strbuf.h"
#include "runtime/stripctrl.h"
#include "ssh/bpp.h"
#include "ssh/gssapi.h"
#include "ssh/transient_hostkey.h"
#include "ssh/transport_internal.h"

namespace {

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
const char *hash_name(const hash_desc *h) {
    hashobj *obj = ssh_hash_new(h);
    const char *name = obj->vt->text_name;
    ssh_hash_free(obj);
    return name;
}

bool is_gss(const kex_desc *k) {
    return k->main_type == KEXTYPE_GSS || k->main_type == KEXTYPE_GSS_ECDH;
}

void log_fingerprints(Ssh2Transport *s, const char *heading, keyobj *key) {
    logevent(s->logctx, heading);
    char *fp = ssh2_double_fingerprint(key, FINGERPRINT_SHA256);
    logevent(s->logctx, fp);
    safefree(fp);
}

strbuf *public_blob_of(keyobj *key) {
    strbuf *b = strbuf_new();
    ssh_key_public_blob(key, b);
    return b;
}

// A GSSAPI library's status text, or null.
char *gss_status_text(Ssh2Transport *s) {
    ssh_gss_library *lib = s->shgss->lib;
    Ssh_gss_buf buf{0, nullptr};
    if (!s->shgss->ctx || lib->ops.display_status(lib, s->shgss->ctx, &buf) != SSH_GSS_S_COMPLETE ||
        !buf.value)
        return nullptr;
    char *t = dupprintf("%.*s", int(buf.length), static_cast<const char *>(buf.value));
    safefree(buf.value);
    return t;
}

} // namespace

void Ssh2Transport::kex_cleanup() {
    if (dh_ctx) {
        dh_cleanup(dh_ctx);
        dh_ctx = nullptr;
    }
    for (mpint **m : {&p, &g, &f})
        if (*m) {
            mp_free(*m);
            *m = nullptr;
        }
    e = nullptr; // owned by the group context
    if (ecdh) {
        ecdh_key_free(ecdh);
        ecdh = nullptr;
    }
    if (rsa_kex_key) {
        ssh_rsakex_freekey(rsa_kex_key);
        rsa_kex_key = nullptr;
    }
    for (strbuf **b : {&hostkeydata, &sigdata, &gss_rcvtok, &gss_mic, &ebuf})
        if (*b) {
            strbuf_free(*b);
            *b = nullptr;
        }
    if (hkey) {
        ssh_key_free(hkey);
        hkey = nullptr;
    }
    safefree(keystr);
    keystr = nullptr;
    if (fingerprints) {
        ssh2_free_all_fingerprints(fingerprints);
        fingerprints = nullptr;
    }
}

// Runs the exchange; true once it has finished (keys may be derived).
// False while it waits, and when the connection has ended (then nothing
// of this object may be touched any more).
// The server's host key as a reply carries it: kept for the trust checks
// and made into a key object when a host-key algorithm was negotiated.
void Ssh2Transport::take_host_key(ptrlen hk) {
    put_datapl(hostkeydata, hk);
    hkey = hostkey_alg ? ssh_key_new_pub(hostkey_alg, hk) : nullptr;
}

LayerStep Ssh2Transport::kex_start() {
    nbits = 0;
    if (out.cipher && out.cipher->real_key_bits > nbits)
        nbits = out.cipher->real_key_bits;
    if (in.cipher && in.cipher->real_key_bits > nbits)
        nbits = in.cipher->real_key_bits;
    int cap = int(kex_alg->hash->hlen) * 8;
    if (nbits > cap)
        nbits = cap;
    kex_cleanup();
    hostkeydata = strbuf_new();
    sigdata = strbuf_new();

    if (kex_alg->main_type == KEXTYPE_DH) {
        gex = dh_is_gex(kex_alg);
        if (gex) {
            logevent(logctx, "Doing Diffie-Hellman group exchange");
            bpp->pls->kexctx = SSH2_PKTCTX_DHGEX;
            pbits = 512 << ((nbits - 1) / 64);
            if (pbits < int(GEX_MIN_BITS))
                pbits = int(GEX_MIN_BITS);
            if (pbits > int(GEX_MAX_BITS))
                pbits = int(GEX_MAX_BITS);
            TxPacket *pkt;
            if (remote_bugs & BUG_SSH2_OLDGEX) {
                pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_KEX_DH_GEX_REQUEST_OLD);
                put_uint32(pkt, unsigned(pbits));
            } else {
                pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_KEX_DH_GEX_REQUEST);
                put_uint32(pkt, GEX_MIN_BITS);
                put_uint32(pkt, unsigned(pbits));
                put_uint32(pkt, GEX_MAX_BITS);
            }
            pq_push(out_pq, pkt);
            kstate = KState::GexAwaitGroup;
            return LayerStep::Continue;
        }
        bpp->pls->kexctx = SSH2_PKTCTX_DHGROUP;
        dh_ctx = dh_setup_group(kex_alg);
        kex_init_value = SSH2_MSG_KEXDH_INIT;
        kex_reply_value = SSH2_MSG_KEXDH_REPLY;
        logeventf(logctx,
                  "Doing Diffie-Hellman key exchange using %d-bit modulus and hash %s "
                  "with standard group \"%s\"",
                  int(dh_modulus_bit_size(dh_ctx)), hash_name(kex_alg->hash),
                  kex_alg->group_name);
        kstate = KState::DhSendInit;
        return LayerStep::Continue;
    }
    if (kex_alg->main_type == KEXTYPE_ECDH) {
        char *desc = ecdh_key_description(kex_alg);
        logeventf(logctx, "Doing %s, using hash %s", desc, hash_name(kex_alg->hash));
        safefree(desc);
        bpp->pls->kexctx = kex_alg->ecdh_vt->naming_context == 4 ? SSH2_PKTCTX_HYBRIDKEX
                                                                 : SSH2_PKTCTX_ECDHKEX;
        seat->set_busy_status(BUSY_CPU);
        ecdh = ecdh_key_new(kex_alg, false);
        ebuf = strbuf_new();
        ecdh_key_getpublic(ecdh, ebuf);
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_KEX_ECDH_INIT);
        put_stringpl(pkt, ptrlen_from_strbuf(ebuf));
        pq_push(out_pq, pkt);
        seat->set_busy_status(BUSY_WAITING);
        kstate = KState::EcAwaitReply;
        return LayerStep::Continue;
    }
    if (kex_alg->main_type == KEXTYPE_RSA) {
        logeventf(logctx, "Doing RSA key exchange with hash %s", hash_name(kex_alg->hash));
        bpp->pls->kexctx = SSH2_PKTCTX_RSAKEX;
        kstate = KState::RsaAwaitPubkey;
        return LayerStep::Continue;
    }
    // GSSAPI.
    bpp->pls->kexctx = SSH2_PKTCTX_GSSKEX;
    gss_init_token_sent = gss_complete_rcvd = false;
    gss_rcvtok = strbuf_new();
    gss_mic = strbuf_new();
    if (!shgss || !shgss->lib) {
        ssh_sw_abort(ssh, "GSSAPI key exchange failed to initialise");
        return LayerStep::Ended;
    }
    if (kex_alg->main_type == KEXTYPE_GSS_ECDH) {
        ecdh = ecdh_key_new(kex_alg, false);
        char *desc = ecdh_key_description(kex_alg);
        logeventf(logctx, "Doing GSSAPI (with Kerberos V5) %s with hash %s", desc,
                  hash_name(kex_alg->hash));
        safefree(desc);
    } else if (dh_is_gex(kex_alg)) {
        gex = true;
        pbits = 512 << ((nbits - 1) / 64);
        logeventf(logctx,
                  "Doing GSSAPI (with Kerberos V5) Diffie-Hellman group exchange, with "
                  "minimum %d bits, and hash %s",
                  pbits, hash_name(kex_alg->hash));
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_KEXGSS_GROUPREQ);
        put_uint32(pkt, unsigned(pbits));
        put_uint32(pkt, unsigned(pbits));
        put_uint32(pkt, unsigned(pbits) * 2);
        pq_push(out_pq, pkt);
        kstate = KState::GexAwaitGroup;
        return LayerStep::Continue;
    } else {
        gex = false;
        dh_ctx = dh_setup_group(kex_alg);
        logeventf(logctx,
                  "Using GSSAPI (with Kerberos V5) Diffie-Hellman with standard group "
                  "\"%s\" and hash %s",
                  kex_alg->group_name, hash_name(kex_alg->hash));
    }
    kstate = KState::GssBegin;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::kex_gex_await_group() {
    int want = is_gss(kex_alg) ? SSH2_MSG_KEXGSS_GROUP : SSH2_MSG_KEX_DH_GEX_GROUP;
    RxPacket *pkt;
    if (LayerStep r = expect(&pkt, {want}, "Diffie-Hellman group"); r != LayerStep::Continue)
        return r;
    p = get_mp_ssh2(&pkt->src);
    g = get_mp_ssh2(&pkt->src);
    if (get_err(&pkt->src)) {
        ssh_proto_error(ssh, "Unable to parse Diffie-Hellman group packet");
        return LayerStep::Ended;
    }
    unsigned minb = is_gss(kex_alg) ? unsigned(pbits) : GEX_MIN_BITS;
    unsigned maxb = is_gss(kex_alg) ? unsigned(pbits) * 2 : GEX_MAX_BITS;
    if (const char *err = dh_check_gex_group(p, g, minb, maxb)) {
        ssh_proto_error(ssh, "Diffie-Hellman group from server is unusable: %s", err);
        return LayerStep::Ended;
    }
    dh_ctx = dh_setup_gex(p, g);
    if (is_gss(kex_alg)) {
        kstate = KState::GssBegin;
        return LayerStep::Continue;
    }
    kex_init_value = SSH2_MSG_KEX_DH_GEX_INIT;
    kex_reply_value = SSH2_MSG_KEX_DH_GEX_REPLY;
    logeventf(logctx,
              "Doing Diffie-Hellman key exchange using %d-bit modulus and hash %s with a "
              "server-supplied group",
              int(dh_modulus_bit_size(dh_ctx)), hash_name(kex_alg->hash));
    kstate = KState::DhSendInit;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::kex_dh_send_init() {
    seat->set_busy_status(BUSY_CPU);
    e = dh_create_e(dh_ctx);
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, kex_init_value);
    put_mp_ssh2(pkt, e);
    pq_push(out_pq, pkt);
    seat->set_busy_status(BUSY_WAITING);
    kstate = KState::DhAwaitReply;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::kex_dh_await_reply() {
    RxPacket *pkt;
    if (LayerStep r = expect(&pkt, {kex_reply_value}, "Diffie-Hellman reply"); r != LayerStep::Continue)
        return r;
    seat->set_busy_status(BUSY_CPU);
    ptrlen hk = get_string(&pkt->src);
    take_host_key(hk);
    f = get_mp_ssh2(&pkt->src);
    put_datapl(sigdata, get_string(&pkt->src));
    if (get_err(&pkt->src)) {
        ssh_proto_error(ssh, "Unable to parse Diffie-Hellman reply packet");
        return LayerStep::Ended;
    }
    if (const char *err = dh_validate_f(dh_ctx, f)) {
        ssh_proto_error(ssh, "Diffie-Hellman reply failed validation: %s", err);
        return LayerStep::Ended;
    }
    mpint *K = dh_find_K(dh_ctx, f);
    put_mp_ssh2(kex_shared_secret, K);
    mp_free(K);
    seat->set_busy_status(BUSY_NOT);
    put_stringpl(exhash, ptrlen_from_strbuf(hostkeydata));
    if (gex) {
        if (!(remote_bugs & BUG_SSH2_OLDGEX))
            put_uint32(exhash, GEX_MIN_BITS);
        put_uint32(exhash, unsigned(pbits));
        if (!(remote_bugs & BUG_SSH2_OLDGEX))
            put_uint32(exhash, GEX_MAX_BITS);
        put_mp_ssh2(exhash, p);
        put_mp_ssh2(exhash, g);
    }
    put_mp_ssh2(exhash, e);
    put_mp_ssh2(exhash, f);
    dh_cleanup(dh_ctx);
    dh_ctx = nullptr;
    e = nullptr;
    kstate = KState::Finish;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::kex_ec_await_reply() {
    RxPacket *pkt;
    if (LayerStep r = expect(&pkt, {SSH2_MSG_KEX_ECDH_REPLY}, "ECDH reply"); r != LayerStep::Continue)
        return r;
    seat->set_busy_status(BUSY_CPU);
    ptrlen hk = get_string(&pkt->src);
    take_host_key(hk);
    put_stringpl(exhash, hk);
    put_stringpl(exhash, ptrlen_from_strbuf(ebuf));
    ptrlen remote = get_string(&pkt->src);
    put_stringpl(exhash, remote);
    if (!get_err(&pkt->src) && !ecdh_key_getkey(ecdh, remote, kex_shared_secret)) {
        ssh_proto_error(ssh, "Received invalid elliptic curve point in ECDH reply");
        return LayerStep::Ended;
    }
    put_datapl(sigdata, get_string(&pkt->src));
    if (get_err(&pkt->src)) {
        ssh_proto_error(ssh, "Unable to parse ECDH reply packet");
        return LayerStep::Ended;
    }
    seat->set_busy_status(BUSY_NOT);
    ecdh_key_free(ecdh);
    ecdh = nullptr;
    kstate = KState::Finish;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::kex_rsa_await_pubkey() {
    RxPacket *pkt;
    if (LayerStep r = expect(&pkt, {SSH2_MSG_KEXRSA_PUBKEY}, "RSA public key"); r != LayerStep::Continue)
        return r;
    seat->set_busy_status(BUSY_CPU);
    ptrlen hk = get_string(&pkt->src);
    take_host_key(hk);
    put_stringpl(exhash, hk);
    ptrlen rsakeydata = get_string(&pkt->src);
    rsa_kex_key = get_err(&pkt->src) ? nullptr : ssh_rsakex_newkey(rsakeydata);
    if (!rsa_kex_key) {
        ssh_proto_error(ssh, "Unable to parse RSA public key packet");
        return LayerStep::Ended;
    }
    put_stringpl(exhash, rsakeydata);
    int klen = ssh_rsakex_klen(rsa_kex_key);
    const auto *extra = static_cast<const rsa_kex_extra *>(kex_alg->extra);
    if (klen < extra->minklen) {
        ssh_proto_error(ssh,
                        "Server sent %d-bit RSA key, less than the minimum size %d for "
                        "%s key exchange",
                        klen, extra->minklen, kex_alg->name);
        return LayerStep::Ended;
    }
    int nb = klen - 2 * int(kex_alg->hash->hlen) * 8 - 49;
    mpint *K = mp_power_2(size_t(nb - 1));
    mpint *r = mp_random_bits(size_t(nb - 1));
    mp_add_into(K, K, r);
    mp_free(r);
    put_mp_ssh2(kex_shared_secret, K);
    mp_free(K);
    strbuf *outstr = ssh_rsakex_encrypt(rsa_kex_key, kex_alg->hash,
                                        ptrlen_from_strbuf(kex_shared_secret));
    TxPacket *opkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_KEXRSA_SECRET);
    put_stringpl(opkt, ptrlen_from_strbuf(outstr));
    pq_push(out_pq, opkt);
    put_stringpl(exhash, ptrlen_from_strbuf(outstr));
    strbuf_free(outstr);
    ssh_rsakex_freekey(rsa_kex_key);
    rsa_kex_key = nullptr;
    seat->set_busy_status(BUSY_WAITING);
    kstate = KState::RsaAwaitDone;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::kex_rsa_await_done() {
    RxPacket *pkt;
    if (LayerStep r = expect(&pkt, {SSH2_MSG_KEXRSA_DONE}, "RSA kex signature"); r != LayerStep::Continue)
        return r;
    put_datapl(sigdata, get_string(&pkt->src));
    if (get_err(&pkt->src)) {
        ssh_proto_error(ssh, "Unable to parse RSA kex signature");
        return LayerStep::Ended;
    }
    seat->set_busy_status(BUSY_NOT);
    kstate = KState::Finish;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::kex_gss_begin() {
    seat->set_busy_status(BUSY_CPU);
    if (ecdh) {
        ebuf = strbuf_new();
        ecdh_key_getpublic(ecdh, ebuf);
    } else {
        e = dh_create_e(dh_ctx);
    }
    ssh_gss_library *lib = shgss->lib;
    if (lib->gsslogmsg)
        logevent(logctx, lib->gsslogmsg);
    if (!shgss->srv_name &&
        lib->ops.import_name(lib, fullhostname, &shgss->srv_name) != SSH_GSS_S_COMPLETE) {
        shgss->srv_name = nullptr;
        ssh_sw_abort(ssh, "GSSAPI key exchange failed to initialise");
        return LayerStep::Ended;
    }
    if (shgss->ctx && got_session_id) {
        lib->ops.release_cred(lib, &shgss->ctx);
        shgss->ctx = nullptr;
    }
    time_t expiry = 0;
    if (lib->ops.acquire_cred(lib, &shgss->ctx, &expiry) != SSH_GSS_S_COMPLETE) {
        ssh_sw_abort(ssh, "GSSAPI key exchange failed to initialise");
        return LayerStep::Ended;
    }
    if (expiry > 0)
        gss_cred_expiry = long(expiry);
    kstate = KState::GssLoop;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::kex_gss_loop() {
    ssh_gss_library *lib = shgss->lib;
    Ssh_gss_buf intok{gss_rcvtok->len, gss_rcvtok->len ? gss_rcvtok->u : nullptr};
    Ssh_gss_buf outtok{0, nullptr};
    time_t expiry = 0;
    unsigned long lifetime = 0;
    Ssh_gss_stat st = lib->ops.init_sec_context(
        lib, &shgss->ctx, shgss->srv_name, gss_delegate, &intok, &outtok,
        gss_cred_expiry ? nullptr : &expiry, &lifetime);
    strbuf_shrink_to(gss_rcvtok, 0);
    gss_last_stat = st;
    if (expiry > 0)
        gss_cred_expiry = long(expiry);
    if (st == SSH_GSS_S_COMPLETE && gss_complete_rcvd) {
        if (outtok.value)
            lib->ops.free_tok(lib, &outtok);
        kstate = KState::GssFinish;
        return LayerStep::Continue;
    }
    if (st != SSH_GSS_S_COMPLETE && st != SSH_GSS_S_CONTINUE_NEEDED) {
        if (outtok.value)
            lib->ops.free_tok(lib, &outtok);
        char *t = gss_status_text(this);
        if (t) {
            ssh_sw_abort(ssh, "GSSAPI key exchange failed to initialise context: %s", t);
            safefree(t);
        } else {
            ssh_sw_abort(ssh, "GSSAPI key exchange failed to initialise context");
        }
        return LayerStep::Ended;
    }
    if (!gss_init_token_sent) {
        if (!outtok.length) {
            ssh_sw_abort(ssh, "GSSAPI key exchange failed: no initial context token");
            return LayerStep::Ended;
        }
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_KEXGSS_INIT);
        put_string(pkt, outtok.value, outtok.length);
        if (ebuf)
            put_stringpl(pkt, ptrlen_from_strbuf(ebuf));
        else
            put_mp_ssh2(pkt, e);
        pq_push(out_pq, pkt);
        gss_init_token_sent = true;
        logevent(logctx, "GSSAPI key exchange initialised");
    } else if (outtok.length) {
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_KEXGSS_CONTINUE);
        put_string(pkt, outtok.value, outtok.length);
        pq_push(out_pq, pkt);
    }
    if (outtok.value)
        lib->ops.free_tok(lib, &outtok);
    seat->set_busy_status(BUSY_WAITING);
    kstate = KState::GssAwait;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::kex_gss_await() {
    RxPacket *pkt;
    if (LayerStep r = expect(&pkt,
                             {SSH2_MSG_KEXGSS_CONTINUE, SSH2_MSG_KEXGSS_COMPLETE,
                              SSH2_MSG_KEXGSS_HOSTKEY, SSH2_MSG_KEXGSS_ERROR},
                             "a GSSAPI key-exchange message");
        r != LayerStep::Continue)
        return r;
    switch (pkt->type) {
    case SSH2_MSG_KEXGSS_CONTINUE:
        put_datapl(gss_rcvtok, get_string(&pkt->src));
        kstate = KState::GssLoop;
        return LayerStep::Continue;
    case SSH2_MSG_KEXGSS_COMPLETE: {
        gss_complete_rcvd = true;
        if (ebuf) {
            strbuf *remote = strbuf_new();
            put_datapl(remote, get_string(&pkt->src));
            f = nullptr;
            hostkeydata = hostkeydata ? hostkeydata : strbuf_new();
            // Keep the server's value in sigdata's place until the secret is made.
            strbuf_free(sigdata);
            sigdata = remote;
        } else {
            f = get_mp_ssh2(&pkt->src);
        }
        put_datapl(gss_mic, get_string(&pkt->src));
        bool token_follows = get_bool(&pkt->src);
        if (token_follows)
            put_datapl(gss_rcvtok, get_string(&pkt->src));
        if (get_err(&pkt->src)) {
            ssh_proto_error(ssh, "Unable to parse GSSAPI key exchange completion");
            return LayerStep::Ended;
        }
        if (token_follows || gss_rcvtok->len ||
            gss_last_stat == SSH_GSS_S_CONTINUE_NEEDED) {
            kstate = KState::GssLoop;
            return LayerStep::Continue;
        }
        kstate = KState::GssFinish;
        return LayerStep::Continue;
    }
    case SSH2_MSG_KEXGSS_HOSTKEY: {
        ptrlen hk = get_string(&pkt->src);
        if (hostkey_alg) {
            if (hkey)
                ssh_key_free(hkey);
            hkey = ssh_key_new_pub(hostkey_alg, hk);
            strbuf_shrink_to(hostkeydata, 0);
            put_datapl(hostkeydata, hk);
        }
        return LayerStep::Continue;
    }
    case SSH2_MSG_KEXGSS_ERROR: {
        get_uint32(&pkt->src);
        get_uint32(&pkt->src);
        ptrlen msg = get_string(&pkt->src);
        logeventf(logctx, "GSSAPI key exchange failed; server's message: %.*s",
                  PTRLEN_PRINTF(msg));
        return LayerStep::Continue;
    }
    }
    vn_unreachable("GSSAPI key exchange: packet type not taken");
}

LayerStep Ssh2Transport::kex_gss_finish() {
    if (ebuf) {
        if (!ecdh_key_getkey(ecdh, ptrlen_from_strbuf(sigdata), kex_shared_secret)) {
            ssh_proto_error(ssh,
                            "Received invalid elliptic curve point in GSSAPI ECDH reply");
            return LayerStep::Ended;
        }
    } else {
        if (const char *err = dh_validate_f(dh_ctx, f)) {
            ssh_proto_error(ssh, "GSSAPI reply failed validation: %s", err);
            return LayerStep::Ended;
        }
        mpint *K = dh_find_K(dh_ctx, f);
        put_mp_ssh2(kex_shared_secret, K);
        mp_free(K);
    }
    seat->set_busy_status(BUSY_NOT);
    put_stringpl(exhash, ptrlen_from_strbuf(hostkeydata));
    if (ebuf) {
        put_stringpl(exhash, ptrlen_from_strbuf(ebuf));
        put_stringpl(exhash, ptrlen_from_strbuf(sigdata));
    } else {
        if (gex) {
            put_uint32(exhash, unsigned(pbits));
            put_uint32(exhash, unsigned(pbits));
            put_uint32(exhash, unsigned(pbits) * 2);
            put_mp_ssh2(exhash, p);
            put_mp_ssh2(exhash, g);
        }
        put_mp_ssh2(exhash, e);
        put_mp_ssh2(exhash, f);
    }
    kstate = KState::Finish;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::kex_finish() {
    ssh2transport_finalise_exhash(this);
    size_t hlen = kex_alg->hash->hlen;
    if (is_gss(kex_alg)) {
        ssh_gss_library *lib = shgss->lib;
        Ssh_gss_buf data{hlen, exchange_hash};
        Ssh_gss_buf mic{gss_mic->len, gss_mic->u};
        if (lib->ops.verify_mic(lib, shgss->ctx, &data, &mic) != SSH_GSS_S_COMPLETE) {
            char *t = gss_status_text(this);
            if (t) {
                ssh_sw_abort(ssh, "GSSAPI key exchange MIC was not valid: %s", t);
                safefree(t);
            } else {
                ssh_sw_abort(ssh, "GSSAPI key exchange MIC was not valid");
            }
            return LayerStep::Ended;
        }
        gss_kex_used = true;
        logevent(logctx, "GSSAPI Key Exchange complete!");
    } else {
        if (!hkey) {
            ssh_proto_error(ssh, "Server's host key is invalid");
            return LayerStep::Ended;
        }
        if (!ssh_key_verify(hkey, ptrlen_from_strbuf(sigdata),
                            make_ptrlen(exchange_hash, hlen))) {
            ssh_proto_error(ssh, "Signature from server's host key is invalid");
            return LayerStep::Ended;
        }
    }
    if (hkey)
        keystr = ssh_key_cache_str(hkey);

    if (gss_kex_used) {
        if (is_gss(kex_alg)) {
            if (hkey) {
                log_fingerprints(this, "GSS kex provided fallback host key:", hkey);
                ssh_transient_hostkey_cache_add(thc, hkey);
            } else if (!ssh_transient_hostkey_cache_non_empty(thc)) {
                if (hostkey_alg) {
                    need_gss_transient_hostkey = true;
                } else if (!warned_about_no_gss_transient_hostkey) {
                    logevent(logctx, "No fallback host key available");
                    warned_about_no_gss_transient_hostkey = true;
                }
            }
        } else if (need_gss_transient_hostkey) {
            log_fingerprints(this, "Post-GSS rekey provided fallback host key:", hkey);
            ssh_transient_hostkey_cache_add(thc, hkey);
            need_gss_transient_hostkey = false;
        } else if (!ssh_transient_hostkey_cache_verify(thc, hkey)) {
            log_fingerprints(this, "Non-GSS rekey after initial GSS kex used host key:",
                             hkey);
            ssh_sw_abort(ssh, "Server's host key did not match any used in previous "
                              "GSS kex");
            return LayerStep::Ended;
        }
        kstate = KState::Done;
        return LayerStep::Continue;
    }

    if (!got_session_id) {
        // First exchange: trust decided here.
        if (!uncert_hostkeys.empty()) {
            strbuf *names = strbuf_new();
            for (size_t i = 0; i < uncert_hostkeys.size(); i++) {
                if (i)
                    put_byte(names, '/');
                put_datapl(names,
                           ptrlen_from_asciz(ssh2_hostkey_algs[uncert_hostkeys[i]].alg->ssh_id));
            }
            bool several = uncert_hostkeys.size() > 1;
            logeventf(logctx, "Server also has %s host key%s, but we don't know %s",
                      names->s, several ? "s" : "", several ? "any of them" : "it");
            strbuf_free(names);
        }
        fingerprints = ssh2_all_fingerprints(hkey);
        FingerprintType fpt = ssh2_pick_default_fingerprint(fingerprints);
        logevent(logctx, "Host key fingerprint is:");
        logevent(logctx, fingerprints[fpt]);
        cert_accepted = false;
        ca_count = 0;
        if (ssh_key_alg(hkey)->is_certificate) {
            ca_count = int(host_cas.size());
            logevent(logctx, "Host key is a certificate. Hash including certificate:");
            logevent(logctx, fingerprints[ssh_fptype_to_cert(fpt)]);
            strbuf *id = strbuf_new();
            {
                strbuf *raw = strbuf_new();
                hkey->vt->cert_id_string(hkey, raw);
                StripCtrlChars *scc = stripctrl_new(id, false, 0);
                put_datapl(stripctrl_sink(scc), ptrlen_from_strbuf(raw));
                stripctrl_free(scc);
                strbuf_free(raw);
            }
            logeventf(logctx, "Certificate ID string is \"%s\"", id->s);
            strbuf_free(id);
            strbuf *cablob = strbuf_new();
            hkey->vt->ca_public_blob(hkey, cablob);
            char *cafp = ssh2_fingerprint_blob(ptrlen_from_strbuf(cablob),
                                               FingerprintType(SSH_FPTYPE_DEFAULT));
            logevent(logctx, "Fingerprint of certification authority:");
            logevent(logctx, cafp);
            safefree(cafp);
            host_ca *match = nullptr;
            for (host_ca *hca : host_cas)
                if (ptrlen_eq_ptrlen(ptrlen_from_strbuf(hca->ca_public_key),
                                     ptrlen_from_strbuf(cablob))) {
                    match = hca;
                    break;
                }
            strbuf_free(cablob);
            strbuf *err = strbuf_new();
            if (match) {
                logeventf(logctx, "Certification authority matches '%s'", match->name);
                if (opensshcert_check_host_with_cas(hkey, savedhost, unsigned(savedport),
                                                    uint64_t(time(nullptr)), &match, 1,
                                                    err)) {
                    logevent(logctx, "Accepted certificate");
                    cert_accepted = true;
                }
            } else {
                put_datapl(err, ptrlen_from_asciz("Certification authority is not trusted"));
            }
            if (!cert_accepted)
                logeventf(logctx, "Rejected host key certificate: %s", err->s);
            strbuf_free(err);
        }
        if (cert_accepted) {
            hostkey_blob = public_blob_of(hkey);
            kstate = KState::Done;
            return LayerStep::Continue;
        }
        strbuf *blob = public_blob_of(hkey);
        char *keydisp = ssh2_pubkey_openssh_str_internal(nullptr, ptrlen_from_strbuf(blob));
        strbuf_free(blob);
        spr = verify_ssh_host_key(seat, conf, savedhost, savedport, hkey,
                                  ssh_key_cache_id(hkey), keystr, keydisp, fingerprints,
                                  ca_count, ssh2_transport_dialog_callback, this);
        safefree(keydisp);
        dialog_pending = true;
        kstate = KState::HostKeyDialog;
        return LayerStep::Continue;
    }

    if (cross_certifying) {
        log_fingerprints(this, "Storing additional host key for this host:", hkey);
        store_host_key(seat, savedhost, savedport, ssh_key_cache_id(hkey), keystr);
        if (hostkey_blob)
            strbuf_free(hostkey_blob);
        hostkey_blob = public_blob_of(hkey);
        cross_certifying = nullptr;
        uncert_hostkeys.erase(
            std::remove_if(uncert_hostkeys.begin(), uncert_hostkeys.end(),
                           [&](int i) {
                               return !strcmp(ssh2_hostkey_algs[i].alg->cache_id,
                                              ssh_key_cache_id(hkey));
                           }),
            uncert_hostkeys.end());
    } else {
        strbuf *blob = public_blob_of(hkey);
        bool same = hostkey_blob && ptrlen_eq_ptrlen(ptrlen_from_strbuf(blob),
                                                     ptrlen_from_strbuf(hostkey_blob));
        strbuf_free(blob);
        if (!same) {
            ssh_sw_abort(ssh, "Host key was different in repeat key exchange");
            return LayerStep::Ended;
        }
    }
    kstate = KState::Done;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::kex_host_key_dialog() {
    if (spr.kind == SPRK_PENDING)
        return LayerStep::Wait;
    dialog_pending = false;
    if (spr.kind != SPRK_ANSWERED) {
        SeatPromptReply r = spr;
        ssh_spr_close(ssh, r, "host key verification");
        return LayerStep::Ended;
    }
    if (ssh_key_alg(hkey)->is_certificate)
        logevent(logctx, "Accepting certified host key anyway based on cache");
    if (hostkey_blob)
        strbuf_free(hostkey_blob);
    hostkey_blob = public_blob_of(hkey);
    kstate = KState::Done;
    return LayerStep::Continue;
}

// Runs the exchange's steps; Continue once it has finished (keys may be
// derived), Wait while it waits, Ended when the connection has ended (then
// nothing of this object may be touched any more).
LayerStep Ssh2Transport::run_kex() {
    for (;;) {
        LayerStep r = LayerStep::Wait;
        switch (kstate) {
        case KState::Start: r = kex_start(); break;
        case KState::GexAwaitGroup: r = kex_gex_await_group(); break;
        case KState::DhSendInit: r = kex_dh_send_init(); break;
        case KState::DhAwaitReply: r = kex_dh_await_reply(); break;
        case KState::EcAwaitReply: r = kex_ec_await_reply(); break;
        case KState::RsaAwaitPubkey: r = kex_rsa_await_pubkey(); break;
        case KState::RsaAwaitDone: r = kex_rsa_await_done(); break;
        case KState::GssBegin: r = kex_gss_begin(); break;
        case KState::GssLoop: r = kex_gss_loop(); break;
        case KState::GssAwait: r = kex_gss_await(); break;
        case KState::GssFinish: r = kex_gss_finish(); break;
        case KState::Finish: r = kex_finish(); break;
        case KState::HostKeyDialog: r = kex_host_key_dialog(); break;
        case KState::Done:
            kex_cleanup();
            kstate = KState::Start;
            return LayerStep::Continue;
        }
        if (r != LayerStep::Continue)
            return r;
    }
}
