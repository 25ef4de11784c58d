// Prompt sets: the questions a backend puts to the user in one go, and their
// answers, which are secrets.
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"

prompts_t *new_prompts() {
    prompts_t *p = snew<prompts_t>();
    *p = prompts_t{};
    p->to_server = true;
    p->spr = SPR_INCOMPLETE;
    return p;
}

void add_prompt(prompts_t *p, char *promptstr, bool echo) {
    Prompt *pr = snew<Prompt>();
    pr->prompt = promptstr;
    pr->echo = echo;
    pr->result = strbuf_new_nm();
    sgrowarray(p->prompts, p->prompts_size, p->n_prompts);
    p->prompts[p->n_prompts++] = pr;
}

void prompt_set_result(Prompt *pr, const char *newstr) {
    strbuf_shrink_to(pr->result, 0);
    put_datapl(pr->result, ptrlen_from_asciz(newstr));
}

const char *prompt_get_result_ref(Prompt *pr) { return pr->result->s; }

char *prompt_get_result(Prompt *pr) { return dupstr(pr->result->s); }

void free_prompts(prompts_t *p) {
    if (!p)
        return;
    for (size_t i = 0; i < p->n_prompts; i++) {
        Prompt *pr = p->prompts[i];
        strbuf_free(pr->result);
        safefree(pr->prompt);
        safefree(pr);
    }
    safefree(p->prompts);
    safefree(p->name);
    safefree(p->instruction);
    if (p->idempotent_ptr)
        *p->idempotent_ptr = nullptr;
    safefree(p);
}
