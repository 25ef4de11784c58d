// Shared bits of the pane tests: a controller with its own view over a
// byte-recording backend, waiting with a deadline, and the application's
// light and dark appearance for pictures.
#pragma once

#include <functional>
#include <memory>

#include <QApplication>
#include <QDeadlineTimer>

#include "app/common/theme_appearance.h"
#include "app/terminal/model/terminal_controller.h"
#include "app/terminal/terminal_view.h"
#include "core/client/session_backend.h"

namespace vendrel::test {

inline bool waitFor(const std::function<bool()> &pred, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Lets queued calls (the hosts' mount and re-attach steps) run.
inline void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Records what the controller sends; the test emits the helper's events.
class RecordingBackend final : public SessionBackend {
public:
    void send(QByteArrayView data) override { sent.append(data.toByteArray()); }
    void resize(qint64 c, qint64 r) override { sizes.append({int(c), int(r)}); }
    void close() override {}
    void terminate() override {}
    void emitEvent(const SessionEvent &e) { emit sessionEvent(e); }
    QByteArray sent;
    QList<QPair<int, int>> sizes;
};

// A controller made with its view; started, it runs over a RecordingBackend.
struct TestPane {
    explicit TestPane(QMap<QString, QString> settings = {}) {
        ConnectionRequest request{QUuid::createUuid(), std::nullopt, QStringLiteral("pane"),
                                  std::move(settings)};
        controller = makeTerminalController(request, [this] {
            auto b = std::make_unique<RecordingBackend>();
            backend = b.get();
            return std::unique_ptr<SessionBackend>(std::move(b));
        });
        controller->onTerminalFocused = [this] { ++focusCalls; };
    }
    VendrelTerminalView *view() const { return terminalViewOf(controller.get()); }
    void start() { controller->start(); }

    RecordingBackend *backend = nullptr;
    std::unique_ptr<TerminalController> controller;
    int focusCalls = 0;
};

// The whole application in the light or dark appearance.
inline void setDarkAppearance(bool dark) {
    ThemeAppearance::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
}

} // namespace vendrel::test
