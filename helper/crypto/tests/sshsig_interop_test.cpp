// OpenSSH interoperation through its signature files (`ssh-keygen -Y`):
// OpenSSH signs with a key file and we verify the signature inside; we sign
// with the same key and OpenSSH checks ours. Keys come from
// python3-cryptography, which writes the OpenSSH key file and tells us the
// key's fields.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "crypto/keyalg.h"
#include "runtime/strbuf.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using key_ptr = std::unique_ptr<keyobj, keyobj_deleter>;

const char b64chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and emits them as four 6-bit digits. Missing bytes at the end
// count as zero bits and their digits become '=': the single byte 0x4d gives digits 19 and 16, so
// "TQ==".
std::string b64encode(const bytes &in) {
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        unsigned v = unsigned(in[i]) << 16;
        if (i + 1 < in.size())
            v |= unsigned(in[i + 1]) << 8;
        if (i + 2 < in.size())
            v |= in[i + 2];
        out += b64chars[(v >> 18) & 63];
        out += b64chars[(v >> 12) & 63];
        out += i + 1 < in.size() ? b64chars[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? b64chars[v & 63] : '=';
    }
    return out;
}

// Collects four digits into 24 bits, then writes three bytes. Characters outside the alphabet are
// skipped, which lets the armor's line breaks and '=' padding pass through without separate
// handling.
bytes b64decode(const std::string &in) {
    bytes out;
    unsigned v = 0, n = 0;
    for (char c : in) {
        // strchr also finds the terminating NUL, so a zero byte must be excluded first or it would
        // decode as digit 64.
        const char *p = c ? strchr(b64chars, c) : nullptr;
        if (!p)
            continue;
        v = (v << 6) | unsigned(p - b64chars);
        if (++n == 4) {
            out.push_back((unsigned char)(v >> 16));
            out.push_back((unsigned char)(v >> 8));
            out.push_back((unsigned char)v);
            v = n = 0;
        }
    }
    // A short final group carries spare low bits: three digits hold 18 bits for two bytes, two
    // digits hold 12 bits for one. "TQ" gives 19 * 64 + 16 = 1232, and 1232 >> 4 is 0x4d again.
    if (n == 3) {
        out.push_back((unsigned char)(v >> 10));
        out.push_back((unsigned char)(v >> 2));
    } else if (n == 2) {
        out.push_back((unsigned char)(v >> 4));
    }
    return out;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int run(const std::string &cmd) {
    int status = std::system((cmd + " >/dev/null 2>&1").c_str());
    // -1 marks a command that did not exit normally, which keeps it apart from every real exit
    // status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ptrlen pl(const bytes &b) { return make_ptrlen(b.data(), b.size()); }

// What an SSH signature file signs: the magic, namespace, reserved field,
// hash name and the message's digest.
bytes sshsig_preimage(const std::string &ns, const bytes &msg) {
    unsigned char digest[64];
    hash_simple(&ssh_sha512, pl(msg), digest);
    strbuf *sb = strbuf_new();
    // The magic goes in raw, without the length prefix that the strings after it carry. Unlike the
    // blob in the signature file, the signed data has no version number or public key.
    put_data(sb, "SSHSIG", 6);
    put_stringz(sb, ns.c_str());
    put_stringz(sb, "");
    put_stringz(sb, "sha512");
    put_string(sb, digest, 64);
    bytes out(sb->u, sb->u + sb->len);
    strbuf_free(sb);
    return out;
}

const char *const interop_algs[] = {"ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                                    "ecdsa-sha2-nistp521", "ssh-ed25519", "ssh-dss"};

TEST(SshsigInteropTest, OpenSshAndWeVerifyEachOther) {
    if (run("command -v ssh-keygen") != 0)
        GTEST_SKIP() << "ssh-keygen (openssh-client) is not installed";
    std::string dir = testing::TempDir() + "sshsig_interop_XXXXXX";
    // mkdtemp replaces the X's inside dir itself, so the real name exists only after this call and
    // the script's arguments must be built later.
    ASSERT_TRUE(mkdtemp(dir.data()));
    std::string args = "sshkeys " + dir + " 77";
    for (const char *a : interop_algs)
        args += std::string(" ") + a;
    std::vector<std::string> lines = run_python("ec_oracle.py", args);
    // The script must print one line per algorithm, each with the name, the public blob and the
    // private key fields, the last two in hex.
    ASSERT_EQ(lines.size(), std::size(interop_algs));

    const std::string ns = "vendrel-test";
    for (const std::string &line : lines) {
        std::istringstream in(line);
        std::string alg_name, pub_hex, ossh_hex;
        in >> alg_name >> pub_hex >> ossh_hex;
        SCOPED_TRACE(alg_name);
        const keyalg *alg = find_pubkey_alg(alg_name.c_str());
        ASSERT_TRUE(alg);
        bytes pub = unhex(pub_hex), ossh = unhex(ossh_hex);
        BinarySource src[1];
        BinarySource_init(src, ossh.data(), ossh.size());
        key_ptr key(ssh_key_new_priv_openssh(alg, src));
        ASSERT_TRUE(key);

        std::string msgpath = dir + "/" + alg_name + ".msg";
        bytes msg;
        for (size_t i = 0; i < 300; i++)
            msg.push_back((unsigned char)(i * 7 + alg_name.size()));
        // The temporary stream closes at the end of this statement, so the whole message is on
        // disk before ssh-keygen opens it.
        std::ofstream(msgpath, std::ios::binary).write((const char *)msg.data(), msg.size());

        // OpenSSH signs; we verify the signature it holds.
        std::string keypath = dir + "/" + alg_name + ".key";
        ASSERT_EQ(run("ssh-keygen -Y sign -f " + keypath + " -n " + ns + " " + msgpath), 0);
        std::string armored = read_file(msgpath + ".sig");
        size_t b = armored.find('\n'), e = armored.find("-----END");
        ASSERT_NE(e, std::string::npos);
        // Takes the text between the first newline, which ends the BEGIN line, and the END marker,
        // leaving out the newline just before that marker.
        bytes blob = b64decode(armored.substr(b + 1, e - b - 1));
        BinarySource s[1];
        BinarySource_init(s, blob.data(), blob.size());
        // The reads must follow the blob's field order: magic, version, public key, namespace,
        // reserved, hash name, signature. The reserved field is read only to step over it.
        EXPECT_TRUE(ptrlen_eq_string(get_data(s, 6), "SSHSIG"));
        EXPECT_EQ(get_uint32(s), 1u);
        ptrlen their_pub = get_string(s);
        EXPECT_TRUE(ptrlen_eq_string(get_string(s), ns.c_str()));
        get_string(s);
        EXPECT_TRUE(ptrlen_eq_string(get_string(s), "sha512"));
        ptrlen their_sig = get_string(s);
        // Stops on a truncated blob before the public key and signature taken from it are used.
        ASSERT_FALSE(get_err(s));
        EXPECT_EQ(tohex(their_pub.ptr, their_pub.len), pub_hex);
        bytes pre = sshsig_preimage(ns, msg);
        EXPECT_TRUE(ssh_key_verify(key.get(), their_sig, pl(pre)));
        // Same message under another namespace: the signature must fail, which shows that the
        // namespace is part of what was signed.
        bytes other = sshsig_preimage("other", msg);
        EXPECT_FALSE(ssh_key_verify(key.get(), their_sig, pl(other)));

        // We sign; OpenSSH checks ours, and refuses it for another message.
        strbuf *sig = strbuf_new();
        // Signs the same preimage that verified OpenSSH's signature, so both directions cover
        // identical bytes.
        ssh_key_sign(key.get(), pl(pre), 0, sig);
        strbuf *out = strbuf_new();
        put_data(out, "SSHSIG", 6);
        put_uint32(out, 1);
        put_string(out, pub.data(), pub.size());
        put_stringz(out, ns.c_str());
        put_stringz(out, "");
        put_stringz(out, "sha512");
        put_string(out, sig->u, sig->len);
        std::string text = b64encode(bytes(out->u, out->u + out->len));
        strbuf_free(sig);
        strbuf_free(out);
        std::string ours = "-----BEGIN SSH SIGNATURE-----\n";
        // Wraps the base64 at 70 characters; substr shortens the last piece. A line may end inside
        // a group of four, since 70 is not a multiple of 4, so a reader has to join the lines
        // before decoding.
        for (size_t i = 0; i < text.size(); i += 70)
            ours += text.substr(i, 70) + "\n";
        ours += "-----END SSH SIGNATURE-----\n";
        std::string oursig = dir + "/" + alg_name + ".ours.sig";
        std::ofstream(oursig) << ours;
        // check-novalidate tests the signature against the key embedded in the file, so no list of
        // allowed signers is needed. The message arrives on standard input.
        EXPECT_EQ(run("ssh-keygen -Y check-novalidate -n " + ns + " -s " + oursig + " < " + msgpath),
                  0);
        std::string otherpath = dir + "/" + alg_name + ".other";
        std::ofstream(otherpath) << "something else";
        EXPECT_NE(run("ssh-keygen -Y check-novalidate -n " + ns + " -s " + oursig + " < " +
                      otherpath),
                  0);
    }
    run("rm -rf " + dir);
}

} // namespace
