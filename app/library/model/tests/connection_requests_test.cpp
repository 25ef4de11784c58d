/*
 * Checks how a SessionLibrary turns a command line, a session name, loose settings or a
 * quick-connect target into a ConnectionRequest. The library tests save sessions and defaults
 * first, ask for a request and compare its title, session ID and settings; a jump host shows there
 * as ProxyMethod 6 with a ProxyHost that names the jump file. A request that cannot be made comes
 * back empty, and lastError tells an unknown name from a session with no destination. The plain
 * tests need no library: they cover the destination rule and the request's JSON form.
 */
#include <QCoreApplication>
#include <QJsonDocument>
#include <QTranslator>

#include "app/library/model/tests/library_fixture.h"
#include "core/base/zarvo_command_line.h"

using namespace vendrel;
using namespace vendrel::test;

namespace {

using Requests = LibraryFixture;

// Settings key whose value is the UUID text of the session to jump through.
const QString kJump = QStringLiteral("Vendrel.JumpSession");

// Takes the parsed line out of the parser's result. If the result holds something else, the
// failure is recorded with the arguments and the caller gets nullopt, so its own ASSERT_TRUE ends
// the test.
std::optional<ConnectionRequest> fromCommandLine(SessionLibrary &l, const QStringList &args) {
    const auto parsed = ZarvoCommandLine::parse(args);
    const auto *line = std::get_if<ZarvoCommandLine>(&parsed);
    EXPECT_TRUE(line) << args.join(qs(" ")).toStdString();
    return line ? l.request(*line) : std::nullopt;
}

TEST_F(Requests, CommandLineTitlesSessionsAndJumpHosts) {
    SessionLibrary &l = open();
    const SavedSession jump = l.save(make("jump", {{qs("HostName"), qs("j")}}));
    // With the jump host in the defaults, a request that names no session jumps too, which is why
    // the ad hoc rows below expect it.
    l.saveDefaults({{kJump, jump.idText()}});
    // make() has already given the session its UUID, so the session can name itself before it is
    // first saved.
    SavedSession web = make("Web", {{qs("HostName"), qs("web.example")}, {qs("UserName"), qs("deploy")}});
    web.settings.insert(kJump, web.idText());  // itself: no jump host
    web = l.save(web);
    const SavedSession viaJump = l.save(make("Via", {{qs("HostName"), qs("v")}, {kJump, jump.idText()}}));

    struct Case {
        QStringList args;
        const char *title;
        std::optional<QUuid> session;
        const char *host;
        bool jumps;
    } cases[] = {
        {{qs("-load"), qs("Web")}, "Web", web.id, "web.example", false},
        {{qs("-load"), qs("Web"), qs("other.example")}, "deploy@other.example", web.id, "other.example", false},
        {{qs("-load"), qs("Via")}, "Via", viaJump.id, "v", true},
        {{qs("-l"), qs("u"), qs("h.example")}, "u@h.example", std::nullopt, "h.example", true},
        {{qs("h.example")}, "h.example", std::nullopt, "h.example", true},
        {{qs("-serial"), qs("/dev/ttyS0")}, "/dev/ttyS0", std::nullopt, "", true},
    };
    for (const Case &c : cases) {
        const auto r = fromCommandLine(l, c.args);
        ASSERT_TRUE(r) << c.title;
        EXPECT_EQ(r->title, qs(c.title));
        EXPECT_EQ(r->sessionID, c.session) << c.title;
        EXPECT_EQ(r->settings.value(qs("HostName")), qs(c.host)) << c.title;
        // A missing key reads as an empty QString, so for the two Web rows this checks that the
        // session's reference to itself wins over the jump host in the defaults.
        EXPECT_EQ(r->settings.value(qs("ProxyMethod")), c.jumps ? qs("6") : QString()) << c.title;
        if (c.jumps) {
            EXPECT_EQ(r->settings.value(qs("ProxyHost")), SessionLibrary::jumpFileName(jump.id)) << c.title;
        }
    }
    // Each request is a new connection.
    EXPECT_NE(fromCommandLine(l, {qs("h")})->id, fromCommandLine(l, {qs("h")})->id);
    // A loaded session's request carries its effective settings.
    EXPECT_EQ(fromCommandLine(l, {qs("-load"), qs("Via")})->settings, l.effectiveSettings(viaJump));

    // A local shell needs neither host nor saved session; the title is then a fixed text, looked
    // up for translation.
    const auto local = l.request(std::nullopt, {{qs("Protocol"), qs("local")}});
    ASSERT_TRUE(local);
    EXPECT_EQ(local->title, qs("Local Shell"));
    EXPECT_FALSE(l.lastError());
}

TEST_F(Requests, NamesMatchExactlyAndNoDestinationOpensNothing) {
    SessionLibrary &l = open();
    l.save(make("Web", {{qs("HostName"), qs("w")}}));
    // The saved name is "Web", so "web" differs in case alone and must not find it.
    EXPECT_FALSE(l.request(qs("web"), {}));
    ASSERT_TRUE(l.lastError());
    EXPECT_EQ(*l.lastError(), qs("No saved session named \"web\""));

    // Cleared so that the last check speaks for the two requests below: having no destination is
    // not reported as an error.
    l.clearLastError();
    l.save(make("Empty"));
    EXPECT_FALSE(l.request(qs("Empty"), {}));
    EXPECT_FALSE(l.request(std::nullopt, {{qs("Protocol"), qs("serial")}}));
    EXPECT_FALSE(l.lastError());
}

TEST_F(Requests, ListSettingsAddToTheSessionsOrTheDefaults) {
    SessionLibrary &l = open();
    l.save(make("Fwd", {{qs("HostName"), qs("f")},
                        {qs("PortForwardings"), qs("L8080=db:5432")},
                        {qs("SSHManualHostKeys"), qs("SHA256:abc")}}));
    l.save(make("Plain", {{qs("HostName"), qs("p")}}));
    // A given list is appended to the one from the session, or from the defaults when no session
    // is loaded. Joining two lists rewrites both in normal form, where an entry without a value
    // gains "=": D1080 and L1=a:2 become "D1080=,L1=a:2". A list with nothing to join stays as
    // written, so "SHA256:abc" keeps its form in the first row and changes in the second.
    struct Case {
        std::optional<QString> load;
        SettingsMap defaults;
        SettingsMap given;
        SettingsMap expected;  // of the two list settings
    } cases[] = {
        {qs("Fwd"), {}, {{qs("PortForwardings"), qs("L9090=x\\=y:1")}},
         {{qs("PortForwardings"), qs("L8080=db:5432,L9090=x\\=y:1")}, {qs("SSHManualHostKeys"), qs("SHA256:abc")}}},
        {qs("Fwd"), {}, {{qs("SSHManualHostKeys"), qs("SHA256:def")}},
         {{qs("PortForwardings"), qs("L8080=db:5432")}, {qs("SSHManualHostKeys"), qs("SHA256:abc=,SHA256:def=")}}},  // the list codec's normal form
        {qs("Plain"), {}, {{qs("PortForwardings"), qs("L9090=x:1")}}, {{qs("PortForwardings"), qs("L9090=x:1")}}},
        {std::nullopt, {{qs("PortForwardings"), qs("D1080")}}, {{qs("HostName"), qs("h")}, {qs("PortForwardings"), qs("L1=a:2")}},
         {{qs("PortForwardings"), qs("D1080=,L1=a:2")}}},
        {std::nullopt, {}, {{qs("HostName"), qs("h")}, {qs("PortForwardings"), qs("L1=a:2")}},
         {{qs("PortForwardings"), qs("L1=a:2")}}},
    };
    for (const Case &c : cases) {
        // Replaces the defaults of the row before, so that D1080 does not reach the last row.
        l.saveDefaults(c.defaults);
        const auto r = l.request(c.load, c.given);
        ASSERT_TRUE(r);
        // Copies just the list settings that are present, so a key that should be absent makes the
        // maps differ even if its value is empty.
        SettingsMap lists;
        for (const char *key : {"PortForwardings", "SSHManualHostKeys"})
            if (r->settings.contains(qs(key)))
                lists.insert(qs(key), r->settings.value(qs(key)));
        EXPECT_EQ(lists, c.expected) << c.load.value_or(qs("ad hoc")).toStdString();
    }
}

TEST_F(Requests, QuickConnectNeverJumps) {
    SessionLibrary &l = open();
    const SavedSession jump = l.save(make("jump", {{qs("HostName"), qs("j")}}));
    // The user name shows that the defaults do apply to a quick connection, although their jump
    // host does not.
    l.saveDefaults({{kJump, jump.idText()}, {qs("UserName"), qs("defuser")}});
    struct Case {
        const char *text;
        const char *title;
        const char *user;
        const char *port;
    } cases[] = {
        {"u@host.example:2200", "u@host.example", "u", "2200"},
        {"host.example", "host.example", "defuser", "22"},
        {"ssh://host.example", "host.example", "defuser", "22"},
    };
    for (const Case &c : cases) {
        const auto target = QuickConnect::parse(qs(c.text));
        ASSERT_TRUE(target) << c.text;
        const ConnectionRequest r = l.quickConnectRequest(*target);
        EXPECT_EQ(r.title, qs(c.title));
        EXPECT_FALSE(r.sessionID);
        EXPECT_EQ(r.settings.value(qs("UserName")), qs(c.user)) << c.text;
        EXPECT_EQ(r.settings.value(qs("PortNumber")), qs(c.port)) << c.text;
        EXPECT_EQ(r.settings.value(qs("HostName")), qs("host.example"));
        // The absence of ProxyMethod is what shows that no jump host was applied; the key that
        // names the session is still there.
        EXPECT_FALSE(r.settings.contains(qs("ProxyMethod"))) << c.text;
        EXPECT_EQ(r.settings.value(kJump), jump.idText());  // kept, but not applied
    }
}

// Without a Protocol the host decides, as it does for telnet. Serial looks at SerialLine and
// ignores HostName, ssh does the reverse, and a local shell needs neither. An empty value counts
// as missing, a blank or a tab does not.
TEST(HasDestination, TheKeyThatProtocolNeeds) {
    struct Case {
        SettingsMap settings;
        bool expected;
    } cases[] = {
        {{{qs("Protocol"), qs("local")}}, true},
        {{{qs("HostName"), qs("h")}}, true},
        {{{qs("HostName"), qs(" ")}}, true},  // blanks are not empty
        {{{qs("HostName"), qs("")}}, false},
        {{}, false},
        {{{qs("Protocol"), qs("ssh")}, {qs("SerialLine"), qs("/dev/ttyS0")}}, false},
        {{{qs("Protocol"), qs("serial")}, {qs("SerialLine"), qs("/dev/ttyS0")}}, true},
        {{{qs("Protocol"), qs("serial")}, {qs("HostName"), qs("h")}}, false},
        {{{qs("Protocol"), qs("serial")}, {qs("SerialLine"), qs("\t")}}, true},
        {{{qs("Protocol"), qs("telnet")}, {qs("HostName"), qs("h")}}, true},
    };
    // The settings are wrapped in a request for its toJson(), so that a failing row prints them as
    // compact JSON.
    for (const Case &c : cases)
        EXPECT_EQ(SessionLibrary::hasDestination(c.settings), c.expected)
            << QJsonDocument(ConnectionRequest{QUuid(), std::nullopt, QString(), c.settings}.toJson())
                   .toJson(QJsonDocument::Compact)
                   .toStdString();
}

TEST(ConnectionRequestValue, JsonRoundTripsAndRequiresItsFields) {
    ConnectionRequest r;
    r.title = qs("t");
    r.settings = {{qs("HostName"), qs("h")}};
    // Without a session the key is left out of the object altogether, and reading it back must
    // still give an equal request.
    EXPECT_FALSE(r.toJson().contains(qs("sessionID")));
    EXPECT_EQ(ConnectionRequest::fromJson(r.toJson()), r);
    r.sessionID = QUuid::createUuid();
    EXPECT_EQ(ConnectionRequest::fromJson(r.toJson()), r);
    // Equal requests must have equal hashes, or a hashed container would miss one that has been
    // through JSON.
    EXPECT_EQ(qHash(*ConnectionRequest::fromJson(r.toJson())), qHash(r));
    // Takes one required field away at a time from a complete object; sessionID is not among them,
    // as the first round trip shows.
    for (const char *key : {"id", "title", "settings"}) {
        QJsonObject o = r.toJson();
        o.remove(qs(key));
        EXPECT_FALSE(ConnectionRequest::fromJson(o)) << key;
    }
    QJsonObject braces = r.toJson();
    // QUuid::toString() writes braces by default, a form the reader must refuse for the ID.
    braces.insert(qs("id"), r.id.toString());
    EXPECT_FALSE(ConnectionRequest::fromJson(braces));
}

} // namespace

