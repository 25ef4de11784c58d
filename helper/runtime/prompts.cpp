// Prompt sets, dialog texts and the formatting seat helpers shared by every
// seat and every backend.
#include <cstdarg>
#include <string>

#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"
#include "runtime/marshal.h"

// Manages prompt sets and dialog texts, and formats messages for a seat. A set gains its prompts
// through add_prompt, receives answers through prompt_set_result and takes both with it in
// free_prompts. The variadic functions finish their text first, so seats and dialog items get
// plain strings.
prompts_t *new_prompts() { return new prompts_t; }

void add_prompt(prompts_t *p, std::string text, bool echo) {
    auto pr = std::make_unique<Prompt>();
    pr->prompt = std::move(text);
    pr->echo = echo;
    pr->result.reset(strbuf_new_nm());
    p->prompts.add(std::move(pr));
    // Must stay in step with the list, which offers no size of its own.
    p->n_prompts++;
}

void prompt_set_result(Prompt *pr, const char *newstr) {
    // Emptied first, so that a second answer replaces the first instead of being appended.
    strbuf_shrink_to(pr->result.get(), 0);
    put_datapl(pr->result.get(), ptrlen_from_asciz(newstr));
}

const char *prompt_get_result_ref(Prompt *pr) { return pr->result->s; }

secret_str prompt_get_result(Prompt *pr) { return secret_str(dupstr(pr->result->s)); }

void free_prompts(prompts_t *p) {
    if (!p)
        return;
    // Resets the owner's pointer so that it does not dangle after the delete.
    if (p->idempotent_ptr)
        *p->idempotent_ptr = nullptr;
    delete p;
}

SeatDialogText *seat_dialog_text_new() { return new SeatDialogText; }

void seat_dialog_text_append(SeatDialogText *sdt, SeatDialogTextType type, const char *fmt,
                             ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = str_vprintf(fmt, ap);
    va_end(ap);
    sdt->items.push_back(SeatDialogTextItem{type, std::move(text)});
}

void seat_dialog_text_free(SeatDialogText *sdt) { delete sdt; }

void seat_connection_fatal(Seat *seat, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = str_vprintf(fmt, ap);
    va_end(ap);
    // The text lives only until this call returns; a seat that shows it later must copy it.
    seat->connection_fatal(msg.c_str());
}

void seat_nonfatal(Seat *seat, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = str_vprintf(fmt, ap);
    va_end(ap);
    seat->nonfatal(msg.c_str());
}
