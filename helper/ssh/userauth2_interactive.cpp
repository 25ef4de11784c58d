// SSH-2 keyboard-interactive and password authentication, with the
// server's password-change request.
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

// ---------------------------------------------------------------------------
// Keyboard-interactive

Step Ssh2Userauth::start_ki() {
    // Starts as the loud type, so a failure after prompts prints "Access denied"; step_ki_first
    // changes it if the server never asks anything.
    type = AUTH_TYPE_KEYBOARD_INTERACTIVE;
    set_authctx(SSH2_PKTCTX_KBDINTER);
    TxPacket *pkt = new_request("keyboard-interactive");
    put_stringz(pkt, ""); // language
    put_stringz(pkt, ""); // submethods
    send(pkt);
    logevent(logctx, "Attempting keyboard-interactive authentication");
    // The filter is made once and shared by later attempts. The flag records that the seat was
    // asked, as it may return none.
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
    // No information request means the method was turned down or settled at once. The packet goes
    // back for step_await_response, the quiet type keeps a refusal off the screen, and
    // kbd_inter_refused stops further tries until the next "none" request.
    if (pktin->type != SSH2_MSG_USERAUTH_INFO_REQUEST) {
        pq_push_front(in_pq, pktin);
        type = AUTH_TYPE_KEYBOARD_INTERACTIVE_QUIET;
        kbd_inter_refused = true;
        state = UaState::AwaitResponse;
        return Step::Continue;
    }
    return ki_take_request(pktin);
}

// Returns an owned copy, so the result outlives the packet. With no filter the text is copied
// without stripping.
std::string filtered(StripCtrlChars *scc, ptrlen text) {
    // Read as a C string, as the seat sends it: up to any NUL.
    sfree_ptr<char> s(scc ? stripctrl_string_ptrlen(scc, text) : mkstr(text));
    return s.get();
}

