// The pane's Files tab model through the interface registered at start-up:
// made once from the helper map and title, disconnected with the pane, and
// reconnected in the four steps after the pane's own reconnect.
#include <gtest/gtest.h>

#include "app/terminal/model/tests/controller_support.h"

namespace vendrel::testing {
namespace {

// Each command appends its own name to the shared list, so the tests can compare the order of
// calls as plain text. The state queries give fixed answers: the controller sees an idle model
// with no history whatever was called before.
class RecordingSftpModel final : public TerminalSftpModel {
public:
    explicit RecordingSftpModel(QStringList *calls) : calls_(calls) {}
    void connect() override { *calls_ << QStringLiteral("connect"); }
    void disconnect() override { *calls_ << QStringLiteral("disconnect"); }
    void clearHistory() override { *calls_ << QStringLiteral("clearHistory"); }
    void resetToIdle() override { *calls_ << QStringLiteral("resetToIdle"); }
    bool isIdle() const override { return true; }
    QString phaseName() const override { return QStringLiteral("idle"); }
    qsizetype historyCount() const override { return 0; }

private:
    // Borrowed, not owned: the list has to outlive the model, which writes through this pointer on
    // each command.
    QStringList *calls_;
};

// The registered maker outlives the call that sets it, so the destructor clears it. That also
// happens when a failed ASSERT leaves the test early; otherwise the next pane would call a lambda
// whose captured locals are gone.
struct MakerScope {
    explicit MakerScope(TerminalSftpModelMaker m) { setTerminalSftpModelMaker(std::move(m)); }
    ~MakerScope() { setTerminalSftpModelMaker(nullptr); }
};

TEST(TerminalControllerSftp, MadeOnceDisconnectedAndReconnectedWithThePane) {
    QStringList calls;
    QList<QMap<QString, QString>> maps;
    QStringList titles;
    // The lambda captures calls, maps and titles by reference. They are declared before the scope
    // object and so destroyed after it, once the maker is unregistered.
    MakerScope scope([&](const QMap<QString, QString> &map, const QString &title) {
        maps << map;
        titles << title;
        return std::make_unique<RecordingSftpModel>(&calls);
    });
    QList<RecordingBackend *> made;
    bool failNext = false;
    Pane pane({{QStringLiteral("Protocol"), QStringLiteral("ssh")},
               {QStringLiteral("HostName"), QStringLiteral("files.example")},
               {QStringLiteral("Vendrel.Note"), QStringLiteral("app-only")}},
              [&]() -> std::unique_ptr<SessionBackend> {
                  // A null backend is how this factory makes a start fail on demand.
                  if (failNext)
                      return nullptr;
                  auto b = std::make_unique<RecordingBackend>();
                  made.append(b.get());
                  return b;
              });
    pane.c->start();
    TerminalSftpModel *model = pane.c->sftpModel();
    ASSERT_NE(model, nullptr);
    // A second request gives the same pointer, and the single entry in maps shows that the maker
    // did not run again.
    EXPECT_EQ(pane.c->sftpModel(), model);
    ASSERT_EQ(maps.size(), 1);
    EXPECT_EQ(maps[0], TerminalController::helperMap(pane.c->settings()));
    EXPECT_FALSE(maps[0].contains(QStringLiteral("Vendrel.Note")));
    EXPECT_EQ(titles[0], pane.c->title());
    EXPECT_TRUE(calls.isEmpty()); // connecting is the view's call

    pane.c->reconnect();
    // The order matters: the old link goes down first, then the history and state are emptied, and
    // only then does connect begin afresh.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("disconnect"), QStringLiteral("clearHistory"),
                                  QStringLiteral("resetToIdle"), QStringLiteral("connect")}));
    calls.clear();
    pane.c->disconnect();
    EXPECT_EQ(calls, QStringList{QStringLiteral("disconnect")});

    // A reconnect whose start fails leaves the browser alone.
    calls.clear();
    failNext = true;
    pane.c->reconnect();
    // The failed start has to show as an end first; without that, the empty list below would prove
    // nothing.
    ASSERT_TRUE(pane.c->ended().has_value());
    EXPECT_TRUE(calls.isEmpty());
}

// With no maker registered the accessor answers null, so callers have to check the pointer before
// using it.
TEST(TerminalControllerSftp, NoMakerNoModel) {
    QList<RecordingBackend *> made;
    Pane pane({{QStringLiteral("Protocol"), QStringLiteral("ssh")}}, Pane::recording(&made));
    EXPECT_EQ(pane.c->sftpModel(), nullptr);
}

} // namespace
} // namespace vendrel::testing
