// Session start's host-name tidying and settings intake.
#include <gtest/gtest.h>

#include <string>

#include "frontend/session.h"
#include "runtime/conf.h"
#include "runtime/settings.h"

namespace {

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
    for (const Case &c : cases) {
        Conf *conf = conf_new();
        load_open_settings(nullptr, conf);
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

TEST(ProvideSettings, CompletePairsOnlyAndLeadingBlanksDropped) {
    std::string payload = str("TerminalType") + str("  vt220") + str("WinTitle") +
                          str("kept") + str("LogHost");
    BinarySource src(make_ptrlen(payload.data(), payload.size()));
    provide_settings(&src);
    Conf *conf = conf_new();
    load_open_settings(nullptr, conf);
    EXPECT_STREQ(conf_get_str(conf, CONF_TerminalType), "vt220");
    EXPECT_STREQ(conf_get_str_ambi(conf, CONF_WinTitle, nullptr), "kept");
    EXPECT_STREQ(conf_get_str(conf, CONF_LogHost), "");
    conf_free(conf);
}

} // namespace
