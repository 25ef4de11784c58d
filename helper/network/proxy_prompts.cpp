// Asking the user for proxy credentials.
#include "network/proxy_prompts.h"

#include <cstring>

#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"

// Collects missing proxy credentials from the user in two steps. A start call builds a fresh
// prompt set tied to the proxy socket, and an ask call puts it to the seat, repeatedly if need be,
// until it is answered or the attempt ends. The struct owns the set between the calls, so an
// abandoned negotiation releases it here.
ProxyCredentialPrompts::~ProxyCredentialPrompts() { free_prompts(prompts); }

void proxy_credential_prompts_start(ProxyCredentialPrompts *cp, ProxySocket *ps,
                                    const char *title, bool ask_user, bool ask_password) {
    free_prompts(cp->prompts);
    cp->prompts = proxy_new_prompts(ps);
    cp->prompts->to_server = true;
    cp->prompts->from_server = false;
    cp->prompts->name = title;
    // The title says which proxy asks; the front end shows it only when
    // it is marked as wanted.
    cp->prompts->name_reqd = true;
    // The indexes are positions in the set, with -1 for a question not asked: asking for both
    // gives 0 and 1, asking for the password alone gives it 0.
    cp->username_prompt = cp->password_prompt = -1;
    if (ask_user) {
        cp->username_prompt = int(cp->prompts->n_prompts);
        add_prompt(cp->prompts, "Proxy username: ", true);
    }
    if (ask_password) {
        cp->password_prompt = int(cp->prompts->n_prompts);
        add_prompt(cp->prompts, "Proxy password: ", false);
    }
}

// Wipes the whole capacity before writing, since a shorter new text would otherwise leave the tail
// of an older secret behind it.
static void replace_with(strbuf *buf, const char *text) {
    strbuf_shrink_to(buf, 0);
    smemclr(buf->u, buf->capacity());
    put_datapl(buf, ptrlen_from_asciz(text));
}

ProxyPromptResult proxy_credential_prompts_ask(ProxyCredentialPrompts *cp, ProxyNegotiator *pn,
                                               Interactor *itr, strbuf *user, strbuf *password) {
    Seat *seat = interactor_announce(itr);
    SeatPromptReply spr = seat_get_userpass_input(seat, cp->prompts);
    if (spr.kind == SPRK_PENDING)
        return ProxyPromptResult::Pending;
    if (spr.kind != SPRK_ANSWERED) {
        proxy_spr_abort(pn, spr);
        return ProxyPromptResult::Ended;
    }
    if (cp->username_prompt >= 0) {
        const char *u = prompt_get_result_ref(cp->prompts->prompts[cp->username_prompt]);
        if (proxy_name_has_line_break(u, strlen(u))) {
            pn->error.reset(dupstr("User name contains CR, LF or NUL"));
            return ProxyPromptResult::Ended;
        }
        replace_with(user, u);
    }
    if (cp->password_prompt >= 0)
        replace_with(password, prompt_get_result_ref(cp->prompts->prompts[cp->password_prompt]));
    // The set goes only after both answers are copied out. Clearing the pointer keeps the
    // destructor from freeing it again.
    free_prompts(cp->prompts);
    cp->prompts = nullptr;
    return ProxyPromptResult::Answered;
}
