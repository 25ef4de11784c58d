// SSH-2 public-key authentication: agent keys (listed, offered, signed by
// the agent), the key file with its passphrase, detached certificates and
// the signature blocks both share.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "crypto/keyalg.h"
#include "keys/keyfile.h"
#include "keys/zvk.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"
#include "runtime/stripctrl.h"
#include "ssh/agent.h"
#include "ssh/gssapi.h"
#include "ssh/transport.h"
#include "ssh/userauth.h"
#include "ssh/userauth2_internal.h"

namespace userauth2 {

// Authenticates with key pairs held by the agent or in the key file. step_start loads the public
// halves and may query the agent, whose reply step_agent_list narrows to the keys worth trying.
// The offer steps wait for PK_OK, and only then is a signed request built, in fixed order:
// put_alg_and_blob, put_signature_data, put_signature. The agent's answers come in through this
// callback, which stores the reply and raises agent_reply_in before it queues the layer to run
// again; until that flag is up, the steps that need the answer return Wait.
void agent_reply_callback(void *ctx, agent_reply reply) {
    auto *s = static_cast<Ssh2Userauth *>(ctx);
    s->auth_agent_query = nullptr;
    s->agent_response = std::move(reply);
    s->agent_reply_in = true;
    queue_idempotent_callback(&s->ic_process_queue);
}

// Data and flag are cleared together; a flag left standing would let the next waiting step take an
// old or empty buffer for its answer.
void free_agent_response(Ssh2Userauth *s) {
    s->agent_response.reset();
    s->agent_reply_in = false;
}

// Sends an agent request; false when it failed at once (the reply, if
// any, is then already in agent_response).
bool send_agent_request(Ssh2Userauth *s, strbuf *req) {
    // Has to come before the query, which may fill agent_response before it returns.
    free_agent_response(s);
    s->auth_agent_query =
        agent_query(req, &s->agent_response, agent_reply_callback, s, s->logctx);
    // The request is freed on both outcomes, so callers hand req over and must not touch it again.
    strbuf_free(req);
    if (s->auth_agent_query)
        return true;
    // Without a pending query no callback will come, so the flag is raised here; otherwise the
    // waiting step would return Wait for good.
    s->agent_reply_in = true;
    return false;
}

// Without a transport layer the result is a view of length 0, so callers need no null check.
ptrlen Ssh2Userauth::session_id() {
    return transport_layer ? ssh2_transport_get_session_id(transport_layer) : make_ptrlen("", 0);
}

// Picks the RSA hash and rewrites *algorithm to the name that goes with it, since the server
// checks a signature by the name in the request. For an "ssh-rsa" key and a server that announced
// SHA-512, it returns SSH_AGENT_RSA_SHA2_512 and the name becomes "rsa-sha2-512". An unknown
// algorithm, or no hash in common, gives 0 and leaves the name alone.
unsigned Ssh2Userauth::choose_signflags(std::string *algorithm) {
    const keyalg *alg = find_pubkey_alg(algorithm->c_str());
    if (!alg)
        return 0;
    unsigned supported = ssh_keyalg_supported_flags(alg), flags = 0;
    // SHA-512 is tried first and at most one flag is set, so flags can select exactly one
    // alternate name.
    if ((supported & SSH_AGENT_RSA_SHA2_512) && bpp->ext_info_rsa_sha512_ok)
        flags = SSH_AGENT_RSA_SHA2_512;
    else if ((supported & SSH_AGENT_RSA_SHA2_256) && bpp->ext_info_rsa_sha256_ok)
        flags = SSH_AGENT_RSA_SHA2_256;
    if (flags)
        *algorithm = ssh_keyalg_alternate_ssh_id(alg, flags);
    return flags;
}

// The SHA-2 RSA certificate names, which servers with the certificate bug
// only know by the SHA-1 name.
const char *bug_cert_name(unsigned remote_bugs, const std::string &name) {
    if ((remote_bugs & BUG_RSA_SHA2_CERT_USERAUTH) &&
        (name == "rsa-sha2-256-cert-v01@openssh.com" ||
         name == "rsa-sha2-512-cert-v01@openssh.com"))
        return "ssh-rsa-cert-v01@openssh.com";
    // The pointer belongs to name and lasts no longer than that string does; the callers write it
    // out at once.
    return name.c_str();
}

// The public blob of the base key of a certificate blob, or the blob
// itself when it is not a certificate; null when it cannot be parsed.
strbuf *base_blob_of(ptrlen blob, const keyalg *alg) {
    keyobj *key = ssh_key_new_pub(alg, blob);
    if (!key)
        return nullptr;
    // Passes to the caller, who must free it.
    strbuf *out = strbuf_new();
    // Written out before key is freed, because the base key is reached through it.
    ssh_key_public_blob(alg->is_certificate ? ssh_key_base_key(key) : key, out);
    ssh_key_free(key);
    return out;
}

// Writes the algorithm name and the public blob of a request, replacing both by the detached
// certificate's when that certificate was issued for this key. Each check that fails only sets
// reason, and the plain key is then sent instead, so an unsuitable certificate does not stop the
// authentication.
void Ssh2Userauth::put_alg_and_blob(BinarySink *bs, const std::string &alg, ptrlen blob) {
    if (!detached_cert_blob) {
        put_stringz(bs, bug_cert_name(remote_bugs, alg));
        put_stringpl(bs, blob);
        return;
    }
    ptrlen certblob = ptrlen_from_strbuf(detached_cert_blob.get());
    const char *reason = nullptr;
    const keyalg *certalg = pubkey_blob_to_alg(certblob);
    strbuf *certbase = certalg ? base_blob_of(certblob, certalg) : nullptr;
    const keyalg *pkalg = find_pubkey_alg(alg.c_str());
    if (!certbase) {
        // Covers both an unrecognised type and a blob that would not parse, as certbase is null in
        // either case.
        reason = "certificate key file is invalid";
    } else if (!ptrlen_eq_ptrlen(ptrlen_from_strbuf(certbase), blob)) {
        // A direct mismatch is not final: blob may itself be a certificate. It is reduced to its
        // base key and compared again, so two certificates for one key still count as matching.
        const keyalg *blobalg = pubkey_blob_to_alg(blob);
        strbuf *pkbase = blobalg ? base_blob_of(blob, blobalg) : nullptr;
        if (!blobalg)
            reason = "unable to identify algorithm of base key";
        else if (!pkbase)
            reason = "base public key is invalid";
        else if (!ptrlen_eq_ptrlen(ptrlen_from_strbuf(certbase), ptrlen_from_strbuf(pkbase)))
            reason = "base public key does not match certificate";
        if (pkbase)
            strbuf_free(pkbase);
    }
    if (certbase)
        strbuf_free(certbase);
    // Needed even when the blobs match, because pkalg is dereferenced below to find the
    // certificate's algorithm name.
    if (!reason && !pkalg)
        reason = "unable to identify algorithm of base key";

    // The same key can pass through here more than once, and only the first pass reports. Just one
    // blob is remembered, so the keys A, A, B, A are reported for the first A, for B and for the
    // last A.
    bool first_time = !cert_diagnosed_for ||
                      !ptrlen_eq_ptrlen(ptrlen_from_strbuf(cert_diagnosed_for.get()), blob);
    if (first_time) {
        cert_diagnosed_for.reset(strbuf_dup(blob));
    }
    const char *certname = filename_to_str(detached_cert_file);
    if (reason) {
        if (first_time) {
            logeventf(logctx, "Not substituting certificate \"%s\" for public key: %s",
                      certname, reason);
            // The message names the key file, so it is printed only when one is configured; the
            // log entry above is made regardless.
            if (!filename_is_null(keyfile))
                print("Unable to use certificate \"%s\" with public key \"%s\": %s\r\n",
                      certname, filename_to_str(keyfile), reason);
        }
        put_stringz(bs, bug_cert_name(remote_bugs, alg));
        put_stringpl(bs, blob);
        return;
    }
    if (first_time)
        logeventf(logctx, "Sending public key with certificate from \"%s\"", certname);
    // The certificate algorithm is looked up from the algorithm passed in, not taken from the
    // certificate's own blob, so that a hash chosen along with the key, such as the one in
    // "rsa-sha2-512", is carried over.
    const keyalg *base = pkalg->is_certificate ? pkalg->base_alg : pkalg;
    std::string certalgname = certalg->related_alg(certalg, base)->ssh_id;
    put_stringz(bs, bug_cert_name(remote_bugs, certalgname));
    put_stringpl(bs, certblob);
}

// Collects the bytes to be signed: the session id, then the request as it stands. It must
// therefore run after the algorithm and blob are in the packet and before the signature is. The
// copy starts one byte before prefix: with prefix 6 and length 50 it takes bytes 5 to 49, 45 in
// all.
void Ssh2Userauth::put_signature_data(strbuf *sigdata, TxPacket *pkt) {
    ptrlen sid = session_id();
    // Servers with this bug expect the id without its length field: a 32-byte id adds 32 bytes
    // here, and 36 in the normal form.
    if (remote_bugs & BUG_SSH2_PK_SESSIONID)
        put_datapl(sigdata, sid);
    else
        put_stringpl(sigdata, sid);
    // The request so far, from its message number on.
    put_data(sigdata, pkt->data + pkt->prefix - 1, pkt->length - pkt->prefix + 1);
}

// Appends sigblob as one string, normally unchanged. For servers with the padding bug, an ssh-rsa
// signature shorter than the modulus is first filled up with zeros on the left.
void Ssh2Userauth::put_signature(TxPacket *pkt, ptrlen pkblob, ptrlen sigblob) {
    if (remote_bugs & BUG_SSH2_RSA_PADDING) {
        BinarySource pk(pkblob), sg(sigblob);
        ptrlen pkname = get_string(&pk);
        get_string(&pk); // exponent
        ptrlen mod = get_string(&pk);
        ptrlen signame = get_string(&sg);
        ptrlen sig = get_string(&sg);
        // A blob that does not parse, or a name other than "ssh-rsa", falls through to the
        // unchanged form; the SHA-2 signatures are not padded for this reason.
        if (!get_err(&pk) && !get_err(&sg) && ptrlen_eq_string(pkname, "ssh-rsa") &&
            ptrlen_eq_string(signame, "ssh-rsa")) {
            const unsigned char *m = static_cast<const unsigned char *>(mod.ptr);
            size_t modlen = mod.len;
            // The modulus is stored as a signed number, so a leading zero byte is usual when its
            // top bit is set: a 2048-bit modulus takes 257 bytes, and 256 is the length wanted.
            while (modlen > 0 && *m == 0) {
                m++;
                modlen--;
            }
            // With a modulus of 256 bytes and a signature of 255, the new blob gets the length
            // 256, one zero byte and then the 255 bytes.
            if (sig.len < modlen) {
                strbuf *padded = strbuf_new();
                put_stringpl(padded, signame);
                put_uint32(padded, modlen);
                put_padding(padded, modlen - sig.len, 0);
                put_datapl(padded, sig);
                put_stringsb(pkt, padded);
                return;
            }
        }
    }
    put_stringpl(pkt, sigblob);
}

// ---------------------------------------------------------------------------
// Start: key file, certificate, agent

Step Ssh2Userauth::step_start() {
    // A configured plugin only produces this log entry; the other methods go ahead without it.
    if (!auth_plugin.empty())
        logevent(logctx, "Authentication plugin not started: local commands are not "
                         "supported in this build of Vendrel");

    // Only the public half is read now. The private key waits for the server to accept the offer,
    // so no passphrase is asked for a key the server does not want.
    if (!filename_is_null(keyfile)) {
        const char *fn = filename_to_str(keyfile);
        logeventf(logctx, "Reading key file \"%s\"", fn);
        int keytype = key_type(keyfile);
        // A file with only a public key is still useful: it can pick out the matching key in the
        // agent, which then does the signing.
        if (keytype == KEYFILE_ZVK || keytype == KEYFILE_SSH2_PUBLIC_RFC4716 ||
            keytype == KEYFILE_SSH2_PUBLIC_OPENSSH) {
            const char *error = nullptr;
            sfree_ptr<char> alg, comment;
            publickey_blob.reset(strbuf_new());
            bool loaded = zvk_loadpub_f(keyfile, &alg, publickey_blob.get(), &comment, &error);
            if (loaded) {
                publickey_algorithm = alg.get();
                publickey_comment = comment ? comment.get() : "";
                privatekey_available = keytype == KEYFILE_ZVK;
                if (!privatekey_available)
                    logevent(logctx, "Key file contains public key only");
                privatekey_encrypted = zvk_encrypted_f(keyfile, nullptr);
            } else {
                logeventf(logctx, "Unable to load key (%s)", error);
                print("Unable to load key file \"%s\" (%s)\r\n", fn, error);
                // With the blob null again the key file counts as not configured, so
                // step_agent_list will put all the agent's keys up for trial.
                publickey_blob.reset();
            }
        } else {
            logeventf(logctx, "Unable to use this key file (%s)", key_type_to_str(keytype));
            print("Unable to use key file \"%s\" (%s)\r\n", fn, key_type_to_str(keytype));
        }
    }

    if (!filename_is_null(detached_cert_file)) {
        const char *fn = filename_to_str(detached_cert_file);
        logeventf(logctx, "Reading certificate file \"%s\"", fn);
        int keytype = key_type(detached_cert_file);
        std::optional<std::string> error;
        // Filled locally and moved into detached_cert_blob only if no error was recorded, because
        // a non-null member switches put_alg_and_blob to its certificate path.
        strbuf_ptr blob = strbuf_make();
        if (keytype == KEYFILE_SSH2_PUBLIC_RFC4716 || keytype == KEYFILE_SSH2_PUBLIC_OPENSSH) {
            const char *lerr = nullptr;
            sfree_ptr<char> alg;
            bool loaded = zvk_loadpub_f(detached_cert_file, &alg, blob.get(), nullptr, &lerr);
            if (!loaded) {
                if (lerr)
                    error = lerr;
            } else {
                // A plain public key loads just as well as a certificate, so the type needs a
                // check of its own.
                const keyalg *ka = find_pubkey_alg(alg.get());
                if (!ka)
                    error = str_printf("unrecognised certificate type '%s'", alg.get());
                else if (!ka->is_certificate)
                    error = str_printf("key type '%s' is not a certificate", ka->ssh_id);
            }
        } else {
            error = key_type_to_str(keytype);
        }
        if (error) {
            logeventf(logctx, "Unable to use this certificate file (%s)", error->c_str());
            print("Unable to use certificate file \"%s\" (%s)\r\n", fn, error->c_str());
        } else {
            detached_cert_blob = std::move(blob);
        }
    }

    if (tryagent && agent_exists()) {
        logevent(logctx, "Talvex is running. Requesting keys.");
        strbuf *req = strbuf_new_for_agent_query();
        put_byte(req, SSH2_AGENTC_REQUEST_IDENTITIES);
        // The result can be ignored: a query that fails at once also raises agent_reply_in, and
        // step_agent_list then deals with the empty reply.
        send_agent_request(this, req);
        state = UaState::AgentList;
        return Step::Continue;
    }
    state = UaState::Username;
    return Step::Continue;
}

// Reads the agent's list: a 4-byte length, a type byte, a key count, then a blob and a comment per
// key. A bad reply leaves agent_keys empty and authentication carries on with the user name.
Step Ssh2Userauth::step_agent_list() {
    if (!agent_reply_in)
        return Step::Wait;
    BinarySource src(agent_response.data(), agent_response.size());
    get_uint32(&src);
    // Five bytes are the length field plus the type byte; the empty response of a failed query is
    // caught here too.
    if (agent_response.size() < 5 || get_byte(&src) != SSH2_AGENT_IDENTITIES_ANSWER ||
        get_err(&src)) {
        logevent(logctx, "Failed to get reply from Talvex");
    } else {
        unsigned long nkeys = get_uint32(&src);
        // A first pass over a copy of the reader, storing nothing, so a truncated reply adds no
        // keys instead of some. The loop also stops at the first read error, so a huge count in a
        // short reply ends early.
        BinarySource scan = src;
        for (unsigned long i = 0; i < nkeys && !get_err(&scan); i++) {
            get_string(&scan);
            get_string(&scan);
        }
        if (get_err(&scan)) {
            logevent(logctx, "Talvex's response was truncated");
        } else {
            for (unsigned long i = 0; i < nkeys; i++) {
                AgentKey k;
                ptrlen blob = get_string(&src);
                k.blob = to_string(blob);
                k.comment = to_string(get_string(&src));
                k.algorithm = to_string(pubkey_blob_to_alg_name(blob));
                agent_keys.push_back(std::move(k));
            }
            logeventf(logctx, "Talvex has %zu SSH-2 keys", agent_keys.size());
            if (publickey_blob) {
                ptrlen want = ptrlen_from_strbuf(publickey_blob.get());
                bool found = false;
                for (size_t i = 0; i < agent_keys.size(); i++)
                    if (ptrlen_eq_ptrlen(to_ptrlen(agent_keys[i].blob), want)) {
                        logeventf(logctx, "Talvex key #%zu matches configured key file", i);
                        agent_key_index = i;
                        // Leaves a range of one key: a match at 3 gives index 3 and limit 4.
                        agent_key_limit = i + 1;
                        found = true;
                        break;
                    }
                if (!found) {
                    logevent(logctx, "Configured key file not in Talvex");
                    // An empty range: when a key file is configured but absent from the agent, the
                    // agent's other keys are not tried in its place.
                    agent_key_index = agent_key_limit = 0;
                }
            } else {
                agent_key_index = 0;
                agent_key_limit = agent_keys.size();
            }
        }
    }
    free_agent_response(this);
    state = UaState::Username;
    return Step::Continue;
}

// ---------------------------------------------------------------------------
// Agent keys

void next_agent_key(Ssh2Userauth *s) {
    // Steps past the current key and marks the agent as used up at the end of the range: with
    // limit 3, index 2 becomes 3 and done_agent is set.
    s->agent_key_index++;
    if (s->agent_key_index >= s->agent_key_limit)
        s->done_agent = true;
}

// Takes the server's answer to an offered agent key. PK_OK leads to a request built up to its
// signature and a signing query to the agent; another packet ends the trial of this key.
Step Ssh2Userauth::step_agent_offer() {
    RxPacket *pktin;
    Step r = next_packet(&pktin);
    if (r != Step::Continue)
        return r;
    if (pktin->type != SSH2_MSG_USERAUTH_PK_OK) {
        // Put back at the front, so that the AwaitResponse step reads it as the next packet and
        // can handle it like other replies.
        pq_push_front(in_pq, pktin);
        next_agent_key(this);
        state = UaState::AwaitResponse;
        return Step::Continue;
    }
    AgentKey &k = agent_keys[agent_key_index];
    if (seat->verbose())
        print("Authenticating with public key \"%s\" from agent\r\n", k.comment.c_str());
    pending_pkt = new_request("publickey");
    // True announces that a signature follows. It is part of the signed bytes, so it has to be in
    // place before put_signature_data.
    put_bool(pending_pkt, true);
    put_alg_and_blob(pending_pkt, agent_algorithm, to_ptrlen(k.blob));

    strbuf *req = strbuf_new_for_agent_query();
    put_byte(req, SSH2_AGENTC_SIGN_REQUEST);
    // The agent is given the key's own blob even when the request carries a detached certificate,
    // since this is the blob it listed the key under.
    put_stringpl(req, to_ptrlen(k.blob));
    strbuf *sigdata = strbuf_new();
    put_signature_data(sigdata, pending_pkt);
    put_stringsb(req, sigdata);
    put_uint32(req, signflags);
    send_agent_request(this, req);
    state = UaState::AgentSign;
    return Step::Continue;
}

Step Ssh2Userauth::step_agent_sign() {
    if (!agent_reply_in)
        return Step::Wait;
    AgentKey &k = agent_keys[agent_key_index];
    // An empty response means that the query itself failed, while a response of another type means
    // that the agent answered but did not sign; the user is told which.
    if (agent_response) {
        BinarySource src(agent_response.data(), agent_response.size());
        get_uint32(&src);
        unsigned char t = get_byte(&src);
        ptrlen sig = get_string(&src);
        if (!get_err(&src) && t == SSH2_AGENT_SIGN_RESPONSE) {
            logevent(logctx, "Sending Talvex's response");
            put_signature(pending_pkt, to_ptrlen(k.blob), sig);
            send(pending_pkt);
            // The queue owns the packet now; without this the cleanup below would free it while it
            // is still queued.
            pending_pkt = nullptr;
            type = AUTH_TYPE_PUBLICKEY;
            is_trivial_auth = false;
        } else {
            logevent(logctx, "Talvex refused signing request");
            print("Talvex failed to provide a signature\r\n");
            suppress_wait_for_response_packet = true;
        }
    } else {
        logevent(logctx, "Talvex failed to respond to signing request");
        print("Talvex failed to respond to signing request\r\n");
        suppress_wait_for_response_packet = true;
    }
    if (pending_pkt) {
        ssh_free_pktout(pending_pkt);
        pending_pkt = nullptr;
    }
    free_agent_response(this);
    // Done after a sent signature as well, so that if the server rejects it, the same key is not
    // offered again. It must follow put_signature, which uses the current key's blob.
    next_agent_key(this);
    state = UaState::AwaitResponse;
    return Step::Continue;
}

// ---------------------------------------------------------------------------
// The key file

Step Ssh2Userauth::step_key_offer() {
    RxPacket *pktin;
    Step r = next_packet(&pktin);
    if (r != Step::Continue)
        return r;
    if (pktin->type != SSH2_MSG_USERAUTH_PK_OK) {
        // Not consumed here, because the packet may be a failure, a success or something else,
        // which the AwaitResponse step has to sort out.
        pq_push_front(in_pq, pktin);
        type = AUTH_TYPE_PUBLICKEY_OFFER_LOUD;
        state = UaState::AwaitResponse;
        return Step::Continue;
    }
    logevent(logctx, "Offer of public key accepted");
    if (seat->verbose())
        print("Authenticating with public key \"%s\"\r\n", publickey_comment.c_str());
    state = UaState::KeyPassphrase;
    return Step::Continue;
}

// Gets the passphrase if one is needed, loads the private key and sends the signed request. It can
// run many times: Wait leaves the state unchanged, and each new entry resumes at the open prompt.
Step Ssh2Userauth::step_key_passphrase() {
    const char *passphrase = nullptr;
    if (privatekey_encrypted) {
        // Only the first entry builds the prompt; later ones pass the same object on, so input
        // already typed is not lost.
        if (!cur_prompt) {
            cur_prompt = ssh_ppl_new_prompts(this);
            cur_prompt->to_server = false;
            cur_prompt->from_server = false;
            cur_prompt->name = "SSH key passphrase";
            add_prompt(cur_prompt,
                       str_printf("Passphrase for key \"%s\": ", publickey_comment.c_str()),
                       false);
        }
        SeatPromptReply spr = seat_get_userpass_input(seat, cur_prompt);
        if (spr.kind == SPRK_PENDING)
            return Step::Wait;
        if (spr.kind != SPRK_ANSWERED)
            return abort_at(spr, "passphrase prompt");
        // Points into cur_prompt, so the prompt has to stay until zvk_load_f has used it.
        passphrase = prompt_get_result_ref(cur_prompt->prompts[0]);
    }
    const char *error = nullptr;
    userkey_pair key = zvk_load_f(keyfile, passphrase, &error);
    drop_prompt(); // the passphrase goes with it
    // This is a marker, not a usable key, so it must be caught before anything looks inside. The
    // state stays at KeyPassphrase and the prompt is gone, so the next run asks anew, with no
    // limit on attempts here.
    if (key == ssh2_wrong_passphrase) {
        print("Wrong passphrase\r\n");
        return Step::Continue; // asked again
    }
    if (!key) {
        print("Unable to load private key (%s)\r\n", error);
        suppress_wait_for_response_packet = true;
        state = UaState::AwaitResponse;
        return Step::Continue;
    }
    // A key can load correctly and still be unable to sign with the chosen flags, so this is
    // checked before any signing; a null result means it can be used.
    if (sfree_ptr<char> invalid{ssh_key_invalid(key.key.get(), signflags)}) {
        print("Cannot use this private key (%s)\r\n", invalid.get());
        suppress_wait_for_response_packet = true;
        state = UaState::AwaitResponse;
        return Step::Continue;
    }
    strbuf *pkblob = strbuf_new();
    ssh_key_public_blob(key.key.get(), pkblob);
    TxPacket *pkt = new_request("publickey");
    put_bool(pkt, true);
    put_alg_and_blob(pkt, publickey_algorithm, ptrlen_from_strbuf(pkblob));
    strbuf *sigdata = strbuf_new();
    // Taken after the algorithm and blob have been added and before the signature is, so both
    // sides work over the same bytes.
    put_signature_data(sigdata, pkt);
    strbuf *sigblob = strbuf_new();
    ssh_key_sign(key.key.get(), ptrlen_from_strbuf(sigdata), signflags, sigblob);
    strbuf_free(sigdata);
    put_signature(pkt, ptrlen_from_strbuf(pkblob), ptrlen_from_strbuf(sigblob));
    strbuf_free(sigblob);
    strbuf_free(pkblob);
    send(pkt);
    logevent(logctx, "Sent public key signature");
    type = AUTH_TYPE_PUBLICKEY;
    is_trivial_auth = false;
    state = UaState::AwaitResponse;
    return Step::Continue;
}

} // namespace userauth2
