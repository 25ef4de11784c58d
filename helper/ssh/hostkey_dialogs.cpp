// The host-key and weak-algorithm questions: whether to ask at all, and
// the exact texts (plain keys, certified keys, weak algorithms, Terrapin).
#include "ssh/hostkey_dialogs.h"

#include <cstring>

#include "crypto/keyalg.h"
#include "keys/keyfile.h"
#include "runtime/conf.h"
#include "runtime/memory.h"
#include "runtime/storage.h"
#include "runtime/strbuf.h"

namespace {
// Decides whether a server's host key can be accepted without a question, and otherwise words the
// question and passes it to the seat. verify_ssh_host_key tries a manually configured list first,
// then the stored keys, and builds a dialog only when neither settles the matter. The two
// weak-algorithm functions make no such check and go straight to asking. All three fill a
// SeatDialogText in reading order, hand it to one seat method, free it as soon as that method
// returns and pass the seat's reply back. A seat that answers later through the callback therefore
// must not keep the text pointer.
const char *const APPNAME = "Vendrel";
// Added to the dialog only for a certified key, directly after the paragraph on accepting, because
// accepting stores this one key and not its signer.
const char *const cert_note = "(Storing this certified key in the cache will NOT cause its "
                              "certification authority to be trusted for any other key or host.)";
}

