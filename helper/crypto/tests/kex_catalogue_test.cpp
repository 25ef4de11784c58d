// The key-exchange catalogue: every method's fields, the families' members
// and order, the preference identifiers and their keywords.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "crypto/dh.h"
#include "crypto/ecdh.h"
#include "crypto/hybrid.h"
#include "crypto/rsa.h"
#include "runtime/settings.h"

namespace {

// Pins the key-exchange catalogue against tables written out by hand. kMethods is the central one:
// one test compares each descriptor with its row, another uses the rows to show that the families
// hold the same methods with no repeats or extras, and the last uses them to find the hybrids.
// Further tables fix the order within families, the link from preference number to keyword and
// family, and the parts of each hybrid. Descriptors are compared by address, so an equal copy
// would not pass. The macro M is the ending shared by the GSS method names, joined on as an
// adjacent string literal.
#define M "toWM5Slw5Ew8Mqkay+al2g=="

// One expected descriptor. A method added to a family needs a row here too, or the partition test
// below fails on the total.
struct method_row {
    const kex_desc *kex;
    // group_name is null for methods without a fixed group: group exchange, RSA, and the
    // elliptic-curve and hybrid methods.
    const char *name, *group_name;
    // In the table, 0 is plain Diffie-Hellman, 1 is RSA, 2 is elliptic-curve and hybrid agreement,
    // 3 is Diffie-Hellman with GSS and 4 is elliptic-curve agreement with GSS.
    int32_t main_type;
    const hash_desc *hash;
    // Null for the Diffie-Hellman and RSA methods. For the others it is the table that
    // ecdh_key_new starts from, and hybrid_selector_vt marks a hybrid.
    const ecdhkex_desc *ecdh_vt;
    // Untyped, because what it points to depends on the kind of method: a hybrid_desc for hybrids,
    // a group, curve or RSA parameter block for the rest. Methods may share one, as the SHA-1 and
    // SHA-256 forms of group14 do.
    const void *extra;
};

// The order of rows carries no meaning here. Order within a family is checked separately, through
// names_of.
const method_row kMethods[] = {
    {&ssh_diffiehellman_group1_sha1, "diffie-hellman-group1-sha1", "group1", 0, &ssh_sha1, nullptr, &extra_group1},
    {&ssh_diffiehellman_group14_sha256, "diffie-hellman-group14-sha256", "group14", 0, &ssh_sha256, nullptr, &extra_group14},
    {&ssh_diffiehellman_group14_sha1, "diffie-hellman-group14-sha1", "group14", 0, &ssh_sha1, nullptr, &extra_group14},
    {&ssh_diffiehellman_group15_sha512, "diffie-hellman-group15-sha512", "group15", 0, &ssh_sha512, nullptr, &extra_group15},
    {&ssh_diffiehellman_group16_sha512, "diffie-hellman-group16-sha512", "group16", 0, &ssh_sha512, nullptr, &extra_group16},
    {&ssh_diffiehellman_group17_sha512, "diffie-hellman-group17-sha512", "group17", 0, &ssh_sha512, nullptr, &extra_group17},
    {&ssh_diffiehellman_group18_sha512, "diffie-hellman-group18-sha512", "group18", 0, &ssh_sha512, nullptr, &extra_group18},
    {&ssh_diffiehellman_gex_sha256, "diffie-hellman-group-exchange-sha256", nullptr, 0, &ssh_sha256, nullptr, &extra_gex},
    {&ssh_diffiehellman_gex_sha1, "diffie-hellman-group-exchange-sha1", nullptr, 0, &ssh_sha1, nullptr, &extra_gex},
    {&ssh_rsa_kex_sha256, "rsa2048-sha256", nullptr, 1, &ssh_sha256, nullptr, &ssh_rsa_kex_sha256_extra},
    {&ssh_rsa_kex_sha1, "rsa1024-sha1", nullptr, 1, &ssh_sha1, nullptr, &ssh_rsa_kex_sha1_extra},
    {&ssh_ec_kex_curve448, "curve448-sha512", nullptr, 2, &ssh_sha512, &ssh_ecdhkex_m_alg, &kex_extra_curve448},
    {&ssh_ec_kex_curve25519, "curve25519-sha256", nullptr, 2, &ssh_sha256, &ssh_ecdhkex_m_alg, &kex_extra_curve25519},
    {&ssh_ec_kex_curve25519_libssh, "curve25519-sha256@libssh.org", nullptr, 2, &ssh_sha256, &ssh_ecdhkex_m_alg, &kex_extra_curve25519},
    {&ssh_ec_kex_nistp256, "ecdh-sha2-nistp256", nullptr, 2, &ssh_sha256, &ssh_ecdhkex_w_alg, &kex_extra_nistp256},
    {&ssh_ec_kex_nistp384, "ecdh-sha2-nistp384", nullptr, 2, &ssh_sha384, &ssh_ecdhkex_w_alg, &kex_extra_nistp384},
    {&ssh_ec_kex_nistp521, "ecdh-sha2-nistp521", nullptr, 2, &ssh_sha512, &ssh_ecdhkex_w_alg, &kex_extra_nistp521},
    {&ssh_ntru_curve25519, "sntrup761x25519-sha512", nullptr, 2, &ssh_sha512, &hybrid_selector_vt, &ssh_ntru_curve25519_hybrid},
    {&ssh_ntru_curve25519_openssh, "sntrup761x25519-sha512@openssh.com", nullptr, 2, &ssh_sha512, &hybrid_selector_vt, &ssh_ntru_curve25519_hybrid},
    {&ssh_mlkem768_curve25519, "mlkem768x25519-sha256", nullptr, 2, &ssh_sha256, &hybrid_selector_vt, &ssh_mlkem768_curve25519_hybrid},
    {&ssh_mlkem1024_p384, "mlkem1024nistp384-sha384", nullptr, 2, &ssh_sha384, &hybrid_selector_vt, &ssh_mlkem1024_p384_hybrid},
    {&ssh_mlkem768_p256, "mlkem768nistp256-sha256", nullptr, 2, &ssh_sha256, &hybrid_selector_vt, &ssh_mlkem768_p256_hybrid},
    {&ssh_ec_kex_curve25519_gss, "gss-curve25519-sha256-" M, nullptr, 4, &ssh_sha256, &ssh_ecdhkex_m_alg, &kex_extra_curve25519},
    {&ssh_ec_kex_nistp521_gss, "gss-nistp521-sha512-" M, nullptr, 4, &ssh_sha512, &ssh_ecdhkex_w_alg, &kex_extra_nistp521},
    {&ssh_ec_kex_nistp384_gss, "gss-nistp384-sha384-" M, nullptr, 4, &ssh_sha384, &ssh_ecdhkex_w_alg, &kex_extra_nistp384},
    {&ssh_ec_kex_nistp256_gss, "gss-nistp256-sha256-" M, nullptr, 4, &ssh_sha256, &ssh_ecdhkex_w_alg, &kex_extra_nistp256},
    {&ssh_gssk5_diffiehellman_group16_sha512, "gss-group16-sha512-" M, "group16", 3, &ssh_sha512, nullptr, &extra_group16},
    {&ssh_gssk5_diffiehellman_group17_sha512, "gss-group17-sha512-" M, "group17", 3, &ssh_sha512, nullptr, &extra_group17},
    {&ssh_gssk5_diffiehellman_group18_sha512, "gss-group18-sha512-" M, "group18", 3, &ssh_sha512, nullptr, &extra_group18},
    {&ssh_gssk5_diffiehellman_group15_sha512, "gss-group15-sha512-" M, "group15", 3, &ssh_sha512, nullptr, &extra_group15},
    {&ssh_gssk5_diffiehellman_group14_sha256, "gss-group14-sha256-" M, "group14", 3, &ssh_sha256, nullptr, &extra_group14},
    {&ssh_gssk5_diffiehellman_gex_sha1, "gss-gex-sha1-" M, nullptr, 3, &ssh_sha1, nullptr, &extra_gex},
    {&ssh_gssk5_diffiehellman_group14_sha1, "gss-group14-sha1-" M, "group14", 3, &ssh_sha1, nullptr, &extra_group14},
    {&ssh_gssk5_diffiehellman_group1_sha1, "gss-group1-sha1-" M, "group1", 3, &ssh_sha1, nullptr, &extra_group1},
};

// Keeps the family's own order, so comparing the result with a list checks membership, order and
// count at once.
std::vector<std::string> names_of(const kex_family *f) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < f->count; i++)
        out.push_back(f->list[i]->name);
    return out;
}

