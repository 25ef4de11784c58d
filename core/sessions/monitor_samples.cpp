#include "core/sessions/monitor_samples.h"

#include <array>
#include <cmath>

namespace vendrel {

namespace {

// In the order of the aggregate line of /proc/stat: user, nice, system,
// idle, I/O wait, hardware and software interrupts, steal.
constexpr std::array<const char16_t *, 8> kCpuKeys = {
    u"cpu_u", u"cpu_n", u"cpu_s", u"cpu_i", u"cpu_w", u"cpu_q", u"cpu_t", u"cpu_x"};
constexpr std::size_t kIdleIndex = 3;
constexpr std::size_t kIoWaitIndex = 4;

// An unsigned 64-bit decimal counter: an optional "+", then digits only.
std::optional<quint64> readCounter(const QString &text)
{
    qsizetype i = 0;
    if (i < text.size() && text.at(i) == u'+')
        ++i;
    if (i == text.size())
        return std::nullopt;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (__builtin_mul_overflow(value, quint64{10}, &value)
            || __builtin_add_overflow(value, quint64(c - u'0'), &value))
            return std::nullopt;
    }
    return value;
}

// A decimal number as written, without surrounding white space. Only
// finite values count: an "inf" or "nan" from a broken server would turn
// every figure made from it into nonsense.
std::optional<double> readNumber(const QHash<QString, QString> &fields, const QString &key)
{
    const auto it = fields.constFind(key);
    if (it == fields.constEnd())
        return std::nullopt;
    const QString &text = *it;
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok); // C locale
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double clampPercent(double value)
{
    if (!(value > 0)) // negative, zero and not a number
        return 0;
    return value > 100 ? 100 : value;
}

MonitorSample sampleFrom(const QHash<QString, QString> &fields)
{
    MonitorSample sample;

    std::array<quint64, kCpuKeys.size()> counters{};
    bool haveCpu = true;
    quint64 total = 0;
    for (std::size_t i = 0; i < kCpuKeys.size() && haveCpu; ++i) {
        const auto it = fields.constFind(QString::fromUtf16(kCpuKeys[i]));
        const auto value = it == fields.constEnd() ? std::nullopt : readCounter(*it);
        // A sum past 64 bits is a broken sample: it carries no counters.
        if (!value || __builtin_add_overflow(total, *value, &total))
            haveCpu = false;
        else
            counters[i] = *value;
    }
    if (haveCpu) {
        sample.cpuTotal = total;
        // Cannot overflow: both are part of the total.
        sample.cpuIdle = counters[kIdleIndex] + counters[kIoWaitIndex];
    }

    sample.cpuUnsupported = fields.value(QStringLiteral("cpu_unsupported")) == u"1";

    const auto memTotal = readNumber(fields, QStringLiteral("mem_total"));
    const auto memAvail = readNumber(fields, QStringLiteral("mem_avail"));
    if (memTotal && memAvail && *memTotal > 0)
        sample.memUsedFraction = (*memTotal - *memAvail) / *memTotal;

    sample.diskPercent = readNumber(fields, QStringLiteral("disk_pct"));

    const auto one = readNumber(fields, QStringLiteral("load1"));
    const auto five = readNumber(fields, QStringLiteral("load5"));
    const auto fifteen = readNumber(fields, QStringLiteral("load15"));
    if (one && five && fifteen)
        sample.loadAverage = LoadAverage{*one, *five, *fifteen};
    return sample;
}

} // namespace

std::optional<MonitorSample> MonitorSampleParser::feed(const QString &line)
{
    // Spaces separate fields; a tab is part of a field.
    const auto pieces = QStringView(line).split(u' ', Qt::SkipEmptyParts);
    for (const QStringView piece : pieces) {
        const qsizetype eq = piece.indexOf(u'=');
        if (eq < 0)
            continue;
        fields.insert(piece.left(eq).toString(), piece.mid(eq + 1).toString());
    }
    const auto eot = fields.find(QStringLiteral("eot"));
    if (eot == fields.end())
        return std::nullopt;
    fields.erase(eot);
    MonitorSample sample = sampleFrom(fields);
    fields.clear();
    return sample;
}

ServerMetrics MonitorMetricsBuilder::fold(const MonitorSample &sample, const QDateTime &now)
{
    if (sample.cpuTotal && sample.cpuIdle) {
        sawCPU = true;
        const quint64 total = *sample.cpuTotal;
        const quint64 idle = *sample.cpuIdle;
        if (prevTotal && prevIdle && total > *prevTotal) {
            const double totalDelta = double(total - *prevTotal);
            // Idle going backwards (a counter reset): count from zero.
            const double idleDelta = idle >= *prevIdle ? double(idle - *prevIdle) : double(idle);
            metrics.cpuPercent = clampPercent((1.0 - idleDelta / totalDelta) * 100.0);
        }
        prevTotal = total;
        prevIdle = idle;
    }
    if (sample.memUsedFraction)
        metrics.memoryPercent = clampPercent(*sample.memUsedFraction * 100.0);
    if (sample.diskPercent)
        metrics.diskPercent = clampPercent(*sample.diskPercent);
    if (sample.loadAverage)
        metrics.loadAverage = sample.loadAverage;
    metrics.updatedAt = now;
    return metrics;
}

} // namespace vendrel
