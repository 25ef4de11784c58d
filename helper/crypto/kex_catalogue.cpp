// Every SSH-2 key-exchange method, its family, and the table through which
// the user's preference list picks families. Adding a method is one row
// here and, where it starts a family, one entry in that family's list.
#include "crypto/kex.h"

#include "crypto/dh.h"
#include "crypto/ecdh.h"
#include "crypto/hybrid.h"
#include "crypto/rsa.h"

namespace {

// Kerberos V5's GSSAPI mechanism suffix, which ends every GSSAPI method name.
#define GSS_KRB5_SUFFIX "toWM5Slw5Ew8Mqkay+al2g=="

// N is deduced from the array itself, so the count follows the list when a row is added; ecdh_list
// gives 6. The family keeps only a pointer, so the list must have static storage, as the ones
// below do.
template <size_t N> constexpr kex_family family(const kex_desc *const (&list)[N]) {
    return kex_family{int32_t(N), list};
}

} // namespace

// --- Diffie-Hellman with fixed groups and group exchange -------------------
const kex_desc ssh_diffiehellman_group1_sha1 = {
    "diffie-hellman-group1-sha1", "group1", KEXTYPE_DH, &ssh_sha1, nullptr, &extra_group1};
// Shares extra_group14 with the SHA-1 row below. The two differ only in the offered name and the
// exchange hash.
const kex_desc ssh_diffiehellman_group14_sha256 = {
    "diffie-hellman-group14-sha256", "group14", KEXTYPE_DH, &ssh_sha256, nullptr, &extra_group14};
const kex_desc ssh_diffiehellman_group14_sha1 = {
    "diffie-hellman-group14-sha1", "group14", KEXTYPE_DH, &ssh_sha1, nullptr, &extra_group14};
// Groups 15 to 18 are each paired with SHA-512 and have no SHA-1 row, so their families hold a
// single method.
const kex_desc ssh_diffiehellman_group15_sha512 = {
    "diffie-hellman-group15-sha512", "group15", KEXTYPE_DH, &ssh_sha512, nullptr, &extra_group15};
const kex_desc ssh_diffiehellman_group16_sha512 = {
    "diffie-hellman-group16-sha512", "group16", KEXTYPE_DH, &ssh_sha512, nullptr, &extra_group16};
const kex_desc ssh_diffiehellman_group17_sha512 = {
    "diffie-hellman-group17-sha512", "group17", KEXTYPE_DH, &ssh_sha512, nullptr, &extra_group17};
const kex_desc ssh_diffiehellman_group18_sha512 = {
    "diffie-hellman-group18-sha512", "group18", KEXTYPE_DH, &ssh_sha512, nullptr, &extra_group18};
// No group name, because group exchange settles the group during the protocol instead of fixing it
// in the row. Both exchange rows share extra_gex and differ in hash.
const kex_desc ssh_diffiehellman_gex_sha256 = {
    "diffie-hellman-group-exchange-sha256", nullptr, KEXTYPE_DH, &ssh_sha256, nullptr, &extra_gex};
const kex_desc ssh_diffiehellman_gex_sha1 = {
    "diffie-hellman-group-exchange-sha1", nullptr, KEXTYPE_DH, &ssh_sha1, nullptr, &extra_gex};

// --- RSA key exchange --------------------------------------------------------
const kex_desc ssh_rsa_kex_sha256 = {
    "rsa2048-sha256", nullptr, KEXTYPE_RSA, &ssh_sha256, nullptr, &ssh_rsa_kex_sha256_extra};
// For RSA rows extra holds the minimum key length, so each row has its own record, where the
// Diffie-Hellman rows of one group share theirs.
const kex_desc ssh_rsa_kex_sha1 = {
    "rsa1024-sha1", nullptr, KEXTYPE_RSA, &ssh_sha1, nullptr, &ssh_rsa_kex_sha1_extra};

// --- elliptic-curve Diffie-Hellman ------------------------------------------
const kex_desc ssh_ec_kex_curve448 = {"curve448-sha512", nullptr, KEXTYPE_ECDH, &ssh_sha512,
                                      &ssh_ecdhkex_m_alg, &kex_extra_curve448};
// This row is also the classical half of two hybrids. classical_name compares against its address,
// so a hybrid must point here and not at the libssh alias, although both run the same agreement.
const kex_desc ssh_ec_kex_curve25519 = {"curve25519-sha256", nullptr, KEXTYPE_ECDH, &ssh_sha256,
                                        &ssh_ecdhkex_m_alg, &kex_extra_curve25519};
