// The monitor's rules as tables: eligibility and canMonitor, the
// connection-relevant keys, the helper's overrides, the back-off, the user
// name from saved accounts; and the command-run wrapper under real shells.
#include <QProcess>

#include <gtest/gtest.h>

#include "app/monitor/model/monitor_rules.h"
#include "app/monitor/model/tests/monitor_test_support.h"
#include "core/sessions/command_run.h"
#include "core/sessions/monitor_script.h"

namespace vendrel {
namespace {

using namespace MonitorRules;
using Kind = MonitorState::Kind;

// Checks both predicates on the same sessions, since they differ: canMonitor looks at the protocol
// alone, while isEligible also needs app settings with monitoring on.
TEST(MonitorRules, EligibilityAndCanMonitor) {
    struct Case {
        const char *name;
        // An absent key and a present but empty one are different cases: the first counts as ssh,
        // the second is refused.
        std::optional<QString> protocol; // own setting; none: absent
        std::optional<bool> monitorOn;   // none: no app settings
        bool eligible;
        bool canMonitor;
    };
    // The rows "ssh, off" and "no app settings" are where the two answers part: monitoring is
    // offered but not running. The comparison is case-sensitive, so "SSH" fails both.
    const Case cases[] = {
        {"no protocol, on", std::nullopt, true, true, true},
        {"ssh, on", QStringLiteral("ssh"), true, true, true},
        {"ssh, off", QStringLiteral("ssh"), false, false, true},
        {"telnet, on", QStringLiteral("telnet"), true, false, false},
        {"raw, on", QStringLiteral("raw"), true, false, false},
        {"empty protocol, on", QString(), true, false, false},
        {"SSH upper case, on", QStringLiteral("SSH"), true, false, false},
        {"no app settings", std::nullopt, std::nullopt, false, true},
    };
    for (const Case &c : cases) {
        SavedSession s(QUuid::createUuid(), QString::fromUtf8(c.name), QString(), {});
        if (c.protocol)
            s.settings.insert(QStringLiteral("Protocol"), *c.protocol);
        if (c.monitorOn) {
            SessionAppSettings app;
            app.monitor.enabled = *c.monitorOn;
            s.appSettings = app;
        }
        EXPECT_EQ(isEligible(s), c.eligible) << c.name;
        EXPECT_EQ(MonitorStatusSource::canMonitor(s), c.canMonitor) << c.name;
    }
}

// The count catches a key added or dropped by accident. The prefixes match on their own, so plain
// "Bug" is relevant, but they are case-sensitive, so "bugHMAC2" is not.
TEST(MonitorRules, ConnectionRelevantKeys) {
    EXPECT_EQ(connectionRelevantKeys().size(), 46);
    for (const char *key : {"HostName", "UserName", "PortNumber", "TCPKeepalives", "SSHManualHostKeys",
                            "BugHMAC2", "TryPalette", "TryAgent", "Bug"})
        EXPECT_TRUE(isConnectionRelevant(QString::fromLatin1(key))) << key;
    // PortForwardings, AgentFwd and LogType are replaced by withMonitorOverrides anyway, so
    // changing them would not alter what the monitor's helper does.
    for (const char *key : {"PingIntervalSecs", "PortForwardings", "Colour0", "Font", "LogType", "AgentFwd",
                            "bugHMAC2", "Vendrel.JumpSession"})
        EXPECT_FALSE(isConnectionRelevant(QString::fromLatin1(key))) << key;
    // The filter keeps listed keys and prefix matches with their values and drops the rest.
    const SettingsMap all{{QStringLiteral("HostName"), QStringLiteral("h")},
                          {QStringLiteral("TryPalette"), QStringLiteral("1")},
                          {QStringLiteral("PingIntervalSecs"), QStringLiteral("5")}};
    EXPECT_EQ(connectionRelevantSettings(all), (SettingsMap{{QStringLiteral("HostName"), QStringLiteral("h")},
                                                            {QStringLiteral("TryPalette"), QStringLiteral("1")}}));
}

// Each overridden key starts with a conflicting value, so a pass shows that it was replaced and
// not just filled in when absent. HostName stands for the settings that must come through
// untouched.
TEST(MonitorRules, OverridesWinOverTheSession) {
    MonitorConfig config;
    config.intervalSecs = 7;
    config.diskPath = QStringLiteral("/var");
    const SettingsMap s = withMonitorOverrides({{QStringLiteral("PortForwardings"), QStringLiteral("L8080=h:80")},
                                                {QStringLiteral("AgentFwd"), QStringLiteral("1")},
                                                {QStringLiteral("X11Forward"), QStringLiteral("1")},
                                                {QStringLiteral("LogType"), QStringLiteral("2")},
                                                {QStringLiteral("NoPTY"), QStringLiteral("0")},
                                                {QStringLiteral("RemoteCommand"), QStringLiteral("top")},
                                                {QStringLiteral("HostName"), QStringLiteral("h")}},
                                               config);
    // The expected value is built with the same functions, so this checks that the interval and
    // disk path are handed on, not what the script says.
    EXPECT_EQ(s.value(QStringLiteral("RemoteCommand")),
              CommandRun::portableCommand(MonitorScript::command(7, QStringLiteral("/var"))));
    EXPECT_EQ(s.value(QStringLiteral("NoPTY")), QStringLiteral("1"));
    EXPECT_EQ(s.value(QStringLiteral("X11Forward")), QStringLiteral("0"));
    EXPECT_EQ(s.value(QStringLiteral("AgentFwd")), QStringLiteral("0"));
    // value() also returns an empty string for an absent key, so presence is checked separately:
    // the forwardings must be there and empty.
    EXPECT_TRUE(s.contains(QStringLiteral("PortForwardings")));
    EXPECT_EQ(s.value(QStringLiteral("PortForwardings")), QString());
    EXPECT_EQ(s.value(QStringLiteral("LogType")), QStringLiteral("0"));
    EXPECT_EQ(s.value(QStringLiteral("HostName")), QStringLiteral("h"));
}

// The wait is 15 s times 2 to the power of failures minus 1: the fifth failure gives 240 s, and
// the sixth would give 480 s but is capped at 300 s. The row with 50 checks that the cap holds
// where plain doubling would leave the 32-bit range. Login and host key failures stay at 60 s
// whatever the count.
TEST(MonitorRules, RetryDelays) {
    struct Case {
        int failures;
        Kind kind;
        qint64 seconds;
    };
    const Case cases[] = {
        {1, Kind::unreachable, 15},       {2, Kind::unreachable, 30},  {3, Kind::unreachable, 60},
        {4, Kind::unreachable, 120},      {5, Kind::unreachable, 240}, {6, Kind::unreachable, 300},
        {7, Kind::unreachable, 300},      {50, Kind::unreachable, 300}, {1, Kind::needsCredentials, 60},
        {9, Kind::needsCredentials, 60},  {1, Kind::needsHostKey, 60}, {4, Kind::needsHostKey, 60},
    };
    for (const Case &c : cases)
        EXPECT_EQ(retryDelayMs(c.failures, c.kind), c.seconds * 1000)
            << c.failures << " " << monitorStateName(c.kind);
}

// Covers the two passes of the lookup, exact port first and then the host on any port, and the
// accounts that must not match.
TEST(MonitorRules, SavedUserName) {
    auto settings = [](const char *host, const char *port) {
        SettingsMap s{{QStringLiteral("HostName"), QString::fromLatin1(host)}};
        if (port)
            s.insert(QStringLiteral("PortNumber"), QString::fromLatin1(port));
        return s;
    };
    struct Case {
        const char *name;
        SettingsMap settings;
        QStringList accounts;
        std::optional<QString> user;
    };
    // This one comes first in the list on purpose: "@srv:2222" contains "@srv:22", so a search
    // anywhere in the text would return alice for port 22. Only a match at the end gives bob.
    const QString forPort2222 = QStringLiteral("password:ssh:alice@srv:2222");
    const QString forPort22 = QStringLiteral("password:ssh:bob@srv:22");
    // For port 2200 no account ends in "@srv:2200", so the second pass finds "@srv:" and returns
    // alice. Host "rv" finds nothing, because the @ in the pattern "@rv:" keeps it from matching
    // inside "@srv:". An account with an empty user is passed over and the search goes on, which
    // gives carol.
    const Case cases[] = {
        {"exact port", settings("srv", "22"), {forPort2222, forPort22}, QStringLiteral("bob")},
        // Port 22 does not borrow the user of 2222 while its own exists.
        {"22 is no prefix of 2222", settings("srv", "22"), {forPort2222, forPort22}, QStringLiteral("bob")},
        {"other port of the host", settings("srv", "2200"), {forPort2222}, QStringLiteral("alice")},
        {"port 2222", settings("srv", "2222"), {forPort22, forPort2222}, QStringLiteral("alice")},
        {"no host", settings("", "22"), {forPort22}, std::nullopt},
        {"other host", settings("other", "22"), {forPort22}, std::nullopt},
        {"host as a suffix of another", settings("rv", "22"), {forPort22}, std::nullopt},
        {"passphrases skipped", settings("srv", "22"), {QStringLiteral("passphrase:/k@srv:22")}, std::nullopt},
        {"empty user skipped", settings("srv", "22"),
         {QStringLiteral("password:ssh:@srv:22"), QStringLiteral("password:ssh:carol@srv:23")},
         QStringLiteral("carol")},
        {"no colon before @", settings("srv", "22"), {QStringLiteral("password:x@srv:22")}, std::nullopt},
        {"no accounts", settings("srv", "22"), {}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(savedUserName(c.settings, c.accounts), c.user) << c.name;
}

// The wrapped script reaches /bin/sh unchanged from each login shell here:
// quotes, dollars, percent signs, backslashes and non-ASCII text.
TEST(CommandRun, SameOutputFromEveryShell) {
    const QString script = QStringLiteral(
        "x='it'\\''s'; printf '%s|%s|%d\\n' \"$x\" \"caf\u00e9 \\\\ !\" $((6*7)); echo \"${HOME:+home}\"");
    const QString command = CommandRun::portableCommand(script);
    // Exactly two single quotes means the script travels as one quoted word, with its own single
    // quotes carried in some other form than the usual '\'' sequence.
    EXPECT_FALSE(command.contains(QStringLiteral("'\\''")));
    EXPECT_EQ(command.count(u'\''), 2);
    const QByteArray expected = "it's|caf\xc3\xa9 \\ !|42\nhome\n";
    int shells = 0;
    for (const char *shell : {"/bin/sh", "/bin/dash", "/bin/bash", "/usr/bin/zsh", "/usr/bin/fish", "/bin/tcsh",
                              "/bin/csh", "/bin/busybox"}) {
        // Shells that are not installed are skipped; the count after the loop keeps the test from
        // passing with fewer than two tried.
        if (!QFile::exists(QString::fromLatin1(shell)))
            continue;
        ++shells;
        QProcess p;
        QStringList args{QStringLiteral("-c"), command};
        // busybox is one binary for many tools, so it needs the applet name first: busybox sh -c
        // command.
        if (QByteArray(shell).endsWith("busybox"))
            args.prepend(QStringLiteral("sh"));
        p.start(QString::fromLatin1(shell), args);
        ASSERT_TRUE(p.waitForFinished(10000)) << shell;
        EXPECT_EQ(p.readAllStandardOutput(), expected) << shell;
    }
    EXPECT_GE(shells, 2);
    // The settings form must carry the same wrapped command and turn NoPTY from 0 to 1, adding
    // nothing else.
    const SettingsMap s = CommandRun::settings({{QStringLiteral("NoPTY"), QStringLiteral("0")}}, script);
    EXPECT_EQ(s, (SettingsMap{{QStringLiteral("RemoteCommand"), command}, {QStringLiteral("NoPTY"), QStringLiteral("1")}}));
}

} // namespace
} // namespace vendrel
