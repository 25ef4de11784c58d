// SSH-2 GSSAPI authentication: the "gssapi-keyex" method after a GSSAPI
// key exchange and the "gssapi-with-mic" token loop.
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
// GSSAPI

// The MIC over the session identifier and the request's fixed fields,
// sent as the method wants it.
void send_gss_mic(Ssh2Userauth *s, const char *method) {
    // The signed bytes must match what the server rebuilds from its own view: session identifier,
    // message number, user name, service and method, in this order.
    strbuf *data = strbuf_new();
    put_stringpl(data, s->session_id());
    put_byte(data, SSH2_MSG_USERAUTH_REQUEST);
    put_stringpl(data, to_ptrlen(s->username));
    put_stringz(data, s->successor_layer->name());
    put_stringz(data, method);
    // in points into data's buffer, so data can be freed only after get_mic has run.
    Ssh_gss_buf in = {data->len, data->u}, mic = {0, nullptr};
    ssh_gss_library *lib = s->shgss->lib;
    lib->ops.get_mic(lib, s->shgss->ctx, &in, &mic);
    TxPacket *pkt;
    // For gssapi-with-mic the request went out before the token loop, so the MIC travels in a
    // message of its own. For gssapi-keyex the MIC is the last field of the request itself.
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
        logevent(s->logctx, s->shgss->lib->gsslogmsg.get());
}

// Needs no token exchange: one request carries a MIC made with the context from the key exchange,
// and the reply goes to step_await_response.
Step Ssh2Userauth::try_gssapi_keyex() {
    type = AUTH_TYPE_GSSAPI;
    tried_gssapi_keyex_auth = true;
    set_authctx(SSH2_PKTCTX_GSSAPI);
    log_gss_library(this);
    logevent(logctx, "Trying gssapi-keyex...");
    send_gss_mic(this, "gssapi-keyex");
    // The context is finished with once the MIC is made. tried_gssapi_keyex_auth, set above, keeps
    // step_choose from coming back here for a second use.
    shgss->lib->ops.release_cred(shgss->lib, &shgss->ctx);
    state = UaState::AwaitResponse;
    return Step::Continue;
}

// Offers one mechanism and waits for the server to echo it; the token loop begins only in
// step_gss_response. It is marked as tried at once, so a failure at any later point is not
// retried.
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
    // The count of mechanisms, then one of them as a string: a type byte, a length byte and the
    // identifier. A 9-byte identifier gives a string length of 11.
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
        // The refusal is put back so that step_await_response can read its method list as for any
        // other method.
        pq_push_front(in_pq, pktin);
        state = UaState::AwaitResponse;
        return Step::Continue;
    }
    Ssh_gss_buf mech;
    shgss->lib->ops.indicate_mech(shgss->lib, &mech);
    ptrlen data = get_string(&pktin->src);
    const unsigned char *d = static_cast<const unsigned char *>(data.ptr);
    // The order matters: the length test ensures that at least two bytes exist before d[0] and
    // d[1] are read, and that memcmp stays inside the string. A 9-byte mechanism must come back as
    // exactly 11 bytes.
    if (get_err(&pktin->src) || data.len != mech.length + 2 || d[0] != SSH_GSS_OIDTYPE ||
        d[1] != mech.length || memcmp(d + 2, mech.value, mech.length)) {
        logevent(logctx, "GSSAPI authentication - wrong response from server");
        state = UaState::Choose;
        return Step::Continue;
    }
    // The imported name is kept in shgss, so an earlier import is used again.
    if (!shgss->srv_name &&
        shgss->lib->ops.import_name(shgss->lib, fullhostname.c_str(), &shgss->srv_name) !=
            SSH_GSS_S_COMPLETE) {
        // Reset so that a later test of srv_name does not take a failed import for a usable name.
        shgss->srv_name = nullptr;
        logevent(logctx, "GSSAPI import name failed");
        state = UaState::Choose;
        return Step::Continue;
    }
    if (shgss->lib->ops.acquire_cred(shgss->lib, &shgss->ctx, nullptr) != SSH_GSS_S_COMPLETE) {
        logevent(logctx, "GSSAPI authentication failed to get credentials");
        // The server is now waiting for a token and will not send a reply, so step_await_response
        // is told to move on without a packet.
        suppress_wait_for_response_packet = true;
        state = UaState::AwaitResponse;
        return Step::Continue;
    }
    gss_ctx_acquired = true;
    // The first round has no server token, so it starts from an empty one.
    gss_rcvtok = {0, nullptr};
    return gss_init_step();
}

// Releases the context at most once per acquisition. Clearing the flag also keeps the destructor
// from releasing it again.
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
    // Both "complete" and "continue needed" are good results; anything else ends the attempt, with
    // the library's own explanation logged if it has one.
    if (gss_stat != SSH_GSS_S_COMPLETE && gss_stat != SSH_GSS_S_CONTINUE_NEEDED) {
        logevent(logctx, "GSSAPI authentication initialisation failed");
        Ssh_gss_buf text = {0, nullptr};
        if (lib->ops.display_status(lib, shgss->ctx, &text) == SSH_GSS_S_COMPLETE) {
            sfree_ptr<void> owned(text.value);
            logevent(logctx, static_cast<const char *>(owned.get()));
        }
        gss_finish_loop();
        state = UaState::AwaitResponse;
        return Step::Continue;
    }
    logevent(logctx, "GSSAPI authentication initialised");
    // Sent even when the status is already complete, since the server needs the last token before
    // it can check the MIC that follows.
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
    // The MIC is made with the context, so it must come before gss_finish_loop releases it.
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
        // Points into the packet and is not a copy, so it is good only for the round run on the
        // next line.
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
    // The error token itself is not read. The context stays held until the failure message that
    // must follow, and step_gss_errtok or report_unexpected releases it.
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
    // Put back so that step_await_response takes the method list from it and chooses what to try
    // next.
    pq_push_front(in_pq, pktin);
    gss_finish_loop();
    state = UaState::AwaitResponse;
    return Step::Continue;
}

} // namespace userauth2