// The first source that gives an answer ends the function: configured list, stored key, then the
// user. A null key is allowed; it skips the blob comparison and selects the wording for plain
// keys. Single entries of fingerprints may be null, but the dialog needs at least one that is
// present. ca_count affects only the wording for certified keys.
SeatPromptReply verify_ssh_host_key(Seat *seat, Conf *conf, const char *host, int port,
                                    keyobj *key, const char *keytype, char *keystr,
                                    const char *keydisp, char **fingerprints, int ca_count,
                                    seat_reply_fn_t callback, void *ctx) {
    // Asking for entry 0 is a test for a non-empty list. Once there is one entry, each path below
    // returns, so neither the stored keys nor the user can override the list.
    if (conf_get_str_nthstrkey(conf, CONF_SSHManualHostKeys, 0)) {
        // A configured list decides alone.
        for (int i = 0; i < SSH_N_FPTYPES; i++) {
            // Not each fingerprint type has to be available, so missing ones are passed over and
            // the others still get their chance to match.
            if (!fingerprints || !fingerprints[i])
                continue;
            const char *fp = fingerprints[i];
            // List entries hold just the last word of a fingerprint. From "ssh-ed25519 255
            // SHA256:abc" the lookup uses "SHA256:abc"; a text with no space is looked up whole.
            const char *space = strrchr(fp, ' ');
            if (conf_get_str_str_opt(conf, CONF_SSHManualHostKeys, space ? space + 1 : fp))
                return SPR_OK;
        }
        // An entry may also be the complete public key in base64, which is tried after the
        // fingerprints have failed to match.
        if (key) {
            strbuf *blob = strbuf_new();
            ssh_key_public_blob(key, blob);
            strbuf *b64 = base64_encode_sb(ptrlen_from_strbuf(blob), 0);
            // The result is reduced to a bool before the buffers are freed, because the lookup
            // reads b64->s.
            bool hit = conf_get_str_str_opt(conf, CONF_SSHManualHostKeys, b64->s) != nullptr;
            strbuf_free(b64);
            strbuf_free(blob);
            if (hit)
                return SPR_OK;
        }
        // A key missing from the list ends in a software abort with no question, so the user gets
        // no chance to accept it by hand.
        return make_spr_sw_abort_static("Host key not in manually configured list");
    }

    // Status 0 means the stored key agrees and nothing needs asking. Below, 1 is worded as "not
    // cached", and other values as a conflict with the cached key.
    int storage_status = check_stored_host_key(host, port, keytype, keystr);
    if (storage_status == 0)
        return SPR_OK;

    const SeatPromptDescriptions *pds = seat->prompt_descriptions();
    SeatDialogText *text = seat_dialog_text_new();
    seat_dialog_text_append(text, DTK_TITLE, "%s Security Alert", APPNAME);
    // The null test has to come first, since ssh_key_alg is applied to the key. Without a key
    // object the text falls back to the plain wording.
    bool certified = key && ssh_key_alg(key)->is_certificate;
    if (certified) {
        // Certified keys get this heading whatever the storage status is, whereas a plain key gets
        // it only on a conflict with the cache.
        seat_dialog_text_append(text, DTK_SCARY_HEADING, "WARNING - POTENTIAL SECURITY BREACH!");
        seat_dialog_text_append(text, DTK_PARAGRAPH, "This server presented a certified host key:");
        seat_dialog_text_append(text, DTK_DISPLAY, "%s (port %d)", host, port);
        if (ca_count > 0) {
            // With ca_count 1 the sentence reads "from the one Vendrel is configured to trust",
            // with 3 "from the ones".
            seat_dialog_text_append(text, DTK_PARAGRAPH,
                                    "which was signed by a different certification authority "
                                    "from the %s %s is configured to trust for this server.",
                                    ca_count > 1 ? "ones" : "one", APPNAME);
            // Two things differ here, the signing authority and the cached key. The innocent
            // explanation then needs both to have changed, hence the "AND" in the next paragraph.
            if (storage_status == 2) {
                seat_dialog_text_append(text, DTK_PARAGRAPH,
                                        "ALSO, that key does not match the key %s had previously "
                                        "cached for this server.",
                                        APPNAME);
                seat_dialog_text_append(text, DTK_PARAGRAPH,
                                        "This means that either another certification authority "
                                        "is operating in this realm AND the server administrator "
                                        "has changed the host key, or you have actually connected "
                                        "to another computer pretending to be the server.");
            } else {
                // Only the authority differs in this case, so a changed host key is not offered as
                // an explanation.
                seat_dialog_text_append(text, DTK_PARAGRAPH,
                                        "This means that either another certification authority "
                                        "is operating in this realm, or you have actually "
                                        "connected to another computer pretending to be the "
                                        "server.");
            }
        } else {
            seat_dialog_text_append(text, DTK_PARAGRAPH,
                                    "which does not match the certified key %s had previously "
                                    "cached for this server.",
                                    APPNAME);
            seat_dialog_text_append(text, DTK_PARAGRAPH,
                                    "This means that either the server administrator has changed "
                                    "the host key, or you have actually connected to another "
                                    "computer pretending to be the server.");
        }
        // Each of the three wordings ends with a line that introduces the fingerprint, because the
        // value itself is appended once, after the branches.
        seat_dialog_text_append(text, DTK_PARAGRAPH, "The new %s key fingerprint is:", keytype);
    } else if (storage_status == 1) {
        // With nothing stored there is no conflict to report, so this wording has no alarming
        // heading and only says that the server's identity is unproven.
        seat_dialog_text_append(text, DTK_PARAGRAPH, "The host key is not cached for this server:");
        seat_dialog_text_append(text, DTK_DISPLAY, "%s (port %d)", host, port);
        seat_dialog_text_append(text, DTK_PARAGRAPH,
                                "You have no guarantee that the server is the computer you "
                                "think it is.");
        seat_dialog_text_append(text, DTK_PARAGRAPH, "The server's %s key fingerprint is:",
                                keytype);
    } else {
        seat_dialog_text_append(text, DTK_SCARY_HEADING, "WARNING - POTENTIAL SECURITY BREACH!");
        seat_dialog_text_append(text, DTK_PARAGRAPH,
                                "The host key does not match the one %s has cached for this "
                                "server:",
                                APPNAME);
        seat_dialog_text_append(text, DTK_DISPLAY, "%s (port %d)", host, port);
        seat_dialog_text_append(text, DTK_PARAGRAPH,
                                "This means that either the server administrator has changed "
                                "the host key, or you have actually connected to another "
                                "computer pretending to be the server.");
        seat_dialog_text_append(text, DTK_PARAGRAPH, "The new %s key fingerprint is:", keytype);
    }
    // The chosen slot goes straight into a "%s", so it must not be null. The extra entries further
    // down repeat the fingerprints by type.
    FingerprintType fptype = ssh2_pick_default_fingerprint(fingerprints);
    seat_dialog_text_append(text, DTK_DISPLAY, "%s", fingerprints[fptype]);
    seat_dialog_text_append(text, DTK_BATCH_ABORT, "Connection abandoned.");
    // The choice depends on the storage status alone, not on certified. A certified key with
    // status 1 therefore combines the warning above with the "Store key" question.
    if (storage_status == 1) {
        // The seat supplies its own phrases for its buttons or keys. They must fit into the middle
        // of these sentences, as "press Accept" would in "If you trust this host, press Accept to
        // add the key".
        seat_dialog_text_append(text, DTK_PARAGRAPH,
                                "If you trust this host, %s to add the key to %s's cache and "
                                "carry on connecting.",
                                pds->hk_accept_action, APPNAME);
        if (certified)
            seat_dialog_text_append(text, DTK_PARAGRAPH, "%s", cert_note);
        seat_dialog_text_append(text, DTK_PARAGRAPH,
                                "If you want to carry on connecting just once, without adding "
                                "the key to the cache, %s.",
                                pds->hk_connect_once_action);
        seat_dialog_text_append(text, DTK_PARAGRAPH,
                                "If you do not trust this host, %s to abandon the connection.",
                                pds->hk_cancel_action);
        seat_dialog_text_append(text, DTK_PROMPT, "Store key in cache?");
    } else {
        seat_dialog_text_append(text, DTK_PARAGRAPH,
                                "If you were expecting this change and trust the new key, %s to "
                                "update %s's cache and carry on connecting.",
                                pds->hk_accept_action, APPNAME);
        if (certified)
            seat_dialog_text_append(text, DTK_PARAGRAPH, "%s", cert_note);
        seat_dialog_text_append(text, DTK_PARAGRAPH,
                                "If you want to carry on connecting but without updating the "
                                "cache, %s.",
                                pds->hk_connect_once_action);
        // The second phrase opens a sentence, so it has its own capitalised form instead of
        // reusing hk_cancel_action.
        seat_dialog_text_append(text, DTK_PARAGRAPH,
                                "If you want to abandon the connection completely, %s to cancel. "
                                "%s is the ONLY guaranteed safe choice.",
                                pds->hk_cancel_action, pds->hk_cancel_action_Participle);
        seat_dialog_text_append(text, DTK_PROMPT, "Update cached key?");
    }
    // Details are added as pairs, a key item followed at once by its value; swapping them would
    // detach the label from its content.
    seat_dialog_text_append(text, DTK_MORE_INFO_KEY, "Full text of host's public key");
    seat_dialog_text_append(text, DTK_MORE_INFO_VALUE_BLOB, "%s", keydisp);
    // Label and value are skipped together when this fingerprint is missing, so no label is left
    // without a value.
    if (fingerprints[FINGERPRINT_SHA256]) {
        seat_dialog_text_append(text, DTK_MORE_INFO_KEY, "SHA256 fingerprint");
        seat_dialog_text_append(text, DTK_MORE_INFO_VALUE_SHORT, "%s",
                                fingerprints[FINGERPRINT_SHA256]);
    }
    if (fingerprints[FINGERPRINT_MD5]) {
        seat_dialog_text_append(text, DTK_MORE_INFO_KEY, "MD5 fingerprint");
        seat_dialog_text_append(text, DTK_MORE_INFO_VALUE_SHORT, "%s",
                                fingerprints[FINGERPRINT_MD5]);
    }
    // The seat receives the same keystr that was compared with the stored key, along with the
    // callback for an answer that comes later.
    SeatPromptReply toret = seat->confirm_ssh_host_key(host, port, keytype, keystr, text,
                                                       nullptr, callback, ctx);
    seat_dialog_text_free(text);
    return toret;
}

