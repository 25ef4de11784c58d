// Lines from a monitored server, which may print anything: samples come out
// without a crash and every figure stays within 0 to 100.
#include "core/sessions/monitor_samples.h"
#include "fuzz_check.h"

using namespace vendrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    MonitorSampleParser parser;
    MonitorMetricsBuilder builder;
    for (const QString &line : text.split(u'\n')) {
        const auto sample = parser.feed(line.trimmed());
        if (!sample)
            continue;
        FUZZ_CHECK(sample->cpuTotal.has_value() == sample->cpuIdle.has_value());
        if (sample->cpuTotal)
            FUZZ_CHECK(*sample->cpuIdle <= *sample->cpuTotal);
        const ServerMetrics m = builder.fold(*sample);
        for (const auto &figure : {m.cpuPercent, m.memoryPercent, m.diskPercent}) {
            if (figure)
                FUZZ_CHECK(*figure >= 0 && *figure <= 100);
        }
    }
    return 0;
}
