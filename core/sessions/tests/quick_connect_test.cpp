#include "core/sessions/quick_connect.h"

#include <gtest/gtest.h>

using namespace vendrel;

namespace {

struct Case {
    QString text;
    bool parses;
    QString user, host;
    std::optional<int> port;
    bool forcesSSH;
};

Case ok(const char16_t *text, const char16_t *user, const char16_t *host, std::optional<int> port = std::nullopt,
        bool ssh = false) {
    return {QString::fromUtf16(text), true, QString::fromUtf16(user), QString::fromUtf16(host), port, ssh};
}
// The expected parts stay empty because the loop skips the comparison for a text that must not
// parse.
Case bad(const char16_t *text) { return {QString::fromUtf16(text), false, {}, {}, {}, false}; }

} // namespace

TEST(QuickConnect, ParsesTargets) {
    // A user may be left out before the "@" but a host may not: "@host" parses, "user@" does not.
    // Port 65535 passes while 0 and 65536 are refused.
    const Case cases[] = {
        ok(u"host", u"", u"host"),
        ok(u"SSH://me@example.org:2200", u"me", u"example.org", 2200, true),
        ok(u"ssh://example.org", u"", u"example.org", std::nullopt, true),
        ok(u"@host", u"", u"host"),
        ok(u"a@b@host", u"a@b", u"host"),  // the last "@" splits
        ok(u"host:65535", u"", u"host", 65535),
        ok(u"host:+22", u"", u"host", 22),
        ok(u"host:0000022", u"", u"host", 22),
        ok(u"[::1]", u"", u"::1"),
        ok(u"[fe80::1%eth0]:22", u"", u"fe80::1%eth0", 22),
        ok(u"[not-an-address]", u"", u"not-an-address"),  // bracketed names are used unchanged
        ok(u"fe80::1", u"", u"fe80::1"),                       // two or more ":": all host, no port
        ok(u"a:b:c", u"", u"a:b:c"),
        ok(u"host/path", u"", u"host/path"),
        ok(u"  \t\u00a0\u3000user@host:22 \u2003", u"user", u"host", 22),
        ok(u"user name@host", u"user name", u"host"),  // any user text
        ok(u"a\nb@host", u"a\nb", u"host"),            // line breaks included
        bad(u""),
        bad(u"   "),
        bad(u"user@"),
        bad(u"ssh://"),
        bad(u"[]"),
        bad(u"[]:22"),
        bad(u"host:"),
        bad(u"[]:"),
        bad(u"[::1]:"),
        bad(u"host:0"),
        bad(u"host:65536"),
        bad(u"host:-1"),
        bad(u"host:2x"),
        bad(u"host:+"),
        bad(u"host: 22"),
        bad(u"host:99999999999999999999"),
        bad(u"host:\uff12\uff12"),  // full-width digits are no digits
        bad(u"[::1"),
        bad(u"[::1]22"),
        bad(u"[::1]x:22"),
        bad(u"my host"),
        bad(u"host\n"),  // line breaks are not trimmed
        bad(u"\nhost"),
        bad(u"ho\u2028st"),
        bad(u"\u017Fsh://host"),  // a long s is no "s": no prefix, and "//host" is no port
        ok(u"sSh://host", u"", u"host", std::nullopt, true),
        bad(u"ssh://ssh://host"),  // one prefix goes; "ssh" and "//host" are no host and port
    };
    for (const Case &c : cases) {
        const auto q = QuickConnect::parse(c.text);
        // A wrong outcome ends the whole test here, so the rows after it are not tried.
        ASSERT_EQ(q.has_value(), c.parses) << c.text.toStdString();
        if (!q)
            continue;
        EXPECT_EQ(*q, (QuickConnect{c.user, c.host, c.port, c.forcesSSH})) << c.text.toStdString();
    }
}

TEST(QuickConnect, SettingsMaps) {
    const auto s = [](const char *t) { return QString::fromUtf8(t); };
    struct Case {
        const char *text;
        SettingsMap settings;
    } cases[] = {
        {"host", {{s("HostName"), s("host")}}},
        {"@host:2200", {{s("HostName"), s("host")}, {s("PortNumber"), s("2200")}}},
        {"SSH://me@example.org:2200",
         {{s("HostName"), s("example.org")}, {s("UserName"), s("me")}, {s("PortNumber"), s("2200")}, {s("Protocol"), s("ssh")}}},
        {"ssh://example.org", {{s("HostName"), s("example.org")}, {s("Protocol"), s("ssh")}, {s("PortNumber"), s("22")}}},
        {"host:+0080", {{s("HostName"), s("host")}, {s("PortNumber"), s("80")}}},
    };
    for (const Case &c : cases) {
        const auto q = QuickConnect::parse(s(c.text));
        ASSERT_TRUE(q) << c.text;
        EXPECT_EQ(q->settings(), c.settings) << c.text;
    }
}
