// Waiting for a backend's callback in tests, with a deadline.
#pragma once

#include <optional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <gtest/gtest.h>

#include "core/base/secret.h"

namespace vendrel::test {

// Starts `start(callback)` and turns the event loop until the callback
// ran or 30 s passed.
template <class Reply, class Start>
Reply await(Start start, int deadlineMs = 30'000) {
    std::optional<Reply> out;
    start([&out](Reply reply) { out = std::move(reply); });
    QDeadlineTimer deadline(deadlineMs);
    while (!out && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(out.has_value()) << "no answer within the deadline";
    return out.value_or(Reply{});
}

inline Secret passwordFromFile(const QByteArray &envName) {
    QFile file(QString::fromLocal8Bit(qgetenv(envName.constData())));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll().trimmed();
    Secret secret(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    wipe(bytes);
    return secret;
}

} // namespace vendrel::test