// Asks about one algorithm, with reason choosing the explanation. algtype is set into running
// text, so "cipher" gives "The first cipher supported by the server is ...". There is no stored
// decision to consult, so each call puts the question.
SeatPromptReply confirm_weak_crypto_primitive(Seat *seat, const char *algtype,
                                              const char *algname, seat_reply_fn_t callback,
                                              void *ctx, WeakCryptoReason reason) {
    const SeatPromptDescriptions *pds = seat->prompt_descriptions();
    SeatDialogText *text = seat_dialog_text_new();
    seat_dialog_text_append(text, DTK_TITLE, "%s Security Alert", APPNAME);
    if (reason == WCR_BELOW_THRESHOLD) {
        seat_dialog_text_append(text, DTK_PARAGRAPH,
                                "The first %s supported by the server is %s, which is below "
                                "the configured warning threshold.",
                                algtype, algname);
    } else {
        // Both Terrapin reasons share these two paragraphs; they differ only in the advice that
        // may follow.
        seat_dialog_text_append(text, DTK_PARAGRAPH,
                                "The %s selected for this session is %s, which, with this "
                                "server, is vulnerable to the 'Terrapin' attack CVE-2023-48795, "
                                "potentially allowing an attacker to modify the encrypted "
                                "session.",
                                algtype, algname);
        seat_dialog_text_append(text, DTK_PARAGRAPH,
                                "Upgrading, patching, or reconfiguring this SSH server is the "
                                "best way to avoid this vulnerability, if possible.");
        // Reordering the ciphers helps only if another algorithm would then be selected, so the
        // advice is kept for the reason that says so.
        if (reason == WCR_TERRAPIN_AVOIDABLE)
            seat_dialog_text_append(
                text, DTK_PARAGRAPH,
                "You can also avoid this vulnerability by abandoning this connection, moving "
                "ChaCha20 to below the 'warn below here' line in Zarvo's SSH cipher "
                "configuration (so that an algorithm without the vulnerability will be "
                "selected), and starting a new connection.");
    }
    seat_dialog_text_append(text, DTK_BATCH_ABORT, "Connection abandoned.");
    seat_dialog_text_append(text, DTK_PARAGRAPH,
                            "To accept the risk and continue, %s. To abandon the connection, %s.",
                            pds->weak_accept_action, pds->weak_cancel_action);
    seat_dialog_text_append(text, DTK_PROMPT, "Continue with connection?");
    SeatPromptReply toret = seat->confirm_weak_crypto_primitive(text, callback, ctx);
    seat_dialog_text_free(text);
    return toret;
}

