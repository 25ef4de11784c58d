// The browser model against the scripted helper (tests/support), for the
// frame orders a real server cannot be made to give at will: replies out
// of order, of the wrong kind or for no request, stalls on a hand-moved
// clock, progress that goes back, a fatal text before a clean exit, and
// prompts answered from saved secrets the test hands out itself.
#include <QDir>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/sftp/model/tests/sftp_test_support.h"
#include "core/client/session_process.h"

namespace vendrel::test {
namespace {

using Kind = SftpPhase::Kind;
using namespace std::chrono_literals;

// Puts a model, a scripted helper, a hand-moved clock and a store of secrets together for one
// test. The script is a list of steps the helper takes in order: ["ops", n] waits for n more
// requests, and a reply step names its request by position, counted from 0. Position 0 is the
// model's own first listing, so a test's first request is position 1.
struct Rig {
    explicit Rig(const QByteArray &steps, HelperSettings settings = sshSettings())
        : helper(steps), clock(std::make_shared<HandClock>()),
          secrets(std::make_shared<HandSecrets>()),
          model(settings, QStringLiteral("pane"),
                SftpBrowserModel::Services{clock, secrets, QString()}) {}
    // Connects and waits for the first listing to come back.
    void ready() {
        model.connect();
        // Both conditions are needed: the model turns ready on the helper's "ready" step, while
        // its first listing is still waiting for an answer.
        ASSERT_TRUE(waitUntil([&] { return model.phase().is(Kind::ready) && !model.loading(); }))
            << model.phaseName().toStdString();
    }
    // Members are built in this order, not in that of the initialiser list. The clock and the
    // secrets must come before the model, which takes copies of both pointers in its constructor;
    // below it they would still be unset when used. The helper comes first and so is destroyed
    // last, after the model.
    ScriptedHelper helper;
    std::shared_ptr<HandClock> clock;
    std::shared_ptr<HandSecrets> secrets;
    SftpBrowserModel model;
};

// Keeps the model's order and leaves ".." in, so a comparison also checks where the model places
// it.
QStringList names(const QList<SftpEntry> &entries) {
    QStringList out;
    for (const SftpEntry &e : entries)
        out << e.name;
    return out;
}

// The script holds its answers until three requests are in, then replies to positions 3, 2 and 1.
// Each callback must get the payload meant for it: "c" for /three, 42 for /two and "x" for /one. A
// model that matched replies to requests by arrival would hand "c" to /one.
TEST(SftpModelScript, RepliesReachTheirOwnRequestsWhateverTheirOrder) {
    Rig rig(R"([["ready", "/home/ann"], ["ops", 1], ["entries", 0, [".", "..", "a"], ""],
        ["ops", 3], ["entries", 3, ["c"], ""], ["attrs", 2, 42, ""], ["entries", 1, ["x"], ""],
        ["ops", 1], ["result", {"id": 999}, ""], ["result", {"id": 9999}, "no such request"],
        ["entries", 4, [], ""], ["hold"]])");
    rig.ready();
    EXPECT_EQ(rig.model.remotePath(), QStringLiteral("/home/ann"));
    EXPECT_EQ(rig.model.homePath(), QStringLiteral("/home/ann"));
    // The server's ".." stays, first; "." goes.
    EXPECT_EQ(names(rig.model.entries()), (QStringList{QStringLiteral(".."), QStringLiteral("a")}));

