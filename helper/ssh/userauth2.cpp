// The SSH-2 user-authentication layer. Written as a state machine: each
// state is a step that returns when it needs a packet, an agent reply or
// an answer from the user, and process_queue runs steps until one waits.
// This file holds the driver, banners, the user name, the replies to each
// request and the choice of the next method; the methods are in
// userauth2_publickey.cpp, userauth2_gssapi.cpp and userauth2_interactive.cpp.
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
#include "ssh/userauth2_internal.h"

namespace userauth2 {

// Frees what the layer owns. An open agent query is cancelled first, so that no reply can arrive
// for a layer that is gone. successor_layer is still set only if login never succeeded, as a
// handover nulls it. shgss is borrowed: its context may be released here, but the structure itself
// is left alone.
Ssh2Userauth::~Ssh2Userauth() {
    if (auth_agent_query)
        agent_cancel_query(auth_agent_query);
    free_agent_response(this);
    if (successor_layer)
        ssh_ppl_free(successor_layer);
    filename_free(keyfile);
    filename_free(detached_cert_file);
    wipe_password();
    if (pending_pkt)
        ssh_free_pktout(pending_pkt);
    free_prompts(cur_prompt);
    // The filter writes into banner, so it has to go first; banner is a member and is destroyed
    // only after this body has run.
    if (banner_scc)
        stripctrl_free(banner_scc);
    if (ki_scc)
        stripctrl_free(ki_scc);
    // gss_ctx_acquired is true only between acquire_cred and gss_finish_loop, so this releases the
    // context of a token loop cut short, not one left from the key exchange.
    if (gss_ctx_acquired && shgss && shgss->lib && shgss->ctx)
        shgss->lib->ops.release_cred(shgss->lib, &shgss->ctx);
}

// Formats the whole text first and passes it on as one string. No line ending is added, so callers
// write their own "\r\n".
void Ssh2Userauth::print(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = str_vprintf(fmt, ap);
    va_end(ap);
    ssh_ppl_user_output_string(this, text.c_str());
}

// Leaves password null, which is harmless when none is held.
void Ssh2Userauth::wipe_password() {
    password.reset();
}

// Shared ending for the password and keyboard-interactive prompts. The disconnect message is
// queued only for a user or software abort; other failures just close. The state is set before
// ssh_spr_close because the layer must not be touched after that call.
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
    // The buffer must exist before the filter is made, because the filter is given a pointer to it
    // as its output.
    if (!banner)
        banner.reset(strbuf_new());
    // The flag is separate from the pointer because the seat may give no filter; a null banner_scc
    // then means plain copying, not "ask again".
    if (!banner_scc_initialised) {
        banner_scc_initialised = true;
        banner_scc = seat->stripctrl_new(banner.get(), SIC_BANNER);
    }
    // Room is counted against text not yet printed. With 131000 bytes held, 72 remain, so a
    // 100-byte banner is cut to its first 72.
    size_t room = banner->len < BANNER_LIMIT ? BANNER_LIMIT - banner->len : 0;
    if (text.len > room)
        text.len = room;
    if (banner_scc)
        put_datapl(stripctrl_sink(banner_scc), text);
    else
        put_datapl(banner.get(), text);
    // The clamp above measured the input, but the filter may write more than it reads, so the
    // result is cut to the limit as well.
    if (banner->len > BANNER_LIMIT)
        strbuf_shrink_to(banner.get(), BANNER_LIMIT);
}

// Removes the banners at the head of the queue and stops at the first other packet, which keeps
// the order for the states. Unwanted banners are popped too, or a state would take one for the
// reply to its request.
void Ssh2Userauth::take_banners() {
    while (RxPacket *pkt = pq_peek(in_pq)) {
        if (pkt->type != SSH2_MSG_USERAUTH_BANNER)
            break;
        pq_pop(in_pq);
        if (show_banner)
            add_banner(get_string(&pkt->src));
    }
}

// Prints and empties the collected text. When the seat is neither verbose nor interactive the text
// stays in the buffer and goes on counting against the limit.
void Ssh2Userauth::print_banner() {
    if (!banner || banner->len == 0 || !(seat->verbose() || seat->interactive()))
        return;
    // The banner goes out as the server wrote it (after the seat's filter),
    // with no framing lines: a seat that shows it knows where it came from.
    seat_set_trust_status(seat, false);
    // Read before the buffer is emptied. "Hello" gets a line ending added so that later output
    // starts on a new line; "Hello\n" does not.
    bool mid_line = banner->u[banner->len - 1] != '\n';
    seat_banner(seat, banner->s, banner->len);
    if (mid_line)
        seat_banner(seat, "\r\n", 2);
    // The buffer is emptied, not replaced, because banner_scc keeps writing into this same object.
    strbuf_shrink_to(banner.get(), 0);
    seat_set_trust_status(seat, true);
}

