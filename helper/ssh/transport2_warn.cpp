// The SSH-2 transport's questions before a weak or attackable algorithm:
// the weak key exchange, host key and ciphers, and the 'Terrapin' check of
// the negotiated ciphers when strict key exchange is off.
#include <algorithm>
#include <cstring>
#include "crypto/cipher.h"
#include "crypto/keyalg.h"
#include "crypto/kex.h"
#include "crypto/mac.h"
#include "crypto/random_pool.h"
#include "runtime/conf.h"
#include "runtime/host_ca.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/storage.h"
#include "runtime/strbuf.h"
#include "runtime/timing.h"
#include "ssh/bpp.h"
#include "ssh/compression.h"
#include "ssh/gssapi.h"
#include "ssh/transient_hostkey.h"
#include "ssh/transport_internal.h"

namespace {

// Puts the user's consent between algorithm negotiation and the key exchange itself. Control
// passes from WarnKex through WarnHostKey, the two cipher states and the Terrapin states to
// DropGuess. A step that must ask starts a dialog, sets dialog_pending and reads spr through
// dialog_outcome; while the reply is pending it returns Wait, and when run again it skips the
// asking. Consents collect in weak_algs_consented by address, so an algorithm found there is not
// asked about again.
constexpr int CIPHER_CHACHA20 = 6;
constexpr int CIPHER_WARN = 0;

// The one consent entry every Terrapin question shares.
const char terrapin_consent = 0;
// Returns the wording shown as the algorithm name in the question, or null when the direction is
// not affected. The cipher must not be null here. CBC counts only together with encrypt-then-MAC.
const char *terrapin_vulnerable(const TransportDirection &d) {
    if (d.cipher == &ssh2_chacha20_poly1305)
        return "ChaCha20-Poly1305";
    if ((d.cipher->flags & CIPHER_FLAG_CBC) && d.etm_mode)
        return "a CBC-mode cipher in OpenSSH ETM mode";
    return nullptr;
}

// Starts or continues one question. Returns 1 to go on, 0 to wait, -1
// when the connection ended.
int dialog_outcome(Ssh2Transport *s, const char *context) {
    // dialog_pending stays set, so the next run of the step comes back here instead of opening a
    // second dialog.
    if (s->spr.kind == SPRK_PENDING)
        return 0;
    s->dialog_pending = false;
    if (s->spr.kind != SPRK_ANSWERED) {
        // The reply is copied out first because closing the connection may free the layer that
        // holds spr; s is not touched after the call.
        SeatPromptReply r = s->spr;
        ssh_spr_close(s->ssh, r, context);
        return -1;
    }
    return 1;
}

} // namespace

// True means a question was started and the caller must go on to dialog_outcome, since spr may
// already hold the answer. False means this descriptor was consented to earlier.
bool Ssh2Transport::ask_weak(const void *alg, const char *type, const char *name) {
    if (weak_algs_consented.count(alg))
        return false;
    spr = confirm_weak_crypto_primitive(seat, type, name, ssh2_transport_dialog_callback, this,
                                        WCR_BELOW_THRESHOLD);
    dialog_pending = true;
    return true;
}

