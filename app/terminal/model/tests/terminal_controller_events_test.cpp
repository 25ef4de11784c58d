// The controller's event table over a recording backend: which events keep
// the connect watchdog, the output flushed before every other event, what
// each event publishes, banner-only prompts, stale backends, the typed user
// and which answers count as an abort; and the saved-secret account rules
// the controller adds (no server prompt through a jump host, the reasons).
#include <gtest/gtest.h>

#include "app/terminal/model/saved_secrets.h"
#include "app/terminal/model/tests/controller_support.h"

using namespace vendrel;
using namespace vendrel::testing;
using Settings = QMap<QString, QString>;

namespace {

// Protocol alone is enough, since the recording backend never opens a connection.
const Settings kSsh = {{QStringLiteral("Protocol"), QStringLiteral("ssh")}};

// The bool in a field tells whether the typed text is visible: login names pass true, passwords
// false. By default the prompt is meant for the server but was not sent by it.
PromptRequest promptOf(std::initializer_list<PromptRequest::Field> fields, bool toServer = true,
                       bool fromServer = false) {
    PromptRequest r;
    r.id = 5;
    r.toServer = toServer;
    r.fromServer = fromServer;
    r.fields = fields;
    return r;
}

DialogRequest dialogOf(DialogRequest::Kind kind) {
    DialogRequest d;
    d.id = 9;
    d.kind = kind;
    d.text = {{DialogTextItem::Kind::paragraph, QStringLiteral("text")}};
    return d;
}

} // namespace

