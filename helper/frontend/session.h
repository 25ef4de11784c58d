// Session start: from the open frame's settings to a running backend with
// its session log and line discipline, converting a foreign private key on
// the way; and a later change of settings applied to the running session.
#pragma once

#include <cstddef>

#include "runtime/marshal.h"
#include "runtime/memory.h"

struct Conf;
struct vn_frontend;

// Loads conf from the settings pairs of an open frame (keys it does not
// carry take their defaults). A refused map leaves conf alone and gives
// the error text; null otherwise.
sfree_ptr<char> load_settings_pairs(Conf *conf, BinarySource *src);
// Loads conf from `current` with the settings pairs of a change-settings
// frame applied over it; keys the frame does not carry keep their values.
// A refused map gives the error text, as above.
sfree_ptr<char> apply_settings_pairs(Conf *conf, Conf *current, BinarySource *src);
// Loads a jump host's session file into conf, with the key files the
// application named for it; false when there is no such file.
bool vn_load_jump_settings(vn_frontend *fe, const char *name, Conf *conf);
// Splits a user name and a single port off HostName and removes blanks.
void prepare_session(Conf *conf);

void vn_open_session(vn_frontend *fe, BinarySource *src);
// The same for an SFTP browser: the SSH settings an SFTP subsystem needs are
// forced, and SFTP mode is switched on.
void vn_open_sftp(vn_frontend *fe, BinarySource *src);
void vn_change_settings(vn_frontend *fe, BinarySource *src);

void begin_key_import(vn_frontend *fe);
void finish_key_import(vn_frontend *fe, secret_str passphrase);
void start_backend(vn_frontend *fe);

// Writes a private temporary file (0600, in a folder checked to be ours and
// 0700) and returns its path, or null.
sfree_ptr<char> write_private_file(vn_frontend *fe, const void *data, size_t len);

// Deletes the temporary key files and the private folder made for them.
void vn_remove_temp_files(vn_frontend *fe);
