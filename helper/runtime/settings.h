// Turning settings text into a Conf and back: the settings pairs of the
// application's frames, the lookup order of one setting (the set of settings
// being read, platform default, key table), the custom encodings of lists,
// maps, colours and clipboard actions, and the algorithm preference lists.
#pragma once

#include <string>
#include <vector>

#include "conf.h"
#include "memory.h"
#include "storage.h"

// The settings pairs (str key, str value, until the payload ends) of an
// open, open-SFTP or change-settings frame as a set of settings to load
// from, keys and values exactly as sent. The application sends a map: keys
// in strictly ascending byte order, no NUL anywhere; anything else (a
// duplicate or misplaced key, a pair cut short, a NUL) is refused whole,
// with null returned and *error set to a text naming the problem. Nothing
// is kept anywhere else; close_settings_r wipes it.
settings_r *settings_from_pairs(BinarySource *src, sfree_ptr<char> *error);

// A copy of the key's text (wiped when it goes: it may be a password), or
// null when the key is not there.
secret_str read_setting_s(settings_r *handle, const char *key);
int read_setting_i(settings_r *handle, const char *key, int defvalue);
Filename *read_setting_filename(settings_r *handle, const char *key);
FontSpec *read_setting_fontspec(settings_r *handle, const char *key);

void load_open_settings(settings_r *handle, Conf *conf);
void save_open_settings(settings_w *handle, Conf *conf);

bool load_settings(const char *section, Conf *conf);
bool do_defaults(const char *section, Conf *conf);
// Null on success, else the error text.
sfree_ptr<char> save_settings(const char *section, Conf *conf);

void settings_set_default_protocol(int protocol);
void settings_set_default_port(int port);

// The user name to log in as (the configured one, else the local user's
// when so set), or null when the user is to be asked.
sfree_ptr<char> get_remote_username(Conf *conf);

// The saved sessions, "Default Settings" first. `sessions` points into the
// list's own storage, which get_sesslist(list, false) lets go.
struct sesslist {
    int nsessions = 0;
    const char **sessions = nullptr;
    std::vector<std::string> names;
    std::vector<const char *> pointers;
};
void get_sesslist(sesslist *list, bool allocate);

// Platform defaults, consulted before the key table's own defaults.
secret_str platform_default_s(const char *name);
bool platform_default_b(const char *name, bool def);
int platform_default_i(const char *name, int def);
Filename *platform_default_filename(const char *name);
FontSpec *platform_default_fontspec(const char *name);

// The algorithm preference lists: names, ids and where a name missing from
// a stored list is placed.
struct keyvalwhere {
    const char *s;
    int v;
    int vrel;  // anchor id, or -1
    int where; // +1 after the anchor (or at the front), -1 before (or at the end)
};
extern const keyvalwhere ciphernames[8], kexnames[13], hknames[6], gsslibkeywords[4];

// The 54 terminal modes a TerminalModes map covers.
extern const char *const ttymode_names[54];