// Turns one request into a prompt set, for the first round and each later one. Fields must be read
// in wire order: name, instruction, language tag, count, then a text and an echo flag per prompt.
Step Ssh2Userauth::ki_take_request(RxPacket *pktin) {
    ptrlen name = get_string(&pktin->src);
    ptrlen inst = get_string(&pktin->src);
    get_string(&pktin->src); // language tag
    num_prompts = uint32_t(get_uint32(&pktin->src));
    bool truncated = get_err(&pktin->src);

    cur_prompt = ssh_ppl_new_prompts(this);
    cur_prompt->to_server = true;
    cur_prompt->from_server = true;
    // The count comes from the server, so the loop also stops when the data runs out. A count of 5
    // with data for 2 adds two prompts, fails on the third read and ends the session.
    for (uint32_t i = 0; i < num_prompts && !truncated; i++) {
        ptrlen prompt = get_string(&pktin->src);
        bool echo = get_bool(&pktin->src);
        if (get_err(&pktin->src)) {
            truncated = true;
            break;
        }
        // Cleared only when a prompt really arrives; a request with a count of 0 leaves the login
        // counted as trivial so far.
        is_trivial_auth = false;
        add_prompt(cur_prompt,
                   prompt.len == 0 ? str_printf("<%s failed to send prompt>: ", "server")
                                   : filtered(ki_scc, prompt),
                   echo);
    }
    if (truncated) {
        // The half-built set is dropped before the error is raised, since the layer must not be
        // used afterwards.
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
        cur_prompt->name = "SSH server authentication";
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
    // The count and the order of the answers follow the request. With 0 prompts the reply is just
    // a count of 0, which the server still needs in order to go on.
    put_uint32(pkt, num_prompts);
    for (uint32_t i = 0; i < num_prompts; i++)
        put_stringz(pkt, prompt_get_result_ref(cur_prompt->prompts[i]));
    // The minimum size keeps short answers of different lengths from showing in the size of the
    // packet.
    pkt->minlen = 256;
    send(pkt);
    // Only now, as the answers written above are references into the prompt set.
    drop_prompt();
    state = UaState::KiNext;
    return Step::Continue;
}

// The server may ask several rounds, for example a password and then a code; each request goes
// back through ki_take_request. Any other packet is the verdict and is put back for
// step_await_response.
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
    // Being asked for a password counts as real authentication, so the flag is cleared before
    // anything is sent.
    is_trivial_auth = false;
    set_authctx(SSH2_PKTCTX_PASSWORD);
    cur_prompt = ssh_ppl_new_prompts(this);
    cur_prompt->to_server = true;
    cur_prompt->from_server = false;
    cur_prompt->name = "SSH password";
    add_prompt(cur_prompt, str_printf("%s@%s's password: ", username.c_str(), hostname.c_str()),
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
    // The password is kept after sending because a change request needs it as the old password. It
    // is copied out of the prompt set before that set is dropped.
    wipe_password();
    password.reset(strbuf_new_nm());
    put_datapl(password.get(), ptrlen_from_asciz(prompt_get_result_ref(cur_prompt->prompts[0])));
    drop_prompt();
    TxPacket *pkt = new_request("password");
    // False marks a plain login; step_pw_change_prompt sends true here and adds the new password.
    put_bool(pkt, false);
    put_stringpl(pkt, ptrlen_from_strbuf(password.get()));
    pkt->minlen = 256;
    send(pkt);
    logevent(logctx, "Sent password");
    type = AUTH_TYPE_PASSWORD;
    state = UaState::PwReply;
    return Step::Continue;
}

// Serves both the first change request and a rejected new password; text is the line that tells
// them apart for the user and the log.
void start_pw_change(Ssh2Userauth *s, RxPacket *pktin, const char *text) {
    logevent(s->logctx, text);
    s->print("%s\r\n", text);
    ptrlen prompt = get_string(&pktin->src);
    s->cur_prompt = ssh_ppl_new_prompts(s);
    s->cur_prompt->to_server = true;
    s->cur_prompt->from_server = false;
    s->cur_prompt->name = "New SSH password";
    // The server's text, without the control characters a terminal would act on.
    StripCtrlChars *scc = s->seat->stripctrl_new(nullptr, SIC_KI_PROMPTS);
    // The instruction is an owned string, so the filter made just for this text can be freed right
    // after.
    s->cur_prompt->instruction = filtered(scc, prompt);
    if (scc)
        stripctrl_free(scc);
    s->cur_prompt->instr_reqd = true;
    // The order of these three is fixed: step_pw_change_prompt reads the current password from
    // index 0 and the two new ones from 1 and 2.
    add_prompt(s->cur_prompt,
               "Current password (blank for previously entered password): ", false);
    add_prompt(s->cur_prompt, "Enter new password: ", false);
    add_prompt(s->cur_prompt, "Confirm new password: ", false);
    s->state = UaState::PwChangePrompt;
}

Step Ssh2Userauth::step_pw_reply() {
    RxPacket *pktin;
    Step r = next_packet(&pktin);
    if (r != Step::Continue)
        return r;
    if (pktin->type != SSH2_MSG_USERAUTH_PASSWD_CHANGEREQ) {
        pq_push_front(in_pq, pktin);
        // Any reply other than a change request ends the need for the old password, so it is wiped
        // before the verdict is handled.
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
    // A blank answer keeps the password sent earlier; any other replaces it. This happens before
    // the new passwords are compared, so after a mismatch a blank current password means the one
    // typed in the previous round.
    if (*current) {
        wipe_password();
        password.reset(strbuf_new_nm());
        put_datapl(password.get(), ptrlen_from_asciz(current));
    }
    const char *new1 = prompt_get_result_ref(cur_prompt->prompts[1]);
    const char *new2 = prompt_get_result_ref(cur_prompt->prompts[2]);
    if (strcmp(new1, new2) != 0) {
        print("Passwords do not match\r\n");
        // The same questions again, with the answers wiped.
        for (size_t i = 0; i < cur_prompt->n_prompts; i++)
            prompt_set_result(cur_prompt->prompts[i], "");
        // Marks the set as unanswered. The state does not change, so returning Continue makes
        // process_queue run this step again and put the questions once more.
        cur_prompt->spr = SPR_INCOMPLETE;
        return Step::Continue;
    }
    TxPacket *pkt = new_request("password");
    // True marks a change: the old password follows, then the new one.
    put_bool(pkt, true);
    put_stringpl(pkt, password ? ptrlen_from_strbuf(password.get()) : make_ptrlen("", 0));
    put_stringz(pkt, new1);
    pkt->minlen = 256;
    send(pkt);
    // new1 and new2 point into the prompt set, so it is dropped only after the packet is written.
    drop_prompt();
    logevent(logctx, "Sent new password");
    state = UaState::PwChangeReply;
    return Step::Continue;
}

// The type is still AUTH_TYPE_PASSWORD, so a failure here is reported like a wrong password. The
// old password stays held while the server keeps rejecting new ones and is wiped on any other
// reply.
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

} // namespace userauth2
