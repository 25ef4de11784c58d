// Shared pieces of the terminal controller tests: a pane over a headless
// view, short delays with a settable clock, waiting with a deadline, and a
// byte-recording backend for the input path's exact bytes.
#pragma once

#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/terminal/model/terminal_controller.h"
#include "app/terminal/model/terminal_engine_view.h"
#include "app/terminal/terminal_view_callbacks.h"
#include "core/settings/setting_catalogue.h"
#include "tests/support/qt/wait_until.h"

namespace vendrel::testing {

using vendrel::test::waitUntil;

// A settable clock: real time plus an offset the test moves forward.
struct TestClock {
    std::chrono::steady_clock::duration offset{};
    std::chrono::steady_clock::time_point now() const {
        return std::chrono::steady_clock::now() + offset;
    }
    void advance(std::chrono::milliseconds d) { offset += d; }
};

inline TerminalTiming fastTiming(TestClock *clock) {
    TerminalTiming t;
    t.outputBatch = std::chrono::milliseconds(8);
    t.startupQuiet = std::chrono::milliseconds(150);
    t.countdownStep = std::chrono::milliseconds(5);
    t.bellMute = std::chrono::milliseconds(60);
    t.eventLogBatch = std::chrono::milliseconds(10);
    t.now = [clock] { return clock->now(); };
    return t;
}

// Records what the controller sends; the test emits its events.
class RecordingBackend final : public SessionBackend {
public:
    void send(QByteArrayView data) override { sent.append(data.toByteArray()); }
    void resize(qint64 c, qint64 r) override { sizes.append({int(c), int(r)}); }
    void close() override { ++closes; }
    void terminate() override { ++terminates; }
    void emitEvent(const SessionEvent &e) { emit sessionEvent(e); }
    void finish() { emit finished(); }
    QByteArray sentBytes() const { return sent.join(); }

    QList<QByteArray> sent;
    QList<QPair<int, int>> sizes;
    int closes = 0, terminates = 0;
};

struct Pane {
    explicit Pane(QMap<QString, QString> settings,
                  TerminalController::BackendFactory factory = nullptr,
                  std::function<void(TerminalTiming &)> tweak = nullptr)
        : view(80, 24) {
        TerminalTiming t = fastTiming(&clock);
        if (tweak)
            tweak(t);
        ConnectionRequest r{QUuid::createUuid(), std::nullopt, QStringLiteral("pane"),
                            std::move(settings)};
        c = std::make_unique<TerminalController>(r, &view, std::move(factory), t);
        c->closeWindow = [this] { ++closes; };
        c->onEndedChanged = [this] { ++endedChanges; };
    }
    // A factory that hands out a fresh RecordingBackend and remembers it.
    static TerminalController::BackendFactory recording(QList<RecordingBackend *> *made) {
        return [made] {
            auto b = std::make_unique<RecordingBackend>();
            made->append(b.get());
            return std::unique_ptr<SessionBackend>(std::move(b));
        };
    }
    QString screen() const { return view.engine.screenText(); }

    TestClock clock;
    TerminalEngineView view;
    std::unique_ptr<TerminalController> c;
    int closes = 0;
    int endedChanges = 0;
};

inline QList<QJsonObject> readFrameLog(const QString &path) {
    QList<QJsonObject> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    return out;
}

} // namespace vendrel::testing
