// Key importers for session start: one that recognises nothing (for builds
// and tests that want no conversion) and one over the key-file code.
#include "frontend/keyimport.h"

#include "crypto/keyalg.h"
#include "keys/foreign.h"
#include "keys/zvk.h"
#include "runtime/misc.h"

namespace {

int no_key_type(const Filename *) { return KEYFILE_UNKNOWN; }

bool no_import_encrypted(const Filename *, int, char **comment) {
    *comment = nullptr;
    return false;
}

vn_import_result no_convert(const Filename *, int, const char *, strbuf *, char **, char **error) {
    *error = dupstr("not supported");
    return VN_IMPORT_FAILED;
}

constexpr vn_key_importer unsupported_importer = {no_key_type, no_import_encrypted, no_convert};

} // namespace

const vn_key_importer *vn_default_key_importer() { return &unsupported_importer; }

// The importer over the key-file code: foreign private keys become native
// files, encrypted with the same passphrase.
namespace {

int real_key_type(const Filename *fn) { return key_type(fn); }

bool real_import_encrypted(const Filename *fn, int type, char **comment) {
    *comment = nullptr;
    return import_encrypted(fn, type, comment);
}

vn_import_result real_convert(const Filename *fn, int type, const char *passphrase, strbuf *out,
                              char **comment, char **error) {
    const char *errmsg = nullptr;
    userkey_pair key = import_ssh2(fn, type, passphrase, &errmsg);
    if (key == ssh2_wrong_passphrase)
        return VN_IMPORT_WRONG_PASSPHRASE;
    if (!key) {
        *error = dupstr(errmsg ? errmsg : "unable to read key file");
        return VN_IMPORT_FAILED;
    }
    zvk_save_parameters params = zvk_save_default_parameters;
    strbuf_ptr native(zvk_save_sb(key, *passphrase ? passphrase : nullptr, &params));
    *comment = dupstr(key.comment.c_str());
    put_datapl(out, ptrlen_from_strbuf(native.get()));
    native.reset();
    return VN_IMPORT_OK;
}

constexpr vn_key_importer key_file_importer = {real_key_type, real_import_encrypted,
                                               real_convert};

} // namespace

const vn_key_importer *vn_key_file_importer() { return &key_file_importer; }