// Lists the better host-key types so that the user can see what else the server offers. The caller
// should pass at least one: with nbetter 0 the introducing sentence would be followed by no names.
SeatPromptReply confirm_weak_cached_hostkey(Seat *seat, const char *algname,
                                            const char *const *betteralgs, size_t nbetter,
                                            seat_reply_fn_t callback, void *ctx) {
    const SeatPromptDescriptions *pds = seat->prompt_descriptions();
    SeatDialogText *text = seat_dialog_text_new();
    seat_dialog_text_append(text, DTK_TITLE, "%s Security Alert", APPNAME);
    seat_dialog_text_append(text, DTK_PARAGRAPH,
                            "The first host key type we have stored for this server is %s, "
                            "which is below the configured warning threshold.",
                            algname);
    seat_dialog_text_append(text, DTK_PARAGRAPH,
                            "The server also provides the following types of host key above "
                            "the threshold, which we do not have stored:");
    // Each name becomes its own display item and goes through "%s", so its characters are never
    // read as a format.
    for (size_t i = 0; i < nbetter; i++)
        seat_dialog_text_append(text, DTK_DISPLAY, "%s", betteralgs[i]);
    seat_dialog_text_append(text, DTK_BATCH_ABORT, "Connection abandoned.");
    seat_dialog_text_append(text, DTK_PARAGRAPH,
                            "To accept the risk and continue, %s. To abandon the connection, %s.",
                            pds->weak_accept_action, pds->weak_cancel_action);
    seat_dialog_text_append(text, DTK_PROMPT, "Continue with connection?");
    SeatPromptReply toret = seat->confirm_weak_cached_hostkey(text, callback, ctx);
    seat_dialog_text_free(text);
    return toret;
}
