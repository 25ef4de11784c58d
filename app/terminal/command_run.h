// One hidden command run of the registry: waits for its connection to end
// and completes exactly once, whatever ends it first (the connection's end,
// the time limit, its controller closed, the registry gone).
#pragma once

#include <QPointer>
#include <QTimer>

#include "app/terminal/connections.h"

namespace vendrel {

class CommandRun : public QObject {
    Q_OBJECT

public:
    CommandRun(Connections *registry, TerminalController *controller,
               Connections::CommandCompletion completion, std::chrono::milliseconds limit);

    TerminalController *controller() const { return controller_.data(); }
    bool isDone() const { return done_; }
    // Completes now (once); the controller is left to the caller.
    void finish(bool success, const QString &message);

private:
    void check();
    void pauseOrResume();
    void timedOut();

    QPointer<Connections> registry_;
    QPointer<TerminalController> controller_;
    Connections::CommandCompletion completion_;
    QTimer poll_;
    QTimer limit_;
    qint64 remaining_;
    bool done_ = false;
};

} // namespace vendrel