    // Filled by the callbacks themselves, so it shows the order in which they ran and not the
    // order of the calls below.
    std::vector<QString> order;
    std::optional<QStringList> first, third;
    std::optional<std::uint64_t> size;
    rig.model.list(QStringLiteral("/one"), [&](SftpOutcome<QList<SftpEntry>> o) {
        order.push_back(QStringLiteral("one"));
        first = names(*o.value);
    });
    rig.model.attrs(QStringLiteral("/two"), [&](SftpOutcome<SftpAttrs> o) {
        order.push_back(QStringLiteral("two"));
        size = o.value->size;
    });
    rig.model.list(QStringLiteral("/three"), [&](SftpOutcome<QList<SftpEntry>> o) {
        order.push_back(QStringLiteral("three"));
        third = names(*o.value);
    });
    ASSERT_TRUE(waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("three"), QStringLiteral("two"),
                                           QStringLiteral("one")}));
    EXPECT_EQ(first, QStringList{QStringLiteral("x")});
    EXPECT_EQ(third, QStringList{QStringLiteral("c")});
    EXPECT_EQ(size, 42u);
    // Consecutive ids, the first listing's included.
    QList<int> ids;
    // Ids start at 1 while script positions start at 0: the first listing is position 0 with id 1,
    // and /three is position 3 with id 4.
    for (const QJsonObject &o : rig.helper.frames(VN_FRAME_SFTP_OP))
        ids << o.value(QStringLiteral("id")).toInt();
    EXPECT_EQ(ids, (QList<int>{1, 2, 3, 4}));

    // Replies for ids nobody asked only move lastReplyAt; a reply of
    // another kind fails its request.
    rig.clock->advance(5s);
    // The outer optional says that the callback ran, the inner one holds its error. A plain
    // optional error could not tell "succeeded" from "not called yet".
    std::optional<std::optional<SftpOpError>> mkdir;
    rig.model.run(SftpOp::mkdir, QStringLiteral("/new"), QString(),
                  [&](std::optional<SftpOpError> e) { mkdir = e; });
    ASSERT_TRUE(waitUntil([&] { return mkdir.has_value(); }));
    ASSERT_TRUE(mkdir->has_value());
    EXPECT_EQ((*mkdir)->message, QStringLiteral("Unexpected reply from session helper"));
    // The clock moved 5 s after the earlier replies, so this time can only come from a reply that
    // arrived since. A failed request must also leave the table of requests and its timer, while
    // the connection stays ready and shows no banner.
    EXPECT_EQ(rig.model.lastReplyAt(), rig.clock->now());
    EXPECT_EQ(rig.model.requestsInFlight(), 0);
    EXPECT_EQ(rig.model.timersArmed(), 0);
    EXPECT_TRUE(rig.model.phase().is(Kind::ready));
    EXPECT_FALSE(rig.model.errorBanner().has_value());
}

// The prompt has id 7 and an empty field list, and the script goes on to "ready" only after a wait
// that follows it. If the model showed a sheet for it, nobody here would answer and ready() would
// fail.
TEST(SftpModelScript, EmptyStartFolderIsTheRootAndAFieldlessPromptIsAnsweredAtOnce) {
    Rig rig(R"([["prompt", 7, "", true, true, []], ["wait", 4], ["ready", ""], ["ops", 1],
        ["entries", 0, ["f"], ""], ["hold"]])");
    // Set up before ready(), as the prompt comes and goes while connecting.
    QSignalSpy prompts(&rig.model, &SftpBrowserModel::promptChanged);
    rig.ready();
    EXPECT_EQ(rig.model.remotePath(), QStringLiteral("/"));
    EXPECT_EQ(rig.model.homePath(), QStringLiteral("/"));
    // The empty folder name is turned into "/" before the first listing is sent, not just for
    // display.
    EXPECT_EQ(rig.helper.frames(VN_FRAME_SFTP_OP).value(0).value(QStringLiteral("path")),
              QStringLiteral("/"));
    const QJsonObject reply = rig.helper.frames(VN_FRAME_PROMPT_REPLY).value(0);
    EXPECT_EQ(reply.value(QStringLiteral("id")).toInt(), 7);
    // Answered with a count of 0 differs from a cancelled prompt, whose reply has answered set to
    // false.
    EXPECT_TRUE(reply.value(QStringLiteral("answered")).toBool());
    EXPECT_EQ(reply.value(QStringLiteral("count")).toInt(), 0);
    EXPECT_EQ(prompts.count(), 0);
    // With no field to fill there is no reason to look up a secret, so the user is not asked to
    // unlock one.
    EXPECT_TRUE(rig.secrets->fetches.empty());
}