TEST(KexCatalogue, EveryMethodHasItsFields) {
    for (const method_row &r : kMethods) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(r.kex->name, r.name);
        // A missing group name has to be a null pointer and not an empty string, hence the
        // separate check.
        if (r.group_name)
            EXPECT_STREQ(r.kex->group_name, r.group_name);
        else
            EXPECT_EQ(r.kex->group_name, nullptr);
        EXPECT_EQ(r.kex->main_type, r.main_type);
        EXPECT_EQ(r.kex->hash, r.hash);
        EXPECT_EQ(r.kex->ecdh_vt, r.ecdh_vt);
        EXPECT_EQ(r.kex->extra, r.extra);
    }
    // The smallest RSA key each method accepts, in bits, matches the number in its name.
    EXPECT_EQ(ssh_rsa_kex_sha256_extra.minklen, 2048);
    EXPECT_EQ(ssh_rsa_kex_sha1_extra.minklen, 1024);
}

// Every method sits in exactly one family, and every family member is a
// method of the table above: nothing is offered that is not catalogued.
TEST(KexCatalogue, FamiliesPartitionTheMethods) {
    std::vector<const kex_family *> all;
    // The preference table has an empty slot for the warning marker, which stands for no family
    // and must be skipped. The GSS table is walked without such a check, so it must hold no null.
    for (const kex_family *f : kex_pref_families)
        if (f)
            all.push_back(f);
    for (const kex_family *f : kex_gss_families)
        all.push_back(f);
    // A multiset keeps repeats. A plain set would hide a method listed in two families, or twice
    // in one.
    std::multiset<const kex_desc *> seen;
    for (const kex_family *f : all)
        for (int32_t i = 0; i < f->count; i++)
            seen.insert(f->list[i]);
    // This catches a method that is missing or repeated, but not a family member that has no row.
    for (const method_row &r : kMethods)
        EXPECT_EQ(seen.count(r.kex), 1u) << r.name;
    // Closes that gap: once each row has been seen exactly once, one uncatalogued member would
    // make the total larger than the table.
    EXPECT_EQ(seen.size(), std::size(kMethods));
}

