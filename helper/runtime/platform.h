// The Unix platform layer: file names and font descriptions as opaque
// values, opening files, descriptor flags, the millisecond clock, the local
// user name, directory creation with ownership checks, signal handlers and
// waiting for child processes.
#pragma once

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/types.h>

#include "marshal.h"
#include "runtime/memory.h"

struct Filename {
    std::string path; // the empty path means no file is set
};
Filename *filename_from_str(const char *str);
Filename *filename_copy(const Filename *fn);
void filename_free(Filename *fn);
const char *filename_to_str(const Filename *fn);
bool filename_equal(const Filename *a, const Filename *b);
bool filename_is_null(const Filename *fn);
void filename_serialise(BinarySink *bs, const Filename *fn);
Filename *filename_deserialise(BinarySource *src);
char filename_char_sanitise(char c);
FILE *f_open(const Filename *fn, const char *mode, bool is_private);

struct FontSpec {
    std::string name;
};
FontSpec *fontspec_new(const char *name);
FontSpec *fontspec_new_default();
FontSpec *fontspec_copy(const FontSpec *f);
void fontspec_free(FontSpec *f);
void fontspec_serialise(BinarySink *bs, const FontSpec *f);
FontSpec *fontspec_deserialise(BinarySource *src);

using filename_deleter = free_with<filename_free>;
using filename_ptr = std::unique_ptr<Filename, filename_deleter>;
using fontspec_deleter = free_with<fontspec_free>;
using fontspec_ptr = std::unique_ptr<FontSpec, fontspec_deleter>;

void cloexec(int fd);
int noncloexec(int fd);
bool nonblock(int fd);
bool no_nonblock(int fd);

unsigned long getticks();
// The local user's name, or null when it has no password entry.
sfree_ptr<char> get_username();

sfree_ptr<char> make_dir_and_check_ours(const char *dirname);
sfree_ptr<char> make_dir_path(const char *path, mode_t mode);
bool open_for_write_would_lose_data(const Filename *fn);

using zarvo_sighandler = void (*)(int);
zarvo_sighandler zarvo_signal(int sig, zarvo_sighandler handler);

struct subproc_waiter;
using subproc_waiter_cb = void (*)(void *ctx, bool signalled, int code);
subproc_waiter *subproc_waiter_from_pid(int pid);
void subproc_waiter_set_callback(subproc_waiter *w, subproc_waiter_cb cb, void *ctx);
void subproc_waiter_free(subproc_waiter *w);
int subproc_waiter_force_wait();