// The helper reports a fatal text and then exits with code 0 while a listing and a transfer are
// waiting. The phase must stay failed with that text, and both callbacks and the history row must
// carry the same text, instead of the clean exit turning it into a plain end.
TEST(SftpModelScript, AFatalTextOutlivesTheCleanExitAndFailsWhatWasInFlight) {
    Rig rig(R"([["ready", "/"], ["ops", 1], ["entries", 0, [], ""], ["ops", 2],
        ["fatal", "Network error: Connection reset by peer"], ["exit", 0, ""]])");
    rig.ready();
    const QUuid row = QUuid::createUuid();
    rig.model.appendHistory(
        SftpHistoryEntry::make(QStringLiteral("big.iso"), SftpHistoryEntry::Op::download));
    // The transfer is tied to its history row by this id, so the row must exist before
    // startTransfer is called.
    const QUuid rowId = rig.model.history().last().id;
    // Counters rather than flags, so that a second call of either callback would show.
    int listed = 0, moved = 0;
    QString listError, moveError;
    rig.model.list(QStringLiteral("/x"), [&](SftpOutcome<QList<SftpEntry>> o) {
        ++listed;
        listError = o.error.message;
    });
    rig.model.startTransfer({SftpOp::get, QStringLiteral("/big.iso"), QStringLiteral("/tmp/b"),
                             rowId, 100, std::nullopt},
                            [&](std::optional<SftpOpError> e) {
                                ++moved;
                                moveError = e ? e->message : QString();
                            });
    ASSERT_TRUE(waitUntil([&] { return listed && moved; }));
    const QString text = QStringLiteral("Network error: Connection reset by peer");
    EXPECT_EQ(rig.model.phase(), SftpPhase::failed(text));
    EXPECT_EQ(listError, text);
    EXPECT_EQ(moveError, text);
    EXPECT_EQ(rig.model.history().last().state, SftpHistoryEntry::State::failed(text));
    EXPECT_TRUE(rig.model.history().last().endedAt.has_value());
    (void)row;
    // Nothing runs twice, and nothing is left armed.
    QCoreApplication::processEvents();
    // One could be completed by the fatal text and again by the exit that follows; events were run
    // above to give a second call its chance.
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(rig.clock->armed(), 0u);
    // A request now fails at once: the helper is gone.
    std::optional<SftpOpError> late;
    rig.model.run(SftpOp::remove, QStringLiteral("/y"), QString(),
                  [&](std::optional<SftpOpError> e) { late = e; });
    // Checked without waiting: run() calls back before it returns when there is no helper to send
    // to.
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(late->message, QStringLiteral("Not connected"));
    // Disconnecting a failed browser shows ended.
    rig.model.disconnect();
    EXPECT_TRUE(rig.model.phase().is(Kind::ended));
}

// Each request has a 60 s timer. When it fires, the request fails if the last reply to anything is
// at least that old, otherwise the timer is set again. That is why a request may wait between one
// and two minutes after the last reply.
TEST(SftpModelScript, AStallFailsOnlyTheWaitingRequestOneToTwoMinutesAfterTheLastReply) {
    Rig rig(R"([["ready", "/"], ["ops", 1], ["entries", 0, [], ""], ["ops", 1], ["ops", 2],
        ["attrs", 3, 7, ""], ["hold"]])");
    rig.ready();
    std::optional<SftpOutcome<QList<SftpEntry>>> stalled;
    rig.model.list(QStringLiteral("/slow"), [&](auto o) { stalled = std::move(o); });
    // The listing was sent at the same clock time as the last reply, so 59 s is just short of the
    // limit and the next second reaches it.
    rig.clock->advance(59s);
    EXPECT_FALSE(stalled.has_value());
    rig.clock->advance(1s);
    ASSERT_TRUE(stalled.has_value());
    // No event loop turn is needed: advancing the clock runs the timers that are due before it
    // returns.
    EXPECT_EQ(stalled->error.message, QStringLiteral("Operation timed out"));
    EXPECT_EQ(rig.model.errorBanner(), QStringLiteral("Operation timed out"));
    EXPECT_TRUE(rig.model.phase().is(Kind::ready));

    // A reply to another request 30 s in moves the deadline: the waiting
    // one fails at the timer after next, 90 s after that reply.
    std::optional<SftpOutcome<QList<SftpEntry>>> waiting;
    std::optional<SftpOutcome<SftpAttrs>> quick;
    rig.model.list(QStringLiteral("/slow2"), [&](auto o) { waiting = std::move(o); });
    // Take the moment /slow2 is sent as 0 s. The reply to /quick comes at 30 s. At 60 s the timer
    // finds it 30 s old and is set again, and at 120 s it is 90 s old and the request fails. The
    // steps below stop at 119 s and then at 120 s.
    rig.clock->advance(30s);
    rig.model.attrs(QStringLiteral("/quick"), [&](auto o) { quick = std::move(o); });
    // The reply has to arrive before the clock moves on, or it would be stamped with a later time
    // and shift the deadline.
    ASSERT_TRUE(waitUntil([&] { return quick.has_value(); }));
    EXPECT_TRUE(quick->ok());
    rig.clock->advance(89s);
    EXPECT_FALSE(waiting.has_value());
    rig.clock->advance(1s);
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(waiting->error.message, QStringLiteral("Operation timed out"));
    // Nothing was sent for the stalled listings.
    EXPECT_TRUE(rig.helper.frames(VN_FRAME_SFTP_CANCEL).isEmpty());
}

