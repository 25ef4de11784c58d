// RSA signatures exchanged with OpenSSH through its file-signature format:
// ssh-keygen -Y check-novalidate accepts ours, and we accept its own.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "crypto/rsa.h"
#include "rsa_test_keys.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"

namespace {

using rsa_ptr = std::unique_ptr<rsa_key, rsa_key_deleter>;
using key_ptr = std::unique_ptr<keyobj, keyobj_deleter>;

ptrlen pl(const std::string &s) { return make_ptrlen(s.data(), s.size()); }
std::string str(strbuf *sb) {
    std::string s(sb->s, sb->len);
    strbuf_free(sb);
    return s;
}

const char sig_namespace[] = "file";

// What the file-signature format signs: magic, namespace, reserved, hash
// name and the message digest.
std::string sshsig_signed_data(const std::string &msg) {
    unsigned char h[64];
    hash_simple(&ssh_sha512, pl(msg), h);
    strbuf *sb = strbuf_new();
    put_datalit(sb, "SSHSIG");
    put_stringz(sb, sig_namespace);
    put_stringz(sb, "");
    put_stringz(sb, "sha512");
    put_string(sb, h, sizeof(h));
    return str(sb);
}

std::string sshsig_armour(const std::string &pubblob, const std::string &sigblob) {
    strbuf *sb = strbuf_new();
    put_datalit(sb, "SSHSIG");
    put_uint32(sb, 1);
    put_stringpl(sb, pl(pubblob));
    put_stringz(sb, sig_namespace);
    put_stringz(sb, "");
    put_stringz(sb, "sha512");
    put_stringpl(sb, pl(sigblob));
    std::string raw = str(sb);
    std::string b64 = str(base64_encode_sb(pl(raw), 70));
    return "-----BEGIN SSH SIGNATURE-----\n" + b64 + "-----END SSH SIGNATURE-----\n";
}

bool openssh_accepts(const std::string &armour, const std::string &msg, const std::string &tag) {
    std::string sigpath = write_temp_file("sig-" + tag, armour);
    std::string msgpath = write_temp_file("msg-" + tag, msg);
    int status;
    run_command("ssh-keygen -Y check-novalidate -n " + std::string(sig_namespace) + " -s " +
                    shell_quote(sigpath) + " < " + shell_quote(msgpath) + " 2>&1",
                &status);
    return status == 0;
}

TEST(OpensshSignature, SshKeygenAcceptsOurs) {
    for (int bits : {2048, 3072}) {
        rsa_ptr k(rsa_key_from_test_key(openssh_rsa_key(bits)));
        strbuf *pub = strbuf_new();
        ssh_key_public_blob(k.get(), pub);
        std::string pubblob = str(pub);
        std::string msg = "a message for OpenSSH " + std::to_string(bits) + "\n";
        for (unsigned flags : {SSH_AGENT_RSA_SHA2_512, SSH_AGENT_RSA_SHA2_256}) {
            SCOPED_TRACE(std::to_string(bits) + " flags " + std::to_string(flags));
            strbuf *sig = strbuf_new();
            ssh_key_sign(k.get(), pl(sshsig_signed_data(msg)), flags, sig);
            std::string armour = sshsig_armour(pubblob, str(sig));
            std::string tag = std::to_string(bits) + "-" + std::to_string(flags);
            EXPECT_TRUE(openssh_accepts(armour, msg, tag));
            EXPECT_FALSE(openssh_accepts(armour, msg + "!", tag + "x"));
        }
    }
}

TEST(OpensshSignature, WeAcceptSshKeygens) {
    const TestRsaKey &tk = openssh_rsa_key(2048);
    std::string msg = "signed by OpenSSH\n";
    std::string msgpath = write_temp_file("openssh-msg", msg);
    int status;
    run_command("ssh-keygen -q -Y sign -f " + shell_quote(tk.path) + " -n " + sig_namespace + " " +
                    shell_quote(msgpath) + " 2>&1",
                &status);
    ASSERT_EQ(status, 0);
    std::string armour = read_file(msgpath + ".sig");

    std::string b64;
    size_t start = armour.find('\n') + 1, end = armour.find("-----END");
    for (char c : armour.substr(start, end - start))
        if (c != '\n')
            b64 += c;
    std::string raw = str(base64_decode_sb(pl(b64)));
    BinarySource src(pl(raw));
    EXPECT_TRUE(ptrlen_eq_string(get_data(&src, 6), "SSHSIG"));
    EXPECT_EQ(get_uint32(&src), 1u);
    ptrlen pubblob = get_string(&src);
    EXPECT_TRUE(ptrlen_eq_string(get_string(&src), sig_namespace));
    get_string(&src);
    EXPECT_TRUE(ptrlen_eq_string(get_string(&src), "sha512"));
    ptrlen sigblob = get_string(&src);
    ASSERT_FALSE(get_err(&src));

    BinarySource ss(sigblob);
    ptrlen signame = get_string(&ss);
    const keyalg *alg = find_pubkey_alg_len(signame);
    ASSERT_NE(alg, nullptr);
    key_ptr k(ssh_key_new_pub(alg, pubblob));
    ASSERT_TRUE(k);
    EXPECT_TRUE(ssh_key_verify(k.get(), sigblob, pl(sshsig_signed_data(msg))));
    EXPECT_FALSE(ssh_key_verify(k.get(), sigblob, pl(sshsig_signed_data(msg + "x"))));
}

} // namespace
