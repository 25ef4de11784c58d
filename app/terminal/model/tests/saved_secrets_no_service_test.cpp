// Saved secrets with no Secret Service on the bus: a lookup finds no item
// and never asks the owner; saving a typed answer fails and the controller
// says so in its notice, after the answer went out.
#include <gtest/gtest.h>

#include "app/auth/model/owner_authenticator.h"
#include "app/terminal/model/saved_secrets.h"
#include "app/terminal/model/secret_gate.h"
#include "app/terminal/model/tests/controller_support.h"
#include "core/client/session_types.h"

using namespace vendrel;
using namespace vendrel::testing;

namespace {

struct CountingAuthenticator final : OwnerAuthenticator {
    bool canEvaluate() const override { return true; }
    void authenticate(const QString &, std::function<void(bool)> done) override {
        ++asked;
        done(true);
    }
    int asked = 0;
};

const QMap<QString, QString> kSettings = {{QStringLiteral("Protocol"), QStringLiteral("ssh")},
                                          {QStringLiteral("HostName"), QStringLiteral("h.example")},
                                          {QStringLiteral("PortNumber"), QStringLiteral("22")},
                                          {QStringLiteral("UserName"), QStringLiteral("u")}};

PromptRequest passwordPrompt() {
    PromptRequest r;
    r.id = 2;
    r.toServer = true;
    r.fields = {{QStringLiteral("u@h.example's password: "), false}};
    return r;
}

} // namespace

TEST(SavedSecretsWithoutService, LookupAsksNobodyAndSaveFailureIsANotice) {
    CountingAuthenticator auth;
    SecretGate gate;
    gate.setAuthenticator(&auth);
    QObject context;
    std::optional<std::optional<Secret>> got;
    SavedSecrets::fetch(QStringLiteral("password:ssh:u@h.example:22"), QStringLiteral("why"), &context,
                        [&](std::optional<Secret> s) { got = std::move(s); }, &gate);
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    EXPECT_FALSE(*got);
    EXPECT_EQ(auth.asked, 0);

    // The controller: a prompt with an account but no item is shown, and a
    // saved answer that cannot be stored becomes the notice.
    SecretGate::shared().setAuthenticator(&auth);
    QList<RecordingBackend *> made;
    Pane p(kSettings, Pane::recording(&made));
    p.c->start();
    made.last()->emitEvent(PromptEvent{passwordPrompt()});
    EXPECT_TRUE(p.c->pendingKeychainPrompt());
    ASSERT_TRUE(waitUntil([&] { return p.c->prompt().has_value(); }));
    EXPECT_FALSE(p.c->pendingKeychainPrompt());
    EXPECT_TRUE(p.c->canSavePrompt(*p.c->prompt()));
    std::vector<Secret> answer;
    answer.emplace_back("typed");
    p.c->answerPrompt(passwordPrompt(), answer, true);
    EXPECT_FALSE(p.c->notice());
    ASSERT_TRUE(waitUntil([&] { return p.c->notice().has_value(); }));
    EXPECT_EQ(*p.c->notice(), QStringLiteral("Couldn't save to the keyring"));
    EXPECT_EQ(auth.asked, 0);
    SecretGate::shared().setAuthenticator(nullptr);
}
