// The client side of the SSH-2 key exchanges: the driver that runs one
// step per state, Diffie-Hellman with fixed groups and group exchange,
// elliptic-curve and hybrid post-quantum agreement, and RSA. The
// GSSAPI-authenticated forms are in kex2_gss.cpp, the check of the
// server's signature and trust in its host key in kex2_hostkey.cpp.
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
#include "ssh/kex2_internal.h"

using namespace kex2;

// Runs the client side of a key exchange as a state machine. run_kex calls the method for kstate,
// which does one step, sets the next state and returns Continue, or returns Wait or Ended to the
// caller. kex_start picks the method and sends the opening message where the client speaks first;
// the later steps collect the host key, the signature, the shared secret and the bytes for exhash,
// and all methods meet in Finish. kex_cleanup runs when an exchange starts and again when it is
// done, so that no values from one exchange reach the next.
void Ssh2Transport::kex_cleanup() {
    dh_ctx.reset();
    for (mpint_ptr *m : {&p, &g, &f})
        m->reset();
    e = nullptr; // owned by the group context
    ecdh.reset();
    rsa_kex_key.reset();
    for (strbuf_ptr *b : {&hostkeydata, &sigdata, &gss_rcvtok, &gss_mic, &ebuf})
        b->reset();
    hkey.reset();
    keystr.reset();
    fingerprints.reset();
}

// The server's host key as a reply carries it: kept for the trust checks
// and made into a key object when a host-key algorithm was negotiated.
void Ssh2Transport::take_host_key(ptrlen hk) {
    // This appends, so it relies on the empty buffer made by kex_start and must be called once per
    // exchange; a second call would join two keys together.
    put_datapl(hostkeydata.get(), hk);
    hkey.reset(hostkey_alg ? ssh_key_new_pub(hostkey_alg, hk) : nullptr);
}

