// Foreign private keys against their own tools: keys made by ssh-keygen and
// openssl are imported and must show the public key ssh-keygen -y shows;
// keys we export must be read back by ssh-keygen -y, openssl pkey -check
// and ssh-keygen -i.
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "crypto/keyalg.h"
#include "keys/foreign.h"
#include "keys/keyfile.h"
#include "keys/zvk.h"
#include "rsa_test_keys.h"
#include "runtime/memory.h"
#include "runtime/platform.h"
#include "runtime/strbuf.h"

namespace {

constexpr const char PASS[] = "correct horse";
constexpr const char WRONG[] = "battery staple";

struct fn_deleter {
    void operator()(Filename *f) const { filename_free(f); }
};
using fn_ptr = std::unique_ptr<Filename, fn_deleter>;
using key_ptr = std::unique_ptr<keyobj, keyobj_deleter>;

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
    return s;
}

std::string public_blob(keyobj *key) {
    strbuf_ptr sb(strbuf_new());
    ssh_key_public_blob(key, sb.get());
    return std::string(sb->s, sb->len);
}

// The public blob ssh-keygen -y derives from a private key file (empty when
// it cannot read the file).
std::string openssh_public_blob(const std::string &path, const char *pass) {
    int status;
    std::string out = run_command("ssh-keygen -y -P " + shell_quote(pass ? pass : "") + " -f " +
                                      shell_quote(path) + " 2>/dev/null </dev/null",
                                  &status);
    if (status != 0)
        return "";
    size_t sp = out.find(' ');
    size_t end = out.find_first_of(" \n", sp + 1);
    if (sp == std::string::npos)
        return "";
    std::string b64 = out.substr(sp + 1, end - sp - 1);
    strbuf_ptr blob(base64_decode_sb(make_ptrlen(b64.data(), b64.size())));
    return std::string(blob->s, blob->len);
}

// The private half belongs to the public one: what it signs, a key made
// from the independently derived public blob accepts.
void expect_signs_for(keyobj *priv, const std::string &oracle_pub) {
    key_ptr pub(ssh_key_new_pub(ssh_key_alg(priv), make_ptrlen(oracle_pub.data(), oracle_pub.size())));
    ASSERT_TRUE(pub);
    strbuf_ptr sig(strbuf_new());
    ptrlen msg = PTRLEN_LITERAL("the private half matches");
    ssh_key_sign(priv, msg, 0, sig.get());
    EXPECT_TRUE(ssh_key_verify(pub.get(), ptrlen_from_strbuf(sig.get()), msg));
}

// ---- import matrix ---------------------------------------------------------

struct ImportRow {
    const char *name;
    const char *gen; // {f}: output file, {p}: passphrase
    int type;        // as key_type should see it
    bool encrypted;
    bool keeps_comment; // new format: the stored comment; PEM: a fixed one
};

