// The GSSAPI-authenticated SSH-2 key exchanges (Diffie-Hellman, group
// exchange and ECDH, with Kerberos V5): credentials, the token loop and
// the server's completion.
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

// Carries out the GSSAPI forms of the key exchange. kex_gss_begin prepares the client's public
// value, the server name and the credentials; kex_gss_loop and kex_gss_await then alternate,
// passing tokens between the GSSAPI library and the server until the library is complete and the
// server has sent its completion. kex_gss_finish derives the secret, feeds exhash and joins the
// common Finish state. A non-null ebuf marks the elliptic-curve form throughout, otherwise e and f
// are used. ssh2_kex_gss_status_text supplies the library's error text, or null if there is none.
sfree_ptr<char> ssh2_kex_gss_status_text(Ssh2Transport *s) {
    ssh_gss_library *lib = s->shgss->lib;
    Ssh_gss_buf buf{0, nullptr};
    if (!s->shgss->ctx || lib->ops.display_status(lib, s->shgss->ctx, &buf) != SSH_GSS_S_COMPLETE ||
        !buf.value)
        return nullptr;
    // The text is owned from here on and freed on return. It is copied by its length, so it needs
    // no terminating zero.
    sfree_ptr<void> text(buf.value);
    return sfree_ptr<char>(
        dupprintf("%.*s", int(buf.length), static_cast<const char *>(text.get())));
}