// Works out the strength wanted, clears the previous exchange and branches on the kind of method.
// Each branch either sends the first message or names the state that will, and a type matching
// none of the first three is handled as GSSAPI.
LayerStep Ssh2Transport::kex_start() {
    // Takes the larger key size of the two directions, then limits it to the hash's output.
    // Ciphers of 128 and 256 bits with a 20-byte hash give 256, capped to 160. With no cipher in
    // either direction it stays 0.
    nbits = 0;
    if (out.cipher && out.cipher->real_key_bits > nbits)
        nbits = out.cipher->real_key_bits;
    if (in.cipher && in.cipher->real_key_bits > nbits)
        nbits = in.cipher->real_key_bits;
    int cap = int(kex_alg->hash->hlen) * 8;
    if (nbits > cap)
        nbits = cap;
    // Cleanup has to precede the allocations below, because it also drops hostkeydata and sigdata.
    kex_cleanup();
    hostkeydata.reset(strbuf_new());
    sigdata.reset(strbuf_new());

    if (kex_alg->main_type == KEXTYPE_DH) {
        // Stored in a member because the reply step needs it later to decide whether the group
        // goes into the hash.
        gex = dh_is_gex(kex_alg);
        if (gex) {
            logevent(logctx, "Doing Diffie-Hellman group exchange");
            // SSH key exchange methods reuse the same message numbers, so the context is set
            // before the first packet of the method.
            bpp->pls->kexctx = SSH2_PKTCTX_DHGEX;
            // The modulus size doubles for each further 64 bits of strength: 128 gives 512 << 1 =
            // 1024, 160 gives 2048, 256 gives 4096. For 0 the division yields 0, so the result is
            // 512 before the limits are applied.
            pbits = 512 << ((nbits - 1) / 64);
            if (pbits < int(GEX_MIN_BITS))
                pbits = int(GEX_MIN_BITS);
            if (pbits > int(GEX_MAX_BITS))
                pbits = int(GEX_MAX_BITS);
            TxPacket *pkt;
            // The old request carries only the preferred size. kex_dh_await_reply tests the same
            // flag, because the hash must contain exactly the sizes that were sent.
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
        dh_ctx.reset(dh_setup_group(kex_alg));
        // Fixed groups and group exchange use different message numbers. Keeping them in members
        // lets the same two steps, send and await, serve both.
        kex_init_value = SSH2_MSG_KEXDH_INIT;
        kex_reply_value = SSH2_MSG_KEXDH_REPLY;
        logeventf(logctx,
                  "Doing Diffie-Hellman key exchange using %d-bit modulus and hash %s "
                  "with standard group \"%s\"",
                  int(dh_modulus_bit_size(dh_ctx.get())), hash_name(kex_alg->hash),
                  kex_alg->group_name);
        kstate = KState::DhSendInit;
        return LayerStep::Continue;
    }
    if (kex_alg->main_type == KEXTYPE_ECDH) {
        sfree_ptr<char> desc = ecdh_key_description(kex_alg);
        logeventf(logctx, "Doing %s, using hash %s", desc.get(), hash_name(kex_alg->hash));
        desc.reset();
        bpp->pls->kexctx = kex_alg->ecdh_vt->naming_context == 4 ? SSH2_PKTCTX_HYBRIDKEX
                                                                 : SSH2_PKTCTX_ECDHKEX;
        seat->set_busy_status(BUSY_CPU);
        ecdh.reset(ecdh_key_new(kex_alg, false));
        ebuf.reset(strbuf_new());
        // The public value is kept in ebuf after sending, since the reply step hashes the same
        // bytes.
        ecdh_key_getpublic(ecdh.get(), ebuf.get());
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_KEX_ECDH_INIT);
        put_stringpl(pkt, ptrlen_from_strbuf(ebuf.get()));
        pq_push(out_pq, pkt);
        seat->set_busy_status(BUSY_WAITING);
        kstate = KState::EcAwaitReply;
        return LayerStep::Continue;
    }
    if (kex_alg->main_type == KEXTYPE_RSA) {
        // Nothing is sent yet: in this method the server speaks first, with its transient RSA key.
        logeventf(logctx, "Doing RSA key exchange with hash %s", hash_name(kex_alg->hash));
        bpp->pls->kexctx = SSH2_PKTCTX_RSAKEX;
        kstate = KState::RsaAwaitPubkey;
        return LayerStep::Continue;
    }
    // GSSAPI.
    bpp->pls->kexctx = SSH2_PKTCTX_GSSKEX;
    // Both flags steer the token loop and would carry over from an earlier exchange if they were
    // not cleared.
    gss_init_token_sent = gss_complete_rcvd = false;
    gss_rcvtok.reset(strbuf_new());
    gss_mic.reset(strbuf_new());
    // Tested here because kex_gss_begin and kex_gss_loop use shgss->lib without checking it again.
    if (!shgss || !shgss->lib) {
        ssh_sw_abort(ssh, "GSSAPI key exchange failed to initialise");
        return LayerStep::Ended;
    }
    if (kex_alg->main_type == KEXTYPE_GSS_ECDH) {
        // Having ecdh set is what later tells kex_gss_begin to use the elliptic-curve form.
        ecdh.reset(ecdh_key_new(kex_alg, false));
        sfree_ptr<char> desc = ecdh_key_description(kex_alg);
        logeventf(logctx, "Doing GSSAPI (with Kerberos V5) %s with hash %s", desc.get(),
                  hash_name(kex_alg->hash));
    } else if (dh_is_gex(kex_alg)) {
        gex = true;
        pbits = 512 << ((nbits - 1) / 64);
        logeventf(logctx,
                  "Doing GSSAPI (with Kerberos V5) Diffie-Hellman group exchange, with "
                  "minimum %d bits, and hash %s",
                  pbits, hash_name(kex_alg->hash));
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_KEXGSS_GROUPREQ);
        // The three numbers are minimum, preferred and maximum size. A strength of 128 asks for
        // 1024, 1024 and 2048; the same values return as limits in kex_gex_await_group and in the
        // hash.
        put_uint32(pkt, unsigned(pbits));
        put_uint32(pkt, unsigned(pbits));
        put_uint32(pkt, unsigned(pbits) * 2);
        pq_push(out_pq, pkt);
        kstate = KState::GexAwaitGroup;
        return LayerStep::Continue;
    } else {
        // The member may still be true from an earlier exchange, in which case kex_gss_finish
        // would hash a group that was never requested.
        gex = false;
        dh_ctx.reset(dh_setup_group(kex_alg));
        logeventf(logctx,
                  "Using GSSAPI (with Kerberos V5) Diffie-Hellman with standard group "
                  "\"%s\" and hash %s",
                  kex_alg->group_name, hash_name(kex_alg->hash));
    }
    kstate = KState::GssBegin;
    return LayerStep::Continue;
}

