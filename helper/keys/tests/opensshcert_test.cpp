// OpenSSH certificates made by ssh-keygen -s: parsing and re-encoding,
// every check_cert sentence, and cert_info beside ssh-keygen -L.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/key_components.h"
#include "crypto/opensshcert.h"
#include "keys/keyfile.h"
#include "rsa_test_keys.h"
#include "runtime/host_ca.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"
#include "vectors.h"

namespace {

struct CertKind {
    const char *name, *keygen_args;
};
const CertKind KINDS[] = {
    {"rsa", "-t rsa -b 2048"},     {"ed25519", "-t ed25519"},     {"p256", "-t ecdsa -b 256"},
    {"p384", "-t ecdsa -b 384"},   {"p521", "-t ecdsa -b 521"},   {"dsa", "-t dsa"},
};

std::string sh(const std::string &cmd) {
    int status = 0;
    std::string out = run_command(cmd + " 2>&1", &status);
    EXPECT_EQ(status, 0) << cmd << "\n" << out;
    return out;
}

const std::string &keypath(const std::string &role, const CertKind &k) {
    static std::map<std::string, std::string> made;
    std::string key = role + "_" + k.name;
    auto it = made.find(key);
    if (it != made.end())
        return it->second;
    std::string path = test_tempdir() + "/" + key;
    sh("ssh-keygen -q " + std::string(k.keygen_args) + " -N '' -C " + key + " -f " + path);
    return made.emplace(key, path).first->second;
}

std::vector<unsigned char> blob_of_pubfile(const std::string &path) {
    std::string text = read_file(path);
    size_t a = text.find(' '), b = text.find(' ', a + 1);
    std::string b64 = text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    while (!b64.empty() && (b64.back() == '\n' || b64.back() == ' '))
        b64.pop_back();
    strbuf_ptr out(base64_decode_sb(make_ptrlen(b64.data(), b64.size())));
    return std::vector<unsigned char>(out->u, out->u + out->len);
}

// Signs the subject of kind k with the CA of kind ca; returns the cert path.
std::string make_cert(const CertKind &k, const CertKind &ca, const std::string &name,
                      const std::string &opts) {
    std::string sub = keypath("sub", k);
    std::string out = test_tempdir() + "/" + name;
    sh("cp " + sub + ".pub " + out + ".pub");
    sh("TZ=UTC ssh-keygen -q -s " + keypath("ca", ca) + " " + opts + " " + out + ".pub");
    return out + "-cert.pub";
}

struct Cert {
    std::vector<unsigned char> blob;
    std::unique_ptr<keyobj, keyobj_deleter> key;
};
Cert load_cert(const std::string &path) {
    Cert c;
    c.blob = blob_of_pubfile(path);
    ptrlen pl = make_ptrlen(c.blob.data(), c.blob.size());
    const keyalg *alg = pubkey_blob_to_alg(pl);
    EXPECT_NE(alg, nullptr) << path;
    if (alg) {
        EXPECT_TRUE(alg->is_certificate);
        c.key.reset(ssh_key_new_pub(alg, pl));
    }
    EXPECT_TRUE(c.key) << path;
    return c;
}

const ca_options ALL_RSA = {true, true, true};
// 2030-01-01 00:00:00 UTC, inside the validity used below.
constexpr uint64_t T2030 = 1893456000;

std::string check(keyobj *k, bool host, const char *principal, uint64_t now,
                  const ca_options &opts = ALL_RSA) {
    strbuf_ptr err = strbuf_make();
    bool ok = k->vt->check_cert(k, host, ptrlen_from_asciz(principal), now, &opts, err.get());
    EXPECT_EQ(ok, err->len == 0) << err->s;
    return ok ? "OK" : std::string(err->s, err->len);
}

class CertPerKind : public ::testing::TestWithParam<CertKind> {
  protected:
    void SetUp() override { opensshcert_fingerprint_blob = ssh2_fingerprint_blob; }
};

TEST_P(CertPerKind, HostCertificateParsesReencodesAndChecks) {
    const CertKind &k = GetParam();
    std::string path = make_cert(k, k, std::string("host_") + k.name,
                                 "-I 'host id' -h -n a,b -V 20200101:20400101 -z 42");
    Cert c = load_cert(path);
    ASSERT_TRUE(c.key);
    strbuf_ptr again = strbuf_make();
    ssh_key_public_blob(c.key.get(), again.get());
    EXPECT_EQ(tohex(again->u, again->len), tohex(c.blob));

    // The base key is the subject key ssh-keygen made.
    strbuf_ptr base = strbuf_make();
    ssh_key_public_blob(ssh_key_base_key(c.key.get()), base.get());
    EXPECT_EQ(tohex(base->u, base->len), tohex(blob_of_pubfile(keypath("sub", k) + ".pub")));
    strbuf_ptr ca = strbuf_make();
    c.key->vt->ca_public_blob(c.key.get(), ca.get());
    EXPECT_EQ(tohex(ca->u, ca->len), tohex(blob_of_pubfile(keypath("ca", k) + ".pub")));

    keyobj *key = c.key.get();
    EXPECT_EQ(check(key, true, "a", T2030), "OK");
    EXPECT_EQ(check(key, true, "b", T2030), "OK");
    EXPECT_EQ(check(key, true, "c", T2030),
              "Certificate's hostname list [\"a\", \"b\"] does not contain expected hostname "
              "\"c\"");
    EXPECT_EQ(check(key, false, "a", T2030), "Certificate type is host; expected user");
    EXPECT_EQ(check(key, true, "a", 1577836800), "OK"); // exactly valid after
    EXPECT_EQ(check(key, true, "a", 1577836799),
              "Certificate is not valid until 2020-01-01 00:00:00 UTC");
    EXPECT_EQ(check(key, true, "a", 2208988800),
              "Certificate expired at 2040-01-01 00:00:00 UTC");

    // The plain fingerprint of a certificate reads exactly like its base
    // key's, name and size included; ssh-keygen -l shows that hash for the
    // certificate file too. The certificate types hash the whole blob.
    auto fp = [](keyobj *kk, FingerprintType t) {
        sfree_ptr<char> f(ssh2_fingerprint(kk, t));
        return std::string(f.get());
    };
    std::string listed = sh("ssh-keygen -l -E sha256 -f " + path);
    std::string listed_hash = listed.substr(listed.find(' ') + 1);
    listed_hash = listed_hash.substr(0, listed_hash.find(' '));
    for (FingerprintType t : {FINGERPRINT_SHA256, FINGERPRINT_MD5}) {
        SCOPED_TRACE(int(t));
        std::string plain = fp(key, t);
        EXPECT_EQ(plain, fp(ssh_key_base_key(key), t));
        EXPECT_NE(fp(key, ssh_fptype_to_cert(t)), plain);
        if (t == FINGERPRINT_SHA256) {
            EXPECT_EQ(plain.substr(plain.rfind(' ') + 1), listed_hash);
        }
    }

    strbuf_ptr id = strbuf_make();
    c.key->vt->cert_id_string(c.key.get(), id.get());
    EXPECT_EQ(std::string(id->s, id->len), "host id");
    sfree_ptr<char> desc(ssh_keyalg_desc(ssh_key_alg(key)));
    sfree_ptr<char> basedesc(ssh_keyalg_desc(ssh_key_alg(key)->base_alg));
    EXPECT_EQ(std::string(desc.get()), std::string(basedesc.get()) + " cert");

    // A flipped byte in the key id breaks the signature.
    std::vector<unsigned char> bad = c.blob;
    size_t pos = std::string(bad.begin(), bad.end()).find("host id");
    ASSERT_NE(pos, std::string::npos);
    bad[pos] ^= 1;
    std::unique_ptr<keyobj, keyobj_deleter> tampered(
        ssh_key_new_pub(ssh_key_alg(key), make_ptrlen(bad.data(), bad.size())));
    ASSERT_TRUE(tampered);
    EXPECT_EQ(check(tampered.get(), true, "a", T2030), "Certificate's signature is invalid");
}

std::map<std::string, std::string> info_map(keyobj *k) {
    SeatDialogText *t = k->vt->cert_info(k);
    std::map<std::string, std::string> m;
    for (size_t i = 0; i + 1 < t->items.size(); i += 2) {
        EXPECT_EQ(t->items[i].type, DTK_MORE_INFO_KEY);
        EXPECT_EQ(t->items[i + 1].type, DTK_MORE_INFO_VALUE_SHORT);
        m[t->items[i].text] = t->items[i + 1].text;
    }
    opensshcert_cert_info_free(t);
    return m;
}

std::string listing_field(const std::string &listing, const std::string &label) {
    size_t p = listing.find(label + ": ");
    if (p == std::string::npos)
        return "";
    p += label.size() + 2;
    return listing.substr(p, listing.find('\n', p) - p);
}

TEST_P(CertPerKind, UserCertificateInfoAgreesWithSshKeygenListing) {
    const CertKind &k = GetParam();
    std::string path = make_cert(
        k, k, std::string("user_") + k.name,
        "-I 'user id' -n alice,bob -V 20210304050607:20350102030405 -z 1234567890123 "
        "-O clear -O permit-pty -O permit-agent-forwarding -O force-command=/bin/true "
        "-O source-address=10.0.0.0/8");
    Cert c = load_cert(path);
    ASSERT_TRUE(c.key);
    std::string listing = sh("TZ=UTC ssh-keygen -L -f " + path);
    auto m = info_map(c.key.get());

    EXPECT_EQ(m["Certificate type"], "user authentication key");
    EXPECT_EQ(m["Valid user names"], "alice,bob");
    EXPECT_NE(listing.find("alice\n"), std::string::npos);
    EXPECT_EQ("\"" + m["Certificate ID string"] + "\"", listing_field(listing, "Key ID"));
    EXPECT_EQ(m["Certificate serial number"], listing_field(listing, "Serial"));
    std::string valid = listing_field(listing, "Valid"); // from X to Y, ISO with T
    std::string want = valid.substr(5);
    for (char &ch : want)
        if (ch == 'T')
            ch = ' ';
    want.replace(want.find(" to "), 4, " UTC - ");
    EXPECT_EQ(m["Validity period"], want + " UTC");
    EXPECT_EQ(m["Forced remote command"], "/bin/true");
    EXPECT_EQ(m["Permitted client IP addresses"], "10.0.0.0/8");
    EXPECT_EQ(m.count("PTY allocation permitted"), 0u);
    EXPECT_EQ(m.count("Agent forwarding permitted"), 0u);
    EXPECT_EQ(m["X11 forwarding permitted"], "no");
    EXPECT_EQ(m["Port forwarding permitted"], "no");
    EXPECT_EQ(m["Running user ~/.ssh.rc permitted"], "no");
    // "Signing CA: ED25519 SHA256:xxx (using ...)": the hash must agree.
    std::string signing = listing_field(listing, "Signing CA");
    std::string cafp = m["Fingerprint of signing CA key"];
    std::string cahash = cafp.substr(cafp.rfind(' ') + 1);
    EXPECT_NE(signing.find(cahash), std::string::npos) << signing << " / " << cafp;
    // The full blob's SHA-256, by coreutils and openssl.
    std::string fullfp = m["Fingerprint including certificate"];
    std::string ossl = sh("awk '{print $2}' " + path +
                          " | base64 -d | openssl dgst -sha256 -binary | base64 | tr -d '=\\n'");
    EXPECT_EQ(fullfp.substr(fullfp.rfind(' ') + 1), "SHA256:" + ossl);

    // Any critical option makes the check fail.
    EXPECT_EQ(check(c.key.get(), false, "alice", T2030),
              "Certificate specifies an unsupported critical option \"force-command\"");
}

INSTANTIATE_TEST_SUITE_P(Kinds, CertPerKind, ::testing::ValuesIn(KINDS),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CertChecks, RsaSignatureFlavourPermissions) {
    const CertKind &rsa = KINDS[0];
    for (const char *t : {"ssh-rsa", "rsa-sha2-256", "rsa-sha2-512"}) {
        std::string path = make_cert(KINDS[1], rsa, std::string("rsaflavour_") + t,
                                     std::string("-t ") + t + " -I x -h -n a");
        Cert c = load_cert(path);
        ASSERT_TRUE(c.key);
        ca_options opts = {true, true, true};
        EXPECT_EQ(check(c.key.get(), true, "a", T2030, opts), "OK") << t;
        bool *perm = !strcmp(t, "ssh-rsa")        ? &opts.permit_rsa_sha1
                     : !strcmp(t, "rsa-sha2-256") ? &opts.permit_rsa_sha256
                                                  : &opts.permit_rsa_sha512;
        *perm = false;
        EXPECT_EQ(check(c.key.get(), true, "a", T2030, opts),
                  std::string("Certificate signature uses '") + t +
                      "' signature type (forbidden by user configuration)");
    }
}

TEST(CertChecks, UserTypeAndEmptyPrincipalsAndCertifiedCa) {
    std::string path = make_cert(KINDS[1], KINDS[1], "anyuser", "-I any");
    Cert c = load_cert(path);
    ASSERT_TRUE(c.key);
    EXPECT_EQ(check(c.key.get(), false, "whoever", 0), "OK"); // forever, no principals
    EXPECT_EQ(check(c.key.get(), true, "host", 0), "Certificate type is user; expected host");
    auto m = info_map(c.key.get());
    EXPECT_EQ(m["Validity period"], "forever");
    EXPECT_EQ(m["Valid user names"], "");
    // The default extensions are all five permissions.
    for (const char *l : {"X11 forwarding permitted", "Agent forwarding permitted",
                          "Port forwarding permitted", "PTY allocation permitted",
                          "Running user ~/.ssh.rc permitted"})
        EXPECT_EQ(m.count(l), 0u) << l;
}

// Certificates built by hand, for the sentences ssh-keygen cannot produce.
struct HandCert {
    std::string alg = "ssh-ed25519-cert-v01@openssh.com";
    uint32_t type = 2;
    std::string principals, critical;
    std::string cakey, sig = std::string("\0\0\0\x0bssh-ed25519\0\0\0\0", 19);
};
const std::string ED_SIG = std::string("\0\0\0\x0bssh-ed25519\0\0\0\0", 19);
HandCert hc(const std::string &cakey, const std::string &sig = ED_SIG, uint32_t type = 2) {
    HandCert h;
    h.cakey = cakey;
    h.sig = sig;
    h.type = type;
    return h;
}
std::vector<unsigned char> hand_blob(const HandCert &h, const std::vector<unsigned char> &edpub) {
    strbuf_ptr sb = strbuf_make();
    put_stringpl(sb.get(), ptrlen_from_asciz(h.alg.c_str()));
    put_stringz(sb.get(), "nonce");
    put_data(sb.get(), edpub.data() + 15, edpub.size() - 15); // the point string
    put_uint64(sb.get(), 7);
    put_uint32(sb.get(), h.type);
    put_stringz(sb.get(), "hand");
    put_string(sb.get(), h.principals.data(), h.principals.size());
    put_uint64(sb.get(), 0);
    put_uint64(sb.get(), UINT64_MAX);
    put_string(sb.get(), h.critical.data(), h.critical.size());
    put_stringz(sb.get(), "");
    put_stringz(sb.get(), "");
    put_string(sb.get(), h.cakey.data(), h.cakey.size());
    put_string(sb.get(), h.sig.data(), h.sig.size());
    return std::vector<unsigned char>(sb->u, sb->u + sb->len);
}

TEST(CertChecks, SentencesForMalformedCertificates) {
    auto edpub = blob_of_pubfile(keypath("sub", KINDS[1]) + ".pub");
    std::string edpub_s(edpub.begin(), edpub.end());
    Cert hostcert = load_cert(make_cert(KINDS[1], KINDS[1], "forca", "-I c -h"));
    strbuf_ptr certblob = strbuf_make();
    ssh_key_public_blob(hostcert.key.get(), certblob.get());

    struct {
        HandCert h;
        const char *want;
    } cases[] = {
        {hc("garbage"), "Certificate's signing key is invalid"},
        {hc(std::string(certblob->s, certblob->len)),
         "Certificate is signed with a certified key (forbidden by OpenSSH certificate "
         "specification)"},
        {hc(edpub_s, std::string("\0\0\0\x07ssh-rsa\0\0\0\0", 15)),
         "Certificate's signing key does not match signature type"},
        {hc(edpub_s), "Certificate's signature is invalid"},
    };
    for (auto &c : cases) {
        auto blob = hand_blob(c.h, edpub);
        std::unique_ptr<keyobj, keyobj_deleter> k(ssh_key_new_pub(
            &opensshcert_ssh_ecdsa_ed25519, make_ptrlen(blob.data(), blob.size())));
        ASSERT_TRUE(k);
        EXPECT_EQ(check(k.get(), true, "a", 0), c.want);
    }
    // An unknown type number is named as such in the dialog text.
    HandCert odd = hc(edpub_s, ED_SIG, 9);
    auto blob = hand_blob(odd, edpub);
    std::unique_ptr<keyobj, keyobj_deleter> k(
        ssh_key_new_pub(&opensshcert_ssh_ecdsa_ed25519, make_ptrlen(blob.data(), blob.size())));
    ASSERT_TRUE(k);
    auto m = info_map(k.get());
    EXPECT_EQ(m["Certificate type"], "unknown type 9");
    EXPECT_EQ(m.count("Valid principals"), 1u);
}

TEST(CertChecks, ControlCharactersNeverReachTheDialog) {
    // The control characters are spelled with bash's $'...' quoting.
    std::string sub = keypath("sub", KINDS[1]);
    std::string out = test_tempdir() + "/ctrl2";
    sh("cp " + sub + ".pub " + out + ".pub");
    sh("bash -c \"ssh-keygen -q -s " + keypath("ca", KINDS[1]) +
       " -I $'evil\\x1b[2Jid' -n $'ali\\x07ce' -O $'force-command=rm\\x1b[H' " + out +
       ".pub\"");
    Cert c = load_cert(out + "-cert.pub");
    ASSERT_TRUE(c.key);
    auto m = info_map(c.key.get());
    for (auto &[label, value] : m)
        for (char ch : value)
            EXPECT_FALSE((unsigned char)ch < 0x20 || ch == 0x7f) << label << ": " << value;
    EXPECT_NE(m["Certificate ID string"].find("evil"), std::string::npos);
}

TEST(CertChecks, HostCheckNeedsATrustedCaRecordFirst) {
    Cert c = load_cert(make_cert(KINDS[1], KINDS[1], "trusted", "-I t -h -n server.example"));
    ASSERT_TRUE(c.key);
    auto cablob = blob_of_pubfile(keypath("ca", KINDS[1]) + ".pub");
    auto otherblob = blob_of_pubfile(keypath("ca", KINDS[2]) + ".pub");
    auto make_ca = [](const std::vector<unsigned char> &blob, const char *expr) {
        host_ca *h = host_ca_new();
        h->ca_public_key.reset(strbuf_dup(make_ptrlen(blob.data(), blob.size())));
        h->validity_expression = expr;
        h->permit_rsa_sha256 = h->permit_rsa_sha512 = true;
        return h;
    };
    host_ca *other = make_ca(otherblob, "*");
    host_ca *wronghost = make_ca(cablob, "*.elsewhere");
    host_ca *good = make_ca(cablob, "*.example");
    struct {
        std::vector<host_ca *> cas;
        bool ok;
    } cases[] = {{{}, false}, {{other}, false}, {{wronghost}, false}, {{other, good}, true}};
    for (auto &cs : cases) {
        strbuf_ptr err = strbuf_make();
        EXPECT_EQ(opensshcert_check_host_with_cas(c.key.get(), "server.example", 22, T2030,
                                                  cs.cas.data(), cs.cas.size(), err.get()),
                  cs.ok)
            << err->s;
        if (!cs.ok) {
            EXPECT_STREQ(err->s, "Certificate is not signed by a trusted certification "
                                 "authority for this host");
        }
    }
    for (host_ca *h : {other, wronghost, good})
        host_ca_free(h);
}

TEST(CertComponents, CutOffPrincipalsListStopsAtTheBrokenEntry) {
    auto edpub = blob_of_pubfile(keypath("sub", KINDS[1]) + ".pub");
    HandCert h;
    strbuf_ptr pr = strbuf_make();
    put_stringz(pr.get(), "p0");
    put_stringz(pr.get(), "p1");
    put_uint32(pr.get(), 10);
    put_datalit(pr.get(), "p2");
    h.principals = std::string(pr->s, pr->len);
    auto blob = hand_blob(h, edpub);
    std::unique_ptr<keyobj, keyobj_deleter> k(
        ssh_key_new_pub(&opensshcert_ssh_ecdsa_ed25519, make_ptrlen(blob.data(), blob.size())));
    ASSERT_TRUE(k);
    key_components *kc = ssh_key_components(k.get());
    std::vector<std::string> names;
    for (const key_component &c : kc->components)
        names.push_back(c.name);
    key_components_free(kc);
    auto at = [&](const char *n) {
        return std::find(names.begin(), names.end(), n) - names.begin();
    };
    EXPECT_LT(at("cert_valid_principal_1"), (long)names.size());
    EXPECT_EQ(at("cert_valid_principal_2"), (long)names.size());
    EXPECT_EQ(at("cert_valid_principal_1") + 1, at("cert_valid_after"));
    EXPECT_EQ(names.back(), "cert_ca_sig");
    strbuf_ptr err = strbuf_make();
    ca_options opts = ALL_RSA;
    EXPECT_FALSE(k->vt->check_cert(k.get(), true, PTRLEN_LITERAL("zz"), 0, &opts, err.get()));
}

} // namespace
