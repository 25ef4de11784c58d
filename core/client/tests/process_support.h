// Shared pieces of the SessionProcess tests: waiting for events with a
// deadline, recording what a process delivers, reading /proc.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <sys/types.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QString>

#include "core/client/session_process.h"
#include "tests/support/qt/wait_until.h"

namespace vendrel::test {

// Runs the event loop until `done` holds or the deadline passes.
struct Recorder {
    std::vector<SessionEvent> events;
    int finishedCount = 0;
    bool exited = false;
    bool eventAfterFinish = false;

    void attach(SessionProcess *p) {
        QObject::connect(p, &SessionBackend::sessionEvent, p, [this](const SessionEvent &e) {
            if (finishedCount)
                eventAfterFinish = true;
            events.push_back(e);
        });
        QObject::connect(p, &SessionBackend::finished, p, [this] { ++finishedCount; });
        QObject::connect(p, &SessionProcess::helperExited, p, [this](int) { exited = true; });
    }

    template <typename T>
    std::vector<T> all() const {
        std::vector<T> out;
        for (const SessionEvent &e : events)
            if (const T *v = e.get<T>())
                out.push_back(*v);
        return out;
    }

    // The index of the first event of type T from `from` on, or -1.
    template <typename T>
    int find(std::size_t from = 0) const {
        for (std::size_t i = from; i < events.size(); ++i)
            if (events[i].is<T>())
                return int(i);
        return -1;
    }

    QByteArray output(bool stderrStream = false) const {
        QByteArray out;
        for (const SessionEvent &e : events)
            if (const auto *o = e.get<OutputEvent>(); o && o->isStderr == stderrStream)
                out += o->data;
        return out;
    }
};

inline bool processGone(pid_t pid) {
    return !QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

inline QByteArray procFile(pid_t pid, const char *name) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// This test's state folder (kept for the secrets scan under CTest), or a
// scratch folder when run by hand.
inline QString testState() {
    QString dir = qEnvironmentVariable("VN_TEST_STATE");
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/vendrel-client-tests");
    QDir().mkpath(dir);
    return dir;
}

} // namespace vendrel::test