// Serves plain and GSSAPI group exchange, which differ in the message expected, the size limits
// and the state that follows.
LayerStep Ssh2Transport::kex_gex_await_group() {
    int want = is_gss(kex_alg) ? SSH2_MSG_KEXGSS_GROUP : SSH2_MSG_KEX_DH_GEX_GROUP;
    RxPacket *pkt;
    // While the packet is missing, the step returns and is later run again from its top, so
    // nothing that changes state may stand before this call.
    if (LayerStep r = expect(&pkt, {want}, "Diffie-Hellman group"); r != LayerStep::Continue)
        return r;
    p.reset(get_mp_ssh2(&pkt->src));
    g.reset(get_mp_ssh2(&pkt->src));
    // One test covers both reads, and it comes before either number is used.
    if (get_err(&pkt->src)) {
        ssh_proto_error(ssh, "Unable to parse Diffie-Hellman group packet");
        return LayerStep::Ended;
    }
    // The limits repeat what the request asked for, so a GSSAPI request with pbits 2048 accepts
    // 2048 to 4096 bits. The group is checked before a context is built from it.
    unsigned minb = is_gss(kex_alg) ? unsigned(pbits) : GEX_MIN_BITS;
    unsigned maxb = is_gss(kex_alg) ? unsigned(pbits) * 2 : GEX_MAX_BITS;
    if (const char *err = dh_check_gex_group(p.get(), g.get(), minb, maxb)) {
        ssh_proto_error(ssh, "Diffie-Hellman group from server is unusable: %s", err);
        return LayerStep::Ended;
    }
    dh_ctx.reset(dh_setup_gex(p.get(), g.get()));
    if (is_gss(kex_alg)) {
        kstate = KState::GssBegin;
        return LayerStep::Continue;
    }
    kex_init_value = SSH2_MSG_KEX_DH_GEX_INIT;
    kex_reply_value = SSH2_MSG_KEX_DH_GEX_REPLY;
    logeventf(logctx,
              "Doing Diffie-Hellman key exchange using %d-bit modulus and hash %s with a "
              "server-supplied group",
              int(dh_modulus_bit_size(dh_ctx.get())), hash_name(kex_alg->hash));
    kstate = KState::DhSendInit;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::kex_dh_send_init() {
    seat->set_busy_status(BUSY_CPU);
    // e belongs to dh_ctx, which must therefore live until the reply step has hashed e.
    e = dh_create_e(dh_ctx.get());
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, kex_init_value);
    put_mp_ssh2(pkt, e);
    pq_push(out_pq, pkt);
    seat->set_busy_status(BUSY_WAITING);
    kstate = KState::DhAwaitReply;
    return LayerStep::Continue;
}

