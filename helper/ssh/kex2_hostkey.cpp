// The end of every SSH-2 key exchange: the exchange hash, the server's
// signature (or GSSAPI MIC) over it, and trust in the host key — the cache,
// certificates from trusted authorities, transient keys after GSSAPI, and
// cross-certification.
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

void ssh2_kex_log_fingerprints(Ssh2Transport *s, const char *heading, keyobj *key) {
    logevent(s->logctx, heading);
    sfree_ptr<char> fp(ssh2_double_fingerprint(key, FINGERPRINT_SHA256));
    logevent(s->logctx, fp.get());
}

// The caller owns the returned buffer: either a strbuf_free follows the last use, or hostkey_blob
// takes it over through reset.
strbuf *ssh2_kex_public_blob_of(keyobj *key) {
    strbuf *b = strbuf_new();
    ssh_key_public_blob(key, b);
    return b;
}

// Proof comes first: a GSSAPI MIC or a host key signature over the exchange hash. Trust in the key
// is then decided on one of three paths: the transient cache once GSSAPI has been used, the full
// decision on the first exchange, or a comparison with the remembered key on a repeat. Continue
// leaves kstate at Done, or at HostKeyDialog when the user or the key cache must decide.
LayerStep Ssh2Transport::kex_finish() {
    // The hash has to be complete before anything else, because both the MIC and the signature are
    // checked over exchange_hash.
    ssh2transport_finalise_exhash(this);
    size_t hlen = kex_alg->hash->hlen;
    if (is_gss(kex_alg)) {
        ssh_gss_library *lib = shgss->lib;
        Ssh_gss_buf data{hlen, exchange_hash};
        Ssh_gss_buf mic{gss_mic->len, gss_mic->u};
        if (lib->ops.verify_mic(lib, shgss->ctx, &data, &mic) != SSH_GSS_S_COMPLETE) {
            // The status text can be null, so a plain message stands in for it.
            if (sfree_ptr<char> t{ssh2_kex_gss_status_text(this)}) {
                ssh_sw_abort(ssh, "GSSAPI key exchange MIC was not valid: %s", t.get());
            } else {
                ssh_sw_abort(ssh, "GSSAPI key exchange MIC was not valid");
            }
            // The abort may already have freed this layer, so no member may be touched after it;
            // the same holds for each Ended return below.
            return LayerStep::Ended;
        }
        // Nothing in these steps clears this flag, so a later rekey by a non-GSSAPI method still
        // takes the transient cache path below.
        gss_kex_used = true;
        logevent(logctx, "GSSAPI Key Exchange complete!");
    } else {
        // From here on a non-GSSAPI exchange has a host key, which is why its branches below use
        // hkey without testing it.
        if (!hkey) {
            ssh_proto_error(ssh, "Server's host key is invalid");
            return LayerStep::Ended;
        }
        if (!ssh_key_verify(hkey.get(), ptrlen_from_strbuf(sigdata.get()),
                            make_ptrlen(exchange_hash, hlen))) {
            ssh_proto_error(ssh, "Signature from server's host key is invalid");
            return LayerStep::Ended;
        }
    }
    // A GSSAPI exchange may complete without any host key, so hkey can still be null here.
    if (hkey)
        keystr.reset(ssh_key_cache_str(hkey.get()));

    if (gss_kex_used) {
        if (is_gss(kex_alg)) {
            if (hkey) {
                ssh2_kex_log_fingerprints(this, "GSS kex provided fallback host key:", hkey.get());
                ssh_transient_hostkey_cache_add(thc.get(), hkey.get());
            } else if (!ssh_transient_hostkey_cache_non_empty(thc.get())) {
                // With no key supplied and none remembered, a later non-GSSAPI rekey would have
                // nothing to be compared with. If a host key algorithm was negotiated, the flag
                // lets the next such rekey supply the first key; otherwise the lack is logged
                // once, not at every rekey.
                if (hostkey_alg) {
                    need_gss_transient_hostkey = true;
                } else if (!warned_about_no_gss_transient_hostkey) {
                    logevent(logctx, "No fallback host key available");
                    warned_about_no_gss_transient_hostkey = true;
                }
            }
        } else if (need_gss_transient_hostkey) {
            // Example: the GSSAPI exchange gave no key, so the first ordinary rekey with key A is
            // accepted and A is remembered. The flag is then cleared, and a following rekey with
            // an unremembered key B fails the check below.
            ssh2_kex_log_fingerprints(this, "Post-GSS rekey provided fallback host key:",
                                      hkey.get());
            ssh_transient_hostkey_cache_add(thc.get(), hkey.get());
            need_gss_transient_hostkey = false;
        } else if (!ssh_transient_hostkey_cache_verify(thc.get(), hkey.get())) {
            ssh2_kex_log_fingerprints(this, "Non-GSS rekey after initial GSS kex used host key:",
                                      hkey.get());
            ssh_sw_abort(ssh, "Server's host key did not match any used in previous "
                              "GSS kex");
            return LayerStep::Ended;
        }
        // This path returns before the persistent key cache, the dialog and hostkey_blob come into
        // play.
        kstate = KState::Done;
        return LayerStep::Continue;
    }

    if (!got_session_id) {
        // First exchange: trust decided here.
        if (!uncert_hostkeys.empty()) {
            // The names are joined with slashes: two entries a and b are logged as "a/b", with no
            // slash before the first.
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
        fingerprints = ssh2_all_fingerprints(hkey.get());
        FingerprintType fpt = ssh2_pick_default_fingerprint(fingerprints.get());
        logevent(logctx, "Host key fingerprint is:");
        logevent(logctx, fingerprints[fpt]);
        // Both values start afresh, so a plain key reaches the prompt below with no certificate
        // accepted and a count of zero.
        cert_accepted = false;
        ca_count = 0;
        if (ssh_key_alg(hkey.get())->is_certificate) {
            // This counts all configured authorities, not just those that match; it is passed on
            // to verify_ssh_host_key.
            ca_count = int(host_cas.size());
            logevent(logctx, "Host key is a certificate. Hash including certificate:");
            logevent(logctx, fingerprints[ssh_fptype_to_cert(fpt)]);
            strbuf *id = strbuf_new();
            {
                // The ID string comes from the server's certificate, so it goes through the
                // control character filter before it reaches the log.
                strbuf *raw = strbuf_new();
                hkey->vt->cert_id_string(hkey.get(), raw);
                StripCtrlChars *scc = stripctrl_new(id, false, 0);
                put_datapl(stripctrl_sink(scc), ptrlen_from_strbuf(raw));
                stripctrl_free(scc);
                strbuf_free(raw);
            }
            logeventf(logctx, "Certificate ID string is \"%s\"", id->s);
            strbuf_free(id);
            strbuf *cablob = strbuf_new();
            hkey->vt->ca_public_blob(hkey.get(), cablob);
            sfree_ptr<char> cafp(ssh2_fingerprint_blob(ptrlen_from_strbuf(cablob),
                                                       FingerprintType(SSH_FPTYPE_DEFAULT)));
            logevent(logctx, "Fingerprint of certification authority:");
            logevent(logctx, cafp.get());
            cafp.reset();
            // Authorities are matched by their whole public key blob, and the first equal one
            // wins; the configured name is used only for the log.
            host_ca *match = nullptr;
            for (const host_ca_ptr &hca : host_cas)
                if (ptrlen_eq_ptrlen(ptrlen_from_strbuf(hca->ca_public_key.get()),
                                     ptrlen_from_strbuf(cablob))) {
                    match = hca.get();
                    break;
                }
            strbuf_free(cablob);
            strbuf *err = strbuf_new();
            if (match) {
                logeventf(logctx, "Certification authority matches '%s'", match->name.c_str());
                // Only the matching authority is offered to the check, as an array of one,
                // together with the saved host and port and the current time. On refusal the
                // reason is left in err.
                if (opensshcert_check_host_with_cas(hkey.get(), savedhost.get(),
                                                    unsigned(savedport),
                                                    uint64_t(time(nullptr)), &match, 1,
                                                    err)) {
                    logevent(logctx, "Accepted certificate");
                    cert_accepted = true;
                }
            } else {
                // An unknown authority writes to the same buffer as a failed check, so the one log
                // line below covers both refusals.
                put_datapl(err, ptrlen_from_asciz("Certification authority is not trusted"));
            }
            if (!cert_accepted)
                logeventf(logctx, "Rejected host key certificate: %s", err->s);
            strbuf_free(err);
        }
        // An accepted certificate needs no dialog. Its blob is still remembered, because a repeat
        // exchange must present the same key.
        if (cert_accepted) {
            hostkey_blob.reset(ssh2_kex_public_blob_of(hkey.get()));
            kstate = KState::Done;
            return LayerStep::Continue;
        }
        // A rejected certificate does not end the connection: it falls through to here and is put
        // to the same check as a plain key.
        strbuf *blob = ssh2_kex_public_blob_of(hkey.get());
        sfree_ptr<char> keydisp(ssh2_pubkey_openssh_str_internal(nullptr, ptrlen_from_strbuf(blob)));
        strbuf_free(blob);
        spr = verify_ssh_host_key(seat, conf, savedhost.get(), savedport, hkey.get(),
                                  ssh_key_cache_id(hkey.get()), keystr.get(), keydisp.get(),
                                  fingerprints.get(), ca_count,
                                  ssh2_transport_dialog_callback, this);
        keydisp.reset();
        // The state moves on even if spr already holds an answer. Continue makes the driver run
        // kex_host_key_dialog, which tests spr itself and waits only if it is pending.
        dialog_pending = true;
        kstate = KState::HostKeyDialog;
        return LayerStep::Continue;
    }

    // This key is stored without a prompt: the session already has an identity, and the signature
    // check above has passed. The new blob replaces the old one, so later rekeys are compared with
    // the newly stored key.
    if (cross_certifying) {
        ssh2_kex_log_fingerprints(this, "Storing additional host key for this host:", hkey.get());
        store_host_key(seat, savedhost.get(), savedport, ssh_key_cache_id(hkey.get()),
                       keystr.get());
        hostkey_blob.reset(ssh2_kex_public_blob_of(hkey.get()));
        cross_certifying = nullptr;
        // The list holds indices into ssh2_hostkey_algs. Removal goes by cache_id, so every listed
        // algorithm sharing the stored key's cache entry goes at once: if entries 2 and 3 share it
        // and 5 does not, only 5 remains.
        uncert_hostkeys.erase(
            std::remove_if(uncert_hostkeys.begin(), uncert_hostkeys.end(),
                           [&](int i) {
                               return !strcmp(ssh2_hostkey_algs[i].alg->cache_id,
                                              ssh_key_cache_id(hkey.get()));
                           }),
            uncert_hostkeys.end());
    } else {
        strbuf *blob = ssh2_kex_public_blob_of(hkey.get());
        // A missing remembered blob counts as a difference, so the exchange is then refused.
        bool same = hostkey_blob && ptrlen_eq_ptrlen(ptrlen_from_strbuf(blob),
                                                     ptrlen_from_strbuf(hostkey_blob.get()));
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
    // kstate is left unchanged, so the next run of the driver, such as after the dialog callback,
    // enters this step again.
    if (spr.kind == SPRK_PENDING)
        return LayerStep::Wait;
    dialog_pending = false;
    if (spr.kind != SPRK_ANSWERED) {
        SeatPromptReply r = spr;
        ssh_spr_close(ssh, r, "host key verification");
        return LayerStep::Ended;
    }
    // An accepted certificate skips this state, so a certificate seen here was rejected as such
    // and then approved as an ordinary key.
    if (ssh_key_alg(hkey.get())->is_certificate)
        logevent(logctx, "Accepting certified host key anyway based on cache");
    // This is the key that kex_finish demands again on repeat exchanges.
    hostkey_blob.reset(ssh2_kex_public_blob_of(hkey.get()));
    kstate = KState::Done;
    return LayerStep::Continue;
}
