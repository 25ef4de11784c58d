// Import and export entry points: the file-type dispatch over the three
// foreign formats.
#include <memory>

#include "keys/foreign.h"
#include "keys/keyfile.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"
#include "runtime/strbuf.h"

// Routes each import or export to the reader or writer for its file type. The functions that take
// a filename load the file and pass its bytes to their _s counterparts, which switch on the type;
// export builds the whole text in memory before writing it. SSH-1 keys go neither way: those
// functions report failure.
bool import_possible(int type) {
    return type == KEYFILE_OPENSSH_PEM || type == KEYFILE_OPENSSH_NEW || type == KEYFILE_CORVEX;
}

// Every importable type ends up in the same native format, so the argument is not used.
int import_target_type(int) { return KEYFILE_ZVK; }

bool import_encrypted_s(const Filename *filename, BinarySource *src, int type, char **comment) {
    switch (type) {
    case KEYFILE_OPENSSH_PEM:
    case KEYFILE_OPENSSH_NEW:
        // These two readers hand back no comment, so the file name serves as the prompt text. The
        // corvex case shows the comment stored in the file instead.
        if (comment)
            *comment = dupstr(filename_to_str(filename));
        return type == KEYFILE_OPENSSH_PEM ? openssh_pem_encrypted(src)
                                           : openssh_new_encrypted(src);
    case KEYFILE_CORVEX:
        return corvex_encrypted(src, comment);
    default:
        return false;
    }
}

bool import_encrypted(const Filename *filename, int type, char **comment) {
    const char *error;
    lf_ptr lf = lf_load_keyfile(filename, &error);
    if (!lf) {
        // Gives the same text that import_encrypted_s would for each type: a corvex file that
        // cannot be read has an empty comment, the others show the file name.
        if (comment)
            *comment = type == KEYFILE_CORVEX ? dupstr("") : dupstr(filename_to_str(filename));
        return false;
    }
    return import_encrypted_s(filename, &lf->bs, type, comment);
}

userkey_pair import_ssh2_s(BinarySource *src, int type, const char *passphrase,
                           const char **errmsg) {
    switch (type) {
    case KEYFILE_OPENSSH_PEM:
        return openssh_pem_read(src, passphrase, errmsg);
    case KEYFILE_OPENSSH_NEW:
        return openssh_new_read(src, passphrase, errmsg);
    case KEYFILE_CORVEX:
        return corvex_read(src, passphrase, errmsg);
    default:
        return nullptr;
    }
}

userkey_pair import_ssh2(const Filename *filename, int type, const char *passphrase,
                         const char **errmsg) {
    const char *error = nullptr;
    lf_ptr lf = lf_load_keyfile(filename, &error);
    if (!lf) {
        if (errmsg)
            *errmsg = error;
        return nullptr;
    }
    // The source lives inside lf, which is released only after the reader has returned, so the
    // reader can use views into it throughout.
    return import_ssh2_s(&lf->bs, type, passphrase, errmsg);
}

int import_ssh1_s(BinarySource *, int, rsa_key *, const char *, const char **) { return 0; }

int import_ssh1(const Filename *filename, int, rsa_key *, const char *, const char **errmsg) {
    // Loaded anyway, so that an unreadable file still says why.
    const char *error = nullptr;
    lf_ptr lf = lf_load_keyfile(filename, &error);
    if (!lf && errmsg)
        *errmsg = error;
    return 0;
}

strbuf *export_ssh2_sb(int type, userkey_view key, const char *passphrase) {
    switch (type) {
    case KEYFILE_OPENSSH_AUTO:
        // PEM where it can hold the key (RSA, DSA, NIST ECDSA), else the
        // new format.
        if (strbuf *pem = openssh_pem_write(key, passphrase))
            return pem;
        return openssh_new_write(key, passphrase);
    case KEYFILE_OPENSSH_NEW:
        return openssh_new_write(key, passphrase);
    case KEYFILE_CORVEX:
        return corvex_write(key, passphrase);
    default:
        return nullptr;
    }
}

bool export_ssh2(const Filename *filename, int type, userkey_view key, const char *passphrase) {
    strbuf_ptr text(export_ssh2_sb(type, key, passphrase));
    // A null text means the type is unknown or the format cannot hold the key, as when
    // corvex_write gets something other than RSA or DSA. Returning here leaves an existing file
    // untouched.
    if (!text)
        return false;
    return keyfile_write_private(filename, ptrlen_from_strbuf(text.get()));
}

bool export_ssh1(const Filename *, int, rsa_key *, const char *) { return false; }
