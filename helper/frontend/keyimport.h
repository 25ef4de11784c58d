// What session start needs from the key-file code to convert a foreign
// private key (OpenSSH PEM, OpenSSH new format, the commercial vendor's
// format) into a native key file.
#pragma once

#include "keys/keyfile.h" // the key file type codes
#include "runtime/platform.h"
#include "runtime/strbuf.h"

enum vn_import_result {
    VN_IMPORT_OK,
    VN_IMPORT_WRONG_PASSPHRASE,
    VN_IMPORT_FAILED,
};

struct vn_key_importer {
    // The file's type code.
    int (*key_type)(const Filename *fn);
    // Whether the file is encrypted; *comment gets the key's comment (owned,
    // or null).
    bool (*import_encrypted)(const Filename *fn, int type, char **comment);
    // Loads the key with the passphrase ("" for none) and appends to `out`
    // its native form, encrypted with the same passphrase (none when it is
    // empty), and to *comment the comment stored in it (owned; a format
    // such as OpenSSH's new one keeps its comment encrypted, so it may
    // differ from what import_encrypted saw). On failure *error may get an
    // owned text.
    vn_import_result (*convert)(const Filename *fn, int type, const char *passphrase,
                                strbuf *out, char **comment, char **error);
};

const vn_key_importer *vn_default_key_importer();
// The importer over the key-file code (OpenSSH PEM and new format, the
// vendor's format).
const vn_key_importer *vn_key_file_importer();

// The importer the program links (defined beside its backends table).
const vn_key_importer *vn_program_key_importer();
