// What the files of the SSH-2 user-authentication layer share: the
// layer's state record, its states and the helpers its methods use. The
// layer is split by method: userauth2.cpp (the driver, banners, user name,
// replies and the choice of method), userauth2_publickey.cpp (agent keys,
// key file, certificates, signatures), userauth2_gssapi.cpp and
// userauth2_interactive.cpp (keyboard-interactive and password).
#pragma once

#include <string>
#include <vector>

#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"
#include "ssh/agent.h"
#include "ssh/gssapi.h"
#include "ssh/layer.h"

// Defines the message numbers, the states and the single record behind a resumable authentication
// machine. A step method does one piece of work, writes the next state into the record and returns
// a Step telling whether to go on or wait. Since a step that waits is entered again from its top,
// whatever must outlive the wait (the open prompt, the half-built request, the agent's reply, the
// position in the key list) sits in fields of Ssh2Userauth rather than in locals.
struct StripCtrlChars;
struct agent_pending_query;

namespace userauth2 {

// Four names share the number 60, so a packet's type means something only together with the method
// in progress: after a publickey offer it is PK_OK, after a password request it asks for a new
// password.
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

// Tells what the latest request was. The publickey steps set AUTH_TYPE_PUBLICKEY only once a
// signed request has gone out, so a refused offer can be told from a refused signature.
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

// There is no default case, so a compiler that checks switches can point out a state added without
// a name; the last return covers values outside the enum.
inline const char *ua_state_name(UaState s) {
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

// Owned copies, because the agent reply they are parsed from is freed at the end of
// step_agent_list.
struct AgentKey {
    std::string blob, comment, algorithm;
};

// Copies by length, so NUL bytes inside a binary key blob survive.
inline std::string to_string(ptrlen pl) {
    return std::string(static_cast<const char *>(pl.ptr), pl.len);
}
// Borrows the string's storage; the view is good only while the string lives unchanged.
inline ptrlen to_ptrlen(const std::string &s) { return make_ptrlen(s.data(), s.size()); }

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
    strbuf_ptr password; // strbuf_free wipes it

    // Null unless the configured key file's public half was loaded. When set, it also limits the
    // agent keys to the matching one.
    strbuf_ptr publickey_blob;
    std::string publickey_algorithm, publickey_comment;
    bool privatekey_available = false, privatekey_encrypted = false;

    strbuf_ptr detached_cert_blob;
    // The last key blob for which the outcome of the certificate checks was logged, kept so that
    // the same key is not reported twice in a row.
    strbuf_ptr cert_diagnosed_for;

    std::vector<AgentKey> agent_keys;
    // A half-open range into agent_keys: index 2 with limit 3 means that just key 2 is to be
    // tried.
    size_t agent_key_index = 0, agent_key_limit = 0;
    agent_pending_query *auth_agent_query = nullptr;
    agent_reply agent_response;
    // Needed beside agent_response, since an empty response can mean either that no reply has come
    // yet or that the query failed.
    bool agent_reply_in = false;
    std::string agent_algorithm;
    // Belongs with the algorithm name sent in the request; a signature made with other flags would
    // not fit that name.
    unsigned signflags = 0;
    strbuf *agent_request_pkt = nullptr; // the signed request waiting for its signature
    // A request complete but for its signature, owned here from step_agent_offer until
    // step_agent_sign queues or frees it.
    TxPacket *pending_pkt = nullptr;

    bool is_trivial_auth = true;
    // Set when a step gives up without having sent a request, in which case the server has nothing
    // to answer.
    bool suppress_wait_for_response_packet = false;
    std::string last_methods_string;
    prompts_t *cur_prompt = nullptr;

    strbuf_ptr banner;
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
    // Only the successor gets the new settings; this layer goes on with those it already holds.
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
    // The queue takes the packet over, so the caller must not free or change it afterwards.
    void send(TxPacket *pkt) { pq_push(out_pq, pkt); }
    ptrlen session_id();
    unsigned choose_signflags(std::string *algorithm);
    void put_alg_and_blob(BinarySink *bs, const std::string &alg, ptrlen blob);
    void put_signature_data(strbuf *sigdata, TxPacket *pkt);
    void put_signature(TxPacket *pkt, ptrlen pkblob, ptrlen sigblob);
    void wipe_password();
    Step abort_at(SeatPromptReply spr, const char *context);
    // Setting the pointer to null matters as much as the freeing: it is what makes
    // step_key_passphrase build a fresh prompt on its next run.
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

// Shared by the method files.
void free_agent_response(Ssh2Userauth *s);
bool send_agent_request(Ssh2Userauth *s, strbuf *req);
void agent_reply_callback(void *ctx, agent_reply reply);

} // namespace userauth2