// The lists are compared as sequences, so moving a method within its family fails even if nothing
// is added or lost. In the families that mix hashes, the SHA-2 form of a method stands ahead of
// its SHA-1 form.
TEST(KexCatalogue, FamiliesOfferTheirMembersInOrder) {
    using V = std::vector<std::string>;
    EXPECT_EQ(names_of(&ssh_diffiehellman_group14),
              (V{"diffie-hellman-group14-sha256", "diffie-hellman-group14-sha1"}));
    EXPECT_EQ(names_of(&ssh_diffiehellman_gex), (V{"diffie-hellman-group-exchange-sha256",
                                                   "diffie-hellman-group-exchange-sha1"}));
    EXPECT_EQ(names_of(&ssh_rsa_kex), (V{"rsa2048-sha256", "rsa1024-sha1"}));
    EXPECT_EQ(names_of(&ssh_ecdh_kex),
              (V{"curve448-sha512", "curve25519-sha256", "curve25519-sha256@libssh.org",
                 "ecdh-sha2-nistp256", "ecdh-sha2-nistp384", "ecdh-sha2-nistp521"}));
    EXPECT_EQ(names_of(&ssh_ntru_hybrid_kex),
              (V{"sntrup761x25519-sha512", "sntrup761x25519-sha512@openssh.com"}));
    EXPECT_EQ(names_of(&ssh_mlkem_curve25519_hybrid_kex), (V{"mlkem768x25519-sha256"}));
    EXPECT_EQ(names_of(&ssh_mlkem_nist_hybrid_kex),
              (V{"mlkem1024nistp384-sha384", "mlkem768nistp256-sha256"}));
    EXPECT_EQ(names_of(&ssh_gssk5_ecdh_kex),
              (V{"gss-curve25519-sha256-" M, "gss-nistp521-sha512-" M, "gss-nistp384-sha384-" M,
                 "gss-nistp256-sha256-" M}));
    EXPECT_EQ(names_of(&ssh_gssk5_sha2_kex),
              (V{"gss-group16-sha512-" M, "gss-group17-sha512-" M, "gss-group18-sha512-" M,
                 "gss-group15-sha512-" M, "gss-group14-sha256-" M}));
    EXPECT_EQ(names_of(&ssh_gssk5_sha1_kex),
              (V{"gss-gex-sha1-" M, "gss-group14-sha1-" M, "gss-group1-sha1-" M}));
    // The order of the GSS families matters as well: elliptic curves, then SHA-2 groups, then
    // SHA-1.
    EXPECT_EQ(kex_gss_families[0], &ssh_gssk5_ecdh_kex);
    EXPECT_EQ(kex_gss_families[1], &ssh_gssk5_sha2_kex);
    EXPECT_EQ(kex_gss_families[2], &ssh_gssk5_sha1_kex);
}

