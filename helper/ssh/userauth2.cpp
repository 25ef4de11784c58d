// The SSH-2 user-authentication layer. Written as a state machine: each
// state is a step that returns when it needs a packet, an agent reply or
// an answer from the user, and process_queue runs steps until one waits.
#include <cstring>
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

namespace {

enum {
    SSH2_MSG_USERAUTH_PK_OK = 60,
    SSH2_MSG_USERAUTH_PASSWD_CHANGEREQ = 60,
    SSH2_MSG_USERAUTH_INFO_REQUEST = 60,
    SSH2_MSG_USERAUTH_GSSAPI_RESPONSE = 60,
    SSH2_MSG_USERAUTH_GSSAPI_TOKEN = 61,
    SSH2_MSG_USERAUTH_GSSAPI_ERRTOK = 65,
    SSH2_MSG_USERAUTH_GSSAPI_MIC = 66,
};
enum { SSH2_DISCONNECT_NO_MORE_AUTH_METHODS = 14, SSH2_DISCONNECT_AUTH_CANCELLED = 13 };
enum {
    SSH2_AGENTC_REQUEST_IDENTITIES = 11,
    SSH2_AGENT_IDENTITIES_ANSWER = 12,
    SSH2_AGENTC_SIGN_REQUEST = 13,
    SSH2_AGENT_SIGN_RESPONSE = 14,
};

enum AuthType {
    AUTH_TYPE_NONE = 0,
    AUTH_TYPE_PUBLICKEY = 1,
    AUTH_TYPE_PUBLICKEY_OFFER_LOUD = 2,
    AUTH_TYPE_PUBLICKEY_OFFER_QUIET = 3,
    AUTH_TYPE_PASSWORD = 4,
    AUTH_TYPE_GSSAPI = 5,
    AUTH_TYPE_KEYBOARD_INTERACTIVE = 6,
    AUTH_TYPE_KEYBOARD_INTERACTIVE_QUIET = 7,
};

enum class UaState {
    Start,
    AgentList,
    Username,
    UsernamePrompt,
    SendNone,
    AwaitResponse,
    Choose,
    AgentOffer,
    AgentSign,
    KeyOffer,
    KeyPassphrase,
    GssResponse,
    GssLoop,
    GssErrtok,
    KiFirst,
    KiPrompt,
    KiNext,
    PwPrompt,
    PwReply,
    PwChangePrompt,
    PwChangeReply,
    Done,
};

using Step = LayerStep;

const char *ua_state_name(UaState s) {
    switch (s) {
    case UaState::Start: return "start";
    case UaState::AgentList: return "agent list";
    case UaState::Username: return "user name";
    case UaState::UsernamePrompt: return "user name prompt";
    case UaState::SendNone: return "sending none";
    case UaState::AwaitResponse: return "awaiting response";
    case UaState::Choose: return "choosing method";
    case UaState::AgentOffer: return "agent key offered";
    case UaState::AgentSign: return "agent signing";
    case UaState::KeyOffer: return "key file offered";
    case UaState::KeyPassphrase: return "key passphrase";
    case UaState::GssResponse: return "GSSAPI response";
    case UaState::GssLoop: return "GSSAPI token loop";
    case UaState::GssErrtok: return "GSSAPI error token";
    case UaState::KiFirst: return "keyboard-interactive request";
    case UaState::KiPrompt: return "keyboard-interactive prompt";
    case UaState::KiNext: return "keyboard-interactive next";
    case UaState::PwPrompt: return "password prompt";
    case UaState::PwReply: return "password reply";
    case UaState::PwChangePrompt: return "password change prompt";
    case UaState::PwChangeReply: return "password change reply";
    case UaState::Done: return "done";
    }
    return "?";
}

struct AgentKey {
    std::string blob, comment, algorithm;
};

std::string to_string(ptrlen pl) { return std::string(static_cast<const char *>(pl.ptr), pl.len); }
ptrlen to_ptrlen(const std::string &s) { return make_ptrlen(s.data(), s.size()); }

struct Ssh2Userauth final : SshLayer {
    // Configuration.
    SshLayer *successor_layer;
    SshLayer *transport_layer = nullptr;
    std::string hostname, fullhostname;
    int port;
    Filename *keyfile, *detached_cert_file;
    bool show_banner, tryagent, notrivialauth, change_username, try_ki_auth, try_gssapi_auth,
        try_gssapi_kex_auth, gssapi_fwd;
    std::string default_username;
    bool have_default_username;
    ssh_gss_state *shgss;
    std::string auth_plugin;

    UaState state = UaState::Start;
    AuthType type = AUTH_TYPE_NONE;
    bool can_pubkey = false, can_passwd = false, can_keyb_inter = false, can_gssapi = false,
         can_gssapi_keyex_auth = false;
    bool tried_pubkey_config = false, done_agent = false, kbd_inter_refused = false;
    bool tried_gssapi = false, tried_gssapi_keyex_auth = false;
    bool got_username = false;
    std::string username;
    strbuf *password = nullptr; // wiped when dropped

    strbuf *publickey_blob = nullptr;
    std::string publickey_algorithm, publickey_comment;
    bool privatekey_available = false, privatekey_encrypted = false;

    strbuf *detached_cert_blob = nullptr;
    strbuf *cert_diagnosed_for = nullptr;

    std::vector<AgentKey> agent_keys;
    size_t agent_key_index = 0, agent_key_limit = 0;
    agent_pending_query *auth_agent_query = nullptr;
    unsigned char *agent_response = nullptr;
    int agent_response_len = 0;
    bool agent_reply_in = false;
    std::string agent_algorithm;
    unsigned signflags = 0;
    strbuf *agent_request_pkt = nullptr; // the signed request waiting for its signature
    TxPacket *pending_pkt = nullptr;

    bool is_trivial_auth = true;
    bool suppress_wait_for_response_packet = false;
    std::string last_methods_string;
    prompts_t *cur_prompt = nullptr;

    strbuf *banner = nullptr;
    StripCtrlChars *banner_scc = nullptr;
    bool banner_scc_initialised = false;

    StripCtrlChars *ki_scc = nullptr;
    bool ki_scc_initialised = false;
    uint32_t num_prompts = 0;

    Ssh_gss_buf gss_rcvtok{0, nullptr}, gss_sndtok{0, nullptr};
    Ssh_gss_stat gss_stat = SSH_GSS_S_COMPLETE;
    bool gss_ctx_acquired = false;

    Ssh2Userauth() = default;
    ~Ssh2Userauth() override;

    const char *name() const override { return "ssh-userauth"; }
    void process_queue() override;
    void reconfigure(Conf *conf) override {
        if (successor_layer)
            successor_layer->reconfigure(conf);
    }
    void final_output() override;
    const char *state_name() const override { return ua_state_name(state); }
    Step next_packet(RxPacket **out) override;
    void report_unexpected(const RxPacket *pkt, const char *what) override;