// Runs once per exchange, after any group exchange has set up dh_ctx, and leaves everything ready
// for the first token.
LayerStep Ssh2Transport::kex_gss_begin() {
    seat->set_busy_status(BUSY_CPU);
    if (ecdh) {
        ebuf.reset(strbuf_new());
        ecdh_key_getpublic(ecdh.get(), ebuf.get());
    } else {
        e = dh_create_e(dh_ctx.get());
    }
    ssh_gss_library *lib = shgss->lib;
    if (lib->gsslogmsg)
        logevent(logctx, lib->gsslogmsg.get());
    // A name imported earlier is reused. On failure the pointer is set back to null, so that a
    // later attempt does not take it for a valid name.
    if (!shgss->srv_name &&
        lib->ops.import_name(lib, fullhostname.get(), &shgss->srv_name) != SSH_GSS_S_COMPLETE) {
        shgss->srv_name = nullptr;
        ssh_sw_abort(ssh, "GSSAPI key exchange failed to initialise");
        return LayerStep::Ended;
    }
    // Having a session id means this is a repeat exchange, so the old context is released and a
    // new one acquired.
    if (shgss->ctx && got_session_id) {
        lib->ops.release_cred(lib, &shgss->ctx);
        shgss->ctx = nullptr;
    }
    time_t expiry = 0;
    if (lib->ops.acquire_cred(lib, &shgss->ctx, &expiry) != SSH_GSS_S_COMPLETE) {
        ssh_sw_abort(ssh, "GSSAPI key exchange failed to initialise");
        return LayerStep::Ended;
    }
    // Zero means that no expiry was reported, and the value known so far is kept.
    if (expiry > 0)
        gss_cred_expiry = long(expiry);
    kstate = KState::GssLoop;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::kex_gss_loop() {
    ssh_gss_library *lib = shgss->lib;
    // On the first round there is no server token yet, which is expressed as length 0 with a null
    // pointer.
    Ssh_gss_buf intok{gss_rcvtok->len, gss_rcvtok->len ? gss_rcvtok->u : nullptr};
    Ssh_gss_buf outtok{0, nullptr};
    time_t expiry = 0;
    unsigned long lifetime = 0;
    Ssh_gss_stat st = lib->ops.init_sec_context(
        lib, &shgss->ctx, shgss->srv_name, gss_delegate, &intok, &outtok,
        gss_cred_expiry ? nullptr : &expiry, &lifetime);
    // Emptied only after the call, since intok points into this buffer, and before the next
    // message, since kex_gss_await appends to it.
    strbuf_shrink_to(gss_rcvtok.get(), 0);
    gss_last_stat = st;
    if (expiry > 0)
        gss_cred_expiry = long(expiry);
    // Completion by the library alone is not enough, as the server's value arrives with its own
    // completion message. Once both are there, a leftover output token is dropped and not sent.
    if (st == SSH_GSS_S_COMPLETE && gss_complete_rcvd) {
        if (outtok.value)
            lib->ops.free_tok(lib, &outtok);
        kstate = KState::GssFinish;
        return LayerStep::Continue;
    }
    if (st != SSH_GSS_S_COMPLETE && st != SSH_GSS_S_CONTINUE_NEEDED) {
        if (outtok.value)
            lib->ops.free_tok(lib, &outtok);
        // The status text is fetched before the abort, while the context can still be asked for
        // it.
        if (sfree_ptr<char> t{ssh2_kex_gss_status_text(this)}) {
            ssh_sw_abort(ssh, "GSSAPI key exchange failed to initialise context: %s", t.get());
        } else {
            ssh_sw_abort(ssh, "GSSAPI key exchange failed to initialise context");
        }
        return LayerStep::Ended;
    }
    if (!gss_init_token_sent) {
        // The opening message has to carry a token together with the client's public value, so an
        // empty one ends the exchange.
        if (!outtok.length) {
            ssh_sw_abort(ssh, "GSSAPI key exchange failed: no initial context token");
            return LayerStep::Ended;
        }
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_KEXGSS_INIT);
        put_string(pkt, outtok.value, outtok.length);
        if (ebuf)
            put_stringpl(pkt, ptrlen_from_strbuf(ebuf.get()));
        else
            put_mp_ssh2(pkt, e);
        pq_push(out_pq, pkt);
        gss_init_token_sent = true;
        logevent(logctx, "GSSAPI key exchange initialised");
    } else if (outtok.length) {
        // Later rounds send the token alone. If the library produced none, nothing is sent and the
        // next step just waits.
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
        put_datapl(gss_rcvtok.get(), get_string(&pkt->src));
        kstate = KState::GssLoop;
        return LayerStep::Continue;
    case SSH2_MSG_KEXGSS_COMPLETE: {
        // Recorded before any return to kex_gss_loop, which uses it to tell whether a completed
        // context ends the exchange.
        gss_complete_rcvd = true;
        if (ebuf) {
            strbuf *remote = strbuf_new();
            put_datapl(remote, get_string(&pkt->src));
            f.reset();
            if (!hostkeydata)
                hostkeydata.reset(strbuf_new());
            // Keep the server's value in sigdata's place until the secret is made.
            sigdata.reset(remote);
        } else {
            f.reset(get_mp_ssh2(&pkt->src));
        }
        put_datapl(gss_mic.get(), get_string(&pkt->src));
        bool token_follows = get_bool(&pkt->src);
        if (token_follows)
            put_datapl(gss_rcvtok.get(), get_string(&pkt->src));
        if (get_err(&pkt->src)) {
            ssh_proto_error(ssh, "Unable to parse GSSAPI key exchange completion");
            return LayerStep::Ended;
        }
        // The library needs another round if a token came along or its last status asked for more.
        // If it was already complete and no token arrived, the loop is skipped.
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
        // Without a negotiated host-key algorithm the key is ignored and hostkeydata stays empty.
        // The state is unchanged either way, so run_kex calls this step again for the next
        // message.
        if (hostkey_alg) {
            hkey.reset(ssh_key_new_pub(hostkey_alg, hk));
            strbuf_shrink_to(hostkeydata.get(), 0);
            put_datapl(hostkeydata.get(), hk);
        }
        return LayerStep::Continue;
    }
    case SSH2_MSG_KEXGSS_ERROR: {
        // The two status numbers are read only to reach the message text. This step merely logs it
        // and goes on waiting.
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
        // Here sigdata holds the server's public value, placed there by kex_gss_await, and not a
        // signature.
        if (!ecdh_key_getkey(ecdh.get(), ptrlen_from_strbuf(sigdata.get()),
                             kex_shared_secret.get())) {
            ssh_proto_error(ssh,
                            "Received invalid elliptic curve point in GSSAPI ECDH reply");
            return LayerStep::Ended;
        }
    } else {
        if (const char *err = dh_validate_f(dh_ctx.get(), f.get())) {
            ssh_proto_error(ssh, "GSSAPI reply failed validation: %s", err);
            return LayerStep::Ended;
        }
        put_mp_ssh2(kex_shared_secret.get(), mpint_ptr(dh_find_K(dh_ctx.get(), f.get())).get());
    }
    seat->set_busy_status(BUSY_NOT);
    // If the server sent no host key this adds an empty string, so the field is present in the
    // hash either way.
    put_stringpl(exhash.get(), ptrlen_from_strbuf(hostkeydata.get()));
    if (ebuf) {
        put_stringpl(exhash.get(), ptrlen_from_strbuf(ebuf.get()));
        put_stringpl(exhash.get(), ptrlen_from_strbuf(sigdata.get()));
    } else {
        if (gex) {
            // Repeats the three sizes of the group request in the same order, such as 2048, 2048
            // and 4096, followed by the group received.
            put_uint32(exhash.get(), unsigned(pbits));
            put_uint32(exhash.get(), unsigned(pbits));
            put_uint32(exhash.get(), unsigned(pbits) * 2);
            put_mp_ssh2(exhash.get(), p.get());
            put_mp_ssh2(exhash.get(), g.get());
        }
        put_mp_ssh2(exhash.get(), e);
        put_mp_ssh2(exhash.get(), f.get());
    }
    kstate = KState::Finish;
    return LayerStep::Continue;
}