// A listing that is never answered waits next to a transfer that reports every 10 s for two
// minutes. The reports keep both alive, since a reply to one request counts for the others too.
// The test also counts timers, as setting a new one for each report would work but be wasteful.
TEST(SftpModelScript, ProgressKeepsRequestsAliveAndTimersReArmOnceAMinute) {
    // The array is left open here and closed by the last piece added below, so the progress steps
    // can be made in a loop.
    QByteArray steps = R"([["ready", "/"], ["ops", 1], ["entries", 0, [], ""], ["ops", 2])";
    // Step k reports k * 1000 bytes of 12000, from 1000 up to 12000. Each waits for a cue first,
    // so the test decides at which clock time it arrives.
    for (int k = 1; k <= 12; ++k)
        steps +=
            QStringLiteral(R"(, ["wait", 12], ["progress", 2, %1, 12000])").arg(k * 1000).toUtf8();
    steps += R"(, ["wait", 12], ["progress", 2, 500, 12000], ["wait", 12], ["done", 2, ""],
        ["hold"]])";
    Rig rig(steps);
    rig.ready();
    rig.model.appendHistory(
        SftpHistoryEntry::make(QStringLiteral("f"), SftpHistoryEntry::Op::download));
    const QUuid row = rig.model.history().last().id;
    std::optional<SftpOutcome<QList<SftpEntry>>> waiting;
    rig.model.list(QStringLiteral("/w"), [&](auto o) { waiting = std::move(o); });
    std::optional<std::optional<SftpOpError>> transferred;
    // The expected size of 20000 differs from the 12000 in the reports on purpose: the checks
    // below can then tell which of the two a value came from.
    rig.model.startTransfer({SftpOp::get, QStringLiteral("/f"), QStringLiteral("/tmp/f"), row,
                             std::uint64_t(20000), std::nullopt},
                            [&](std::optional<SftpOpError> e) { transferred = e; });
    // Read after both requests were sent, so their first timers are already counted and only the
    // later ones show in the difference.
    const int armedBefore = rig.clock->calls;
    auto tick = [&] {
        // The scripted helper takes a cancel of id 0 (which the engine
        // ignores) as its cue.
        rig.model.session()->sendSftpCancel(0);
    };
    // Waits for each report before moving the clock again, so that report k is stamped k * 10 s.
    // When the clock reaches 60 s the timers fire before that round's cue, and find the report of
    // 50 s, which is 10 s old.
    for (int k = 1; k <= 12; ++k) {
        rig.clock->advance(10s);
        tick();
        ASSERT_TRUE(waitUntil([&] {
            return rig.model.history().last().done == std::uint64_t(k) * 1000;
        })) << k;
    }
    EXPECT_FALSE(waiting.has_value()) << waiting->error.message.toStdString();
    EXPECT_FALSE(transferred.has_value());
    // Two requests, each re-armed at 60 s and 120 s: four timers for twelve
    // replies.
    EXPECT_EQ(rig.clock->calls - armedBefore, 4);
    // The total reported by the helper replaces the 20000 given at the start.
    EXPECT_EQ(rig.model.history().last().total, 12000u);

    // A report below the last one is not believed; a good end counts the
    // whole expected size.
    rig.clock->advance(1s);
    tick();
    // The number of bytes will not change, so the time of the last reply is the one sign that the
    // low report of 500 has arrived.
    ASSERT_TRUE(waitUntil([&] { return rig.model.lastReplyAt() == rig.clock->now(); }));
    EXPECT_EQ(rig.model.history().last().done, 12000u);
    rig.clock->advance(1s);
    tick();
    ASSERT_TRUE(waitUntil([&] { return transferred.has_value(); }));
    EXPECT_FALSE(transferred->has_value());
    const SftpHistoryEntry &e = rig.model.history().last();
    EXPECT_EQ(e.id, row);
    // Neither the last report of 12000 nor the low one stands at the end; success sets the count
    // to the expected 20000.
    EXPECT_EQ(e.done, 20000u);
    EXPECT_EQ(e.state, SftpHistoryEntry::State::done());
    EXPECT_FALSE(waiting.has_value());
}