void Ssh2Userauth::final_output() {
    // The connection is ending: every banner still queued is shown.
    if (in_pq && show_banner)
        for (RxPacket *p = pq_peek(in_pq); p; p = pq_after(in_pq, p, false))
            if (p->type == SSH2_MSG_USERAUTH_BANNER) {
                // A separate reader starting at the packet's current position, so the packets,
                // which stay in the queue, do not have their own read position moved.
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
    // The filter runs again after the banners are taken, since a packet that stood behind them is
    // now at the head. Ended means the caller must return without touching the layer.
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
    // In the error-token state the GSSAPI context is still held, so it is released before the
    // error is raised. This path returns early and prints no banners.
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
    // The message contexts live in bpp->pls, which may be null; 0 then stands in for both when the
    // type is named.
    ssh_proto_error(ssh, "Received unexpected packet in response to %s, type %d (%s)", what,
                    pkt->type,
                    ssh2_pkt_type(bpp->pls ? bpp->pls->kexctx : 0,
                                  bpp->pls ? bpp->pls->authctx : 0, pkt->type));
}

// Writes the fields that start every authentication request: user name, service name, method. The
// caller appends the method's own fields in order. The service name comes from successor_layer, so
// this works only until the handover.
TxPacket *Ssh2Userauth::new_request(const char *method) {
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_USERAUTH_REQUEST);
    put_stringpl(pkt, to_ptrlen(username));
    put_stringz(pkt, successor_layer->name());
    put_stringz(pkt, method);
    return pkt;
}

// ---------------------------------------------------------------------------
// User name and the "none" probe

Step Ssh2Userauth::step_username() {
    // Once a name is known it is kept, unless change_username allows a new one; then the default
    // is taken again if there is one, and otherwise the user is asked.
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
    cur_prompt->name = "SSH login name";
    add_prompt(cur_prompt, "login as: ", true);
    state = UaState::UsernamePrompt;
    return Step::Continue;
}

Step Ssh2Userauth::step_username_prompt() {
    // Called again on each run while the seat reports pending, so cur_prompt must stay alive until
    // there is a final answer.
    SeatPromptReply spr = seat_get_userpass_input(seat, cur_prompt);
    if (spr.kind == SPRK_PENDING)
        return Step::Wait;
    if (spr.kind != SPRK_ANSWERED) {
        drop_prompt();
        state = UaState::Done;
        ssh_spr_close(ssh, spr, "username prompt");
        return Step::Ended;
    }
    // The result is a reference into the prompt set, so the name is copied out before the set is
    // dropped.
    username = prompt_get_result_ref(cur_prompt->prompts[0]);
    drop_prompt();
    got_username = true;
    state = UaState::SendNone;
    return Step::Continue;
}

// Asks for the "none" method, whose refusal brings the list of methods the server allows. Since
// this runs once per user name, the key and keyboard-interactive marks start afresh; the GSSAPI
// "tried" marks are not reset here.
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
    // Set when acquiring GSSAPI credentials fails. Nothing was sent that the server would answer,
    // so waiting could hang; the choice goes on with the method flags from the last failure reply.
    // It works once and clears itself.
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
        // Catches a login granted while is_trivial_auth still stands, for example by a reply to
        // the bare "none" request. Sending a GSSAPI token, receiving a keyboard-interactive prompt
        // or starting the password method clears it.
        if (notrivialauth && is_trivial_auth) {
            state = UaState::Done;
            ssh_proto_error(ssh, "Authentication was trivial! Abandoning session as "
                                 "specified in configuration.");
            return Step::Ended;
        }
        state = UaState::Done;
        if (transport_layer)
            ssh2_transport_notify_auth_done(transport_layer);
        // The pointer is taken out and nulled first, since the destructor frees successor_layer
        // and would otherwise destroy the layer just put in place. After the replacement no member
        // may be used.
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
    // A partial success means the last method was accepted and another is still needed, so none of
    // the refusal messages below applies.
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
            // Returns before the method list is read. The flags keep their old values until the
            // next "none" request brings a new list for the new name.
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

    // Copied before the loop below consumes methods, and because the packet does not last;
    // step_choose quotes it if nothing is left to try.
    last_methods_string = to_string(methods);
    can_pubkey = can_passwd = can_keyb_inter = can_gssapi = can_gssapi_keyex_auth = false;
    ptrlen word;
    // "publickey,password" sets can_pubkey and can_passwd and leaves the rest false. Unknown words
    // are skipped. Keyboard-interactive and GSSAPI also need their settings, and gssapi-keyex
    // needs a context in shgss. An empty list leads step_choose to give up.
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

