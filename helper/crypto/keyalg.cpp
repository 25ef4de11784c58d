// The catalogue of public-key algorithms and the defaults the plain
// algorithms share.
#include "crypto/keyalg.h"
#include "crypto/dsa.h"
#include "crypto/ecdsa.h"
#include "crypto/opensshcert.h"

#include <cstring>

keyobj *nullkey_base_key(keyobj *key) { return key; }
unsigned nullkey_supported_flags(const keyalg *) { return 0; }
const char *nullkey_alternate_ssh_id(const keyalg *self, unsigned) { return self->ssh_id; }
bool nullkey_variable_size_yes(const keyalg *) { return true; }
bool nullkey_variable_size_no(const keyalg *) { return false; }

// Every algorithm, in catalogue order: the plain ones, then the OpenSSH
// certificate rows.
const keyalg *const all_keyalgs[] = {
    &ssh_rsa,
    &ssh_rsa_sha256,
    &ssh_rsa_sha512,
    &ssh_dsa,
    &ssh_ecdsa_nistp256,
    &ssh_ecdsa_nistp384,
    &ssh_ecdsa_nistp521,
    &ssh_ecdsa_ed25519,
    &ssh_ecdsa_ed448,
    &opensshcert_ssh_dsa,
    &opensshcert_ssh_rsa,
    &opensshcert_ssh_rsa_sha256,
    &opensshcert_ssh_rsa_sha512,
    &opensshcert_ssh_ecdsa_ed25519,
    &opensshcert_ssh_ecdsa_nistp256,
    &opensshcert_ssh_ecdsa_nistp384,
    &opensshcert_ssh_ecdsa_nistp521,
};
const size_t n_keyalgs = sizeof(all_keyalgs) / sizeof(all_keyalgs[0]);

// Within one family, the order here is the order of offering: SHA-512 RSA
// before SHA-256 before SHA-1. The elliptic-curve and DSA rows go before
// the RSA ones, and the certificate rows after them.
const ssh2_hostkey_alg ssh2_hostkey_algs[] = {
    {&ssh_ecdsa_ed25519, HK_ED25519},
    {&ssh_ecdsa_ed448, HK_ED448},
    {&ssh_ecdsa_nistp256, HK_ECDSA},
    {&ssh_ecdsa_nistp384, HK_ECDSA},
    {&ssh_ecdsa_nistp521, HK_ECDSA},
    {&ssh_dsa, HK_DSA},
    {&ssh_rsa_sha512, HK_RSA},
    {&ssh_rsa_sha256, HK_RSA},
    {&ssh_rsa, HK_RSA},
    {&opensshcert_ssh_ecdsa_ed25519, HK_ED25519},
    {&opensshcert_ssh_ecdsa_nistp256, HK_ECDSA},
    {&opensshcert_ssh_ecdsa_nistp384, HK_ECDSA},
    {&opensshcert_ssh_ecdsa_nistp521, HK_ECDSA},
    {&opensshcert_ssh_dsa, HK_DSA},
    {&opensshcert_ssh_rsa_sha512, HK_RSA},
    {&opensshcert_ssh_rsa_sha256, HK_RSA},
    {&opensshcert_ssh_rsa, HK_RSA},
};
const size_t n_ssh2_hostkey_algs = sizeof(ssh2_hostkey_algs) / sizeof(ssh2_hostkey_algs[0]);

const keyalg *find_pubkey_alg_len(ptrlen name) {
    for (size_t i = 0; i < n_keyalgs; i++)
        if (ptrlen_eq_string(name, all_keyalgs[i]->ssh_id))
            return all_keyalgs[i];
    return nullptr;
}

const keyalg *find_pubkey_alg(const char *name) {
    return find_pubkey_alg_len(ptrlen_from_asciz(name));
}