// libssh's name for the same method, from before it was standardised.
const kex_desc ssh_ec_kex_curve25519_libssh = {"curve25519-sha256@libssh.org", nullptr,
                                               KEXTYPE_ECDH, &ssh_sha256, &ssh_ecdhkex_m_alg,
                                               &kex_extra_curve25519};
// The table and extra must be chosen together: the NIST curves go with ssh_ecdhkex_w_alg,
// Curve25519 and Curve448 with ssh_ecdhkex_m_alg. The hybrid with ML-KEM-768 uses this row as its
// classical half.
const kex_desc ssh_ec_kex_nistp256 = {"ecdh-sha2-nistp256", nullptr, KEXTYPE_ECDH, &ssh_sha256,
                                      &ssh_ecdhkex_w_alg, &kex_extra_nistp256};
// The classical half of the ML-KEM-1024 hybrid. Its hash field plays no part there, since the
// hybrid code hashes with its own combining_hash.
const kex_desc ssh_ec_kex_nistp384 = {"ecdh-sha2-nistp384", nullptr, KEXTYPE_ECDH, &ssh_sha384,
                                      &ssh_ecdhkex_w_alg, &kex_extra_nistp384};
const kex_desc ssh_ec_kex_nistp521 = {"ecdh-sha2-nistp521", nullptr, KEXTYPE_ECDH, &ssh_sha512,
                                      &ssh_ecdhkex_w_alg, &kex_extra_nistp521};

// --- hybrid post-quantum key exchange -------------------------------------------
// The exchange hash is the combining hash of the hybrid.
const kex_desc ssh_ntru_curve25519 = {"sntrup761x25519-sha512", nullptr, KEXTYPE_ECDH, &ssh_sha512,
                                      &hybrid_selector_vt, &ssh_ntru_curve25519_hybrid};
// OpenSSH's name for the same method, from before it was standardised.
const kex_desc ssh_ntru_curve25519_openssh = {"sntrup761x25519-sha512@openssh.com", nullptr,
                                              KEXTYPE_ECDH, &ssh_sha512, &hybrid_selector_vt,
                                              &ssh_ntru_curve25519_hybrid};
// The main type is plain ECDH because a hybrid also takes one message each way. The selector table
// casts extra to hybrid_desc, so it must never be paired with a curve's extra.
const kex_desc ssh_mlkem768_curve25519 = {"mlkem768x25519-sha256", nullptr, KEXTYPE_ECDH,
                                          &ssh_sha256, &hybrid_selector_vt,
                                          &ssh_mlkem768_curve25519_hybrid};
// SHA-384 appears both here and in ssh_mlkem1024_p384_hybrid. Change the two together, or the
// exchange hash and the combining hash will differ.
const kex_desc ssh_mlkem1024_p384 = {"mlkem1024nistp384-sha384", nullptr, KEXTYPE_ECDH,
                                     &ssh_sha384, &hybrid_selector_vt, &ssh_mlkem1024_p384_hybrid};
const kex_desc ssh_mlkem768_p256 = {"mlkem768nistp256-sha256", nullptr, KEXTYPE_ECDH, &ssh_sha256,
                                    &hybrid_selector_vt, &ssh_mlkem768_p256_hybrid};

// --- GSSAPI-authenticated key exchange ---------------------------------------
const kex_desc ssh_ec_kex_curve25519_gss = {"gss-curve25519-sha256-" GSS_KRB5_SUFFIX, nullptr,
                                            KEXTYPE_GSS_ECDH, &ssh_sha256, &ssh_ecdhkex_m_alg,
                                            &kex_extra_curve25519};
// Adjacent literals are joined at compile time, so the dash before the suffix belongs to the first
// part. The table and extra are those of the plain nistp521 row; KEXTYPE_GSS_ECDH is what selects
// the authenticated flow.
const kex_desc ssh_ec_kex_nistp521_gss = {"gss-nistp521-sha512-" GSS_KRB5_SUFFIX, nullptr,
                                          KEXTYPE_GSS_ECDH, &ssh_sha512, &ssh_ecdhkex_w_alg,
                                          &kex_extra_nistp521};
const kex_desc ssh_ec_kex_nistp384_gss = {"gss-nistp384-sha384-" GSS_KRB5_SUFFIX, nullptr,
                                          KEXTYPE_GSS_ECDH, &ssh_sha384, &ssh_ecdhkex_w_alg,
                                          &kex_extra_nistp384};
