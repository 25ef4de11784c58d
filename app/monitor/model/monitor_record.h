// The service's record of one monitored session (private to the service).
#pragma once

#include <limits>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QSet>
#include <QUuid>

#include "app/monitor/model/monitor_service.h"
#include "core/client/session_process.h"

namespace vendrel {

struct MonitorService::Monitor {
    QUuid id;
    // The current attempt's helper; none between attempts.
    std::unique_ptr<SessionProcess, void (*)(SessionProcess *)> process{nullptr, [](SessionProcess *p) {
                                                                            // Never deleted inside its own signal.
                                                                            if (p)
                                                                                p->deleteLater();
                                                                        }};
    qint64 pid = 0;
    // Grows with every attempt; callbacks of an older attempt (or of a
    // stopped record, 0) do nothing.
    quint64 generation = 0;
    std::optional<MonitorRules::SpawnConfig> spawnConfig;
    QByteArray lineBuffer;
    MonitorSampleParser parser;
    MonitorMetricsBuilder builder;
    int failures = 0;
    qint64 retryAt = std::numeric_limits<qint64>::min();
    qint64 connectingSince = std::numeric_limits<qint64>::min();
    bool awaitingSecret = false;
    std::optional<QString> promptedUser;
    QSet<QString> autoFilled;
    // The settings the helper was opened with (for the prompt's account).
    SettingsMap settings;
};

} // namespace vendrel
