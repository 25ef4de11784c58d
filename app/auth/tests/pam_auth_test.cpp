// The owner check through the real libpam under pam_wrapper (service
// "vendrel" over pam_matrix, tests/support/pam_env.py): the conversation on
// its worker thread, our dialog answered by key presses, the retry after a
// wrong password, and the secret gate over it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/auth/owner_auth_dialog.h"
#include "app/auth/pam_authenticator.h"
#include "app/terminal/model/secret_gate.h"
#include "tests/support/qt/test_tools.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;

namespace {

// Runs the event loop until `pred` holds, since PamSession delivers its signals as queued calls
// that need it. The condition is tested before the deadline, so one that already holds passes even
// with `ms` at 0.
bool waitUntil(const std::function<bool()> &pred, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

QString rightPassword() { return test::testSecret("pam-user").toString(); }
QString wrongPassword() { return test::testSecret("pam-wrong").toString(); }

// Types `password` into the dialog's one field once it is there and
// presses Return.
void typeInto(OwnerAuthDialog &dialog, const QString &password) {
    QLineEdit *field = nullptr;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(waitUntil([&] {
        // After a failed attempt the old field stays visible but read-only until the new prompts
        // come, so read-only fields are passed over. With several matches the last one wins.
        for (QLineEdit *f : dialog.findChildren<QLineEdit *>())
            if (!f->isReadOnly() && f->isVisible())
                field = f;
        return field != nullptr;
    }));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    QTest::keyClicks(field, password);
    QTest::keyClick(field, Qt::Key_Return);
}

class PamAuth : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp() also skips the test body. The variable names the user the tests
        // expect, as compared with currentUser() below.
        if (qEnvironmentVariableIsEmpty("VN_PAM_USER"))
            GTEST_SKIP() << "needs tests/support/pam_env.py";
    }
};

} // namespace

TEST_F(PamAuth, ConversationOnTheWorkerThread) {
    EXPECT_EQ(PamSession::currentUser(), qEnvironmentVariable("VN_PAM_USER"));
    EXPECT_TRUE(PamSession::canStart());

    struct Case {
        QString password;
        bool ok;
    } cases[] = {{rightPassword(), true}, {wrongPassword(), false}};
    // Each case gets its own session, so the spies start empty and front() is this attempt's
    // signal.
    for (const Case &c : cases) {
        PamSession session;
        QSignalSpy prompts(&session, &PamSession::prompts);
        QSignalSpy finished(&session, &PamSession::finished);
        const std::uint64_t attempt = session.start();
        ASSERT_TRUE(waitUntil([&] { return !prompts.isEmpty(); }));
        EXPECT_EQ(prompts.front().at(0).toULongLong(), attempt);
        const auto asked = prompts.front().at(1).value<QList<PamPrompt>>();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_FALSE(asked.front().echo);
        std::vector<Secret> answers;
        answers.push_back(Secret::fromString(c.password));
        session.answer(std::move(answers));
        ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
        EXPECT_EQ(finished.front().at(1).toBool(), c.ok);
        // A failure carries PAM's own words.
        EXPECT_EQ(finished.front().at(2).toString().isEmpty(), c.ok);
        // The session is already idle when finished() is heard, as run()'s queued call clears the
        // attempt first.
        EXPECT_FALSE(session.isRunning());
    }
}

// The system refuses the worker thread (std::thread throws EAGAIN at a
// process's thread limit): the attempt ends as a failure with the reason,
// nothing escapes start(), and the next attempt runs normally.
TEST_F(PamAuth, AThreadTheSystemRefusesIsAFailedAttempt) {
    PamSession session;
    QSignalSpy prompts(&session, &PamSession::prompts);
    QSignalSpy finished(&session, &PamSession::finished);
    int refused = 0;
    // Stands in for std::thread at the limit: it throws the same exception type, and counts its
    // calls to show that start() used it.
    session.setThreadStarter([&](std::function<void()>) -> std::thread {
        ++refused;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "pthread_create");
    });
    std::uint64_t attempt = 0;
    EXPECT_NO_THROW(attempt = session.start());
    EXPECT_EQ(refused, 1);
    // The failure is only queued so far; the attempt counts as running until the event loop
    // delivers it.
    EXPECT_TRUE(session.isRunning());
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished.front().at(0).toULongLong(), attempt);
    EXPECT_FALSE(finished.front().at(1).toBool());
    // The reason is the error code's message, not the "pthread_create" text given to the
    // exception.
    EXPECT_EQ(finished.front().at(2).toString(),
              QStringLiteral("The password check could not start: ") + QString::fromLocal8Bit(std::strerror(EAGAIN)));
    EXPECT_FALSE(session.isRunning());
    EXPECT_TRUE(prompts.isEmpty());

    // An empty starter makes start() fall back to std::thread.
    session.setThreadStarter(nullptr);
    const std::uint64_t next = session.start();
    ASSERT_TRUE(waitUntil([&] { return !prompts.isEmpty(); }));
    EXPECT_EQ(prompts.front().at(0).toULongLong(), next);
    std::vector<Secret> answers;
    answers.push_back(Secret::fromString(rightPassword()));
    session.answer(std::move(answers));
    // Two, because the spy still holds the refused attempt's signal.
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2; }));
    EXPECT_TRUE(finished.at(1).at(1).toBool());
}