// Unlike a listing, a transfer that times out could still write its file, so the model sends a
// cancel along with the failure. The script waits for that frame and only then ends the transfer
// with "Cancelled".
TEST(SftpModelScript, ATimedOutTransferIsCancelledSoItCannotFinishLater) {
    Rig rig(R"([["ready", "/"], ["ops", 1], ["entries", 0, [], ""], ["ops", 1],
        ["wait", 12], ["done", 1, "Cancelled"], ["hold"]])");
    rig.ready();
    rig.model.appendHistory(
        SftpHistoryEntry::make(QStringLiteral("up"), SftpHistoryEntry::Op::upload));
    const QUuid row = rig.model.history().last().id;
    std::optional<std::optional<SftpOpError>> result;
    const std::uint32_t id = rig.model.startTransfer(
        {SftpOp::put, QStringLiteral("/tmp/up"), QStringLiteral("/up"), row, 10, std::nullopt},
        [&](std::optional<SftpOpError> e) { result = e; });
    // The row and the callback fail at once, without waiting for the helper to confirm the cancel.
    rig.clock->advance(60s);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)->message, QStringLiteral("Operation timed out"));
    EXPECT_EQ(rig.model.history().last().state,
              SftpHistoryEntry::State::failed(QStringLiteral("Operation timed out")));
    // The frame has to travel to the helper, so it is waited for, unlike the result above.
    ASSERT_TRUE(waitUntil([&] { return !rig.helper.frames(VN_FRAME_SFTP_CANCEL).isEmpty(); }));
    EXPECT_EQ(rig.helper.frames(VN_FRAME_SFTP_CANCEL).first().value(QStringLiteral("id")).toInt(),
              int(id));
    // The helper's late "Cancelled" finds nothing to finish.
    ASSERT_TRUE(waitUntil([&] { return rig.model.lastReplyAt() == rig.clock->now(); }));
    // The clock stands at 60 s and the earlier replies came at 0 s, so the wait above proves that
    // the late end has been read. The row still gives the timeout and not "Cancelled" as its
    // reason.
    EXPECT_EQ(rig.model.history().last().state,
              SftpHistoryEntry::State::failed(QStringLiteral("Operation timed out")));
}

// The same script runs from its top for the second helper, so its dialog has id 5 again and the id
// alone cannot tell an old answer from a new one. Request ids go on instead: the first listing of
// the second helper has id 2, so no reply can match a request of the first.
TEST(SftpModelScript, AReconnectKeepsTheIdsGoingAndOldRequestsNeverReachTheNewHelper) {
    Rig rig(R"([["ready", "/"], ["ops", 1], ["entries", 0, [], ""],
        ["dialog", 5, 0, "The first cipher supported is below the threshold"], ["hold"]])");
    rig.ready();
    ASSERT_TRUE(waitUntil([&] { return rig.model.dialog().has_value(); }));
    // A copy, because the model drops its own when the helper goes.
    const DialogRequest old = *rig.model.dialog();
    rig.model.appendHistory(
        SftpHistoryEntry::make(QStringLiteral("a"), SftpHistoryEntry::Op::mkdirRemote));
    rig.model.finishHistory(rig.model.history().last().id, std::nullopt);
    QList<QString> phases;
    // Connected before reconnect(), which goes through all three phases before it returns; the
    // list is compared straight after the call.
    QObject::connect(&rig.model, &TerminalSftpModel::phaseChanged, &rig.model,
                     [&] { phases << rig.model.phaseName(); });

    static_cast<TerminalSftpModel &>(rig.model).reconnect();
    EXPECT_EQ(phases, (QList<QString>{QStringLiteral("ended"), QStringLiteral("idle"),
                                      QStringLiteral("connecting")}));
    // A reconnect starts with an empty history, finished rows included.
    EXPECT_TRUE(rig.model.history().isEmpty());
    EXPECT_FALSE(rig.model.dialog().has_value()); // withdrawn with its helper
    // A sheet answered late: the new helper's ids start again, so this
    // must not reach it.
    rig.model.answerDialog(old, true);
    ASSERT_TRUE(
        waitUntil([&] { return rig.model.phase().is(Kind::ready) && !rig.model.loading(); }));
    ASSERT_TRUE(waitUntil([&] { return rig.model.dialog().has_value(); }));
    QList<int> ids;
    for (const QJsonObject &o : rig.helper.frames(VN_FRAME_SFTP_OP))
        ids << o.value(QStringLiteral("id")).toInt();
    // One request from each helper, both the model's own first listing.
    EXPECT_EQ(ids, (QList<int>{1, 2}));
    EXPECT_EQ(rig.model.nextID(), 3u);
    rig.model.answerDialog(*rig.model.dialog(), false);
    ASSERT_TRUE(waitUntil([&] { return rig.helper.frames(VN_FRAME_DIALOG_REPLY).size() == 1; }));
}

