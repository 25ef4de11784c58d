/*
 * Makes RSA keys by running external tools and turns their numbers into the key object under test.
 * A request for a key size first looks in a static map; on a miss it runs ssh-keygen or the Python
 * script, keeps the printed hex lines in the order n, e, d, p, q, iqmp, and caches the result for
 * the rest of the process. Scratch files share one temporary directory, created on first use and
 * deleted at exit.
 */
#include "rsa_test_keys.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "crypto/mpint.h"
#include "runtime/strbuf.h"
#include "vectors.h"

// A single quote cannot appear inside single quotes, so each one closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quote(const std::string &s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

const std::string &test_tempdir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/vendrel-rsa-XXXXXX";
        const char *d = mkdtemp(tmpl);
        if (!d)
            abort();
        std::string path = d;
        // Static because the function given to atexit can capture nothing. It is built before
        // atexit is called, so it is destroyed only after the handler has run.
        static std::string cleanup = "rm -rf " + shell_quote(path);
        atexit([] { (void)system(cleanup.c_str()); });
        return path;
    }();
    return dir;
}

std::string run_command(const std::string &cmd, int *status) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    int rc = pclose(p);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string write_temp_file(const std::string &name, const std::string &content) {
    std::string path = test_tempdir() + "/" + name;
    std::ofstream f(path, std::ios::binary);
    f << content;
    return path;
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

static TestRsaKey key_from_lines(std::vector<std::string> lines, std::string path) {
    TestRsaKey k;
    k.path = std::move(path);
    k.hex = std::move(lines);
    for (size_t i = 0; i < k.hex.size(); i++)
        k.nums += (i ? "," : "") + k.hex[i];
    return k;
}

const TestRsaKey &openssh_rsa_key(int bits) {
    static std::map<int, TestRsaKey> keys;
    auto it = keys.find(bits);
    if (it != keys.end())
        return it->second;
    std::string path = test_tempdir() + "/id_rsa_" + std::to_string(bits);
    int status;
    run_command("ssh-keygen -q -t rsa -b " + std::to_string(bits) + " -N '' -C " +
                    shell_quote("test key " + std::to_string(bits)) + " -f " +
                    shell_quote(path) + " </dev/null",
                &status);
    EXPECT_EQ(status, 0) << "ssh-keygen failed";
    auto lines = run_python("rsa_oracle.py", "numbers " + shell_quote(path));
    // Map entries do not move when others are inserted, so references handed out earlier stay
    // valid.
    return keys.emplace(bits, key_from_lines(lines, path)).first->second;
}

const TestRsaKey &python_rsa_key(int bits) {
    static std::map<int, TestRsaKey> keys;
    auto it = keys.find(bits);
    if (it != keys.end())
        return it->second;
    auto lines = run_python("rsa_oracle.py", "gen " + std::to_string(bits));
    return keys.emplace(bits, key_from_lines(lines, "")).first->second;
}

rsa_key *rsa_key_from_test_key(const TestRsaKey &k) {
    // OpenSSH's field order: n, e, d, iqmp, p, q.
    static const int order[] = {0, 1, 2, 5, 3, 4};
    strbuf *sb = strbuf_new();
    for (int i : order) {
        // The index table moves iqmp, stored last, ahead of p and q. at() throws if the tool
        // printed fewer than six numbers.
        mpint *x = mp_from_hex(k.hex.at(size_t(i)).c_str());
        put_mp_ssh2(sb, x);
        mp_free(x);
    }
    BinarySource src(ptrlen_from_strbuf(sb));
    keyobj *key = ssh_key_new_priv_openssh(&ssh_rsa, &src);
    strbuf_free(sb);
    return key ? static_cast<rsa_key *>(key) : nullptr;
}