const kex_desc ssh_ec_kex_nistp256_gss = {"gss-nistp256-sha256-" GSS_KRB5_SUFFIX, nullptr,
                                          KEXTYPE_GSS_ECDH, &ssh_sha256, &ssh_ecdhkex_w_alg,
                                          &kex_extra_nistp256};
// The GSSAPI Diffie-Hellman rows reuse the records of the plain groups, here extra_group16, and
// leave ecdh_vt null. Code must check main_type before calling through that pointer.
const kex_desc ssh_gssk5_diffiehellman_group16_sha512 = {
    "gss-group16-sha512-" GSS_KRB5_SUFFIX, "group16", KEXTYPE_GSS, &ssh_sha512, nullptr,
    &extra_group16};
const kex_desc ssh_gssk5_diffiehellman_group17_sha512 = {
    "gss-group17-sha512-" GSS_KRB5_SUFFIX, "group17", KEXTYPE_GSS, &ssh_sha512, nullptr,
    &extra_group17};
const kex_desc ssh_gssk5_diffiehellman_group18_sha512 = {
    "gss-group18-sha512-" GSS_KRB5_SUFFIX, "group18", KEXTYPE_GSS, &ssh_sha512, nullptr,
    &extra_group18};
const kex_desc ssh_gssk5_diffiehellman_group15_sha512 = {
    "gss-group15-sha512-" GSS_KRB5_SUFFIX, "group15", KEXTYPE_GSS, &ssh_sha512, nullptr,
    &extra_group15};
const kex_desc ssh_gssk5_diffiehellman_group14_sha256 = {
    "gss-group14-sha256-" GSS_KRB5_SUFFIX, "group14", KEXTYPE_GSS, &ssh_sha256, nullptr,
    &extra_group14};
// Group exchange has no fixed group, hence the null group name, and it uses the same extra_gex as
// the plain rows.
const kex_desc ssh_gssk5_diffiehellman_gex_sha1 = {
    "gss-gex-sha1-" GSS_KRB5_SUFFIX, nullptr, KEXTYPE_GSS, &ssh_sha1, nullptr, &extra_gex};
const kex_desc ssh_gssk5_diffiehellman_group14_sha1 = {
    "gss-group14-sha1-" GSS_KRB5_SUFFIX, "group14", KEXTYPE_GSS, &ssh_sha1, nullptr,
    &extra_group14};
const kex_desc ssh_gssk5_diffiehellman_group1_sha1 = {
    "gss-group1-sha1-" GSS_KRB5_SUFFIX, "group1", KEXTYPE_GSS, &ssh_sha1, nullptr, &extra_group1};

// --- families, members in offering order ---------------------------------------
namespace {
const kex_desc *const group1_list[] = {&ssh_diffiehellman_group1_sha1};
// Order matters: SSH-2 negotiation favours the client's earlier names, so SHA-256 stands before
// SHA-1.
const kex_desc *const group14_list[] = {&ssh_diffiehellman_group14_sha256,
                                        &ssh_diffiehellman_group14_sha1};
const kex_desc *const group15_list[] = {&ssh_diffiehellman_group15_sha512};
const kex_desc *const group16_list[] = {&ssh_diffiehellman_group16_sha512};
const kex_desc *const group17_list[] = {&ssh_diffiehellman_group17_sha512};
const kex_desc *const group18_list[] = {&ssh_diffiehellman_group18_sha512};
const kex_desc *const gex_list[] = {&ssh_diffiehellman_gex_sha256, &ssh_diffiehellman_gex_sha1};
const kex_desc *const rsa_list[] = {&ssh_rsa_kex_sha256, &ssh_rsa_kex_sha1};
// Both names of the Curve25519 method are listed, so a server that knows only the older one still
// matches.
const kex_desc *const ecdh_list[] = {&ssh_ec_kex_curve448, &ssh_ec_kex_curve25519,
                                     &ssh_ec_kex_curve25519_libssh, &ssh_ec_kex_nistp256,
                                     &ssh_ec_kex_nistp384, &ssh_ec_kex_nistp521};
// Two names for one method: both rows share one hybrid_desc, and the standard name is offered
// first.
const kex_desc *const ntru_hybrid_list[] = {&ssh_ntru_curve25519, &ssh_ntru_curve25519_openssh};
const kex_desc *const mlkem_curve25519_hybrid_list[] = {&ssh_mlkem768_curve25519};
const kex_desc *const mlkem_nist_hybrid_list[] = {&ssh_mlkem1024_p384, &ssh_mlkem768_p256};
const kex_desc *const gss_ecdh_list[] = {&ssh_ec_kex_curve25519_gss, &ssh_ec_kex_nistp521_gss,
                                         &ssh_ec_kex_nistp384_gss, &ssh_ec_kex_nistp256_gss};
// The order is 16, 17, 18, 15, 14, not numeric. Sorting the list would change what is offered
// first.
const kex_desc *const gss_sha2_list[] = {
    &ssh_gssk5_diffiehellman_group16_sha512, &ssh_gssk5_diffiehellman_group17_sha512,
    &ssh_gssk5_diffiehellman_group18_sha512, &ssh_gssk5_diffiehellman_group15_sha512,
    &ssh_gssk5_diffiehellman_group14_sha256};
// The SHA-1 methods form a family of their own, so they can be placed after every SHA-2 method in
// kex_gss_families.
const kex_desc *const gss_sha1_list[] = {&ssh_gssk5_diffiehellman_gex_sha1,
                                         &ssh_gssk5_diffiehellman_group14_sha1,
                                         &ssh_gssk5_diffiehellman_group1_sha1};
} // namespace