    // Helpers.
    void take_banners();
    void add_banner(ptrlen text);
    void print_banner();
    void print(const char *fmt, ...) VN_PRINTF_LIKE(2, 3);
    void set_authctx(int ctx) {
        if (bpp && bpp->pls)
            bpp->pls->authctx = ctx;
    }
    TxPacket *new_request(const char *method);
    void send(TxPacket *pkt) { pq_push(out_pq, pkt); }
    ptrlen session_id();
    unsigned choose_signflags(std::string *algorithm);
    void put_alg_and_blob(BinarySink *bs, const std::string &alg, ptrlen blob);
    void put_signature_data(strbuf *sigdata, TxPacket *pkt);
    void put_signature(TxPacket *pkt, ptrlen pkblob, ptrlen sigblob);
    void wipe_password();
    Step abort_at(SeatPromptReply spr, const char *context);
    void drop_prompt() {
        free_prompts(cur_prompt);
        cur_prompt = nullptr;
    }
    bool can_use_gssapi() const { return shgss && shgss->lib; }

    // Steps.
    Step step_start();
    Step step_agent_list();
    Step step_username();
    Step step_username_prompt();
    Step step_send_none();
    Step step_await_response();
    Step step_choose();
    Step step_agent_offer();
    Step step_agent_sign();
    Step step_key_offer();
    Step step_key_passphrase();
    Step try_gssapi_keyex();
    Step start_gssapi();
    Step step_gss_response();
    Step gss_init_step();
    Step step_gss_loop();
    Step step_gss_errtok();
    void gss_finish_loop();
    Step start_ki();
    Step step_ki_first();
    Step ki_take_request(RxPacket *pktin);
    Step step_ki_prompt();
    Step step_ki_next();
    Step start_password();
    Step step_pw_prompt();
    Step step_pw_reply();
    Step step_pw_change_prompt();
    Step step_pw_change_reply();
};

void agent_reply_callback(void *ctx, void *reply, int replylen) {
    auto *s = static_cast<Ssh2Userauth *>(ctx);
    s->auth_agent_query = nullptr;
    s->agent_response = static_cast<unsigned char *>(reply);
    s->agent_response_len = replylen;
    s->agent_reply_in = true;
    queue_idempotent_callback(&s->ic_process_queue);
}

void free_agent_response(Ssh2Userauth *s) {
    if (s->agent_response) {
        smemclr(s->agent_response, size_t(s->agent_response_len));
        safefree(s->agent_response);
    }
    s->agent_response = nullptr;
    s->agent_response_len = 0;
    s->agent_reply_in = false;
}

// Sends an agent request; false when it failed at once (the reply, if
// any, is then already in agent_response).
bool send_agent_request(Ssh2Userauth *s, strbuf *req) {
    void *reply;
    int replylen;
    free_agent_response(s);
    s->auth_agent_query =
        agent_query(req, &reply, &replylen, agent_reply_callback, s, s->logctx);
    strbuf_free(req);
    if (s->auth_agent_query)
        return true;
    s->agent_response = static_cast<unsigned char *>(reply);
    s->agent_response_len = replylen;
    s->agent_reply_in = true;
    return false;
}

Ssh2Userauth::~Ssh2Userauth() {
    if (auth_agent_query)
        agent_cancel_query(auth_agent_query);
    free_agent_response(this);
    if (successor_layer)
        ssh_ppl_free(successor_layer);
    filename_free(keyfile);
    filename_free(detached_cert_file);
    wipe_password();
    if (publickey_blob)
        strbuf_free(publickey_blob);
    if (detached_cert_blob)
        strbuf_free(detached_cert_blob);
    if (cert_diagnosed_for)
        strbuf_free(cert_diagnosed_for);
    if (pending_pkt)
        ssh_free_pktout(pending_pkt);
    free_prompts(cur_prompt);
    if (banner)
        strbuf_free(banner);
    if (banner_scc)
        stripctrl_free(banner_scc);
    if (ki_scc)
        stripctrl_free(ki_scc);
    if (gss_ctx_acquired && shgss && shgss->lib && shgss->ctx)
        shgss->lib->ops.release_cred(shgss->lib, &shgss->ctx);
}

void Ssh2Userauth::print(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char *text = dupvprintf(fmt, ap);
    va_end(ap);
    ssh_ppl_user_output_string_and_free(this, text);
}

void Ssh2Userauth::wipe_password() {
    if (password)
        strbuf_free(password); // wipes
    password = nullptr;
}

Step Ssh2Userauth::abort_at(SeatPromptReply spr, const char *context) {
    drop_prompt();
    if (spr.kind == SPRK_USER_ABORT || spr.kind == SPRK_SW_ABORT)
        bpp->queue_disconnect("Unable to authenticate", SSH2_DISCONNECT_AUTH_CANCELLED);
    state = UaState::Done;
    ssh_spr_close(ssh, spr, context);
    return Step::Ended;
}

// ---------------------------------------------------------------------------
// Banners

void Ssh2Userauth::add_banner(ptrlen text) {
    if (!banner)
        banner = strbuf_new();
    if (!banner_scc_initialised) {
        banner_scc_initialised = true;
        banner_scc = seat->stripctrl_new(banner, SIC_BANNER);
    }
    size_t room = banner->len < BANNER_LIMIT ? BANNER_LIMIT - banner->len : 0;
    if (text.len > room)
        text.len = room;
    if (banner_scc)
        put_datapl(stripctrl_sink(banner_scc), text);
    else
        put_datapl(banner, text);
    if (banner->len > BANNER_LIMIT)
        strbuf_shrink_to(banner, BANNER_LIMIT);
}

void Ssh2Userauth::take_banners() {
    while (RxPacket *pkt = pq_peek(in_pq)) {
        if (pkt->type != SSH2_MSG_USERAUTH_BANNER)
            break;
        pq_pop(in_pq);
        if (show_banner)
            add_banner(get_string(&pkt->src));
    }
}

void Ssh2Userauth::print_banner() {
    if (!banner || banner->len == 0 || !(seat->verbose() || seat->interactive()))
        return;
    // The banner goes out as the server wrote it (after the seat's filter),
    // with no framing lines: a seat that shows it knows where it came from.
    seat_set_trust_status(seat, false);
    bool mid_line = banner->u[banner->len - 1] != '\n';
    seat_banner(seat, banner->s, banner->len);
    if (mid_line)
        seat_banner(seat, "\r\n", 2);
    strbuf_shrink_to(banner, 0);
    seat_set_trust_status(seat, true);
}

void Ssh2Userauth::final_output() {
    // The connection is ending: every banner still queued is shown.
    if (in_pq && show_banner)
        for (RxPacket *p = pq_peek(in_pq); p; p = pq_after(in_pq, p, false))
            if (p->type == SSH2_MSG_USERAUTH_BANNER) {
                BinarySource src(p->src.data, p->src.len);
                src.pos = p->src.pos;
                add_banner(get_string(&src));
            }
    print_banner();
}

// ---------------------------------------------------------------------------
// Packets

// The next packet after the common filter and any banners; Ended when the
// connection has gone (this layer with it).
Step Ssh2Userauth::next_packet(RxPacket **out) {
    *out = nullptr;
    if (ssh2_common_filter_queue(this))
        return Step::Ended;
    take_banners();
    if (ssh2_common_filter_queue(this))
        return Step::Ended;
    *out = pq_pop(in_pq);
    return *out ? Step::Continue : Step::Wait;
}

// The layer's words for a reply the state does not take; the layer is
// done either way.
void Ssh2Userauth::report_unexpected(const RxPacket *pkt, const char *what) {
    if (state == UaState::GssErrtok) {
        gss_finish_loop();
        state = UaState::Done;
        ssh_proto_error(ssh,
                        "Received unexpected packet after SSH_MSG_USERAUTH_GSSAPI_ERRTOK "
                        "(expected %s): type %d (%s)",
                        what, pkt->type, ssh2_pkt_type(0, SSH2_PKTCTX_GSSAPI, pkt->type));
        return;
    }
    // Banners that came before the reply are shown before the error.
    print_banner();
    state = UaState::Done;
    ssh_proto_error(ssh, "Received unexpected packet in response to %s, type %d (%s)", what,
                    pkt->type,
                    ssh2_pkt_type(bpp->pls ? bpp->pls->kexctx : 0,
                                  bpp->pls ? bpp->pls->authctx : 0, pkt->type));
}

TxPacket *Ssh2Userauth::new_request(const char *method) {
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_USERAUTH_REQUEST);
    put_stringpl(pkt, to_ptrlen(username));
    put_stringz(pkt, successor_layer->name());
    put_stringz(pkt, method);
    return pkt;
}

