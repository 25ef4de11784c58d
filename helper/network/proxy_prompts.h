// Asking the user for proxy credentials: one prompt set with an optional
// user name and an optional password, answered into wiping buffers.
#pragma once

#include "network/proxy.h"

struct strbuf;

struct ProxyCredentialPrompts {
    prompts_t *prompts = nullptr;
    int username_prompt = -1, password_prompt = -1;
    ProxyCredentialPrompts() = default;
    ~ProxyCredentialPrompts();
    ProxyCredentialPrompts(const ProxyCredentialPrompts &) = delete;
    ProxyCredentialPrompts &operator=(const ProxyCredentialPrompts &) = delete;
};

enum class ProxyPromptResult { Pending, Answered, Ended };

// Makes the prompt set: "Proxy username: " (echoed) when ask_user,
// "Proxy password: " (not echoed) when ask_password.
void proxy_credential_prompts_start(ProxyCredentialPrompts *cp, ProxySocket *ps,
                                    const char *title, bool ask_user, bool ask_password);
// Asks the seat. Answered: the answers replace user and password. Ended:
// pn's error or aborted is set (a typed user name with CR, LF or NUL is an
// error too).
ProxyPromptResult proxy_credential_prompts_ask(ProxyCredentialPrompts *cp, ProxyNegotiator *pn,
                                               Interactor *itr, strbuf *user, strbuf *password);