// Sets the vulnerable directions, then works out whether the user could avoid the problem by
// moving ChaCha20 below the warning line. It replays the negotiation with that change; each early
// return leaves the reason at plain WCR_TERRAPIN.
void Ssh2Transport::check_terrapin() {
    terrapin_cs = terrapin_vulnerable(out);
    terrapin_sc = terrapin_vulnerable(in);
    terrapin_reason = WCR_TERRAPIN;
    if (!terrapin_cs && !terrapin_sc)
        return;
    logevent(logctx, "SSH connection is vulnerable to 'Terrapin' attack (CVE-2023-48795)");
    int chacha = -1, marker = -1;
    for (int i = 0; i < CIPHER_PREF_IDS; i++) {
        int id = conf_get_int_int(conf, CONF_Cipher, i);
        if (id == CIPHER_CHACHA20)
            chacha = i;
        if (id == CIPHER_WARN)
            marker = i;
    }
    // There is something to try only if ChaCha20 stands above the marker. With ChaCha20 at index 0
    // and the marker at 3 the trial runs; at 4 and 3 it does not.
    if (chacha < 0 || marker < 0 || chacha > marker)
        return;
    Conf *alt = conf_copy(conf);
    // Taking ChaCha20 out leaves seven entries and putting it back makes eight again, so the order
    // 6, a, 0, b becomes a, 0, 6, b. The marker is known to be present, so the find succeeds and
    // pos + 1 is valid.
    std::vector<int> ids;
    for (int i = 0; i < CIPHER_PREF_IDS; i++)
        if (i != chacha)
            ids.push_back(conf_get_int_int(conf, CONF_Cipher, i));
    auto pos = std::find(ids.begin(), ids.end(), CIPHER_WARN);
    ids.insert(pos + 1, CIPHER_CHACHA20);
    for (int i = 0; i < CIPHER_PREF_IDS; i++)
        conf_set_int_int(alt, CONF_Cipher, i, ids[size_t(i)]);
    KexinitList lists[NKEXLIST];
    ssh2_write_kexinit_lists(lists, alt, remote_bugs, savedhost.get(), savedport, hostkey_alg,
                             thc.get(), host_cas, first_kex, can_gssapi_keyex,
                             transient_hostkey_mode());
    strbuf *kexinit = strbuf_new();
    // This message is only scanned here and then freed, never sent, so the cookie needs no
    // randomness.
    unsigned char cookie[16] = {};
    ssh2_write_kexinit_message(kexinit, lists, cookie, first_kex);
    KexScanResult res;
    std::string err;
    ScanStatus st = ssh2_scan_kexinits(ptrlen_from_strbuf(kexinit),
                                       ptrlen_from_strbuf(server_kexinit.get()), lists, first_kex,
                                       hostkey_alg, &res, &err);
    strbuf_free(kexinit);
    conf_free(alt);
    if (st != ScanStatus::Ok)
        return;
    // A trial that brings a warning the real negotiation did not have is no improvement. A warning
    // present in both does not count against it.
    if ((res.warn_kex && !warn_kex) || (res.warn_hk && !warn_hk) ||
        (res.warn_cscipher && !warn_cscipher) || (res.warn_sccipher && !warn_sccipher))
        return;
    // Both directions must come out unaffected; the trial may, for example, have fallen back to
    // CBC with encrypt-then-MAC.
    if (terrapin_vulnerable(res.cs) || terrapin_vulnerable(res.sc))
        return;
    terrapin_reason = WCR_TERRAPIN_AVOIDABLE;
}

LayerStep Ssh2Transport::step_warn_kex() {
    if (!dialog_pending) {
        // The order of the tests matters: ask_weak opens a dialog, so it may run only when
        // warn_kex is set.
        if (!warn_kex || !ask_weak(kex_alg, "key-exchange algorithm", kex_alg->name)) {
            state = TState::WarnHostKey;
            return LayerStep::Continue;
        }
    }
    int r = dialog_outcome(this, "kex warning");
    if (r <= 0)
        return r < 0 ? LayerStep::Ended : LayerStep::Wait;
    // Reached only after a positive answer, so a refusal is never stored as consent.
    weak_algs_consented.insert(kex_alg);
    state = TState::WarnHostKey;
    return LayerStep::Continue;
}