ptrlen Ssh2Userauth::session_id() {
    return transport_layer ? ssh2_transport_get_session_id(transport_layer) : make_ptrlen("", 0);
}

unsigned Ssh2Userauth::choose_signflags(std::string *algorithm) {
    const keyalg *alg = find_pubkey_alg(algorithm->c_str());
    if (!alg)
        return 0;
    unsigned supported = ssh_keyalg_supported_flags(alg), flags = 0;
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
    return name.c_str();
}

// The public blob of the base key of a certificate blob, or the blob
// itself when it is not a certificate; null when it cannot be parsed.
strbuf *base_blob_of(ptrlen blob, const keyalg *alg) {
    keyobj *key = ssh_key_new_pub(alg, blob);
    if (!key)
        return nullptr;
    strbuf *out = strbuf_new();
    ssh_key_public_blob(alg->is_certificate ? ssh_key_base_key(key) : key, out);
    ssh_key_free(key);
    return out;
}

void Ssh2Userauth::put_alg_and_blob(BinarySink *bs, const std::string &alg, ptrlen blob) {
    if (!detached_cert_blob) {
        put_stringz(bs, bug_cert_name(remote_bugs, alg));
        put_stringpl(bs, blob);
        return;
    }
    ptrlen certblob = ptrlen_from_strbuf(detached_cert_blob);
    const char *reason = nullptr;
    const keyalg *certalg = pubkey_blob_to_alg(certblob);
    strbuf *certbase = certalg ? base_blob_of(certblob, certalg) : nullptr;
    const keyalg *pkalg = find_pubkey_alg(alg.c_str());
    if (!certbase) {
        reason = "certificate key file is invalid";
    } else if (!ptrlen_eq_ptrlen(ptrlen_from_strbuf(certbase), blob)) {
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
    if (!reason && !pkalg)
        reason = "unable to identify algorithm of base key";

    bool first_time = !cert_diagnosed_for ||
                      !ptrlen_eq_ptrlen(ptrlen_from_strbuf(cert_diagnosed_for), blob);
    if (first_time) {
        if (cert_diagnosed_for)
            strbuf_free(cert_diagnosed_for);
        cert_diagnosed_for = strbuf_dup(blob);
    }
    const char *certname = filename_to_str(detached_cert_file);
    if (reason) {
        if (first_time) {
            logeventf(logctx, "Not substituting certificate \"%s\" for public key: %s",
                      certname, reason);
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
    const keyalg *base = pkalg->is_certificate ? pkalg->base_alg : pkalg;
    std::string certalgname = certalg->related_alg(certalg, base)->ssh_id;
    put_stringz(bs, bug_cert_name(remote_bugs, certalgname));
    put_stringpl(bs, certblob);
}

void Ssh2Userauth::put_signature_data(strbuf *sigdata, TxPacket *pkt) {
    ptrlen sid = session_id();
    if (remote_bugs & BUG_SSH2_PK_SESSIONID)
        put_datapl(sigdata, sid);
    else
        put_stringpl(sigdata, sid);
    // The request so far, from its message number on.
    put_data(sigdata, pkt->data + pkt->prefix - 1, pkt->length - pkt->prefix + 1);
}

void Ssh2Userauth::put_signature(TxPacket *pkt, ptrlen pkblob, ptrlen sigblob) {
    if (remote_bugs & BUG_SSH2_RSA_PADDING) {
        BinarySource pk(pkblob), sg(sigblob);
        ptrlen pkname = get_string(&pk);
        get_string(&pk); // exponent
        ptrlen mod = get_string(&pk);
        ptrlen signame = get_string(&sg);
        ptrlen sig = get_string(&sg);
        if (!get_err(&pk) && !get_err(&sg) && ptrlen_eq_string(pkname, "ssh-rsa") &&
            ptrlen_eq_string(signame, "ssh-rsa")) {
            const unsigned char *m = static_cast<const unsigned char *>(mod.ptr);
            size_t modlen = mod.len;
            while (modlen > 0 && *m == 0) {
                m++;
                modlen--;
            }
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
    if (!auth_plugin.empty())
        logevent(logctx, "Authentication plugin not started: local commands are not "
                         "supported in this build of Vendrel");

    if (!filename_is_null(keyfile)) {
        const char *fn = filename_to_str(keyfile);
        logeventf(logctx, "Reading key file \"%s\"", fn);
        int keytype = key_type(keyfile);
        if (keytype == KEYFILE_ZVK || keytype == KEYFILE_SSH2_PUBLIC_RFC4716 ||
            keytype == KEYFILE_SSH2_PUBLIC_OPENSSH) {
            const char *error = nullptr;
            char *alg = nullptr, *comment = nullptr;
            publickey_blob = strbuf_new();
            if (zvk_loadpub_f(keyfile, &alg, publickey_blob, &comment, &error)) {
                publickey_algorithm = alg;
                publickey_comment = comment ? comment : "";
                privatekey_available = keytype == KEYFILE_ZVK;
                if (!privatekey_available)
                    logevent(logctx, "Key file contains public key only");
                privatekey_encrypted = zvk_encrypted_f(keyfile, nullptr);
            } else {
                logeventf(logctx, "Unable to load key (%s)", error);
                print("Unable to load key file \"%s\" (%s)\r\n", fn, error);
                strbuf_free(publickey_blob);
                publickey_blob = nullptr;
            }
            safefree(alg);
            safefree(comment);
        } else {
            logeventf(logctx, "Unable to use this key file (%s)", key_type_to_str(keytype));
            print("Unable to use key file \"%s\" (%s)\r\n", fn, key_type_to_str(keytype));
        }
    }

    if (!filename_is_null(detached_cert_file)) {
        const char *fn = filename_to_str(detached_cert_file);
        logeventf(logctx, "Reading certificate file \"%s\"", fn);
        int keytype = key_type(detached_cert_file);
        char *error = nullptr;
        strbuf *blob = strbuf_new();
        if (keytype == KEYFILE_SSH2_PUBLIC_RFC4716 || keytype == KEYFILE_SSH2_PUBLIC_OPENSSH) {
            const char *lerr = nullptr;
            char *alg = nullptr;
            if (!zvk_loadpub_f(detached_cert_file, &alg, blob, nullptr, &lerr)) {
                error = dupstr(lerr);
            } else {
                const keyalg *ka = find_pubkey_alg(alg);
                if (!ka)
                    error = dupprintf("unrecognised certificate type '%s'", alg);
                else if (!ka->is_certificate)
                    error = dupprintf("key type '%s' is not a certificate", ka->ssh_id);
            }
            safefree(alg);
        } else {
            error = dupstr(key_type_to_str(keytype));
        }
        if (error) {
            logeventf(logctx, "Unable to use this certificate file (%s)", error);
            print("Unable to use certificate file \"%s\" (%s)\r\n", fn, error);
            safefree(error);
            strbuf_free(blob);
        } else {
            detached_cert_blob = blob;
        }
    }

    if (tryagent && agent_exists()) {
        logevent(logctx, "Talvex is running. Requesting keys.");
        strbuf *req = strbuf_new_for_agent_query();
        put_byte(req, SSH2_AGENTC_REQUEST_IDENTITIES);
        send_agent_request(this, req);
        state = UaState::AgentList;
        return Step::Continue;
    }
    state = UaState::Username;
    return Step::Continue;
}

Step Ssh2Userauth::step_agent_list() {
    if (!agent_reply_in)
        return Step::Wait;
    BinarySource src(agent_response, size_t(agent_response_len));
    get_uint32(&src);
    if (agent_response_len < 5 || get_byte(&src) != SSH2_AGENT_IDENTITIES_ANSWER ||
        get_err(&src)) {
        logevent(logctx, "Failed to get reply from Talvex");
    } else {
        unsigned long nkeys = get_uint32(&src);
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
                ptrlen want = ptrlen_from_strbuf(publickey_blob);
                bool found = false;
                for (size_t i = 0; i < agent_keys.size(); i++)
                    if (ptrlen_eq_ptrlen(to_ptrlen(agent_keys[i].blob), want)) {
                        logeventf(logctx, "Talvex key #%zu matches configured key file", i);
                        agent_key_index = i;
                        agent_key_limit = i + 1;
                        found = true;
                        break;
                    }
                if (!found) {
                    logevent(logctx, "Configured key file not in Talvex");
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
// User name and the "none" probe

Step Ssh2Userauth::step_username() {
    if (got_username && !change_username) {
        state = UaState::SendNone;
        return Step::Continue;
    }
    if (have_default_username) {
        username = default_username;
        got_username = true;
        if (seat->verbose() || seat->interactive())
            print("Using username \"%s\".\r\n", username.c_str());
        state = UaState::SendNone;
        return Step::Continue;
    }
    cur_prompt = ssh_ppl_new_prompts(this);
    cur_prompt->to_server = true;
    cur_prompt->from_server = false;
    cur_prompt->name = dupstr("SSH login name");
    add_prompt(cur_prompt, dupstr("login as: "), true);
    state = UaState::UsernamePrompt;
    return Step::Continue;
}

Step Ssh2Userauth::step_username_prompt() {
    SeatPromptReply spr = seat_get_userpass_input(seat, cur_prompt);
    if (spr.kind == SPRK_PENDING)
        return Step::Wait;
    if (spr.kind != SPRK_ANSWERED) {
        drop_prompt();
        state = UaState::Done;
        ssh_spr_close(ssh, spr, "username prompt");
        return Step::Ended;
    }
    username = prompt_get_result_ref(cur_prompt->prompts[0]);
    drop_prompt();
    got_username = true;
    state = UaState::SendNone;
    return Step::Continue;
}

Step Ssh2Userauth::step_send_none() {
    set_authctx(SSH2_PKTCTX_NOAUTH);
    send(new_request("none"));
    type = AUTH_TYPE_NONE;
    tried_pubkey_config = false;
    done_agent = false;
    kbd_inter_refused = false;
    state = UaState::AwaitResponse;
    return Step::Continue;
}

Step Ssh2Userauth::step_await_response() {
    if (suppress_wait_for_response_packet) {
        suppress_wait_for_response_packet = false;
        print_banner();
        state = UaState::Choose;
        return Step::Continue;
    }
    // After a GSSAPI attempt any other reply just sends us back to choose.
    RxPacket *pktin;
    Step r = type == AUTH_TYPE_GSSAPI
                 ? next_packet(&pktin)
                 : expect(&pktin, {SSH2_MSG_USERAUTH_SUCCESS, SSH2_MSG_USERAUTH_FAILURE},
                          "authentication request");
    if (r != Step::Continue)
        return r;
    print_banner();

    if (pktin->type == SSH2_MSG_USERAUTH_SUCCESS) {
        logevent(logctx, "Access granted");
        if (notrivialauth && is_trivial_auth) {
            state = UaState::Done;
            ssh_proto_error(ssh, "Authentication was trivial! Abandoning session as "
                                 "specified in configuration.");
            return Step::Ended;
        }
        state = UaState::Done;
        if (transport_layer)
            ssh2_transport_notify_auth_done(transport_layer);
        SshLayer *next = successor_layer;
        successor_layer = nullptr;
        ssh_ppl_replace(this, next); // frees this layer
        return Step::Ended;
    }
    if (pktin->type != SSH2_MSG_USERAUTH_FAILURE) {
        state = UaState::Choose;
        return Step::Continue;
    }

    ptrlen methods = get_string(&pktin->src);
    bool partial = get_bool(&pktin->src);
    if (partial) {
        print("Further authentication required\r\n");
        logevent(logctx, "Further authentication required");
    } else {
        switch (type) {
        case AUTH_TYPE_PUBLICKEY_OFFER_LOUD:
            print("Server refused our key\r\n");
            logevent(logctx, "Server refused our key");
            break;
        case AUTH_TYPE_PUBLICKEY_OFFER_QUIET:
            logevent(logctx, "Server refused our key");
            break;
        case AUTH_TYPE_PUBLICKEY:
            print("Server refused public-key signature despite accepting key!\r\n");
            logevent(logctx, "Server refused public-key signature despite accepting key!");
            break;
        case AUTH_TYPE_KEYBOARD_INTERACTIVE:
            logevent(logctx, "Keyboard-interactive authentication failed");
            print("Access denied\r\n");
            break;
        case AUTH_TYPE_KEYBOARD_INTERACTIVE_QUIET:
            logevent(logctx, "Server refused keyboard-interactive authentication");
            break;
        case AUTH_TYPE_PASSWORD:
            logevent(logctx, "Password authentication failed");
            print("Access denied\r\n");
            if (change_username) {
                state = UaState::Username;
                return Step::Continue;
            }
            break;
        case AUTH_TYPE_NONE:
        case AUTH_TYPE_GSSAPI:
            break;
        }
    }

    last_methods_string = to_string(methods);
    can_pubkey = can_passwd = can_keyb_inter = can_gssapi = can_gssapi_keyex_auth = false;
    ptrlen word;
    while (get_commasep_word(&methods, &word)) {
        if (ptrlen_eq_string(word, "publickey"))
            can_pubkey = true;
        else if (ptrlen_eq_string(word, "password"))
            can_passwd = true;
        else if (ptrlen_eq_string(word, "keyboard-interactive"))
            can_keyb_inter = try_ki_auth;
        else if (ptrlen_eq_string(word, "gssapi-with-mic"))
            can_gssapi = try_gssapi_auth && can_use_gssapi();
        else if (ptrlen_eq_string(word, "gssapi-keyex"))
            can_gssapi_keyex_auth = try_gssapi_kex_auth && can_use_gssapi() && shgss->ctx;
    }
    state = UaState::Choose;
    return Step::Continue;
}

Step Ssh2Userauth::step_choose() {
    set_authctx(SSH2_PKTCTX_NOAUTH);
    if (can_gssapi_keyex_auth && !tried_gssapi_keyex_auth)
        return try_gssapi_keyex();

    if (can_pubkey && !done_agent && agent_key_index < agent_key_limit) {
        AgentKey &k = agent_keys[agent_key_index];
        agent_algorithm = k.algorithm;
        signflags = choose_signflags(&agent_algorithm);
        set_authctx(SSH2_PKTCTX_PUBLICKEY);
        logeventf(logctx, "Trying Talvex key #%zu", agent_key_index);
        TxPacket *pkt = new_request("publickey");
        put_bool(pkt, false);
        put_alg_and_blob(pkt, agent_algorithm, to_ptrlen(k.blob));
        send(pkt);
        type = AUTH_TYPE_PUBLICKEY_OFFER_QUIET;
        state = UaState::AgentOffer;
        return Step::Continue;
    }

    if (can_pubkey && publickey_blob && privatekey_available && !tried_pubkey_config) {
        tried_pubkey_config = true;
        set_authctx(SSH2_PKTCTX_PUBLICKEY);
        signflags = choose_signflags(&publickey_algorithm);
        TxPacket *pkt = new_request("publickey");
        put_bool(pkt, false);
        put_alg_and_blob(pkt, publickey_algorithm, ptrlen_from_strbuf(publickey_blob));
        send(pkt);
        logevent(logctx, "Offered public key");
        state = UaState::KeyOffer;
        return Step::Continue;
    }

    if (can_gssapi && !tried_gssapi)
        return start_gssapi();

    if (can_keyb_inter && !kbd_inter_refused)
        return start_ki();

    if (can_passwd)
        return start_password();

    bpp->queue_disconnect("No supported authentication methods available",
                             SSH2_DISCONNECT_NO_MORE_AUTH_METHODS);
    state = UaState::Done;
    ssh_sw_abort(ssh, "No supported authentication methods available (server sent: %s)",
                 last_methods_string.c_str());
    return Step::Ended;
}

// ---------------------------------------------------------------------------
// Agent keys

void next_agent_key(Ssh2Userauth *s) {
    s->agent_key_index++;
    if (s->agent_key_index >= s->agent_key_limit)
        s->done_agent = true;
}

Step Ssh2Userauth::step_agent_offer() {
    RxPacket *pktin;
    Step r = next_packet(&pktin);
    if (r != Step::Continue)
        return r;
    if (pktin->type != SSH2_MSG_USERAUTH_PK_OK) {
        pq_push_front(in_pq, pktin);
        next_agent_key(this);
        state = UaState::AwaitResponse;
        return Step::Continue;
    }
    AgentKey &k = agent_keys[agent_key_index];
    if (seat->verbose())
        print("Authenticating with public key \"%s\" from agent\r\n", k.comment.c_str());
    pending_pkt = new_request("publickey");
    put_bool(pending_pkt, true);
    put_alg_and_blob(pending_pkt, agent_algorithm, to_ptrlen(k.blob));

    strbuf *req = strbuf_new_for_agent_query();
    put_byte(req, SSH2_AGENTC_SIGN_REQUEST);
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
    if (agent_response) {
        BinarySource src(agent_response, size_t(agent_response_len));
        get_uint32(&src);
        unsigned char t = get_byte(&src);
        ptrlen sig = get_string(&src);
        if (!get_err(&src) && t == SSH2_AGENT_SIGN_RESPONSE) {
            logevent(logctx, "Sending Talvex's response");
            put_signature(pending_pkt, to_ptrlen(k.blob), sig);
            send(pending_pkt);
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

Step Ssh2Userauth::step_key_passphrase() {
    const char *passphrase = nullptr;
    if (privatekey_encrypted) {
        if (!cur_prompt) {
            cur_prompt = ssh_ppl_new_prompts(this);
            cur_prompt->to_server = false;
            cur_prompt->from_server = false;
            cur_prompt->name = dupstr("SSH key passphrase");
            add_prompt(cur_prompt,
                       dupprintf("Passphrase for key \"%s\": ", publickey_comment.c_str()),
                       false);
        }
        SeatPromptReply spr = seat_get_userpass_input(seat, cur_prompt);
        if (spr.kind == SPRK_PENDING)
            return Step::Wait;
        if (spr.kind != SPRK_ANSWERED)
            return abort_at(spr, "passphrase prompt");
        passphrase = prompt_get_result_ref(cur_prompt->prompts[0]);
    }
    const char *error = nullptr;
    userkey_pair *key = zvk_load_f(keyfile, passphrase, &error);
    drop_prompt(); // the passphrase goes with it
    if (key == &ssh2_wrong_passphrase) {
        print("Wrong passphrase\r\n");
        return Step::Continue; // asked again
    }
    if (!key) {
        print("Unable to load private key (%s)\r\n", error);
        suppress_wait_for_response_packet = true;
        state = UaState::AwaitResponse;
        return Step::Continue;
    }
    if (char *invalid = ssh_key_invalid(key->key, signflags)) {
        print("Cannot use this private key (%s)\r\n", invalid);
        safefree(invalid);
        zvk_userkey_free(key);
        suppress_wait_for_response_packet = true;
        state = UaState::AwaitResponse;
        return Step::Continue;
    }
    strbuf *pkblob = strbuf_new();
    ssh_key_public_blob(key->key, pkblob);
    TxPacket *pkt = new_request("publickey");
    put_bool(pkt, true);
    put_alg_and_blob(pkt, publickey_algorithm, ptrlen_from_strbuf(pkblob));
    strbuf *sigdata = strbuf_new();
    put_signature_data(sigdata, pkt);
    strbuf *sigblob = strbuf_new();
    ssh_key_sign(key->key, ptrlen_from_strbuf(sigdata), signflags, sigblob);
    strbuf_free(sigdata);
    put_signature(pkt, ptrlen_from_strbuf(pkblob), ptrlen_from_strbuf(sigblob));
    strbuf_free(sigblob);
    strbuf_free(pkblob);
    send(pkt);
    logevent(logctx, "Sent public key signature");
    type = AUTH_TYPE_PUBLICKEY;
    zvk_userkey_free(key);
    is_trivial_auth = false;
    state = UaState::AwaitResponse;
    return Step::Continue;
}

// ---------------------------------------------------------------------------
// GSSAPI

// The MIC over the session identifier and the request's fixed fields,
// sent as the method wants it.
void send_gss_mic(Ssh2Userauth *s, const char *method) {
    strbuf *data = strbuf_new();
    put_stringpl(data, s->session_id());
    put_byte(data, SSH2_MSG_USERAUTH_REQUEST);
    put_stringpl(data, to_ptrlen(s->username));
    put_stringz(data, s->successor_layer->name());
    put_stringz(data, method);
    Ssh_gss_buf in = {data->len, data->u}, mic = {0, nullptr};
    ssh_gss_library *lib = s->shgss->lib;
    lib->ops.get_mic(lib, s->shgss->ctx, &in, &mic);
    TxPacket *pkt;
    if (!strcmp(method, "gssapi-with-mic")) {
        pkt = ssh_bpp_new_pktout(s->bpp, SSH2_MSG_USERAUTH_GSSAPI_MIC);
    } else {
        pkt = s->new_request(method);
    }
    put_string(pkt, mic.value, mic.length);
    s->send(pkt);
    lib->ops.free_mic(lib, &mic);
    strbuf_free(data);
}

void log_gss_library(Ssh2Userauth *s) {
    if (s->shgss->lib->gsslogmsg)
        logevent(s->logctx, s->shgss->lib->gsslogmsg);
}

Step Ssh2Userauth::try_gssapi_keyex() {
    type = AUTH_TYPE_GSSAPI;
    tried_gssapi_keyex_auth = true;
    set_authctx(SSH2_PKTCTX_GSSAPI);
    log_gss_library(this);
    logevent(logctx, "Trying gssapi-keyex...");
    send_gss_mic(this, "gssapi-keyex");
    shgss->lib->ops.release_cred(shgss->lib, &shgss->ctx);
    state = UaState::AwaitResponse;
    return Step::Continue;
}

Step Ssh2Userauth::start_gssapi() {
    type = AUTH_TYPE_GSSAPI;
    tried_gssapi = true;
    set_authctx(SSH2_PKTCTX_GSSAPI);
    log_gss_library(this);
    logevent(logctx, "Trying gssapi-with-mic...");
    logevent(logctx, "Attempting GSSAPI authentication");
    Ssh_gss_buf mech;
    shgss->lib->ops.indicate_mech(shgss->lib, &mech);
    TxPacket *pkt = new_request("gssapi-with-mic");
    put_uint32(pkt, 1);
    put_uint32(pkt, mech.length + 2);
    put_byte(pkt, SSH_GSS_OIDTYPE);
    put_byte(pkt, static_cast<unsigned char>(mech.length));
    put_data(pkt, mech.value, mech.length);
    send(pkt);
    state = UaState::GssResponse;
    return Step::Continue;
}

Step Ssh2Userauth::step_gss_response() {
    RxPacket *pktin;
    Step r = next_packet(&pktin);
    if (r != Step::Continue)
        return r;
    if (pktin->type != SSH2_MSG_USERAUTH_GSSAPI_RESPONSE) {
        logevent(logctx, "GSSAPI authentication request refused");
        pq_push_front(in_pq, pktin);
        state = UaState::AwaitResponse;
        return Step::Continue;
    }
    Ssh_gss_buf mech;
    shgss->lib->ops.indicate_mech(shgss->lib, &mech);
    ptrlen data = get_string(&pktin->src);
    const unsigned char *d = static_cast<const unsigned char *>(data.ptr);
    if (get_err(&pktin->src) || data.len != mech.length + 2 || d[0] != SSH_GSS_OIDTYPE ||
        d[1] != mech.length || memcmp(d + 2, mech.value, mech.length)) {
        logevent(logctx, "GSSAPI authentication - wrong response from server");
        state = UaState::Choose;
        return Step::Continue;
    }
    if (!shgss->srv_name &&
        shgss->lib->ops.import_name(shgss->lib, fullhostname.c_str(), &shgss->srv_name) !=
            SSH_GSS_S_COMPLETE) {
        shgss->srv_name = nullptr;
        logevent(logctx, "GSSAPI import name failed");
        state = UaState::Choose;
        return Step::Continue;
    }
    if (shgss->lib->ops.acquire_cred(shgss->lib, &shgss->ctx, nullptr) != SSH_GSS_S_COMPLETE) {
        logevent(logctx, "GSSAPI authentication failed to get credentials");
        suppress_wait_for_response_packet = true;
        state = UaState::AwaitResponse;
        return Step::Continue;
    }
    gss_ctx_acquired = true;
    gss_rcvtok = {0, nullptr};
    return gss_init_step();
}

void Ssh2Userauth::gss_finish_loop() {
    if (gss_ctx_acquired) {
        shgss->lib->ops.release_cred(shgss->lib, &shgss->ctx);
        gss_ctx_acquired = false;
    }
}

// One initialisation round; the token the server sent is in gss_rcvtok.
Step Ssh2Userauth::gss_init_step() {
    ssh_gss_library *lib = shgss->lib;
    gss_sndtok = {0, nullptr};
    gss_stat = lib->ops.init_sec_context(lib, &shgss->ctx, shgss->srv_name, gssapi_fwd,
                                         &gss_rcvtok, &gss_sndtok, nullptr, nullptr);
    if (gss_stat != SSH_GSS_S_COMPLETE && gss_stat != SSH_GSS_S_CONTINUE_NEEDED) {
        logevent(logctx, "GSSAPI authentication initialisation failed");
        Ssh_gss_buf text = {0, nullptr};
        if (lib->ops.display_status(lib, shgss->ctx, &text) == SSH_GSS_S_COMPLETE) {
            logevent(logctx, static_cast<const char *>(text.value));
            safefree(text.value);
        }
        gss_finish_loop();
        state = UaState::AwaitResponse;
        return Step::Continue;
    }
    logevent(logctx, "GSSAPI authentication initialised");
    if (gss_sndtok.length != 0) {
        is_trivial_auth = false;
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_USERAUTH_GSSAPI_TOKEN);
        put_string(pkt, gss_sndtok.value, gss_sndtok.length);
        send(pkt);
        lib->ops.free_tok(lib, &gss_sndtok);
    }
    if (gss_stat == SSH_GSS_S_CONTINUE_NEEDED) {
        state = UaState::GssLoop;
        return Step::Continue;
    }
    logevent(logctx, "GSSAPI authentication loop finished OK");
    send_gss_mic(this, "gssapi-with-mic");
    gss_finish_loop();
    state = UaState::AwaitResponse;
    return Step::Continue;
}

Step Ssh2Userauth::step_gss_loop() {
    RxPacket *pktin;
    Step r = next_packet(&pktin);
    if (r != Step::Continue)
        return r;
    if (pktin->type == SSH2_MSG_USERAUTH_GSSAPI_TOKEN) {
        ptrlen tok = get_string(&pktin->src);
        gss_rcvtok = {tok.len, const_cast<void *>(tok.ptr)};
        return gss_init_step();
    }
    if (pktin->type == SSH2_MSG_USERAUTH_FAILURE) {
        logevent(logctx, "GSSAPI authentication failed");
        pq_push_front(in_pq, pktin);
        gss_finish_loop();
        state = UaState::AwaitResponse;
        return Step::Continue;
    }
    if (pktin->type == SSH2_MSG_USERAUTH_GSSAPI_ERRTOK) {
        state = UaState::GssErrtok;
        return Step::Continue;
    }
    logevent(logctx, "GSSAPI authentication - bad server response");
    gss_finish_loop();
    state = UaState::AwaitResponse;
    return Step::Continue;
}

Step Ssh2Userauth::step_gss_errtok() {
    RxPacket *pktin;
    Step r = expect(&pktin, {SSH2_MSG_USERAUTH_FAILURE}, "SSH_MSG_USERAUTH_FAILURE");
    if (r != Step::Continue)
        return r;
    logevent(logctx, "GSSAPI authentication failed");
    pq_push_front(in_pq, pktin);
    gss_finish_loop();
    state = UaState::AwaitResponse;
    return Step::Continue;
}

// ---------------------------------------------------------------------------
// Keyboard-interactive

Step Ssh2Userauth::start_ki() {
    type = AUTH_TYPE_KEYBOARD_INTERACTIVE;
    set_authctx(SSH2_PKTCTX_KBDINTER);
    TxPacket *pkt = new_request("keyboard-interactive");
    put_stringz(pkt, ""); // language
    put_stringz(pkt, ""); // submethods
    send(pkt);
    logevent(logctx, "Attempting keyboard-interactive authentication");
    if (!ki_scc_initialised) {
        ki_scc_initialised = true;
        ki_scc = seat->stripctrl_new(nullptr, SIC_KI_PROMPTS);
    }
    state = UaState::KiFirst;
    return Step::Continue;
}

Step Ssh2Userauth::step_ki_first() {
    RxPacket *pktin;
    Step r = next_packet(&pktin);
    if (r != Step::Continue)
        return r;
    if (pktin->type != SSH2_MSG_USERAUTH_INFO_REQUEST) {
        pq_push_front(in_pq, pktin);
        type = AUTH_TYPE_KEYBOARD_INTERACTIVE_QUIET;
        kbd_inter_refused = true;
        state = UaState::AwaitResponse;
        return Step::Continue;
    }
    return ki_take_request(pktin);
}

char *filtered(StripCtrlChars *scc, ptrlen text) {
    return scc ? stripctrl_string_ptrlen(scc, text) : mkstr(text);
}

Step Ssh2Userauth::ki_take_request(RxPacket *pktin) {
    ptrlen name = get_string(&pktin->src);
    ptrlen inst = get_string(&pktin->src);
    get_string(&pktin->src); // language tag
    num_prompts = uint32_t(get_uint32(&pktin->src));
    bool truncated = get_err(&pktin->src);

    cur_prompt = ssh_ppl_new_prompts(this);
    cur_prompt->to_server = true;
    cur_prompt->from_server = true;
    for (uint32_t i = 0; i < num_prompts && !truncated; i++) {
        ptrlen prompt = get_string(&pktin->src);
        bool echo = get_bool(&pktin->src);
        if (get_err(&pktin->src)) {
            truncated = true;
            break;
        }
        is_trivial_auth = false;
        char *text = prompt.len == 0 ? dupprintf("<%s failed to send prompt>: ", "server")
                                     : filtered(ki_scc, prompt);
        add_prompt(cur_prompt, text, echo);
    }
    if (truncated) {
        drop_prompt();
        state = UaState::Done;
        ssh_proto_error(ssh, "%s sent truncated %s packet", "Server",
                        "SSH_MSG_USERAUTH_INFO_REQUEST");
        return Step::Ended;
    }
    // The prompt set carries the server's texts themselves (filtered, not
    // quoted): the seat shows them as coming from the server.
    if (name.len) {
        cur_prompt->name = filtered(ki_scc, name);
        cur_prompt->name_reqd = true;
    } else {
        cur_prompt->name = dupstr("SSH server authentication");
        cur_prompt->name_reqd = false;
    }
    if (inst.len) {
        cur_prompt->instruction = filtered(ki_scc, inst);
        cur_prompt->instr_reqd = true;
    } else {
        cur_prompt->instr_reqd = false;
    }
    state = UaState::KiPrompt;
    return Step::Continue;
}

Step Ssh2Userauth::step_ki_prompt() {
    // A request without prompts needs no answer from the user.
    SeatPromptReply spr = num_prompts ? seat_get_userpass_input(seat, cur_prompt) : SPR_OK;
    if (spr.kind == SPRK_PENDING)
        return Step::Wait;
    if (spr.kind != SPRK_ANSWERED)
        return abort_at(spr, "keyboard-interactive authentication prompt");
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_USERAUTH_INFO_RESPONSE);
    put_uint32(pkt, num_prompts);
    for (uint32_t i = 0; i < num_prompts; i++)
        put_stringz(pkt, prompt_get_result_ref(cur_prompt->prompts[i]));
    pkt->minlen = 256;
    send(pkt);
    drop_prompt();
    state = UaState::KiNext;
    return Step::Continue;
}

Step Ssh2Userauth::step_ki_next() {
    RxPacket *pktin;
    Step r = next_packet(&pktin);
    if (r != Step::Continue)
        return r;
    if (pktin->type == SSH2_MSG_USERAUTH_INFO_REQUEST)
        return ki_take_request(pktin);
    pq_push_front(in_pq, pktin);
    state = UaState::AwaitResponse;
    return Step::Continue;
}

// ---------------------------------------------------------------------------
// Password

Step Ssh2Userauth::start_password() {
    is_trivial_auth = false;
    set_authctx(SSH2_PKTCTX_PASSWORD);
    cur_prompt = ssh_ppl_new_prompts(this);
    cur_prompt->to_server = true;
    cur_prompt->from_server = false;
    cur_prompt->name = dupstr("SSH password");
    add_prompt(cur_prompt, dupprintf("%s@%s's password: ", username.c_str(), hostname.c_str()),
               false);
    state = UaState::PwPrompt;
    return Step::Continue;
}

Step Ssh2Userauth::step_pw_prompt() {
    SeatPromptReply spr = seat_get_userpass_input(seat, cur_prompt);
    if (spr.kind == SPRK_PENDING)
        return Step::Wait;
    if (spr.kind != SPRK_ANSWERED)
        return abort_at(spr, "password prompt");
    wipe_password();
    password = strbuf_new_nm();
    put_datapl(password, ptrlen_from_asciz(prompt_get_result_ref(cur_prompt->prompts[0])));
    drop_prompt();
    TxPacket *pkt = new_request("password");
    put_bool(pkt, false);
    put_stringpl(pkt, ptrlen_from_strbuf(password));
    pkt->minlen = 256;
    send(pkt);
    logevent(logctx, "Sent password");
    type = AUTH_TYPE_PASSWORD;
    state = UaState::PwReply;
    return Step::Continue;
}

void start_pw_change(Ssh2Userauth *s, RxPacket *pktin, const char *text) {
    logevent(s->logctx, text);
    s->print("%s\r\n", text);
    ptrlen prompt = get_string(&pktin->src);
    s->cur_prompt = ssh_ppl_new_prompts(s);
    s->cur_prompt->to_server = true;
    s->cur_prompt->from_server = false;
    s->cur_prompt->name = dupstr("New SSH password");
    // The server's text, without the control characters a terminal would act on.
    StripCtrlChars *scc = s->seat->stripctrl_new(nullptr, SIC_KI_PROMPTS);
    s->cur_prompt->instruction = filtered(scc, prompt);
    if (scc)
        stripctrl_free(scc);
    s->cur_prompt->instr_reqd = true;
    add_prompt(s->cur_prompt,
               dupstr("Current password (blank for previously entered password): "), false);
    add_prompt(s->cur_prompt, dupstr("Enter new password: "), false);
    add_prompt(s->cur_prompt, dupstr("Confirm new password: "), false);
    s->state = UaState::PwChangePrompt;
}

Step Ssh2Userauth::step_pw_reply() {
    RxPacket *pktin;
    Step r = next_packet(&pktin);
    if (r != Step::Continue)
        return r;
    if (pktin->type != SSH2_MSG_USERAUTH_PASSWD_CHANGEREQ) {
        pq_push_front(in_pq, pktin);
        wipe_password();
        state = UaState::AwaitResponse;
        return Step::Continue;
    }
    start_pw_change(this, pktin, "Server requested password change");
    return Step::Continue;
}

Step Ssh2Userauth::step_pw_change_prompt() {
    SeatPromptReply spr = seat_get_userpass_input(seat, cur_prompt);
    if (spr.kind == SPRK_PENDING)
        return Step::Wait;
    if (spr.kind != SPRK_ANSWERED) {
        wipe_password();
        return abort_at(spr, "password-change prompt");
    }
    const char *current = prompt_get_result_ref(cur_prompt->prompts[0]);
    if (*current) {
        wipe_password();
        password = strbuf_new_nm();
        put_datapl(password, ptrlen_from_asciz(current));
    }
    const char *new1 = prompt_get_result_ref(cur_prompt->prompts[1]);
    const char *new2 = prompt_get_result_ref(cur_prompt->prompts[2]);
    if (strcmp(new1, new2) != 0) {
        print("Passwords do not match\r\n");
        // The same questions again, with the answers wiped.
        for (size_t i = 0; i < cur_prompt->n_prompts; i++)
            prompt_set_result(cur_prompt->prompts[i], "");
        cur_prompt->spr = SPR_INCOMPLETE;
        return Step::Continue;
    }
    TxPacket *pkt = new_request("password");
    put_bool(pkt, true);
    put_stringpl(pkt, password ? ptrlen_from_strbuf(password) : make_ptrlen("", 0));
    put_stringz(pkt, new1);
    pkt->minlen = 256;
    send(pkt);
    drop_prompt();
    logevent(logctx, "Sent new password");
    state = UaState::PwChangeReply;
    return Step::Continue;
}

Step Ssh2Userauth::step_pw_change_reply() {
    RxPacket *pktin;
    Step r = next_packet(&pktin);
    if (r != Step::Continue)
        return r;
    if (pktin->type == SSH2_MSG_USERAUTH_PASSWD_CHANGEREQ) {
        start_pw_change(this, pktin, "Server rejected new password");
        return Step::Continue;
    }
    pq_push_front(in_pq, pktin);
    wipe_password();
    state = UaState::AwaitResponse;
    return Step::Continue;
}

// ---------------------------------------------------------------------------

void Ssh2Userauth::process_queue() {
    if (state != UaState::Done) {
        if (ssh2_common_filter_queue(this))
            return;
        take_banners();
    }
    while (true) {
        Step r = Step::Wait;
        switch (state) {
        case UaState::Start: r = step_start(); break;
        case UaState::AgentList: r = step_agent_list(); break;
        case UaState::Username: r = step_username(); break;
        case UaState::UsernamePrompt: r = step_username_prompt(); break;
        case UaState::SendNone: r = step_send_none(); break;
        case UaState::AwaitResponse: r = step_await_response(); break;
        case UaState::Choose: r = step_choose(); break;
        case UaState::AgentOffer: r = step_agent_offer(); break;
        case UaState::AgentSign: r = step_agent_sign(); break;
        case UaState::KeyOffer: r = step_key_offer(); break;
        case UaState::KeyPassphrase: r = step_key_passphrase(); break;
        case UaState::GssResponse: r = step_gss_response(); break;
        case UaState::GssLoop: r = step_gss_loop(); break;
        case UaState::GssErrtok: r = step_gss_errtok(); break;
        case UaState::KiFirst: r = step_ki_first(); break;
        case UaState::KiPrompt: r = step_ki_prompt(); break;
        case UaState::KiNext: r = step_ki_next(); break;
        case UaState::PwPrompt: r = step_pw_prompt(); break;
        case UaState::PwReply: r = step_pw_reply(); break;
        case UaState::PwChangePrompt: r = step_pw_change_prompt(); break;
        case UaState::PwChangeReply: r = step_pw_change_reply(); break;
        case UaState::Done: return;
        }
        if (r != Step::Continue)
            return;
    }
}

} // namespace

SshLayer *ssh2_userauth_new(SshLayer *successor_layer, const char *hostname, int port,
                            const char *fullhostname, const Filename *keyfile,
                            const Filename *detached_cert, bool show_banner, bool tryagent,
                            bool notrivialauth, const char *default_username,
                            bool change_username, bool try_ki_auth, bool try_gssapi_auth,
                            bool try_gssapi_kex_auth, bool gssapi_fwd, ssh_gss_state *shgss,
                            const char *auth_plugin) {
    auto *s = new Ssh2Userauth;
    s->successor_layer = successor_layer;
    s->hostname = hostname ? hostname : "";
    s->port = port;
    s->fullhostname = fullhostname ? fullhostname : s->hostname;
    s->keyfile = filename_copy(keyfile);
    s->detached_cert_file = filename_copy(detached_cert);
    s->show_banner = show_banner;
    s->tryagent = tryagent;
    s->notrivialauth = notrivialauth;
    s->have_default_username = default_username != nullptr;
    s->default_username = default_username ? default_username : "";
    s->change_username = change_username;
    s->try_ki_auth = try_ki_auth;
    s->try_gssapi_auth = try_gssapi_auth;
    s->try_gssapi_kex_auth = try_gssapi_kex_auth;
    s->gssapi_fwd = gssapi_fwd;
    s->shgss = shgss;
    s->auth_plugin = auth_plugin ? auth_plugin : "";
    return s;
}

void ssh2_userauth_set_transport_layer(SshLayer *userauth, SshLayer *transport) {
    static_cast<Ssh2Userauth *>(userauth)->transport_layer = transport;
}
