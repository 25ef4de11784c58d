#include "core/sessions/saved_session.h"
#include "core/sessions/session_store.h"

#include <gtest/gtest.h>

using namespace vendrel;

namespace {
QString s(const char *text) { return QString::fromUtf8(text); }
} // namespace

TEST(EffectiveSettings, LayersBuiltInsUnderDefaultsUnderTheSession) {
    const SettingsMap builtIn{{s("Protocol"), s("ssh")},
                              {s("PortNumber"), s("22")},
                              {s("TerminalType"), s("xterm-256color")},
                              {s("PingIntervalSecs"), s("60")},
                              {s("TCPKeepalives"), s("1")}};
    EXPECT_EQ(SessionStore::builtInDefaults(), builtIn);

    struct Case {
        SettingsMap defaults, session, expectChanges;
    } cases[] = {
        {{}, {}, {}},
        {{{s("PortNumber"), s("2222")}}, {}, {{s("PortNumber"), s("2222")}}},
        // An empty value is a value: it overrides.
        {{{s("PortNumber"), s("2222")}}, {{s("PortNumber"), s("")}}, {{s("PortNumber"), s("")}}},
        {{}, {{s("Protocol"), s("telnet")}}, {{s("Protocol"), s("telnet")}}},
        // Keys of every kind pass through, the application's and transient ones too.
        {{{s("Vendrel.AutoReconnect"), s("1")}, {s("HostName"), s("d")}},
         {{s("ProxyPassword"), s("p")}, {s("HostName"), s("h")}},
         {{s("Vendrel.AutoReconnect"), s("1")}, {s("HostName"), s("h")}, {s("ProxyPassword"), s("p")}}},
    };
    for (const Case &c : cases) {
        SettingsMap expected = builtIn;
        expected.insert(c.expectChanges);
        EXPECT_EQ(SessionStore::effectiveSettings(DefaultSettings(c.defaults), c.session), expected);
    }
}

TEST(HelperSettings, KeepsOnlyWhatTheHelperReadsAndTranslatesEchoAndEdit) {
    const SettingsMap in{{s("HostName"), s("h")},
                         {s("ProxyPassword"), s("p")},
                         {s("Vendrel.StartupCommand"), s("ls")},
                         {s("ProxyUsername"), s("u")},
                         {s("Vendrel."), s("x")},
                         // Keywords the helper reads under a row's own.
                         {s("PingIntervalSecs"), s("30")},
                         {s("Colour21"), s("1,2,3")},
                         {s("FontName"), s("Mono")},
                         {s("TermWidth"), s("132")},
                         // Not the application's prefix (case, no dot), but
                         // nothing the helper knows either.
                         {s("vendrel.StartupCommand"), s("ls")},
                         {s("VendrelStartupCommand"), s("ls")},
                         // Strays that look like real settings.
                         {s("hostname"), s("shadow")},
                         {s("HostName "), s("shadow")},
                         {s("Colour22"), s("9,9,9")},
                         {s("SyncedSomething"), s("1")}};
    EXPECT_EQ(SavedSession::helperSettings(in),
              (SettingsMap{{s("HostName"), s("h")},
                           {s("ProxyUsername"), s("u")},
                           {s("PingIntervalSecs"), s("30")},
                           {s("Colour21"), s("1,2,3")},
                           {s("FontName"), s("Mono")},
                           {s("TermWidth"), s("132")}}));
    // The built-in defaults all reach the helper.
    EXPECT_EQ(SavedSession::helperSettings(SessionStore::builtInDefaults()), SessionStore::builtInDefaults());

    // Application meaning "0" Auto, "1" Force on, "2" Force off; the helper's
    // 0 on, 1 off, 2 auto. Forced on is done by the terminal controller, so
    // the helper is told off.
    struct Case {
        const char *app, *helper;
    } cases[] = {{"0", "2"}, {"1", "1"}, {"2", "1"}};
    for (const Case &c : cases) {
        for (const char *key : {"LocalEcho", "LocalEdit"}) {
            const SettingsMap out = SavedSession::helperSettings({{s(key), s(c.app)}});
            EXPECT_EQ(out.value(s(key)), s(c.helper)) << key << "=" << c.app;
        }
    }
}