// Asks in one of two forms, depending on whether uncert_hostkeys holds a type above the warning
// line. A null hostkey_alg, as with the "null" method, has nothing to ask about.
LayerStep Ssh2Transport::step_warn_host_key() {
    if (!dialog_pending) {
        if (!warn_hk || !hostkey_alg || weak_algs_consented.count(hostkey_alg)) {
            state = TState::WarnCsCipher;
            return LayerStep::Continue;
        }
        better_hostkeys.clear();
        auto prefs = ssh2_hostkey_prefs(conf);
        for (int i : uncert_hostkeys) {
            for (auto [id, warn] : prefs)
                if (id == ssh2_hostkey_algs[i].id && !warn) {
                    better_hostkeys.emplace_back(ssh2_hostkey_algs[i].alg->ssh_id);
                    break;
                }
        }
        if (!better_hostkeys.empty()) {
            // These pointers refer to the strings in better_hostkeys, hence the loop by reference:
            // with a copy, each would dangle at the end of its iteration.
            std::vector<const char *> names;
            for (auto &n : better_hostkeys)
                names.push_back(n.c_str());
            spr = confirm_weak_cached_hostkey(seat, hostkey_alg->ssh_id, names.data(),
                                              names.size(), ssh2_transport_dialog_callback,
                                              this);
        } else {
            spr = confirm_weak_crypto_primitive(seat, "host key type", hostkey_alg->ssh_id,
                                                ssh2_transport_dialog_callback, this,
                                                WCR_BELOW_THRESHOLD);
        }
        dialog_pending = true;
    }
    int r = dialog_outcome(this, "host key warning");
    if (r <= 0)
        return r < 0 ? LayerStep::Ended : LayerStep::Wait;
    weak_algs_consented.insert(hostkey_alg);
    state = TState::WarnCsCipher;
    return LayerStep::Continue;
}

// Serves both cipher states, with the state choosing the direction. If both directions use the
// same weak cipher, the consent given for the first makes ask_weak return false for the second, so
// the user is asked once.
LayerStep Ssh2Transport::step_warn_cipher() {
    bool cs = state == TState::WarnCsCipher;
    const cipher_desc *c = cs ? out.cipher : in.cipher;
    TState next = cs ? TState::WarnScCipher : TState::Terrapin;
    if (!dialog_pending) {
        if (!(cs ? warn_cscipher : warn_sccipher) ||
            !ask_weak(c, cs ? "client-to-server cipher" : "server-to-client cipher",
                      c->ssh2_name)) {
            state = next;
            return LayerStep::Continue;
        }
    }
    int r = dialog_outcome(this, "cipher warning");
    if (r <= 0)
        return r < 0 ? LayerStep::Ended : LayerStep::Wait;
    weak_algs_consented.insert(c);
    state = next;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_terrapin() {
    // Results of an earlier key exchange must not survive: with strict key exchange on, the check
    // is skipped and both warning states have to find null.
    terrapin_cs = terrapin_sc = nullptr;
    if (!strict_kex)
        check_terrapin();
    state = TState::TerrapinCs;
    return LayerStep::Continue;
}

// Runs once or more for each direction. If only client-to-server is affected, TerrapinCs asks,
// stores the consent, runs again and moves on; TerrapinSc then has nothing to ask, logs and goes
// to DropGuess.
LayerStep Ssh2Transport::step_terrapin_warn() {
    bool cs = state == TState::TerrapinCs;
    const char *vuln = cs ? terrapin_cs : terrapin_sc;
    TState next = cs ? TState::TerrapinSc : TState::DropGuess;
    if (!dialog_pending) {
        if (!vuln || weak_algs_consented.count(&terrapin_consent)) {
            // Logging only in the second state gives one line per key exchange, even when both
            // directions are affected.
            if (!cs && (terrapin_cs || terrapin_sc))
                logevent(logctx, "Continuing despite 'Terrapin' vulnerability, at user "
                                 "request");
            state = next;
            return LayerStep::Continue;
        }
        spr = confirm_weak_crypto_primitive(
            seat, cs ? "client-to-server cipher" : "server-to-client cipher", vuln,
            ssh2_transport_dialog_callback, this, terrapin_reason);
        dialog_pending = true;
    }
    int r = dialog_outcome(this, "vulnerability warning");
    if (r <= 0)
        return r < 0 ? LayerStep::Ended : LayerStep::Wait;
    weak_algs_consented.insert(&terrapin_consent);
    return LayerStep::Continue; // the same state again: logs and moves on
}