// -- prompts and saved secrets ------------------------------------------------------

constexpr char kPasswordPrompts[] = R"([
    ["prompt", 1, "SSH password", true, false, [["ann@files.example's password: ", false]]],
    ["wait", 4],
    ["prompt", 2, "SSH password", true, false, [["ann@files.example's password: ", false]]],
    ["wait", 4], ["hold"]])";

// The same prompt comes twice, as it does when a server refuses the first password. A saved secret
// may answer just once per connection; giving it again would repeat the refused password without
// the user getting a say.
TEST(SftpModelScript, ASavedPasswordAnswersTheFirstPromptOnlyAndTheSheetTheSecond) {
    Rig rig(kPasswordPrompts);
    QSignalSpy prompts(&rig.model, &SftpBrowserModel::promptChanged);
    rig.model.connect();
    ASSERT_TRUE(waitUntil([&] { return rig.secrets->fetches.size() == 1; }));
    // The name of the account is made of the kind of secret, the protocol, the user, the host and
    // the port.
    EXPECT_EQ(rig.secrets->fetches[0].account, QStringLiteral("password:ssh:ann@files.example:22"));
    EXPECT_EQ(rig.secrets->fetches[0].reason,
              QStringLiteral("Unlock your saved files.example password"));
    rig.secrets->fetches[0].done(Secret("saved"));
    ASSERT_TRUE(waitUntil([&] { return rig.model.prompt().has_value(); }));
    // Prompt 2 opens the sheet, and the number of fetches stays at 1: the store is not even asked
    // again.
    EXPECT_EQ(rig.model.prompt()->id, 2u);
    EXPECT_EQ(rig.secrets->fetches.size(), 1u);
    EXPECT_EQ(prompts.count(), 1); // the first was never shown
    const auto replies = rig.helper.frames(VN_FRAME_PROMPT_REPLY);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_TRUE(replies[0].value(QStringLiteral("answered")).toBool());
    EXPECT_EQ(replies[0].value(QStringLiteral("count")).toInt(), 1);
    // Cancel: a reply without answers.
    rig.model.answerPrompt(*rig.model.prompt(), std::nullopt, false);
    ASSERT_TRUE(waitUntil([&] { return rig.helper.frames(VN_FRAME_PROMPT_REPLY).size() == 2; }));
    EXPECT_FALSE(
        rig.helper.frames(VN_FRAME_PROMPT_REPLY)[1].value(QStringLiteral("answered")).toBool());
    EXPECT_FALSE(rig.model.prompt().has_value());
    // Neither the fill from the store nor the cancel writes anything back.
    EXPECT_TRUE(rig.secrets->saved.isEmpty());
}

// The script sends the second prompt without waiting for an answer to the first, so two lookups
// are out at once. The result of the first must not fill the second prompt: that would send a
// password where a key passphrase is asked for.
TEST(SftpModelScript, NoSavedSecretOpensTheSheetAndALateLookupIsDropped) {
    Rig rig(R"([
        ["prompt", 1, "SSH password", true, false, [["Password: ", false]]],
        ["prompt", 2, "SSH key passphrase", true, false, [["Passphrase for key: ", false]]],
        ["hold"]])",
            [] {
                // The passphrase account is named after this path, as the check on the second
                // fetch shows.
                HelperSettings s = sshSettings();
                s.insert(QStringLiteral("PublicKeyFile"), QStringLiteral("/keys/id.zvk"));
                return s;
            }());
    rig.model.connect();
    ASSERT_TRUE(waitUntil([&] { return rig.secrets->fetches.size() == 2; }));
    EXPECT_EQ(rig.secrets->fetches[1].account, QStringLiteral("passphrase:/keys/id.zvk"));
    // The first lookup was overtaken: its secret goes nowhere.
    rig.secrets->fetches[0].done(Secret("stale"));
    EXPECT_FALSE(rig.model.prompt().has_value());
    rig.secrets->fetches[1].done(std::nullopt);
    // The sheet opens inside the call of done(), once the lookup has come back with nothing.
    ASSERT_TRUE(rig.model.prompt().has_value());
    EXPECT_EQ(rig.model.prompt()->id, 2u);
    // Gives a reply sent by mistake the chance to go out before the check that none did.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.helper.frames(VN_FRAME_PROMPT_REPLY).isEmpty());

    // A lookup still out when the helper goes is dropped too.
    rig.model.disconnect();
    EXPECT_FALSE(rig.model.prompt().has_value());
}