// Starts the first method that is both allowed and not used up, in fixed order, so moving a block
// changes the preference. Password has no "tried" mark: it is offered again for as long as the
// server lists it.
Step Ssh2Userauth::step_choose() {
    set_authctx(SSH2_PKTCTX_NOAUTH);
    if (can_gssapi_keyex_auth && !tried_gssapi_keyex_auth)
        return try_gssapi_keyex();

    if (can_pubkey && !done_agent && agent_key_index < agent_key_limit) {
        AgentKey &k = agent_keys[agent_key_index];
        // A copy, because choose_signflags is given its address and may change the name; the entry
        // in agent_keys keeps its own.
        agent_algorithm = k.algorithm;
        signflags = choose_signflags(&agent_algorithm);
        set_authctx(SSH2_PKTCTX_PUBLICKEY);
        logeventf(logctx, "Trying Talvex key #%zu", agent_key_index);
        TxPacket *pkt = new_request("publickey");
        // False marks this as a question whether the key would do, with no signature attached. The
        // quiet type set below means a refusal is logged but not printed.
        put_bool(pkt, false);
        put_alg_and_blob(pkt, agent_algorithm, to_ptrlen(k.blob));
        send(pkt);
        type = AUTH_TYPE_PUBLICKEY_OFFER_QUIET;
        state = UaState::AgentOffer;
        return Step::Continue;
    }

    if (can_pubkey && publickey_blob && privatekey_available && !tried_pubkey_config) {
        // Marked before the offer goes out, so the configured key is offered once per "none"
        // request, whatever the reply.
        tried_pubkey_config = true;
        set_authctx(SSH2_PKTCTX_PUBLICKEY);
        signflags = choose_signflags(&publickey_algorithm);
        TxPacket *pkt = new_request("publickey");
        put_bool(pkt, false);
        put_alg_and_blob(pkt, publickey_algorithm, ptrlen_from_strbuf(publickey_blob.get()));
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

    // The disconnect message has to be queued before ssh_sw_abort, which ends the connection.
    bpp->queue_disconnect("No supported authentication methods available",
                             SSH2_DISCONNECT_NO_MORE_AUTH_METHODS);
    state = UaState::Done;
    ssh_sw_abort(ssh, "No supported authentication methods available (server sent: %s)",
                 last_methods_string.c_str());
    return Step::Ended;
}

// ---------------------------------------------------------------------------

void Ssh2Userauth::process_queue() {
    // Runs before the state's own step, so banners and common messages are handled even while a
    // state waits for the user or the agent.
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
        // Wait leaves the state in place, to be entered again on the next call. After Ended the
        // layer may already be freed, so nothing here reads a member once a step has returned it.
        if (r != Step::Continue)
            return;
    }
}

} // namespace userauth2


SshLayer *ssh2_userauth_new(SshLayer *successor_layer, const char *hostname, int port,
                            const char *fullhostname, const Filename *keyfile,
                            const Filename *detached_cert, bool show_banner, bool tryagent,
                            bool notrivialauth, const char *default_username,
                            bool change_username, bool try_ki_auth, bool try_gssapi_auth,
                            bool try_gssapi_kex_auth, bool gssapi_fwd, ssh_gss_state *shgss,
                            const char *auth_plugin) {
    auto *s = new userauth2::Ssh2Userauth;
    s->successor_layer = successor_layer;
    s->hostname = hostname ? hostname : "";
    s->port = port;
    // Falls back to the copy made just above, so hostname has to be set first.
    s->fullhostname = fullhostname ? fullhostname : s->hostname;
    s->keyfile = filename_copy(keyfile);
    s->detached_cert_file = filename_copy(detached_cert);
    s->show_banner = show_banner;
    s->tryagent = tryagent;
    s->notrivialauth = notrivialauth;
    // Null and "" differ: null leads to the login prompt, while an empty string counts as a given
    // name and is used as it stands.
    s->have_default_username = default_username != nullptr;
    s->default_username = default_username ? default_username : "";
    s->change_username = change_username;
    s->try_ki_auth = try_ki_auth;
    s->try_gssapi_auth = try_gssapi_auth;
    s->try_gssapi_kex_auth = try_gssapi_kex_auth;
    s->gssapi_fwd = gssapi_fwd;
    // Only the pointer is kept, so shgss must outlive this layer, whose destructor may still use
    // it.
    s->shgss = shgss;
    s->auth_plugin = auth_plugin ? auth_plugin : "";
    return s;
}

void ssh2_userauth_set_transport_layer(SshLayer *userauth, SshLayer *transport) {
    // The cast is unchecked: userauth must come from ssh2_userauth_new. The transport is told of a
    // successful login only if it was set here.
    static_cast<userauth2::Ssh2Userauth *>(userauth)->transport_layer = transport;
}