// Runs each row on two fresh panes: the first checks the watchdog alone, the second checks that
// held output reaches the view together with the event. Splitting them keeps the output event from
// influencing the watchdog result.
TEST(ControllerEvents, EveryOtherEventShowsPendingOutputFirstAndActs) {
    struct Case {
        const char *name;
        SessionEvent event;
        // True for the rows that put a question or a message to the user or end the session. The
        // false rows (hello, event log, echo and edit, specials) leave the watchdog armed.
        bool stopsWatchdog;
        // Checked right after the event with no event loop turn, so it sees just what the
        // controller does synchronously. That is why the event log row expects an empty log, and
        // why the echo row has nothing to check here.
        std::function<bool(const TerminalController &)> acted;
    };
    HostKeyRequest key;
    key.id = 3;
    const QList<SessionSpecial> specials = {{QStringLiteral("Break"), 1, 0}};
    const Case cases[] = {
        // A headless view has no window: the set-up is retried.
        {"hello", HelloEvent{1, QStringLiteral("v")}, false,
         [](auto &c) { return c.isWindowSetupPending(); }},
        {"event log", EventLogEvent{QStringLiteral("line")}, false,
         [](auto &c) { return c.eventLog().isEmpty(); /* batched */ }},
        {"echo and edit", EchoEditEvent{true, false}, false, [](auto &) { return true; }},
        {"specials", SpecialsEvent{specials}, false, [&](auto &c) { return c.specials() == specials; }},
        {"host key", HostKeyEvent{key}, true, [&](auto &c) { return c.hostKey() == key; }},
        {"dialog", DialogEvent{dialogOf(DialogRequest::Kind::weakCrypto)}, true,
         [](auto &c) { return c.dialog().has_value(); }},
        {"fatal", FatalEvent{QStringLiteral("boom")}, true,
         [](auto &c) { return c.notice() == QStringLiteral("boom"); }},
        {"non-fatal", NonFatalEvent{QStringLiteral("hmm")}, true,
         [](auto &c) { return c.notice() == QStringLiteral("hmm"); }},
        {"exit", ExitEvent{3, QString()}, true,
         [](auto &c) { return c.ended() == SessionEnd{3, QString()}; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<RecordingBackend *> made;
        {
            // The inner scope destroys this pane before the second one is built. The list keeps
            // the old backend's pointer too, so later code must go through made.last() to reach
            // the live one.
            Pane p(kSsh, Pane::recording(&made));
            p.c->start();
            ASSERT_TRUE(p.c->isWatchdogArmed());
            made.last()->emitEvent(c.event);
            EXPECT_EQ(p.c->isWatchdogArmed(), !c.stopsWatchdog);
        }
        Pane p(kSsh, Pane::recording(&made));
        p.c->start();
        // fastTiming holds output for 8 ms and the test does not run the event loop here, so these
        // bytes cannot reach the view on their own. If they are there after the next event, that
        // event flushed them.
        made.last()->emitEvent(OutputEvent{"before\r\n", false});
        EXPECT_FALSE(p.view.fedBytes().contains("before")); // waits for its batch
        made.last()->emitEvent(c.event);
        // No event loop turn: the output went to the view with the event.
        EXPECT_TRUE(p.view.fedBytes().contains("before"));
        EXPECT_TRUE(c.acted(*p.c));
    }
}

TEST(ControllerEvents, BannerOnlyPromptIsLoggedNotShown) {
    QList<RecordingBackend *> made;
    Pane p(kSsh, Pane::recording(&made));
    p.c->start();
    PromptRequest banner;
    banner.name = QStringLiteral("Server banner");
    banner.instruction = QStringLiteral("Welcome");
    banner.toServer = banner.fromServer = true;
    made.last()->emitEvent(PromptEvent{banner});
    // This one has no name and leaves the server flags at their defaults, so having no fields is
    // what makes both prompts banners.
    PromptRequest onlyInstruction;
    onlyInstruction.instruction = QStringLiteral("Second");
    made.last()->emitEvent(PromptEvent{onlyInstruction});
    EXPECT_FALSE(p.c->prompt());
    // The log is batched for 10 ms, hence the wait. Name and instruction become separate lines and
    // a missing name adds none: two lines from the first prompt and one from the second make
    // three.
    ASSERT_TRUE(waitUntil([&] { return !p.c->eventLog().isEmpty(); }));
    EXPECT_EQ(p.c->eventLog(), (QStringList{QStringLiteral("Server banner"),
                                            QStringLiteral("Welcome"), QStringLiteral("Second")}));
}

TEST(ControllerEvents, AReplacedBackendsPromptShowsNothing) {
    QList<RecordingBackend *> made;
    Pane p(kSsh, Pane::recording(&made));
    p.c->start();
    // The pointer is used again after restart(), so the test relies on the replaced backend still
    // existing until control returns to the event loop.
    RecordingBackend *old = made.last();
    p.c->restart();
    old->emitEvent(PromptEvent{promptOf({{QStringLiteral("Password: "), false}})});
    old->emitEvent(HostKeyEvent{});
    EXPECT_FALSE(p.c->prompt());
    EXPECT_FALSE(p.c->hostKey());
    // The same prompt from the current backend is shown, which proves that the earlier one was
    // dropped for its source and not for its content.
    made.last()->emitEvent(PromptEvent{promptOf({{QStringLiteral("Password: "), false}})});
    EXPECT_TRUE(p.c->prompt());
}

// A name is recorded when a prompt for the server has exactly one visible field and the answer is
// not empty. The other rows each break one of these conditions and expect no user at all, rather
// than an empty string.
TEST(ControllerEvents, TheTypedUserIsTheLastVisibleSingleServerAnswer) {
    struct Case {
        const char *name;
        PromptRequest request;
        const char *answer;
        std::optional<QString> user;
    } cases[] = {
        {"login name", promptOf({{QStringLiteral("login as: "), true}}), "alice", QStringLiteral("alice")},
        {"empty answer", promptOf({{QStringLiteral("login as: "), true}}), "", std::nullopt},
        {"hidden", promptOf({{QStringLiteral("Password: "), false}}), "x", std::nullopt},
        {"not for the server", promptOf({{QStringLiteral("login as: "), true}}, false), "bob", std::nullopt},
        {"two fields", promptOf({{QStringLiteral("a"), true}, {QStringLiteral("b"), true}}), "carol",
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<RecordingBackend *> made;
        Pane p(kSsh, Pane::recording(&made));
        p.c->start();
        made.last()->emitEvent(PromptEvent{c.request});
        ASSERT_TRUE(p.c->prompt());
        std::vector<Secret> answers;
        // One answer per field: the two-field row sends "carol" twice, and neither copy may be
        // taken as the user.
        for (qsizetype i = 0; i < c.request.fields.size(); ++i)
            answers.emplace_back(c.answer);
        p.c->answerPrompt(c.request, answers);
        EXPECT_FALSE(p.c->prompt());
        EXPECT_EQ(p.c->promptedUser(), c.user);
    }
}

// Each row answers a question and then loses the connection. Refusing something the connection
// needs counts as the user's wish to stop, so no countdown may follow; the remaining answers leave
// the automatic reconnect in place.
TEST(ControllerEvents, WhichAnswersAbortTheAutomaticReconnect) {
    struct Case {
        const char *name;
        std::function<void(TerminalController &, RecordingBackend &)> answer;
        bool reconnects;
    } cases[] = {
        {"prompt cancelled",
         [](auto &c, auto &b) {
             const auto r = promptOf({{QStringLiteral("Password: "), false}});
             b.emitEvent(PromptEvent{r});
             // The prompt must be gone after this call, so clearing it must not disturb the
             // request still being answered.
             c.answerPrompt(*c.prompt(), std::nullopt); // the published one itself
         },
         false},
        {"host key aborted",
         [](auto &c, auto &b) {
             HostKeyRequest k;
             b.emitEvent(HostKeyEvent{k});
             c.answerHostKey(*c.hostKey(), HostKeyDecision::abort);
         },
         false},
        {"host key once",
         [](auto &c, auto &b) {
             HostKeyRequest k;
             b.emitEvent(HostKeyEvent{k});
             c.answerHostKey(*c.hostKey(), HostKeyDecision::connectOnce);
         },
         true},
        {"warning declined",
         [](auto &c, auto &b) {
             const auto d = dialogOf(DialogRequest::Kind::weakCrypto);
             b.emitEvent(DialogEvent{d});
             c.answerDialog(*c.dialog(), false);
         },
         false},
        {"Don't Log",
         [](auto &c, auto &b) {
             const auto d = dialogOf(DialogRequest::Kind::logFileExists);
             b.emitEvent(DialogEvent{d});
             // Cancelling here turns down the log file, not the session, so a later loss still
             // reconnects. Declining the weakCrypto dialog above has the opposite result.
             c.answerLogFileChoice(*c.dialog(), LogFileChoice::cancel);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<RecordingBackend *> made;
        Pane p(kSsh, Pane::recording(&made));
        p.c->start();
        c.answer(*p.c, *made.last());
        EXPECT_FALSE(p.c->prompt() || p.c->hostKey() || p.c->dialog());
        // An exit code of -1 with an error text is a lost connection. The answer has to come
        // first, because the controller must still remember it when the session ends.
        made.last()->emitEvent(ExitEvent{-1, QStringLiteral("lost")});
        EXPECT_EQ(p.c->reconnectCountdown().has_value(), c.reconnects);
    }
}

TEST(SavedSecretRules, JumpHostsAndReasons) {
    const Settings direct = {{QStringLiteral("HostName"), QStringLiteral("h.example")},
                             {QStringLiteral("PortNumber"), QStringLiteral("2222")},
                             {QStringLiteral("UserName"), QStringLiteral("u")}};
    Settings jumped = direct;
    jumped.insert(QStringLiteral("ProxyMethod"), QStringLiteral("6"));
    jumped.insert(QStringLiteral("ProxyHost"), QStringLiteral("vendrel-jump-X"));
    const auto server = promptOf({{QStringLiteral("Password: "), false}}, true, true);
    const auto engine = promptOf({{QStringLiteral("u@h.example's password: "), false}}, true, false);
    const auto hop = promptOf({{QStringLiteral("u@hop.example's password: "), false}}, true, false);
    const QString account = QStringLiteral("password:ssh:u@h.example:2222");

    EXPECT_EQ(SavedSecrets::account(server, direct, std::nullopt), account);
    EXPECT_EQ(SavedSecrets::account(engine, direct, std::nullopt), account);
    // Through a jump host a server's prompt may be the hop's.
    EXPECT_EQ(SavedSecrets::account(server, jumped, std::nullopt), std::nullopt);
    // A local prompt names its host, so it can be matched even through a jump host: h.example is
    // the configured target and keeps its account, while hop.example is not and gets none. Without
    // this check the target's password could be offered to the hop.
    EXPECT_EQ(SavedSecrets::account(engine, jumped, std::nullopt), account);
    EXPECT_EQ(SavedSecrets::account(hop, jumped, std::nullopt), std::nullopt);
    // The decision rests on ProxyMethod alone: no ProxyHost is given here, and the values 6, 7 and
    // 8 still count as a jump host.
    for (const char *method : {"6", "7", "8"})
        EXPECT_TRUE(SavedSecrets::hasJumpHost({{QStringLiteral("ProxyMethod"), QLatin1String(method)}}));
    for (const char *method : {"0", "1", "5", ""})
        EXPECT_FALSE(SavedSecrets::hasJumpHost({{QStringLiteral("ProxyMethod"), QLatin1String(method)}}));

    // A key passphrase is not meant for the server. The reason must come out the same with and
    // without a prompt name, so the name cannot be what identifies this prompt.
    PromptRequest key = promptOf({{QStringLiteral("Passphrase for key \"k\": "), false}}, false);
    key.name = QStringLiteral("SSH key passphrase");
    EXPECT_EQ(SavedSecrets::unlockReason(key, direct), QStringLiteral("Unlock your saved key passphrase"));
    key.name.clear();
    EXPECT_EQ(SavedSecrets::unlockReason(key, direct), QStringLiteral("Unlock your saved key passphrase"));
    EXPECT_EQ(SavedSecrets::unlockReason(server, direct),
              QStringLiteral("Unlock your saved h.example password"));
    // The host name is inserted as it stands, so empty settings leave two spaces in the text.
    EXPECT_EQ(SavedSecrets::unlockReason(server, {}), QStringLiteral("Unlock your saved  password"));
}
