// Key file type detection, the type names and loading under the size limit.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "keys/keyfile.h"
#include "rsa_test_keys.h"
#include "runtime/platform.h"

namespace {

int detect(const std::string &s) {
    BinarySource src(s.data(), s.size());
    src.pos = 0;
    int t = key_type_s(&src);
    EXPECT_EQ(src.pos, 0u) << "source rewound";
    return t;
}

struct DetectRow {
    const char *what;
    std::string data;
    int type;
};

TEST(KeyFileType, DetectionTable) {
    const std::string ssh1_magic("SSH PRIVATE KEY FILE FORMAT 1.1\n\0", 33);
    const DetectRow rows[] = {
        {"SSH-1 private", ssh1_magic + "rest", KEYFILE_SSH1},
        {"SSH-1 magic alone", ssh1_magic, KEYFILE_SSH1},
        {"SSH-1 magic without zero", "SSH PRIVATE KEY FILE FORMAT 1.1\nxyz", KEYFILE_UNKNOWN},
        {"RFC 4716", "---- BEGIN SSH2 PUBLIC KEY ----\n", KEYFILE_SSH2_PUBLIC_RFC4716},
        {"RFC 4716 begin up to KEY", "---- BEGIN SSH2 PUBLIC KEY", KEYFILE_SSH2_PUBLIC_RFC4716},
        {"RFC 4716 cut short", "---- BEGIN SSH2 PUBLIC KE", KEYFILE_UNKNOWN},
        {"zvk", "Zarvo-User-Key-File-3: ssh-rsa\n", KEYFILE_ZVK},
        {"OpenSSH new", "-----BEGIN OPENSSH PRIVATE KEY-----\n", KEYFILE_OPENSSH_NEW},
        {"PEM RSA", "-----BEGIN RSA PRIVATE KEY-----\n", KEYFILE_OPENSSH_PEM},
        {"PEM public key block", "-----BEGIN PUBLIC KEY-----\n", KEYFILE_OPENSSH_PEM},
        {"PEM without space", "-----BEGINX", KEYFILE_UNKNOWN},
        {"corvex", "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\n", KEYFILE_CORVEX},
        {"corvex first 32", "---- BEGIN SSH2 ENCRYPTED PRIVAT", KEYFILE_CORVEX},
        {"SSH-1 public", "1024 35 12345 comment\n", KEYFILE_SSH1_PUBLIC},
        {"SSH-1 public at end", "1024 35 12345", KEYFILE_SSH1_PUBLIC},
        {"SSH-1 public LF", "1024 35 12345\n", KEYFILE_SSH1_PUBLIC},
        {"SSH-1 public CRLF", "1024 35 12345\r\n", KEYFILE_SSH1_PUBLIC},
        {"SSH-1 letter glued", "1024 35 12345x", KEYFILE_UNKNOWN},
        {"SSH-1 two spaces", "1024  35 12345", KEYFILE_UNKNOWN},
        {"SSH-1 two numbers", "1024 35", KEYFILE_UNKNOWN},
        {"one-line", "ssh-rsa AAAAB3NzaC1yc2E= comment\n", KEYFILE_SSH2_PUBLIC_OPENSSH},
        {"one-line at end", "ssh-rsa AAAAB3NzaC1yc2E=", KEYFILE_SSH2_PUBLIC_OPENSSH},
        {"one-line CRLF no comment", "ssh-rsa AAAAB3NzaC1yc2E=\r\n", KEYFILE_SSH2_PUBLIC_OPENSSH},
        {"one-line SHA-2 name", "rsa-sha2-512 AAAA\n", KEYFILE_SSH2_PUBLIC_OPENSSH},
        {"one-line unknown name", "ssh-foo AAAAB3NzaC1yc2E= c\n", KEYFILE_UNKNOWN},
        {"one-line two spaces", "ssh-rsa  AAAAB3NzaC1yc2E=\n", KEYFILE_UNKNOWN},
        {"one-line no base64", "ssh-rsa \n", KEYFILE_UNKNOWN},
        {"one-line bad char", "ssh-rsa AAAA!\n", KEYFILE_UNKNOWN},
        {"one-line name only", "ssh-rsa", KEYFILE_UNKNOWN},
        {"empty", "", KEYFILE_UNKNOWN},
        {"text", "hello world\n", KEYFILE_UNKNOWN},
    };
    for (const DetectRow &r : rows)
        EXPECT_EQ(detect(r.data), r.type) << r.what;
}

TEST(KeyFileType, DetectsFromOffsetAndRewindsThere) {
    std::string s = "xx1024 35 12345";
    BinarySource src(s.data(), s.size());
    src.pos = 2;
    EXPECT_EQ(key_type_s(&src), KEYFILE_SSH1_PUBLIC);
    EXPECT_EQ(src.pos, 2u);
}

TEST(KeyFileType, Names) {
    const char *texts[] = {
        "unable to open file",
        "not a recognised key file format",
        "SSH-1 private key",
        "Zarvo SSH-2 private key",
        nullptr,
        "OpenSSH SSH-2 private key (old PEM format)",
        "OpenSSH SSH-2 private key (new format)",
        "corvex SSH-2 private key",
        "SSH-1 public key",
        "SSH-2 public key (RFC 4716 format)",
        "SSH-2 public key (OpenSSH format)",
    };
    for (int i = 0; i < 11; i++)
        if (texts[i]) {
            EXPECT_STREQ(key_type_to_str(i), texts[i]) << i;
        }
}

TEST(KeyFileTypeDeathTest, NamesOfNoType) {
    for (int bad : {4, -1, 11})
        EXPECT_DEATH(key_type_to_str(bad), "bad key type in key_type_to_str") << bad;
}

Filename *temp_filename(const std::string &name, const std::string &content) {
    return filename_from_str(write_temp_file(name, content).c_str());
}

TEST(KeyFileLoad, SizeLimit) {
    struct {
        size_t size;
        bool ok;
    } rows[] = {{0, true}, {1000, true}, {MAX_KEY_FILE_SIZE, true}, {MAX_KEY_FILE_SIZE + 1, false}};
    for (auto &r : rows) {
        std::string content(r.size, 'k');
        Filename *fn = temp_filename("size" + std::to_string(r.size), content);
        const char *err = nullptr;
        lf_ptr lf = lf_load_keyfile(fn, &err);
        EXPECT_EQ(lf != nullptr, r.ok) << r.size;
        if (lf) {
            EXPECT_EQ(lf->len, r.size);
            EXPECT_EQ(get_avail(&lf->bs), r.size);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(lf->data), lf->len), content);
        } else {
            EXPECT_STREQ(err, "file is too large to be a key file");
        }
        FILE *fp = fopen(filename_to_str(fn), "rb");
        lf = lf_load_keyfile_fp(fp, nullptr);
        EXPECT_EQ(lf != nullptr, r.ok) << r.size;
        lf.reset();
        fclose(fp);
        filename_free(fn);
    }
}

