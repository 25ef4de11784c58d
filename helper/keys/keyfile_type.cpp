// Telling key files apart from their first bytes, and the names of the
// key file types.
#include <cstring>

#include "keys/keyfile.h"
#include "runtime/memory.h"
#include "runtime/platform.h"

namespace {

struct keyfile_type_row {
    int type;
    const char *text; // null for the export-only selector
};

// Indexed by code.
const keyfile_type_row keyfile_types[] = {
    {KEYFILE_UNOPENABLE, "unable to open file"},
    {KEYFILE_UNKNOWN, "not a recognised key file format"},
    {KEYFILE_SSH1, "SSH-1 private key"},
    {KEYFILE_ZVK, "Zarvo SSH-2 private key"},
    {KEYFILE_OPENSSH_AUTO, nullptr},
    {KEYFILE_OPENSSH_PEM, "OpenSSH SSH-2 private key (old PEM format)"},
    {KEYFILE_OPENSSH_NEW, "OpenSSH SSH-2 private key (new format)"},
    {KEYFILE_CORVEX, "corvex SSH-2 private key"},
    {KEYFILE_SSH1_PUBLIC, "SSH-1 public key"},
    {KEYFILE_SSH2_PUBLIC_RFC4716, "SSH-2 public key (RFC 4716 format)"},
    {KEYFILE_SSH2_PUBLIC_OPENSSH, "SSH-2 public key (OpenSSH format)"},
};

// Fixed leading bytes that decide a type by themselves, tried in order.
// The SSH-1 magic includes its terminating zero byte.
struct keyfile_magic {
    ptrlen prefix;
    int type;
};

const keyfile_magic keyfile_magics[] = {
    {{"SSH PRIVATE KEY FILE FORMAT 1.1\n", 33}, KEYFILE_SSH1},
    {PTRLEN_DECL_LITERAL("---- BEGIN SSH2 PUBLIC KEY"), KEYFILE_SSH2_PUBLIC_RFC4716},
    {PTRLEN_DECL_LITERAL("Zarvo-User-Key-File-"), KEYFILE_ZVK},
    {PTRLEN_DECL_LITERAL("-----BEGIN OPENSSH PRIVATE KEY"), KEYFILE_OPENSSH_NEW},
    {PTRLEN_DECL_LITERAL("-----BEGIN "), KEYFILE_OPENSSH_PEM},
    {PTRLEN_DECL_LITERAL("---- BEGIN SSH2 ENCRYPTED PRIVAT"), KEYFILE_CORVEX},
};

const char base64_set[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/=";
const char digit_set[] = "0123456789";

// A text form's last field ends at a space, a line end (LF, or CR for
// files written with CRLF) or the end of the data.
bool at_field_end(BinarySource *src) {
    if (get_avail(src) == 0)
        return true;
    char c = *static_cast<const char *>(get_ptr(src));
    return c == ' ' || c == '\n' || c == '\r';
}

bool take_byte(BinarySource *src, char want) {
    if (get_avail(src) == 0 || *static_cast<const char *>(get_ptr(src)) != want)
        return false;
    get_byte(src);
    return true;
}

bool looks_like_ssh1_public(BinarySource src) {
    for (int field = 0; field < 3; field++) {
        if (field > 0 && !take_byte(&src, ' '))
            return false;
        if (get_chars(&src, digit_set).len == 0)
            return false;
    }
    return at_field_end(&src);
}

bool looks_like_openssh_public(BinarySource src) {
    ptrlen name = get_nonchars(&src, " \n\r");
    if (!find_pubkey_alg_len(name))
        return false;
    if (!take_byte(&src, ' '))
        return false;
    if (get_chars(&src, base64_set).len == 0)
        return false;
    return at_field_end(&src);
}

} // namespace

int key_type_s(BinarySource *src) {
    ptrlen data = make_ptrlen(get_ptr(src), get_avail(src));
    size_t start = src->pos;
    int type = KEYFILE_UNKNOWN;
    bool found = false;
    for (const keyfile_magic &m : keyfile_magics) {
        if (data.len >= m.prefix.len && !memcmp(data.ptr, m.prefix.ptr, m.prefix.len)) {
            type = m.type;
            found = true;
            break;
        }
    }
    if (!found) {
        BinarySource rest(data);
        if (looks_like_ssh1_public(rest))
            type = KEYFILE_SSH1_PUBLIC;
        else if (looks_like_openssh_public(rest))
            type = KEYFILE_SSH2_PUBLIC_OPENSSH;
    }
    get_rewind_to(src, start);
    return type;
}

int key_type(const Filename *filename) {
    lf_ptr lf = lf_new(KEY_TYPE_DETECT_BYTES);
    // A file longer than the detection window is fine: only its start
    // matters.
    if (lf_load(lf.get(), filename) == LF_ERROR)
        return KEYFILE_UNOPENABLE;
    return key_type_s(&lf->bs);
}

const char *key_type_to_str(int type) {
    vn_assert_msg(type >= 0 && size_t(type) < sizeof(keyfile_types) / sizeof(keyfile_types[0]) &&
                      keyfile_types[type].text,
                  "bad key type in key_type_to_str");
    return keyfile_types[type].text;
}
