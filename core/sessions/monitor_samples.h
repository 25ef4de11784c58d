// Samples printed by the server monitor's remote loop and the figures made
// from them. The monitor service splits the helper's output into trimmed
// lines, feeds each non-empty one to a MonitorSampleParser and folds every
// completed sample into that server's MonitorMetricsBuilder.
#pragma once

#include <optional>

#include <QDateTime>
#include <QHash>
#include <QString>

namespace vendrel {

// The 1-, 5- and 15-minute load averages.
struct LoadAverage {
    double one = 0;
    double five = 0;
    double fifteen = 0;

    friend bool operator==(const LoadAverage &, const LoadAverage &) = default;
};

// One completed sample.
struct MonitorSample {
    // Sum of the eight counters of the aggregate CPU line; absent unless
    // all eight were present and readable (and their sum fits 64 bits).
    std::optional<quint64> cpuTotal;
    // Idle plus I/O wait; absent exactly when cpuTotal is.
    std::optional<quint64> cpuIdle;
    // The server said it cannot read its CPU counters.
    bool cpuUnsupported = false;
    // (total - available) / total memory.
    std::optional<double> memUsedFraction;
    // Used capacity of the disk path's file system, in percent.
    std::optional<double> diskPercent;
    std::optional<LoadAverage> loadAverage;

    friend bool operator==(const MonitorSample &, const MonitorSample &) = default;
};

// The figures shown for a monitored server.
struct ServerMetrics {
    std::optional<double> cpuPercent;    // 0 to 100
    std::optional<double> memoryPercent; // 0 to 100
    std::optional<double> diskPercent;   // 0 to 100
    std::optional<LoadAverage> loadAverage;
    QDateTime updatedAt = QDateTime::currentDateTimeUtc();

    friend bool operator==(const ServerMetrics &, const ServerMetrics &) = default;
};

// Collects key=value fields over one or more lines until one holds "eot".
class MonitorSampleParser {
public:
    // One output line; returns the sample when the line completed one.
    std::optional<MonitorSample> feed(const QString &line);

    QHash<QString, QString> fields;
};

// Turns consecutive samples into figures. CPU usage needs two samples with
// counters: it is the share of non-idle time between them.
class MonitorMetricsBuilder {
public:
    // Folds a sample in and returns a copy of the updated figures; a figure
    // the sample lacks keeps its previous value.
    ServerMetrics fold(const MonitorSample &sample,
                       const QDateTime &now = QDateTime::currentDateTimeUtc());

    std::optional<quint64> prevTotal;
    std::optional<quint64> prevIdle;
    // True once any sample carried CPU counters; with a sample's
    // cpuUnsupported it tells a server without counters from a live one.
    bool sawCPU = false;
    ServerMetrics metrics;
};

} // namespace vendrel