// The identifiers the KEX setting stores, joined with the settings' own
// keyword table: each keyword must select the family it names.
TEST(KexCatalogue, PreferenceIdentifiersSelectTheirFamilies) {
    struct row {
        const char *keyword;
        const kex_family *family;
    };
    // The position in this array is the preference identifier, so rows must follow the numbering.
    // An extra row would not compile, but a missing one would leave a null keyword for the
    // comparison below, so each identifier needs its row.
    const row rows[KEX_PREF_IDS] = {
        {"WARN", nullptr},
        {"dh-group1-sha1", &ssh_diffiehellman_group1},
        {"dh-group14-sha1", &ssh_diffiehellman_group14},
        {"dh-group15-sha512", &ssh_diffiehellman_group15},
        {"dh-group16-sha512", &ssh_diffiehellman_group16},
        {"dh-group17-sha512", &ssh_diffiehellman_group17},
        {"dh-group18-sha512", &ssh_diffiehellman_group18},
        {"dh-gex-sha1", &ssh_diffiehellman_gex},
        {"rsa", &ssh_rsa_kex},
        {"ecdh", &ssh_ecdh_kex},
        {"ntru-curve25519", &ssh_ntru_hybrid_kex},
        {"mlkem-curve25519", &ssh_mlkem_curve25519_hybrid_kex},
        {"mlkem-nist", &ssh_mlkem_nist_hybrid_kex},
    };
    for (int id = 0; id < KEX_PREF_IDS; id++) {
        SCOPED_TRACE(id);
        // Identifier 0 is the warning marker and gives null, the same answer as for a number out
        // of range. A caller cannot tell the two apart from this result alone.
        EXPECT_EQ(kex_family_for_pref_id(id), rows[id].family);
        // Stays at -1 if the settings table lacks the keyword, which matches no valid identifier
        // and so fails the check below.
        int keyword_id = -1;
        // Goes from keyword to number, the reverse of the lookup above. Together they show that
        // the settings table and the family table agree on the numbering, which a change to just
        // one of them would break.
        for (const keyvalwhere &k : kexnames)
            if (std::string(k.s) == rows[id].keyword)
                keyword_id = k.v;
        EXPECT_EQ(keyword_id, id) << rows[id].keyword;
    }
    // The thirteen rows above take identifiers 0 to 12, so 13 is the first one past the end. A
    // negative number must also give null and not index the table.
    for (int id : {-1, 13, 14, 1000})
        EXPECT_EQ(kex_family_for_pref_id(id), nullptr) << id;
}

// Plain curve agreement uses context 3 and hybrids use 4. The selector is replaced by the client
// or server table when a key is created, so all three hybrid tables have to carry the same value.
TEST(KexCatalogue, KeyAgreementTablesNameTheirMessages) {
    EXPECT_EQ(ssh_ecdhkex_m_alg.naming_context, 3);
    EXPECT_EQ(ssh_ecdhkex_w_alg.naming_context, 3);
    EXPECT_EQ(hybrid_selector_vt.naming_context, 4);
    EXPECT_EQ(hybrid_client_vt.naming_context, 4);
    EXPECT_EQ(hybrid_server_vt.naming_context, 4);
}

// Each hybrid's parts; a method's exchange hash is its combining hash.
TEST(KexCatalogue, HybridsCombineTheirParts) {
    struct row {
        const hybrid_desc *desc;
        const hash_desc *hash;
        const kem_desc *kem;
        const kex_desc *classical;
        // The function that turns the classical secret from an mpint into a fixed-length string
        // before it is combined. The two sides must feed the hash the same number of bytes, even
        // when the secret starts with zeros.
        void (*reformat)(ptrlen, BinarySink *);
    };
    // The width of the reformat function follows the curve and not the KEM: 32 bytes for
    // Curve25519 and P-256, 48 for P-384, as 384 / 8 = 48. Both sntrup761 method names share the
    // first descriptor, so there are fewer rows here than hybrid methods.
    const row rows[] = {
        {&ssh_ntru_curve25519_hybrid, &ssh_sha512, &ssh_ntru, &ssh_ec_kex_curve25519, reformat_mpint_be_32},
        {&ssh_mlkem768_curve25519_hybrid, &ssh_sha256, &ssh_mlkem768, &ssh_ec_kex_curve25519, reformat_mpint_be_32},
        {&ssh_mlkem1024_p384_hybrid, &ssh_sha384, &ssh_mlkem1024, &ssh_ec_kex_nistp384, reformat_mpint_be_48},
        {&ssh_mlkem768_p256_hybrid, &ssh_sha256, &ssh_mlkem768, &ssh_ec_kex_nistp256, reformat_mpint_be_32},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.kem->description);
        EXPECT_EQ(r.desc->combining_hash, r.hash);
        EXPECT_EQ(r.desc->pq_alg, r.kem);
        EXPECT_EQ(r.desc->classical_alg, r.classical);
        // Function addresses are compared, so this fixes which width is chosen. It does not run
        // the conversion.
        EXPECT_EQ(r.desc->reformat, r.reformat);
    }
    // Goes over the methods and not the descriptors, so that two names sharing one descriptor are
    // each checked.
    for (const method_row &m : kMethods) {
        // Only a method with the selector table has a hybrid_desc behind extra. Without this test
        // the cast below would read some other type of block as one.
        if (m.ecdh_vt == &hybrid_selector_vt) {
            const auto *desc = static_cast<const hybrid_desc *>(m.kex->extra);
            // The hash is stored in two places, in the method for the exchange hash and in the
            // hybrid for combining the secrets. Changing one means changing the other.
            EXPECT_EQ(m.kex->hash, desc->combining_hash) << m.name;
        }
    }
}

} // namespace