// Each family is a constant expression, initialised before any dynamic initialiser runs, so static
// data elsewhere can rely on it.
const kex_family ssh_diffiehellman_group1 = family(group1_list);
const kex_family ssh_diffiehellman_group14 = family(group14_list);
const kex_family ssh_diffiehellman_group15 = family(group15_list);
const kex_family ssh_diffiehellman_group16 = family(group16_list);
const kex_family ssh_diffiehellman_group17 = family(group17_list);
const kex_family ssh_diffiehellman_group18 = family(group18_list);
const kex_family ssh_diffiehellman_gex = family(gex_list);
const kex_family ssh_rsa_kex = family(rsa_list);
const kex_family ssh_ecdh_kex = family(ecdh_list);
const kex_family ssh_ntru_hybrid_kex = family(ntru_hybrid_list);
const kex_family ssh_mlkem_curve25519_hybrid_kex = family(mlkem_curve25519_hybrid_list);
const kex_family ssh_mlkem_nist_hybrid_kex = family(mlkem_nist_hybrid_list);
// The three GSSAPI families have no entry in kex_pref_families and so no preference identifier.
// They are reached through kex_gss_families.
const kex_family ssh_gssk5_ecdh_kex = family(gss_ecdh_list);
const kex_family ssh_gssk5_sha2_kex = family(gss_sha2_list);
const kex_family ssh_gssk5_sha1_kex = family(gss_sha1_list);

// --- the preference list's identifiers ----------------------------------------
const kex_family *const kex_pref_families[KEX_PREF_IDS] = {
    nullptr, // 0: the "WARN" marker
    &ssh_diffiehellman_group1,
    &ssh_diffiehellman_group14,
    &ssh_diffiehellman_group15,
    &ssh_diffiehellman_group16,
    &ssh_diffiehellman_group17,
    &ssh_diffiehellman_group18,
    &ssh_diffiehellman_gex,
    &ssh_rsa_kex,
    &ssh_ecdh_kex,
    &ssh_ntru_hybrid_kex,
    &ssh_mlkem_curve25519_hybrid_kex,
    &ssh_mlkem_nist_hybrid_kex,
};

// The identifier is the index into the table: 1 gives the group1 family and 12 the ML-KEM with
// NIST family. Reordering entries would change the meaning of existing preference lists, so a new
// family goes at the end, with KEX_PREF_IDS raised to match.
const kex_family *kex_family_for_pref_id(int id) {
    // Guards the array access against -1 or 13 and above. 0 passes the test and returns the
    // table's own null, so callers must handle null in both cases.
    if (id < 0 || id >= KEX_PREF_IDS)
        return nullptr;
    return kex_pref_families[id];
}

// Elliptic-curve methods come first, then SHA-2 groups, then SHA-1. KEX_GSS_FAMILIES must equal
// the number of entries: raising it alone would leave a null at the end.
const kex_family *const kex_gss_families[KEX_GSS_FAMILIES] = {
    &ssh_gssk5_ecdh_kex, &ssh_gssk5_sha2_kex, &ssh_gssk5_sha1_kex};
