// The key importer in use while no key-file code is linked.
#include "frontend/keyimport.h"

#include "runtime/misc.h"

namespace {

int no_key_type(const Filename *) { return KEYFILE_UNKNOWN; }

bool no_import_encrypted(const Filename *, int, char **comment) {
    *comment = nullptr;
    return false;
}

vn_import_result no_convert(const Filename *, int, const char *, strbuf *, char **error) {
    *error = dupstr("not supported");
    return VN_IMPORT_FAILED;
}

constexpr vn_key_importer unsupported_importer = {no_key_type, no_import_encrypted, no_convert};

} // namespace

const vn_key_importer *vn_default_key_importer() { return &unsupported_importer; }