// Calls promptIsSaveable() on prompts made by hand. The decision needs just the prompt and the
// settings, so the models here are never connected.
TEST(SftpModelScript, PromptsThatAreNeverFilledOrSaveable) {
    struct Case {
        const char *what;
        PromptRequest prompt;
        HelperSettings settings;
    };
    // The last case has nearly the same prompt as the one accepted at the end of the test. What
    // makes the difference is this setting, with which a bare "Password:" is no longer taken for
    // the server's own.
    HelperSettings jump = sshSettings();
    jump.insert(QStringLiteral("ProxyMethod"), QStringLiteral("6"));
    const Case cases[] = {
        {"two fields",
         {1,
          QStringLiteral("k-i"),
          {},
          true,
          true,
          {{QStringLiteral("Password: "), false}, {QStringLiteral("Code: "), false}}},
         sshSettings()},
        {"verification code",
         {1,
          QStringLiteral("k-i"),
          {},
          true,
          true,
          {{QStringLiteral("Verification code:"), false}}},
         sshSettings()},
        {"visible field",
         {1, QStringLiteral("k-i"), {}, true, false, {{QStringLiteral("Password: "), true}}},
         sshSettings()},
        {"server password through a jump host",
         {1, QStringLiteral("k-i"), {}, true, true, {{QStringLiteral("Password:"), false}}},
         jump},
    };
    for (const Case &c : cases) {
        SftpBrowserModel model(c.settings, QStringLiteral("pane"));
        EXPECT_FALSE(model.promptIsSaveable(c.prompt)) << c.what;
    }
    // A server's bare "Password:" is filled like a password prompt.
    SftpBrowserModel model(sshSettings(), QStringLiteral("pane"));
    // The blanks and the newline around the label are there to show that it is trimmed before it
    // is compared.
    EXPECT_TRUE(model.promptIsSaveable(
        {1, QStringLiteral("k-i"), {}, true, true, {{QStringLiteral(" Password: \n"), false}}}));
}

// Without a user name in the settings, the account for the saved password can only be named once
// the user has typed it at the "login as:" prompt. The second half lets saving fail and checks
// that the login is not held up by it.
TEST(SftpModelScript, ATypedUserNamesTheAccountAndAFailedSaveStillAnswers) {
    HelperSettings noUser = sshSettings();
    noUser.remove(QStringLiteral("UserName"));
    Rig rig(R"([
        ["prompt", 1, "", true, false, [["login as: ", true]]], ["wait", 4],
        ["prompt", 2, "SSH password", true, false, [["Password: ", false]]], ["wait", 4],
        ["hold"]])",
            noUser);
    rig.secrets->saveWorks = false;
    rig.model.connect();
    ASSERT_TRUE(waitUntil([&] { return rig.model.prompt().has_value(); }));
    // The field for the user name is a visible one, and visible fields are not saved.
    EXPECT_FALSE(rig.model.promptIsSaveable(*rig.model.prompt()));
    std::vector<Secret> user;
    user.emplace_back("bob");
    rig.model.answerPrompt(*rig.model.prompt(), std::move(user), false);
    // Kept as soon as the prompt is answered, before the password prompt that needs it arrives.
    EXPECT_EQ(rig.model.promptedUser(), QStringLiteral("bob"));
    ASSERT_TRUE(waitUntil([&] { return rig.secrets->fetches.size() == 1; }));
    EXPECT_EQ(rig.secrets->fetches[0].account, QStringLiteral("password:ssh:bob@files.example:22"));
    rig.secrets->fetches[0].done(std::nullopt);
    ASSERT_TRUE(rig.model.prompt().has_value());
    EXPECT_TRUE(rig.model.promptIsSaveable(*rig.model.prompt()));
    std::vector<Secret> pw;
    pw.emplace_back("typed");
    rig.model.answerPrompt(*rig.model.prompt(), std::move(pw), true);
    // The store notes the account even though the save fails, so this shows that it was tried and
    // under which name.
    EXPECT_EQ(rig.secrets->saved, QStringList{QStringLiteral("password:ssh:bob@files.example:22")});
    EXPECT_EQ(rig.model.errorBanner(), QStringLiteral("Couldn't save to the keyring"));
    // Two replies in all, the user name and the password: the failed save shows a banner but does
    // not hold back the answer.
    ASSERT_TRUE(waitUntil([&] { return rig.helper.frames(VN_FRAME_PROMPT_REPLY).size() == 2; }));
    EXPECT_EQ(rig.helper.frames(VN_FRAME_PROMPT_REPLY)[1].value(QStringLiteral("count")).toInt(),
              1);
}

} // namespace
} // namespace vendrel::test

