// Session start's host-name tidying and settings intake.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "frontend/frontend.h"
#include "frontend/session.h"
#include "runtime/conf.h"
#include "runtime/memory.h"
#include "runtime/settings.h"

namespace {

// Checks how a typed host name is tidied, how key and value pairs become settings, and how a jump
// host's session file is loaded. The pair tests lay out alternating length-prefixed keys and
// values in a string and read them through a BinarySource, so that string has to outlive the call.
// The results are then read back from a Conf that the test creates and frees itself.
TEST(PrepareSession, HostNameTable) {
    struct Case {
        const char *given, *host, *user;
    } cases[] = {
        {" alice@host1:22 ", "host1", "alice"},
        {"[::1]:22", "[::1]", ""},
        {"[fe80::1%eth0]", "[fe80::1%eth0]", ""},
        {"fe80::1:2", "fe80::1:2", ""},
        {"host:22:33", "host:22:33", ""},
        {"a@b@host2", "host2", "a@b"},
        {"\t ho st\t3", "host3", ""},
        {"   ", "", ""},
        {"user@", "", "user"},
        {"host4", "host4", ""},
    };
    // In the first row the blanks go, the part before the at sign becomes the user and ":22" is
    // dropped, leaving "host1". Two colons outside brackets, as in "host:22:33", leave the name
    // whole, and "a@b@host2" splits at its last at sign.
    for (const Case &c : cases) {
        Conf *conf = conf_new();
        load_open_settings(nullptr, conf);
        // Emptied after the defaults are loaded, so a user name found later can only come from the
        // given host name.
        conf_set_str(conf, CONF_UserName, "");
        conf_set_str(conf, CONF_HostName, c.given);
        prepare_session(conf);
        EXPECT_STREQ(conf_get_str(conf, CONF_HostName), c.host) << c.given;
        EXPECT_STREQ(conf_get_str_ambi(conf, CONF_UserName, nullptr), c.user) << c.given;
        conf_free(conf);
    }
}

std::string str(const std::string &s) {
    uint32_t n = uint32_t(s.size());
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + s;
}

TEST(SessionSettings, OpenPairsGoStraightIntoTheSettings) {
    std::string payload = str("TerminalType") + str("  vt220") + str("WinTitle") + str("kept");
    BinarySource src(make_ptrlen(payload.data(), payload.size()));
    Conf *conf = conf_new();
    EXPECT_EQ(load_settings_pairs(conf, &src), nullptr);
    // The two leading blanks survive, so values are stored exactly as sent.
    EXPECT_STREQ(conf_get_str(conf, CONF_TerminalType), "  vt220");
    EXPECT_STREQ(conf_get_str_ambi(conf, CONF_WinTitle, nullptr), "kept");
    EXPECT_STREQ(conf_get_str(conf, CONF_LogHost), "");
    conf_free(conf);
}

TEST(SessionSettings, RefusedMapsGiveTheirError) {
    // The keys run backwards here: "WinTitle" sorts after "TerminalType", so the second key is the
    // one refused.
    std::string payload = str("WinTitle") + str("kept") + str("TerminalType") + str("vt220");
    BinarySource src(make_ptrlen(payload.data(), payload.size()));
    Conf *conf = conf_new();
    // The error text belongs to the caller, and sfree_ptr releases it.
    sfree_ptr<char> err(load_settings_pairs(conf, &src));
    EXPECT_STREQ(err.get(), "Settings refused: key \"TerminalType\" is out of ascending order");
    err.reset();
    conf_free(conf);
}

// A change applies the frame's pairs over what the session has: keys the
// frame leaves out keep their values, and so do the settings the helper
// sets itself (never saved, never sent).
TEST(SessionSettings, ChangePairsApplyOverTheSessionsSettings) {
    // One value can hold a whole list: "A=1,B=2" becomes the entries A and B of CONF_Environment.
    std::string open = str("Cipher") + str("arcfour,aes") + str("Environment") + str("A=1,B=2") +
                       str("HostName") + str("host.example") + str("PingIntervalSecs") + str("75") +
                       str("ProxyPassword") + str("proxy-pass") + str("RemoteCommand") +
                       str("echo one\necho two");
    BinarySource osrc(make_ptrlen(open.data(), open.size()));
    Conf *current = conf_new();
    ASSERT_EQ(load_settings_pairs(current, &osrc), nullptr);
    // These two are set directly instead of through pairs, so the new Conf can only get them from
    // current.
    conf_set_bool(current, CONF_SimpleSession, true);
    conf_set_str(current, CONF_RemoteCommandFallback, "exec sftp-server");

    std::string change = str("Environment") + str("C=3") + str("TerminalType") + str("vt100");
    BinarySource csrc(make_ptrlen(change.data(), change.size()));
    Conf *conf = conf_new();
    // conf starts out new, so whatever the change leaves out has to be carried over from current.
    ASSERT_EQ(apply_settings_pairs(conf, current, &csrc), nullptr);
    EXPECT_STREQ(conf_get_str(conf, CONF_HostName), "host.example");
    EXPECT_STREQ(conf_get_str(conf, CONF_ProxyPassword), "proxy-pass");
    EXPECT_EQ(conf_get_int(conf, CONF_PingInterval), 75);
    // Compared with current instead of a fixed number, which keeps the test independent of how
    // ciphers are numbered.
    EXPECT_EQ(conf_get_int_int(conf, CONF_Cipher, 0), conf_get_int_int(current, CONF_Cipher, 0));
    EXPECT_STREQ(conf_get_str(conf, CONF_TerminalType), "vt100");
    EXPECT_STREQ(conf_get_str_str(conf, CONF_Environment, "C"), "3");
    // A map that the change does name is replaced as a whole: after "C=3", the earlier A is gone.
    EXPECT_EQ(conf_get_str_str_opt(conf, CONF_Environment, "A"), nullptr);
    // Kept whole, line break and all: nothing goes through a file here.
    EXPECT_STREQ(conf_get_str_ambi(conf, CONF_RemoteCommand, nullptr), "echo one\necho two");
    EXPECT_TRUE(conf_get_bool(conf, CONF_SimpleSession));
    EXPECT_STREQ(conf_get_str_ambi(conf, CONF_RemoteCommandFallback, nullptr), "exec sftp-server");
    conf_free(conf);
    conf_free(current);
}

// A jump host's session file names its keys by the application's own keys;
// the helper's converted files stand in for them, unless the file names
// its own PublicKeyFile.
TEST(SessionSettings, JumpHostFileGetsTheConvertedKeyFiles) {
    // A writable array, because mkdtemp puts the final name in place of the X characters.
    char dir[] = "/tmp/vn-jump-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const char *old = getenv("ZARVODIR");
    // Copied before setenv, which may invalidate the string getenv returned; old itself is later
    // used only to tell a set variable from an unset one.
    std::string saved_env = old ? old : "";
    setenv("ZARVODIR", dir, 1);
    std::string sessions = std::string(dir) + "/sessions";
    ASSERT_EQ(mkdir(sessions.c_str(), 0700), 0);
    auto write = [&](const char *name, const char *text) {
        FILE *fp = fopen((sessions + "/" + name).c_str(), "w");
        ASSERT_NE(fp, nullptr);
        fputs(text, fp);
        fclose(fp);
    };
    // The first file has only the prefixed key, so the converted files apply; the second has a
    // PublicKeyFile of its own, which wins.
    write("vendrel-jump-a", "HostName=jump.example\nVendrel.PublicKeyFile=/keys/a.zvk\n");
    write("vendrel-jump-b", "HostName=jump.example\nPublicKeyFile=/keys/own.zvk\n");

    auto owned_fe = std::make_unique<vn_frontend>();
    vn_frontend *fe = owned_fe.get();
    // The array slot takes ownership of the string made by dupstr.
    fe->jump_key_files[0].reset(dupstr("/tmp/converted-key"));
    fe->jump_key_files[1].reset(dupstr("/tmp/converted-cert"));
    Conf *conf = conf_new();
    ASSERT_TRUE(vn_load_jump_settings(fe, "vendrel-jump-a", conf));
    EXPECT_STREQ(conf_get_str(conf, CONF_HostName), "jump.example");
    EXPECT_STREQ(filename_to_str(conf_get_filename(conf, CONF_PublicKeyFile)), "/tmp/converted-key");
    EXPECT_STREQ(filename_to_str(conf_get_filename(conf, CONF_DetachedCertificate)),
                 "/tmp/converted-cert");
    // Loaded into the same Conf, so the converted path left by the first load must be overwritten
    // for the next check to hold.
    ASSERT_TRUE(vn_load_jump_settings(fe, "vendrel-jump-b", conf));
    EXPECT_STREQ(filename_to_str(conf_get_filename(conf, CONF_PublicKeyFile)), "/keys/own.zvk");
    EXPECT_FALSE(vn_load_jump_settings(fe, "vendrel-jump-missing", conf));
    conf_free(conf);
    owned_fe.reset();

    if (old)
        setenv("ZARVODIR", saved_env.c_str(), 1);
    else
        unsetenv("ZARVODIR");
    std::string cmd = std::string("rm -rf '") + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

} // namespace
