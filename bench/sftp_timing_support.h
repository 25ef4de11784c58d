// What the Files tab's timing programs (bench/sftp_*_timing.cpp) share: a
// wait in the event loop with a deadline, a figure from /proc/<pid>/status,
// a 10 ms timer's longest gap, and the model connected to the bench's sshd
// on loopback as root with a native key (host key accepted).
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "app/sftp/model/sftp_browser_model.h"
#include "tests/support/qt/wait_until.h"

namespace vendrel::bench {

// Sleeps in the event loop as the application does, with a deadline (the
// tests' own wait: the timed overload of processEvents would spin).
using vendrel::test::waitUntil;

// One field of a /proc/<pid>/status file ("VmHWM:"), its number only.
inline QByteArray statusField(const QString &file, const char *field) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return "?";
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first();
    return "?";
}

// "<program>: <what>" on standard error; the exit status of a failed run.
inline int fail(const QString &what) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(what));
    return 1;
}

inline double seconds(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e9; }

// Longest gap between ticks of a 10 ms timer while it runs.
struct GapMeter {
    GapMeter() {
        clock.start();
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, &tick, [this] {
            const qint64 now = clock.nsecsElapsed();
            if (ticks++ > 0)
                longest = std::max(longest, now - last);
            last = now;
        });
        tick.start(10);
    }
    QElapsedTimer clock;
    QTimer tick;
    qint64 last = 0, longest = 0;
    int ticks = 0;
};

// The settings of the bench's server: 127.0.0.1:`port` as root with the
// private key file `key`, no agent.
inline HelperSettings rootKeySettings(const QString &port, const QString &key) {
    return {{QStringLiteral("Protocol"), QStringLiteral("ssh")},
            {QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("PortNumber"), port},
            {QStringLiteral("UserName"), QStringLiteral("root")},
            {QStringLiteral("PublicKeyFile"), key},
            {QStringLiteral("TryAgent"), QStringLiteral("0")}};
}

// Connects `model` (a private state folder: the first host key is new and
// accepted) and waits until it is ready and its first listing is in.
// False when it failed or ended instead, or after a minute.
inline bool connectReady(SftpBrowserModel &model) {
    QObject::connect(&model, &SftpBrowserModel::hostKeyChanged, &model, [&model] {
        if (model.hostKey())
            model.answerHostKey(*model.hostKey(), HostKeyDecision::accept);
    });
    model.connect();
    return waitUntil(
               [&] {
                   return (model.phase().is(SftpPhase::Kind::ready) && !model.loading()) ||
                          model.phase().is(SftpPhase::Kind::failed) ||
                          model.phase().is(SftpPhase::Kind::ended);
               },
               60000) &&
           model.phase().is(SftpPhase::Kind::ready);
}

} // namespace vendrel::bench