// -- transfers ---------------------------------------------------------------------------

namespace vendrel::test {
namespace {

// Into "/": every target is "/" and the name, never "//name"; a stat that
// says "no such file" in any ASCII case means missing.
TEST(SftpModelScript, UploadsIntoTheRootNameSingleSlashTargets) {
    QTemporaryDir local;
    QDir().mkpath(local.filePath(QStringLiteral("d")));
    // Five bytes in each file, which is the size both history rows must show at the end.
    for (const char *n : {"d/f", "g"}) {
        QFile f(local.filePath(QString::fromLatin1(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("12345");
    }
    // Positions 1 and 2 are the checks for /d and /g, both answered as missing. The script then
    // waits for two requests, the new folder and the upload of g, before it answers either. So g
    // must not wait for the folder, while d/f must, as it is sent only after the folder's result.
    Rig rig(R"([["ready", "/"], ["ops", 1], ["entries", 0, [], ""],
        ["ops", 1], ["attrs", 1, null, "No such file"],
        ["ops", 1], ["attrs", 2, null, "NO SUCH FILE or directory"],
        ["ops", 2], ["result", 3, ""], ["done", 4, ""],
        ["ops", 1], ["done", 5, ""], ["hold"]])");
    rig.ready();
    rig.model.uploadWithOverwriteCheck(
        {local.filePath(QStringLiteral("d")), local.filePath(QStringLiteral("g"))});
    ASSERT_TRUE(waitUntil([&] {
        // Waits on the rows and not on the requests, since a folder's row runs until the last file
        // in it is done. The size is tested first, so the indexes are valid.
        return rig.model.history().size() == 2 && !rig.model.history()[0].isRunning() &&
               !rig.model.history()[1].isRunning();
    }));
    // Both targets are missing, so there is nothing to ask the user about.
    EXPECT_FALSE(rig.model.overwritePrompt().has_value());
    for (const SftpHistoryEntry &h : rig.model.history()) {
        EXPECT_EQ(h.state.kind, SftpHistoryEntry::State::Kind::done) << h.name.toStdString();
        EXPECT_EQ(h.done, 5u);
        EXPECT_EQ(h.total, 5u);
    }
    struct Sent {
        int op;
        QString path, second;
    };
    QList<Sent> sent;
    // Leaves out the first listing and takes the five requests after it; anything sent later, such
    // as a refresh, is not compared.
    for (const QJsonObject &o : rig.helper.frames(VN_FRAME_SFTP_OP).mid(1, 5))
        sent.append({o.value(QStringLiteral("op")).toInt(), o.value(QStringLiteral("path")).toString(),
                     o.value(QStringLiteral("second")).toString()});
    // In the first three rows the path is the remote one and there is no second. In the two
    // uploads the path is the local file and the second is the remote target.
    const QList<Sent> want{
        {2, QStringLiteral("/d"), {}},
        {2, QStringLiteral("/g"), {}},
        {3, QStringLiteral("/d"), {}},
        {8, local.filePath(QStringLiteral("g")), QStringLiteral("/g")},
        {8, local.filePath(QStringLiteral("d/f")), QStringLiteral("/d/f")},
    };
    // Must be an assert, as the loop below uses the indexes of one list on the other.
    ASSERT_EQ(sent.size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i) {
        EXPECT_EQ(sent[i].op, want[i].op) << i;
        EXPECT_EQ(sent[i].path, want[i].path) << i;
        EXPECT_EQ(sent[i].second, want[i].second) << i;
    }
}

} // namespace
} // namespace vendrel::test