#define KG "ssh-keygen -q -a 2 -C 'row comment' -f {f} "
#define KGE "-N '{p}' </dev/null"
#define KGN "-N '' </dev/null"
const ImportRow import_rows[] = {
    {"rsa-new", KG "-t rsa -b 1024 " KGN, KEYFILE_OPENSSH_NEW, false, true},
    {"rsa-new-enc", KG "-t rsa -b 1024 " KGE, KEYFILE_OPENSSH_NEW, true, true},
    {"rsa-new-cbc", KG "-t rsa -b 1024 -Z aes256-cbc " KGE, KEYFILE_OPENSSH_NEW, true, true},
    {"p256-new", KG "-t ecdsa -b 256 " KGN, KEYFILE_OPENSSH_NEW, false, true},
    {"p256-new-enc", KG "-t ecdsa -b 256 " KGE, KEYFILE_OPENSSH_NEW, true, true},
    {"p384-new-enc", KG "-t ecdsa -b 384 " KGE, KEYFILE_OPENSSH_NEW, true, true},
    {"p521-new", KG "-t ecdsa -b 521 " KGN, KEYFILE_OPENSSH_NEW, false, true},
    {"ed25519-new", KG "-t ed25519 " KGN, KEYFILE_OPENSSH_NEW, false, true},
    {"ed25519-new-enc", KG "-t ed25519 " KGE, KEYFILE_OPENSSH_NEW, true, true},
    {"ed25519-new-gcm", KG "-t ed25519 -Z aes256-gcm@openssh.com " KGE, KEYFILE_OPENSSH_NEW, true,
     true},
    {"dsa-new-enc", KG "-t dsa " KGE, KEYFILE_OPENSSH_NEW, true, true},
    // ssh-keygen writes Ed25519 keys in its own format even when asked for PEM.
    {"ed25519-pem-request", KG "-t ed25519 -m PEM " KGE, KEYFILE_OPENSSH_NEW, true, true},
    {"rsa-pem", KG "-t rsa -b 1024 -m PEM " KGN, KEYFILE_OPENSSH_PEM, false, false},
    {"rsa-pem-enc", KG "-t rsa -b 1024 -m PEM " KGE, KEYFILE_OPENSSH_PEM, true, false},
    {"p256-pem", KG "-t ecdsa -b 256 -m PEM " KGN, KEYFILE_OPENSSH_PEM, false, false},
    {"p384-pem-enc", KG "-t ecdsa -b 384 -m PEM " KGE, KEYFILE_OPENSSH_PEM, true, false},
    {"p521-pem-enc", KG "-t ecdsa -b 521 -m PEM " KGE, KEYFILE_OPENSSH_PEM, true, false},
    {"dsa-pem-enc", KG "-t dsa -m PEM " KGE, KEYFILE_OPENSSH_PEM, true, false},
    {"openssl-rsa", "openssl genrsa -traditional -out {f} 1024 2>/dev/null", KEYFILE_OPENSSH_PEM,
     false, false},
    {"openssl-rsa-aes128",
     "openssl genrsa -traditional -aes128 -passout 'pass:{p}' -out {f} 1024 2>/dev/null",
     KEYFILE_OPENSSH_PEM, true, false},
    {"openssl-rsa-des3",
     "openssl genrsa -traditional -des3 -passout 'pass:{p}' -out {f} 1024 2>/dev/null",
     KEYFILE_OPENSSH_PEM, true, false},
    {"openssl-p256", "openssl ecparam -name prime256v1 -genkey -noout -out {f} 2>/dev/null",
     KEYFILE_OPENSSH_PEM, false, false},
    {"openssl-p384-aes128",
     "openssl ecparam -name secp384r1 -genkey -noout | openssl ec -aes128 -passout 'pass:{p}' "
     "-out {f} 2>/dev/null",
     KEYFILE_OPENSSH_PEM, true, false},
    {"openssl-p521-des3",
     "openssl ecparam -name secp521r1 -genkey -noout | openssl ec -des3 -passout 'pass:{p}' "
     "-out {f} 2>/dev/null",
     KEYFILE_OPENSSH_PEM, true, false},
};

class ImportMatrix : public ::testing::TestWithParam<ImportRow> {};

