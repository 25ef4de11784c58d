// The secret gate over an authenticator that counts its dialogs and is
// answered by the test: one request for concurrent callers, success kept,
// refusal forgotten, a reset during the dialog.
#include <gtest/gtest.h>

#include <QStringList>

#include "app/auth/model/owner_authenticator.h"
#include "app/terminal/model/secret_gate.h"

using namespace vendrel;

namespace {

// Dialogs stay open until the test answers them: authenticate just queues the completion. That
// lets a test make further calls on the gate, or reset it, between a request and its answer.
struct CountingAuthenticator final : OwnerAuthenticator {
    bool canEvaluate() const override { return true; }
    void authenticate(const QString &reason, std::function<void(bool)> done) override {
        reasons.append(reason);
        pending.push_back(std::move(done));
    }
    // Answers the oldest open dialog. The completion is moved out and its entry erased before it
    // runs, so one that calls authenticate again can append to pending without disturbing the call
    // in progress.
    void answer(bool ok) {
        ASSERT_FALSE(pending.empty());
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(ok);
    }
    QStringList reasons;
    std::vector<std::function<void(bool)>> pending;
};

struct Answers {
    std::vector<std::optional<bool>> got;
    // The completion captures an index, not a pointer to the element, because got may reallocate
    // when later slots are added. An empty optional means not answered yet, which is different
    // from answered false. The Answers object must stay in place while completions are
    // outstanding.
    SecretGate::Completion slot() {
        const size_t i = got.size();
        got.emplace_back();
        return [this, i](bool ok) { got[i] = ok; };
    }
};

} // namespace

TEST(SecretGate, ConcurrentCallersShareOneDialogAndSuccessIsKept) {
    CountingAuthenticator auth;
    SecretGate gate;
    gate.setAuthenticator(&auth);
    Answers a;
    gate.unlock(QStringLiteral("first"), a.slot());
    gate.unlock(QStringLiteral("second"), a.slot());
    EXPECT_EQ(auth.reasons, QStringList{QStringLiteral("first")});
    EXPECT_TRUE(gate.isAsking());
    // This tests whether the optionals hold a value, so even an early answer of false would fail
    // here.
    EXPECT_FALSE(a.got[0] || a.got[1]);
    auth.answer(true);
    EXPECT_EQ(a.got[0], true);
    EXPECT_EQ(a.got[1], true);
    EXPECT_TRUE(gate.isUnlocked());
    // Later reads: at once, no dialog.
    gate.unlock(QStringLiteral("third"), a.slot());
    EXPECT_EQ(a.got[2], true);
    EXPECT_EQ(auth.reasons.size(), 1);
    // Locking the application forgets it.
    gate.reset();
    // Nobody answers this second dialog, so the slot stays empty: the earlier success must not
    // leak past the reset.
    gate.unlock(QStringLiteral("fourth"), a.slot());
    EXPECT_EQ(auth.reasons.size(), 2);
    EXPECT_FALSE(a.got[3]);
}

TEST(SecretGate, CancelAnswersEveryoneFalseAndTheNextCallAsksAgain) {
    CountingAuthenticator auth;
    SecretGate gate;
    gate.setAuthenticator(&auth);
    Answers a;
    gate.unlock(QStringLiteral("r"), a.slot());
    gate.unlock(QStringLiteral("r"), a.slot());
    auth.answer(false);
    EXPECT_EQ(a.got[0], false);
    EXPECT_EQ(a.got[1], false);
    EXPECT_FALSE(gate.isUnlocked());
    EXPECT_FALSE(gate.isAsking());
    gate.unlock(QStringLiteral("again"), a.slot());
    EXPECT_EQ(auth.reasons.size(), 2);
    auth.answer(true);
    EXPECT_EQ(a.got[2], true);
}

TEST(SecretGate, ResetDuringTheDialogAnswersFalseAndStaysLocked) {
    CountingAuthenticator auth;
    SecretGate gate;
    gate.setAuthenticator(&auth);
    Answers a;
    gate.unlock(QStringLiteral("r"), a.slot());
    gate.reset();
    EXPECT_FALSE(gate.isAsking());
    // A caller after the reset has its own request (a second dialog).
    gate.unlock(QStringLiteral("after"), a.slot());
    EXPECT_EQ(auth.reasons.size(), 2);
    // Two completions are queued here, the one from before the reset first, so this answers that
    // one. Its success must neither open the gate nor reach the second caller, who is still
    // waiting for the dialog behind it.
    auth.answer(true); // the orphaned dialog succeeds
    EXPECT_EQ(a.got[0], false);
    EXPECT_FALSE(gate.isUnlocked());
    EXPECT_FALSE(a.got[1]);
    EXPECT_TRUE(gate.isAsking());
    auth.answer(true);
    EXPECT_EQ(a.got[1], true);
    EXPECT_TRUE(gate.isUnlocked());
}

TEST(SecretGate, AnAuthenticatorThatAnswersAtOnceAndNoAuthenticator) {
    struct Immediate final : OwnerAuthenticator {
        bool canEvaluate() const override { return false; }
        void authenticate(const QString &, std::function<void(bool)> done) override { done(false); }
    } immediate;
    SecretGate gate;
    Answers a;
    // With no authenticator set, the caller is refused at once instead of being left waiting.
    gate.unlock(QStringLiteral("none"), a.slot());
    EXPECT_EQ(a.got[0], false);
    // Here the completion runs inside authenticate, before unlock has returned. The gate must cope
    // with that order and not be left in the asking state.
    gate.setAuthenticator(&immediate);
    gate.unlock(QStringLiteral("r"), a.slot());
    EXPECT_EQ(a.got[1], false);
    EXPECT_FALSE(gate.isAsking());
    EXPECT_FALSE(gate.isUnlocked());
}

TEST(SecretGate, UnlockingTheAppLockLeavesTheGateShut) {
    // The app lock asks the same authenticator, not the gate.
    CountingAuthenticator auth;
    SecretGate gate;
    gate.setAuthenticator(&auth);
    bool lockOpened = false;
    auth.authenticate(QStringLiteral("Unlock Vendrel"), [&](bool ok) { lockOpened = ok; });
    auth.answer(true);
    EXPECT_TRUE(lockOpened);
    EXPECT_FALSE(gate.isUnlocked());
}