namespace {

// The texts reach the user in their language: the build's German table
// answers for the context the library's texts are looked up under.
TEST_F(Requests, MessagesAreTranslated) {
    QTranslator german;
    // The translations are found relative to the folder in VENDREL_HELPER_DIR, so this variable
    // must be set for the test to pass.
    const QString folder = QString::fromLocal8Bit(qgetenv("VENDREL_HELPER_DIR")) + qs("/../share/vendrel/translations");
    ASSERT_TRUE(german.load(qs("vendrel_de"), folder)) << folder.toStdString();
    // Installed for the whole application, not just this library. It is taken out again at the end
    // so that later tests in the same process get the English texts they compare with.
    QCoreApplication::installTranslator(&german);
    SessionLibrary &l = open();
    const SavedSession web = l.save(make("Web"));
    EXPECT_FALSE(l.request(qs("web"), {}));
    // The quotation marks belong to the translated text, so they change with the language as well.
    EXPECT_EQ(l.lastError().value_or(QString()), qs("Keine gespeicherte Sitzung namens „web“"));
    EXPECT_EQ(l.request(std::nullopt, {{qs("Protocol"), qs("local")}})->title, qs("Lokale Shell"));
    EXPECT_EQ(l.duplicate(web.id)->name, qs("Web Kopie"));
    QCoreApplication::removeTranslator(&german);
}

} // namespace