TEST_P(ImportMatrix, MatchesTheToolsOwnPublicKey) {
    const ImportRow &row = GetParam();
    std::string path = test_tempdir() + "/import-" + row.name;
    int status;
    run_command(replace_all(replace_all(row.gen, "{f}", shell_quote(path)), "{p}", PASS), &status);
    ASSERT_EQ(status, 0) << row.gen;
    const char *pass = row.encrypted ? PASS : "";
    std::string oracle = openssh_public_blob(path, pass);
    ASSERT_FALSE(oracle.empty());

    fn_ptr fn(filename_from_str(path.c_str()));
    EXPECT_EQ(key_type(fn.get()), row.type);
    char *comment = nullptr;
    EXPECT_EQ(import_encrypted(fn.get(), row.type, &comment), row.encrypted);
    sfree_ptr<char> comment_owner(comment);

    const char *error = "unset";
    userkey_pair ukp = import_ssh2(fn.get(), row.type, pass, &error);
    ASSERT_TRUE(ukp && ukp != ssh2_wrong_passphrase) << error;
    EXPECT_EQ(public_blob(ukp.key.get()), oracle);
    EXPECT_STREQ(ukp.comment.c_str(), row.keeps_comment ? "row comment" : "imported-openssh-key");
    expect_signs_for(ukp.key.get(), oracle);

    if (row.encrypted) {
        error = nullptr;
        userkey_pair wrong = import_ssh2(fn.get(), row.type, WRONG, &error);
        EXPECT_NE(error, nullptr);
        if (row.type == KEYFILE_OPENSSH_NEW) {
            // Two equal random words: a wrong key leaves them equal only
            // by a 2^-32 chance.
            EXPECT_TRUE(wrong == ssh2_wrong_passphrase) << error;
        } else {
            // The padding check passes by chance now and then; the key is
            // still never accepted.
            EXPECT_FALSE(wrong);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, ImportMatrix, ::testing::ValuesIn(import_rows),
                         [](const auto &info) { return replace_all(info.param.name, "-", "_"); });

// ---- export matrix ---------------------------------------------------------

struct SourceKey {
    const char *name;
    const char *gen;
    bool pem_possible;
    bool corvex_possible;
};
const SourceKey source_keys[] = {
    {"rsa", KG "-t rsa -b 1024 " KGN, true, true},
    {"dsa", KG "-t dsa " KGN, true, true},
    {"p256", KG "-t ecdsa -b 256 " KGN, true, false},
    {"p384", KG "-t ecdsa -b 384 " KGN, true, false},
    {"p521", KG "-t ecdsa -b 521 " KGN, true, false},
    {"ed25519", KG "-t ed25519 " KGN, false, false},
};

struct ExportRow {
    const SourceKey *src;
    int type;
    const char *pass; // null: unencrypted
};

std::vector<ExportRow> export_rows() {
    std::vector<ExportRow> rows;
    for (const SourceKey &k : source_keys)
        for (int type : {int(KEYFILE_OPENSSH_AUTO), int(KEYFILE_OPENSSH_NEW), int(KEYFILE_CORVEX)})
            for (const char *pass : {static_cast<const char *>(nullptr), PASS})
                rows.push_back({&k, type, pass});
    return rows;
}

userkey_pair load_source(const SourceKey &k) {
    std::string path = test_tempdir() + "/source-" + k.name;
    if (openssh_public_blob(path, "").empty()) {
        int status;
        run_command(replace_all(k.gen, "{f}", shell_quote(path)), &status);
        EXPECT_EQ(status, 0);
    }
    fn_ptr fn(filename_from_str(path.c_str()));
    const char *error = nullptr;
    userkey_pair ukp = import_ssh2(fn.get(), KEYFILE_OPENSSH_NEW, "", &error);
    EXPECT_TRUE(ukp && ukp != ssh2_wrong_passphrase) << error;
    return ukp;
}

class ExportMatrix : public ::testing::TestWithParam<ExportRow> {};

TEST_P(ExportMatrix, ReadByTheToolsAndByUs) {
    const ExportRow &row = GetParam();
    userkey_pair ukp = load_source(*row.src);
    ASSERT_TRUE(ukp && ukp != ssh2_wrong_passphrase);
    const std::string pub = public_blob(ukp.key.get());
    std::string path = test_tempdir() + "/export-" + row.src->name + "-" +
                       std::to_string(row.type) + (row.pass ? "-enc" : "");
    fn_ptr fn(filename_from_str(path.c_str()));

    bool ok = export_ssh2(fn.get(), row.type, ukp, row.pass);
    struct stat st;
    if (row.type == KEYFILE_CORVEX && !row.src->corvex_possible) {
        EXPECT_FALSE(ok);
        EXPECT_NE(stat(path.c_str(), &st), 0) << "no file for a key the format cannot hold";
        return;
    }
    ASSERT_TRUE(ok);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const bool pem = row.type == KEYFILE_OPENSSH_AUTO && row.src->pem_possible;
    const int expect_type = row.type == KEYFILE_CORVEX ? int(KEYFILE_CORVEX)
                            : pem                      ? int(KEYFILE_OPENSSH_PEM)
                                                       : int(KEYFILE_OPENSSH_NEW);
    EXPECT_EQ(key_type(fn.get()), expect_type);

    int status;
    if (row.type == KEYFILE_CORVEX) {
        if (!row.pass) {
            // ssh-keygen converts only unencrypted vendor keys.
            std::string conv = path + ".converted";
            run_command("ssh-keygen -i -f " + shell_quote(path) + " > " + shell_quote(conv) +
                            " 2>/dev/null",
                        &status);
            EXPECT_EQ(status, 0);
            chmod(conv.c_str(), 0600);
            EXPECT_EQ(openssh_public_blob(conv, ""), pub);
        }
    } else {
        EXPECT_EQ(openssh_public_blob(path, row.pass), pub);
    }
    if (pem) {
        run_command("openssl pkey -check -noout -passin " +
                        shell_quote(std::string("pass:") + (row.pass ? row.pass : "")) + " -in " +
                        shell_quote(path) + " >/dev/null 2>&1",
                    &status);
        EXPECT_EQ(status, 0) << "openssl pkey -check";
    }

    // And back through our own reader.
    char *comment = nullptr;
    EXPECT_EQ(import_encrypted(fn.get(), expect_type, &comment), row.pass != nullptr);
    sfree_ptr<char> comment_owner(comment);
    const char *error = nullptr;
    userkey_pair back = import_ssh2(fn.get(), expect_type, row.pass ? row.pass : "", &error);
    ASSERT_TRUE(back && back != ssh2_wrong_passphrase) << error;
    EXPECT_EQ(public_blob(back.key.get()), pub);
    EXPECT_STREQ(back.comment.c_str(), pem ? "imported-openssh-key" : "row comment");
}

INSTANTIATE_TEST_SUITE_P(Tools, ExportMatrix, ::testing::ValuesIn(export_rows()),
                         [](const auto &info) {
                             return std::string(info.param.src->name) + "_type" +
                                    std::to_string(info.param.type) +
                                    (info.param.pass ? "_enc" : "_plain");
                         });

TEST(Export, ReplacesAFileOnlyWithCompleteContent) {
    userkey_pair ukp = load_source(source_keys[0]);
    ASSERT_TRUE(ukp && ukp != ssh2_wrong_passphrase);
    std::string path = test_tempdir() + "/replace-me";
    std::string old = write_temp_file("replace-me", "old content\n");
    chmod(old.c_str(), 0644);
    fn_ptr fn(filename_from_str(path.c_str()));
    ASSERT_TRUE(export_ssh2(fn.get(), KEYFILE_OPENSSH_NEW, ukp, nullptr));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the old file's looser mode must not survive";
    EXPECT_EQ(read_file(path).rfind("-----BEGIN OPENSSH PRIVATE KEY-----\n", 0), 0u);

    // A file that cannot be created is reported, and unknown types write
    // nothing.
    fn_ptr bad(filename_from_str((test_tempdir() + "/no/such/dir/key").c_str()));
    EXPECT_FALSE(export_ssh2(bad.get(), KEYFILE_OPENSSH_NEW, ukp, nullptr));
    fn_ptr other(filename_from_str((test_tempdir() + "/zvk-type").c_str()));
    EXPECT_FALSE(export_ssh2(other.get(), KEYFILE_ZVK, ukp, nullptr));
    EXPECT_NE(stat((test_tempdir() + "/zvk-type").c_str(), &st), 0);
}

// Runs a writer in a child whose file-size limit stops every write past
// 200 bytes (EFBIG, whatever the permissions; we run as root). Returns the
// writer's result; a crash fails the test.
bool write_under_size_limit(const std::function<bool()> &writer) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {200, 200};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
            _exit(3);
        _exit(writer() ? 1 : 0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << status;
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// Every private-key writer: a write that fails part-way is reported, and
// the file it was to replace keeps its old content, with no temporary left.
TEST(PrivateWriters, AFailedWriteKeepsTheOldFile) {
    userkey_pair ukp = load_source(source_keys[0]); // RSA: every format can hold it
    ASSERT_TRUE(ukp && ukp != ssh2_wrong_passphrase);
    zvk_save_parameters params = zvk_save_default_parameters;
    const std::pair<const char *, std::function<bool(const Filename *)>> writers[] = {
        {"PEM", [&](const Filename *f) { return export_ssh2(f, KEYFILE_OPENSSH_AUTO, ukp, nullptr); }},
        {"new format", [&](const Filename *f) { return export_ssh2(f, KEYFILE_OPENSSH_NEW, ukp, nullptr); }},
        {"vendor", [&](const Filename *f) { return export_ssh2(f, KEYFILE_CORVEX, ukp, nullptr); }},
        {"native", [&](const Filename *f) { return zvk_save_f(f, ukp, nullptr, &params); }},
    };
    std::string dir = test_tempdir() + "/size-limited";
    mkdir(dir.c_str(), 0700);
    for (const auto &row : writers) {
        SCOPED_TRACE(row.first);
        const auto &write = row.second;
        std::string path = dir + "/key";
        std::string old = "old content\n";
        FILE *fp = fopen(path.c_str(), "w");
        ASSERT_NE(fp, nullptr);
        fputs(old.c_str(), fp);
        fclose(fp);
        fn_ptr fn(filename_from_str(path.c_str()));
        ASSERT_TRUE(write(fn.get())) << "the writer works without the limit";
        ASSERT_NE(read_file(path), old);
        fp = fopen(path.c_str(), "w");
        fputs(old.c_str(), fp);
        fclose(fp);
        EXPECT_FALSE(write_under_size_limit([&] { return write(fn.get()); }));
        EXPECT_EQ(read_file(path), old);
        EXPECT_EQ(run_command("ls -A " + shell_quote(dir)), "key\n");
    }
}

// The numbers callers send to pick an export: 4 is PEM where PEM can hold
// the key, 6 the new format, 7 the vendor's; 5 (PEM as read) is no export.
TEST(Export, CodesCallersSend) {
    userkey_pair ukp = load_source(source_keys[0]);
    ASSERT_TRUE(ukp && ukp != ssh2_wrong_passphrase);
    const std::pair<int, const char *> rows[] = {
        {4, "-----BEGIN RSA PRIVATE KEY-----\n"},
        {5, nullptr},
        {6, "-----BEGIN OPENSSH PRIVATE KEY-----\n"},
        {7, "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\n"},
    };
    for (auto [code, first_line] : rows) {
        strbuf_ptr text(export_ssh2_sb(code, ukp, nullptr));
        if (!first_line) {
            EXPECT_FALSE(text) << code;
            continue;
        }
        ASSERT_TRUE(text) << code;
        EXPECT_EQ(std::string(text->s, text->len).rfind(first_line, 0), 0u) << code;
    }
}

} // namespace