// Reads host key, server value and signature in packet order, then derives the secret and feeds
// the hash. Used for fixed groups and for group exchange.
LayerStep Ssh2Transport::kex_dh_await_reply() {
    RxPacket *pkt;
    if (LayerStep r = expect(&pkt, {kex_reply_value}, "Diffie-Hellman reply");
        r != LayerStep::Continue)
        return r;
    seat->set_busy_status(BUSY_CPU);
    ptrlen hk = get_string(&pkt->src);
    take_host_key(hk);
    f.reset(get_mp_ssh2(&pkt->src));
    put_datapl(sigdata.get(), get_string(&pkt->src));
    if (get_err(&pkt->src)) {
        ssh_proto_error(ssh, "Unable to parse Diffie-Hellman reply packet");
        return LayerStep::Ended;
    }
    // The server's value is checked before dh_find_K uses it, so a rejected one never contributes
    // to the shared secret.
    if (const char *err = dh_validate_f(dh_ctx.get(), f.get())) {
        ssh_proto_error(ssh, "Diffie-Hellman reply failed validation: %s", err);
        return LayerStep::Ended;
    }
    put_mp_ssh2(kex_shared_secret.get(), mpint_ptr(dh_find_K(dh_ctx.get(), f.get())).get());
    seat->set_busy_status(BUSY_NOT);
    // Both sides must hash identical bytes, so the order is fixed: host key, requested sizes, p,
    // g, e, f. A change here would make the server's signature fail to verify.
    put_stringpl(exhash.get(), ptrlen_from_strbuf(hostkeydata.get()));
    if (gex) {
        if (!(remote_bugs & BUG_SSH2_OLDGEX))
            put_uint32(exhash.get(), GEX_MIN_BITS);
        put_uint32(exhash.get(), unsigned(pbits));
        if (!(remote_bugs & BUG_SSH2_OLDGEX))
            put_uint32(exhash.get(), GEX_MAX_BITS);
        put_mp_ssh2(exhash.get(), p.get());
        put_mp_ssh2(exhash.get(), g.get());
    }
    put_mp_ssh2(exhash.get(), e);
    put_mp_ssh2(exhash.get(), f.get());
    // Released only now because e, hashed just above, is part of the context; the pointer is
    // cleared along with it.
    dh_ctx.reset();
    e = nullptr;
    kstate = KState::Finish;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::kex_ec_await_reply() {
    RxPacket *pkt;
    if (LayerStep r = expect(&pkt, {SSH2_MSG_KEX_ECDH_REPLY}, "ECDH reply");
        r != LayerStep::Continue)
        return r;
    seat->set_busy_status(BUSY_CPU);
    ptrlen hk = get_string(&pkt->src);
    take_host_key(hk);
    // The hash is fed during parsing, in the order host key, client value, server value. If
    // parsing then fails, the connection ends, so the partial hash is not used.
    put_stringpl(exhash.get(), hk);
    put_stringpl(exhash.get(), ptrlen_from_strbuf(ebuf.get()));
    ptrlen remote = get_string(&pkt->src);
    put_stringpl(exhash.get(), remote);
    // The parse error is tested first, so a truncated packet is reported as unparsable and not as
    // an invalid point.
    if (!get_err(&pkt->src) && !ecdh_key_getkey(ecdh.get(), remote, kex_shared_secret.get())) {
        ssh_proto_error(ssh, "Received invalid elliptic curve point in ECDH reply");
        return LayerStep::Ended;
    }
    put_datapl(sigdata.get(), get_string(&pkt->src));
    if (get_err(&pkt->src)) {
        ssh_proto_error(ssh, "Unable to parse ECDH reply packet");
        return LayerStep::Ended;
    }
    seat->set_busy_status(BUSY_NOT);
    ecdh.reset();
    kstate = KState::Finish;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::kex_rsa_await_pubkey() {
    RxPacket *pkt;
    if (LayerStep r = expect(&pkt, {SSH2_MSG_KEXRSA_PUBKEY}, "RSA public key");
        r != LayerStep::Continue)
        return r;
    seat->set_busy_status(BUSY_CPU);
    ptrlen hk = get_string(&pkt->src);
    take_host_key(hk);
    put_stringpl(exhash.get(), hk);
    ptrlen rsakeydata = get_string(&pkt->src);
    // A null key stands for both a truncated packet and unusable key data, so a single check
    // handles the two.
    rsa_kex_key.reset(get_err(&pkt->src) ? nullptr : ssh_rsakex_newkey(rsakeydata));
    if (!rsa_kex_key) {
        ssh_proto_error(ssh, "Unable to parse RSA public key packet");
        return LayerStep::Ended;
    }
    put_stringpl(exhash.get(), rsakeydata);
    int klen = ssh_rsakex_klen(rsa_kex_key.get());
    const auto *extra = static_cast<const rsa_kex_extra *>(kex_alg->extra);
    if (klen < extra->minklen) {
        ssh_proto_error(ssh,
                        "Server sent %d-bit RSA key, less than the minimum size %d for "
                        "%s key exchange",
                        klen, extra->minklen, kex_alg->name);
        return LayerStep::Ended;
    }
    // This is the size of the secret that fits the RSA encryption: a 2048-bit key with a 32-byte
    // hash gives 2048 - 512 - 49 = 1487. The minimum-size check has to come first, as a small key
    // would make the result negative.
    int nb = klen - 2 * int(kex_alg->hash->hlen) * 8 - 49;
    {
        // Adding 2^(nb-1) to nb-1 random bits sets the top bit, so K has exactly nb bits. With nb
        // 1487 that is 2^1486 plus 1486 random bits.
        mpint_ptr K(mp_power_2(size_t(nb - 1)));
        mpint_ptr r(mp_random_bits(size_t(nb - 1)));
        mp_add_into(K.get(), K.get(), r.get());
        put_mp_ssh2(kex_shared_secret.get(), K.get());
    }
    // The plaintext is the encoded K just written, so kex_shared_secret must hold nothing else at
    // this point.
    strbuf_ptr outstr(ssh_rsakex_encrypt(rsa_kex_key.get(), kex_alg->hash,
                                         ptrlen_from_strbuf(kex_shared_secret.get())));
    TxPacket *opkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_KEXRSA_SECRET);
    put_stringpl(opkt, ptrlen_from_strbuf(outstr.get()));
    pq_push(out_pq, opkt);
    put_stringpl(exhash.get(), ptrlen_from_strbuf(outstr.get()));
    outstr.reset();
    rsa_kex_key.reset();
    seat->set_busy_status(BUSY_WAITING);
    kstate = KState::RsaAwaitDone;
    return LayerStep::Continue;
}

// Only the signature is still to come; the host key, transient key and encrypted secret were
// hashed in the previous step.
LayerStep Ssh2Transport::kex_rsa_await_done() {
    RxPacket *pkt;
    if (LayerStep r = expect(&pkt, {SSH2_MSG_KEXRSA_DONE}, "RSA kex signature");
        r != LayerStep::Continue)
        return r;
    put_datapl(sigdata.get(), get_string(&pkt->src));
    if (get_err(&pkt->src)) {
        ssh_proto_error(ssh, "Unable to parse RSA kex signature");
        return LayerStep::Ended;
    }
    seat->set_busy_status(BUSY_NOT);
    kstate = KState::Finish;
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
            // Returning to Start lets the next call of run_kex begin a new exchange. The derived
            // secret and hash are not among the things cleaned up.
            kex_cleanup();
            kstate = KState::Start;
            return LayerStep::Continue;
        }
        // Only the local r is looked at here, because after Ended the members may no longer exist.
        if (r != LayerStep::Continue)
            return r;
    }
}