TEST_F(PamAuth, CancelledAndReplacedAttemptsSayNothingMore) {
    PamSession session;
    QSignalSpy prompts(&session, &PamSession::prompts);
    QSignalSpy finished(&session, &PamSession::finished);
    const std::uint64_t first = session.start();
    ASSERT_TRUE(waitUntil([&] { return !prompts.isEmpty(); }));
    // A second attempt while the first waits for its answer.
    const std::uint64_t second = session.start();
    EXPECT_NE(first, second);
    ASSERT_TRUE(waitUntil([&] { return prompts.size() == 2; }));
    EXPECT_EQ(prompts.at(1).at(0).toULongLong(), second);
    std::vector<Secret> answers;
    answers.push_back(Secret::fromString(rightPassword()));
    session.answer(std::move(answers));
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.front().at(0).toULongLong(), second);
    EXPECT_TRUE(finished.front().at(1).toBool());

    // Cancelled while asking: no finished signal at all.
    session.start();
    // The third prompt is the third attempt's: the spy has one from each start so far.
    ASSERT_TRUE(waitUntil([&] { return prompts.size() == 3; }));
    session.cancel();
    QTest::qWait(0);
    // A negative check: passing means the full 500 ms went by with only the earlier finished() in
    // the spy.
    EXPECT_FALSE(waitUntil([&] { return finished.size() > 1; }, 500));
}

TEST_F(PamAuth, DialogShowsReasonAndUserAndRetriesAfterAFailure) {
    OwnerAuthDialog dialog(QStringLiteral("Unlock your saved example.org password"));
    QSignalSpy outcome(&dialog, &OwnerAuthDialog::authenticated);
    dialog.open();
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("reason"))->text(),
              QStringLiteral("Unlock your saved example.org password"));
    EXPECT_TRUE(dialog.findChild<QLabel *>(QStringLiteral("user"))->text().contains(
        qEnvironmentVariable("VN_PAM_USER")));
    auto *button = dialog.findChild<QPushButton *>(QStringLiteral("authenticate"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Authenticate"));

    typeInto(dialog, wrongPassword());
    auto *error = dialog.findChild<QLabel *>(QStringLiteral("error"));
    // The label is hidden until attemptFinished() shows it after a failure, so its showing marks
    // the end of the first attempt.
    ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
    EXPECT_FALSE(error->text().isEmpty());
    // A wrong password is not an outcome; the dialog asks again.
    EXPECT_TRUE(outcome.isEmpty());
    test::saveWidgetPicture(dialog, QStringLiteral("owner-auth-after-failure"));

    // Waits for the second conversation's field; the first one is read-only by now.
    typeInto(dialog, rightPassword());
    ASSERT_TRUE(waitUntil([&] { return !outcome.isEmpty(); }));
    EXPECT_TRUE(outcome.front().at(0).toBool());
    EXPECT_TRUE(dialog.succeeded());
    // No typed text is left in any field still belonging to the dialog.
    for (QLineEdit *f : dialog.findChildren<QLineEdit *>())
        EXPECT_TRUE(f->text().isEmpty());
}

TEST_F(PamAuth, CancelAnswersFalse) {
    OwnerAuthDialog dialog(QStringLiteral("why"));
    QSignalSpy outcome(&dialog, &OwnerAuthDialog::authenticated);
    dialog.open();
    // The field exists only after the prompt has come from the worker.
    ASSERT_TRUE(waitUntil([&] { return !dialog.findChildren<QLineEdit *>().isEmpty(); }));
    QTest::keyClicks(dialog.findChildren<QLineEdit *>().front(), QStringLiteral("typed"));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // No wait needed: Escape reaches reject(), which emits the outcome before the key click
    // returns.
    ASSERT_EQ(outcome.size(), 1);
    EXPECT_FALSE(outcome.front().at(0).toBool());
    for (QLineEdit *f : dialog.findChildren<QLineEdit *>())
        EXPECT_TRUE(f->text().isEmpty());
}

TEST_F(PamAuth, SecretGateOverPamAsksOnceForTwoReaders) {
    PamAuthenticator pam;
    EXPECT_TRUE(pam.canEvaluate());
    // Declared after `pam`, so the gate is destroyed first and its authenticator pointer stays
    // valid.
    SecretGate gate;
    gate.setAuthenticator(&pam);
    QList<OwnerAuthDialog *> dialogs;
    QObject::connect(&pam, &PamAuthenticator::dialogOpened,
                     [&](OwnerAuthDialog *d) { dialogs.append(d); });
    std::optional<bool> a, b;
    gate.unlock(QStringLiteral("Unlock your saved key passphrase"), [&](bool ok) { a = ok; });
    // Asked while the first dialog is open: it joins that request, so its own reason is not shown.
    gate.unlock(QStringLiteral("other"), [&](bool ok) { b = ok; });
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.front()->findChild<QLabel *>(QStringLiteral("reason"))->text(),
              QStringLiteral("Unlock your saved key passphrase"));

    // Cancelled: both false, the next call shows a new dialog.
    QTest::keyClick(dialogs.front(), Qt::Key_Escape);
    // Both callbacks have run within the key press, so nothing waits here.
    EXPECT_EQ(a, false);
    EXPECT_EQ(b, false);
    a.reset();
    b.reset();
    gate.unlock(QStringLiteral("again"), [&](bool ok) { a = ok; });
    gate.unlock(QStringLiteral("again"), [&](bool ok) { b = ok; });
    ASSERT_EQ(dialogs.size(), 2);
    // back(), not front(): the cancelled dialog deletes itself after closing, so its pointer in
    // the list must not be used again.
    typeInto(*dialogs.back(), rightPassword());
    ASSERT_TRUE(waitUntil([&] { return a && b; }));
    EXPECT_EQ(a, true);
    EXPECT_EQ(b, true);
    EXPECT_TRUE(gate.isUnlocked());
    std::optional<bool> c;
    gate.unlock(QStringLiteral("later"), [&](bool ok) { c = ok; });
    // Answered inside the unlock() call, with no third dialog, because the gate is already
    // unlocked.
    EXPECT_EQ(c, true);
    EXPECT_EQ(dialogs.size(), 2);
}
