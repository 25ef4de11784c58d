// The helper's storage directory: where its files live, session files, the
// cache of trusted host keys, the random seed file and the listings of the
// session and host CA directories. Reading never fails loudly: a missing
// file reads as empty.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "marshal.h"
#include "platform.h"
#include "strbuf.h"
#include "runtime/memory.h"

struct Seat;

// Kinds of path make_filename builds; each is worked out afresh on every
// use from ZARVODIR and its overrides.
enum storage_file_kind {
    INDEX_DIR,          // the base directory
    INDEX_HOSTKEYS,     // the host-key cache
    INDEX_HOSTKEYS_TMP, // prefix of the cache's temporary files
    INDEX_RANDSEED,     // the random seed file
    INDEX_SESSIONDIR,   // the sessions directory
    INDEX_SESSION,      // one session file (name escaped)
    INDEX_HOSTCADIR,    // the host CA directory
    INDEX_HOSTCA,       // one host CA record (name escaped)
};
char *make_filename(int index, const char *subname);
// The same path as an owned string.
std::string storage_path(int index, const char *subname);

// Escapes a session or authority name for use as a file name: letters,
// digits and + - . @ _ stay, every other byte becomes %XX; an empty or null
// name stands for "Default Settings".
char *make_session_filename(const char *name);
// The reverse, appended to out.
void unescape_session_filename(strbuf *out, const char *filename);

// Session files: "key=value" lines.
struct settings_r;
settings_r *open_settings_r(const char *sessionname);
// An empty in-memory set of settings, filled with settings_r_set: how the
// settings pairs of the application's frames are read.
settings_r *new_settings_r();
// Sets one key; a later value replaces an earlier one.
void settings_r_set(settings_r *handle, ptrlen key, ptrlen value);
// Sets every key of `from` in handle, replacing values it has.
void settings_r_merge(settings_r *handle, const settings_r *from);
// The value of a key in an open set of settings, or null (borrowed).
const char *settings_r_lookup(settings_r *handle, const char *key);
// The keys in sorted order, one by one; null past the last.
const char *settings_r_nth_key(settings_r *handle, size_t n);
// Wipes every value and frees the handle.
void close_settings_r(settings_r *handle);

struct settings_w;
settings_w *open_settings_w(const char *sessionname, sfree_ptr<char> *errmsg);
void write_setting_s(settings_w *handle, const char *key, const char *value);
void write_setting_i(settings_w *handle, const char *key, int value);
void write_setting_filename(settings_w *handle, const char *key, const Filename *value);
void write_setting_fontspec(settings_w *handle, const char *key, const FontSpec *font);
void close_settings_w(settings_w *handle);
// Saving into memory: settings_w_memory_finish ends the writing and hands
// over what was written as a set of settings to read.
settings_w *open_settings_w_memory();
settings_r *settings_w_memory_finish(settings_w *handle);

void del_settings(const char *sessionname);

struct settings_e;
settings_e *enum_settings_start();
bool enum_settings_next(settings_e *handle, strbuf *out);
void enum_settings_finish(settings_e *handle);

struct host_ca_enum;
host_ca_enum *enum_host_ca_start();
bool enum_host_ca_next(host_ca_enum *handle, strbuf *out);
void enum_host_ca_finish(host_ca_enum *handle);

// Owners of the handles above, closing them on release.
using settings_r_deleter = free_with<close_settings_r>;
using settings_w_deleter = free_with<close_settings_w>;
using settings_e_deleter = free_with<enum_settings_finish>;
using host_ca_enum_deleter = free_with<enum_host_ca_finish>;
using settings_r_ptr = std::unique_ptr<settings_r, settings_r_deleter>;
using settings_w_ptr = std::unique_ptr<settings_w, settings_w_deleter>;
using settings_e_ptr = std::unique_ptr<settings_e, settings_e_deleter>;
using host_ca_enum_ptr = std::unique_ptr<host_ca_enum, host_ca_enum_deleter>;

// Host-key cache. check_stored_host_key: 0 the cache holds exactly this key
// for the key type, port and host; 2 it holds a different one; 1 none.
int check_stored_host_key(const char *hostname, int port, const char *keytype,
                          const char *key);
bool have_ssh_host_key(const char *hostname, int port, const char *keytype);
// Records a key, replacing an earlier one for the same key type, port and
// host. Failures are reported as non-fatal errors and leave the old cache.
void store_host_key(Seat *seat, const char *hostname, int port, const char *keytype,
                    const char *key);

// Random seed file, for the random pool. The reader hands the file's bytes
// to the consumer in blocks (nothing when there is no file); the writer
// replaces the seed and reports failures as non-fatal errors.
using random_seed_consumer = void (*)(void *ctx, const void *data, size_t len);
void read_random_seed(random_seed_consumer consumer, void *ctx);
void write_random_seed(const void *data, size_t len);
