// The descriptor registry and the poll wrapper behind the main loop.
#pragma once

#include <memory>
#include "runtime/memory.h"

enum { SELECT_R = 1, SELECT_W = 2, SELECT_X = 4 };

using uxsel_callback_fn = void (*)(int fd, int event);

void uxsel_init();
void uxsel_set(int fd, int rwx, uxsel_callback_fn callback);
void uxsel_del(int fd);
int first_fd(int *state, int *rwx);
int next_fd(int *state, int *rwx);
void select_result(int fd, int event);
unsigned long uxsel_input_add(int fd, int rwx);
void uxsel_input_remove(unsigned long id);

struct pollwrapper;
pollwrapper *pollwrap_new();
void pollwrap_free(pollwrapper *pw);
using pollwrap_deleter = free_with<pollwrap_free>;
using pollwrap_ptr = std::unique_ptr<pollwrapper, pollwrap_deleter>;
void pollwrap_clear(pollwrapper *pw);
void pollwrap_add_fd_events(pollwrapper *pw, int fd, int events);
void pollwrap_add_fd_rwx(pollwrapper *pw, int fd, int rwx);
int pollwrap_poll_instant(pollwrapper *pw);
int pollwrap_poll_endless(pollwrapper *pw);
int pollwrap_poll_timeout(pollwrapper *pw, int milliseconds);
int pollwrap_get_fd_events(pollwrapper *pw, int fd);
int pollwrap_get_fd_rwx(pollwrapper *pw, int fd);
static inline bool pollwrap_check_fd_rwx(pollwrapper *pw, int fd, int rwx) {
    return (pollwrap_get_fd_rwx(pw, fd) & rwx) != 0;
}

// The main loop. setup adds the caller's own descriptors (false: leave at
// once); check inspects them after the poll; cont decides whether to go on.
using cliloop_pw_setup_t = bool (*)(void *ctx, pollwrapper *pw);
using cliloop_pw_check_t = void (*)(void *ctx, pollwrapper *pw);
using cliloop_continue_t = bool (*)(void *ctx, bool found_any_fd, bool ran_any_callback);
void cli_main_loop(cliloop_pw_setup_t setup, cliloop_pw_check_t check,
                   cliloop_continue_t cont, void *ctx);
bool cliloop_no_pw_setup(void *ctx, pollwrapper *pw);
void cliloop_no_pw_check(void *ctx, pollwrapper *pw);
bool cliloop_always_continue(void *ctx, bool found_any_fd, bool ran_any_callback);