TEST(KeyFileLoad, SmallCapacityAndMissingFile) {
    lf_ptr lf = lf_new(4);
    Filename *fn = temp_filename("five", "12345");
    EXPECT_EQ(lf_load(lf.get(), fn), LF_TOO_BIG);
    EXPECT_EQ(get_avail(&lf->bs), 4u);
    lf = lf_new(5);
    EXPECT_EQ(lf_load(lf.get(), fn), LF_OK);
    lf.reset();
    filename_free(fn);

    Filename *missing = filename_from_str((test_tempdir() + "/no-such-file").c_str());
    const char *err = nullptr;
    EXPECT_EQ(lf_load_keyfile(missing, &err), nullptr);
    EXPECT_STREQ(err, "No such file or directory");
    EXPECT_EQ(key_type(missing), KEYFILE_UNOPENABLE);
    filename_free(missing);
}

TEST(KeyFileType, FromFiles) {
    const TestRsaKey &k = openssh_rsa_key(1024);
    struct {
        std::string path;
        int type;
    } rows[] = {
        {k.path, KEYFILE_OPENSSH_NEW},
        {k.path + ".pub", KEYFILE_SSH2_PUBLIC_OPENSSH},
    };
    for (auto &r : rows) {
        Filename *fn = filename_from_str(r.path.c_str());
        EXPECT_EQ(key_type(fn), r.type) << r.path;
        filename_free(fn);
    }
    // Only the first 1024 bytes are looked at; a longer file is fine.
    Filename *fn = temp_filename("long.pub", "1024 35 12345 " + std::string(5000, 'c'));
    EXPECT_EQ(key_type(fn), KEYFILE_SSH1_PUBLIC);
    filename_free(fn);
    int status;
    std::string rfc = run_command("ssh-keygen -e -f " + shell_quote(k.path + ".pub"), &status);
    ASSERT_EQ(status, 0);
    fn = temp_filename("rfc.pub", rfc);
    EXPECT_EQ(key_type(fn), KEYFILE_SSH2_PUBLIC_RFC4716);
    filename_free(fn);
}

} // namespace
