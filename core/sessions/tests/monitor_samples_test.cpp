// Sample lines into samples, and samples into figures.
#include "core/sessions/monitor_samples.h"

#include <gtest/gtest.h>

using namespace vendrel;

namespace {

// The eight counters add up to 100 + 50 + 800 + 50 = 1000, and idle plus wait is 800 + 50 = 850;
// that is where withCpu(1000, 850) comes from. There is no eot here, so each case decides where
// the sample ends.
const QString kCpu1000 = QStringLiteral(
    "cpu_u=100 cpu_n=0 cpu_s=50 cpu_i=800 cpu_w=50 cpu_q=0 cpu_t=0 cpu_x=0");

MonitorSample withCpu(quint64 total, quint64 idle)
{
    MonitorSample s;
    s.cpuTotal = total;
    s.cpuIdle = idle;
    return s;
}

// The lines go to one parser in order, and only the last may complete a sample. The label is
// printed when a check fails, since all cases share one loop.
struct ParseCase {
    const char *what;
    QStringList lines;
    MonitorSample expected;
};

// Pins what the parser accepts. A malformed value never stops a sample from completing; it only
// leaves the figure that needed it unset, so many bad inputs compare equal to an empty sample.
TEST(MonitorSampleParser, LinesMakeSamples) {
    MonitorSample cpu = withCpu(1000, 850);
    MonitorSample empty;
    MonitorSample unsupported;
    unsupported.cpuUnsupported = true;
    MonitorSample mem;
    // From mem_total=1000 and mem_avail=250: 1 - 250 / 1000 = 0.75.
    mem.memUsedFraction = 0.75;
    auto disk = [](double v) {
        MonitorSample s;
        s.diskPercent = v;
        return s;
    };
    MonitorSample load;
    load.loadAverage = LoadAverage{0.5, 0.4, 0.3};
    // The largest total that still fits: one counter holds 2^64 - 1 and the other seven are 0.
    // With cpu_n=1 the sum would be 2^64, and that case expects no counters at all.
    MonitorSample maxCpu = withCpu(UINT64_MAX, 0);
    MonitorSample plusCpu = withCpu(1000, 850);

    // Cases that append a second cpu_n or cpu_u rely on the later value winning: the good one from
    // kCpu1000 is replaced, and one bad key drops both total and idle. With eot first on the line
    // the counters after it still count, so a whole line is read before its sample is built. Idle
    // and wait of 2^63 each add up to 2^64, which is also refused.
    const ParseCase cases[] = {
        {"eot on its own line", {kCpu1000, QStringLiteral("eot=1")}, cpu},
        {"eot sharing the line", {kCpu1000 + QStringLiteral(" eot=1")}, cpu},
        {"eot=0 also ends a sample", {kCpu1000, QStringLiteral("eot=0")}, cpu},
        {"eot first on the line", {QStringLiteral("eot=1 ") + kCpu1000}, cpu},
        {"fields over many lines", {QStringLiteral("cpu_u=100 cpu_n=0 cpu_s=50"),
                                    QStringLiteral("cpu_i=800 cpu_w=50"),
                                    QStringLiteral("cpu_q=0 cpu_t=0 cpu_x=0 eot=1")}, cpu},
        {"runs of spaces", {QStringLiteral("  cpu_u=100   cpu_n=0 cpu_s=50 cpu_i=800 cpu_w=50 "
                                           "cpu_q=0 cpu_t=0 cpu_x=0  eot=1 ")}, cpu},
        {"a leading plus", {QStringLiteral("cpu_u=+100 cpu_n=0 cpu_s=50 cpu_i=+800 cpu_w=50 "
                                           "cpu_q=0 cpu_t=0 cpu_x=+0 eot=1")}, plusCpu},
        {"a missing cpu key", {QStringLiteral("cpu_u=100 cpu_n=0 cpu_s=50 cpu_i=800 cpu_w=50 "
                                              "cpu_q=0 cpu_t=0 eot=1")}, empty},
        {"a negative cpu key", {kCpu1000 + QStringLiteral(" cpu_n=-1 eot=1")}, empty},
        {"a cpu key with a fraction", {kCpu1000 + QStringLiteral(" cpu_n=1.0 eot=1")}, empty},
        {"an empty cpu key", {kCpu1000 + QStringLiteral(" cpu_n= eot=1")}, empty},
        {"a bare plus", {kCpu1000 + QStringLiteral(" cpu_n=+ eot=1")}, empty},
        {"two signs", {kCpu1000 + QStringLiteral(" cpu_n=++1 eot=1")}, empty},
        {"a counter past 64 bits", {kCpu1000 + QStringLiteral(" cpu_u=18446744073709551616 eot=1")}, empty},
        {"the largest counter", {QStringLiteral("cpu_u=18446744073709551615 cpu_n=0 cpu_s=0 cpu_i=0 "
                                                "cpu_w=0 cpu_q=0 cpu_t=0 cpu_x=0 eot=1")}, maxCpu},
        {"a sum past 64 bits", {QStringLiteral("cpu_u=18446744073709551615 cpu_n=1 cpu_s=0 cpu_i=0 "
                                               "cpu_w=0 cpu_q=0 cpu_t=0 cpu_x=0 eot=1")}, empty},
        {"idle and wait past 64 bits together", {QStringLiteral(
             "cpu_u=0 cpu_n=0 cpu_s=0 cpu_i=9223372036854775808 cpu_w=9223372036854775808 cpu_q=0 "
             "cpu_t=0 cpu_x=0 eot=1")}, empty},
        {"cpu unsupported", {QStringLiteral("cpu_unsupported=1 eot=1")}, unsupported},
        {"cpu unsupported only when exactly 1", {QStringLiteral("cpu_unsupported=01 eot=1")}, empty},
        {"memory", {QStringLiteral("mem_total=1000"), QStringLiteral("mem_avail=250"),
                    QStringLiteral("eot=1")}, mem},
        {"memory total 0", {QStringLiteral("mem_total=0 mem_avail=0 eot=1")}, empty},
        {"memory total negative", {QStringLiteral("mem_total=-10 mem_avail=0 eot=1")}, empty},
        {"memory without available", {QStringLiteral("mem_total=1000 eot=1")}, empty},
        {"memory with white space", {QStringLiteral("mem_total=1000\t mem_avail=250 eot=1")}, empty},
        {"memory not finite", {QStringLiteral("mem_total=inf mem_avail=1 eot=1")}, empty},
        {"disk 105 stays in the sample", {QStringLiteral("disk_pct=105 eot=1")}, disk(105)},
        {"disk -3", {QStringLiteral("disk_pct=-3 eot=1")}, disk(-3)},
        {"disk with a fraction", {QStringLiteral("disk_pct=42.5 eot=1")}, disk(42.5)},
        {"disk abc", {QStringLiteral("disk_pct=abc eot=1")}, empty},
        {"disk with its percent sign", {QStringLiteral("disk_pct=42% eot=1")}, empty},
        {"disk not a number", {QStringLiteral("disk_pct=nan eot=1")}, empty},
        {"a later value wins", {QStringLiteral("disk_pct=10"), QStringLiteral("disk_pct=20 eot=1")},
         disk(20)},
        {"a value holding =", {QStringLiteral("disk_pct=5=6 eot=1")}, empty},
        {"load", {QStringLiteral("load1=0.5 load5=0.4 load15=0.3 eot=1")}, load},
        {"partial load", {QStringLiteral("load1=0.5 load5=0.4 eot=1")}, empty},
        {"tabs do not separate", {QStringLiteral("load1=0.5\tload5=0.4 load15=0.3 eot=1")}, empty},
        {"fields without =", {QStringLiteral("foo bar"), QStringLiteral("eot=1")}, empty},
        {"empty keys and values", {QStringLiteral("= =x x= =eot eot=")}, empty},
        {"an empty line", {QString(), QStringLiteral("eot=1")}, empty},
    };
    for (const ParseCase &c : cases) {
        MonitorSampleParser parser;
        // Stops one short of the end, so a parser that completed a sample too early fails here.
        for (qsizetype i = 0; i + 1 < c.lines.size(); ++i)
            EXPECT_FALSE(parser.feed(c.lines.at(i)).has_value()) << c.what;
        const auto sample = parser.feed(c.lines.last());
        // Must be an ASSERT: the next check dereferences the sample.
        ASSERT_TRUE(sample.has_value()) << c.what;
        EXPECT_EQ(*sample, c.expected) << c.what;
        // Finishing a sample has to empty the collected fields, or they would turn up in the next
        // one.
        EXPECT_TRUE(parser.fields.isEmpty()) << c.what;
    }
}

// Looks at the fields while a sample is still being collected, then sends two ends in a row to
// show that the second sample starts from nothing.
TEST(MonitorSampleParser, KeepsCollectingUntilEotAndStartsAfreshAfterIt) {
    MonitorSampleParser parser;
    EXPECT_FALSE(parser.feed(QStringLiteral("disk_pct=50 =7")).has_value());
    EXPECT_FALSE(parser.feed(QStringLiteral("foo eot")).has_value()); // "eot" without "="
    // Fields are held as text until the sample ends, so the value is still the string and not a
    // number.
    EXPECT_EQ(parser.fields.value(QStringLiteral("disk_pct")), u"50");
    EXPECT_EQ(parser.fields.value(QString()), u"7"); // the empty key is kept like any other
    ASSERT_TRUE(parser.feed(QStringLiteral("eot=1")).has_value());
    // Nothing of the first sample leaks into the next.
    const auto next = parser.feed(QStringLiteral("eot=1"));
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, MonitorSample{});
}

// The figure is 100 * (1 - idle growth / total growth) between two samples with counters. From
// 1000/850 to 1100/900 the total grows by 100 and idle by 50, which gives 50.
TEST(MonitorMetricsBuilder, CpuFromConsecutiveCounters) {
    struct Case {
        const char *what;
        std::vector<MonitorSample> samples;
        std::optional<double> cpu;
    };
    const MonitorSample none;
    // When idle falls from 850 to 10, its growth is taken as 10, so 1 - 10 / 100 gives 90. Idle
    // growing by 200 against a total of 100 would give -100 and is clamped to 0. The last case
    // spans the full 64-bit range, so the differences must not pass through a signed type.
    const Case cases[] = {
        {"first sample only", {withCpu(1000, 850)}, std::nullopt},
        {"half busy", {withCpu(1000, 850), withCpu(1100, 900)}, 50.0},
        {"idle falling counts from zero", {withCpu(1000, 850), withCpu(1100, 10)}, 90.0},
        {"total not growing leaves the figure", {withCpu(1000, 850), withCpu(1000, 800)}, std::nullopt},
        {"total shrinking leaves the figure", {withCpu(1000, 850), withCpu(1100, 900), withCpu(900, 0)},
         50.0},
        // The counters of a sample that did not grow still become the
        // previous ones: 1000/800 to 1100/900 is fully idle.
        {"counters kept even when the total did not grow",
         {withCpu(1000, 850), withCpu(1000, 800), withCpu(1100, 900)}, 0.0},
        {"idle growing more than the total clamps to 0", {withCpu(1000, 500), withCpu(1100, 700)}, 0.0},
        {"no idle at all", {withCpu(1000, 850), withCpu(1100, 850)}, 100.0},
        {"samples without counters keep the figure and the previous counters",
         {withCpu(1000, 850), none, withCpu(1100, 900), none}, 50.0},
        {"across the whole counter range", {withCpu(0, 0), withCpu(UINT64_MAX, UINT64_MAX / 2)}, 50.0},
    };
    for (const Case &c : cases) {
        // A fresh builder for each case, because the previous counters and the last figure live in
        // it. Only the result of the final fold is compared.
        MonitorMetricsBuilder builder;
        ServerMetrics m;
        for (const MonitorSample &s : c.samples)
            m = builder.fold(s);
        // Compares presence first and stops on a mismatch, so the dereference below is reached
        // only when both sides hold a value.
        ASSERT_EQ(m.cpuPercent.has_value(), c.cpu.has_value()) << c.what;
        if (c.cpu) {
            EXPECT_NEAR(*m.cpuPercent, *c.cpu, 1e-9) << c.what;
        }
        // True even for a single sample with no percentage yet: it records that counters arrived,
        // not that a figure could be worked out.
        EXPECT_TRUE(builder.sawCPU) << c.what;
    }
}

// Memory arrives as a fraction and is multiplied by 100, while disk is already a percentage; both
// are then held within 0 to 100.
TEST(MonitorMetricsBuilder, MemoryDiskAndLoadAreClampedCopiedAndKept) {
    struct Case {
        const char *what;
        MonitorSample sample;
        std::optional<double> memory, disk;
    };
    auto sample = [](std::optional<double> mem, std::optional<double> disk) {
        MonitorSample s;
        s.memUsedFraction = mem;
        s.diskPercent = disk;
        return s;
    };
    // A fraction of 1.5 would be 150 and becomes 100; -0.5 would be -50 and becomes 0. The parser
    // passes a disk value of 105 or -3 through unchanged, so the limit is applied in the builder.
    const Case cases[] = {
        {"in range", sample(0.75, 42.5), 75.0, 42.5},
        {"above", sample(1.5, 105), 100.0, 100.0},
        {"below", sample(-0.5, -3), 0.0, 0.0},
        {"exact ends", sample(1.0, 0), 100.0, 0.0},
    };
    for (const Case &c : cases) {
        MonitorMetricsBuilder builder;
        const ServerMetrics m = builder.fold(c.sample);
        EXPECT_EQ(m.memoryPercent, c.memory) << c.what;
        EXPECT_EQ(m.diskPercent, c.disk) << c.what;
        // These samples carry no counters, and memory or disk figures alone must not set the flag.
        EXPECT_FALSE(builder.sawCPU) << c.what;
    }

    // What a sample lacks keeps its earlier value; nothing is cleared.
    MonitorMetricsBuilder builder;
    MonitorSample full = sample(0.25, 30);
    full.loadAverage = LoadAverage{1.5, 1.25, 1.0};
    // Three folds in order: counters only, then everything but counters, then counters again. The
    // middle one must not disturb the stored 1000/850, or the last could not reach 50.
    builder.fold(withCpu(1000, 850));
    builder.fold(full);
    MonitorSample cpuOnly = withCpu(1100, 900);
    // The flag does not cancel counters in the same sample: the CPU figure is still computed.
    cpuOnly.cpuUnsupported = true;
    // A fixed time is passed in so that the whole struct, updatedAt included, can be compared with
    // an exact value.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const ServerMetrics m = builder.fold(cpuOnly, at);
    ServerMetrics expected;
    expected.cpuPercent = 50;
    expected.memoryPercent = 25;
    expected.diskPercent = 30;
    expected.loadAverage = LoadAverage{1.5, 1.25, 1.0};
    expected.updatedAt = at;
    EXPECT_EQ(m, expected);
    // The returned value and the builder's own copy must agree after a fold.
    EXPECT_EQ(builder.metrics, expected);
    // The time is part of the value.
    expected.updatedAt = at.addSecs(1);
    EXPECT_NE(m, expected);
}

// Runs parser and builder together on what the remote loop prints when it cannot read the CPU
// counters. The other figures still come through.
TEST(MonitorMetricsBuilder, ServerWithoutCountersNeverSawCpu) {
    MonitorSampleParser parser;
    MonitorMetricsBuilder builder;
    const auto s = parser.feed(QStringLiteral("cpu_unsupported=1 mem_total=100 mem_avail=40 eot=1"));
    ASSERT_TRUE(s.has_value());
    const ServerMetrics m = builder.fold(*s);
    EXPECT_TRUE(s->cpuUnsupported);
    // The unsupported marker is not a counter, so the flag stays false and the percentage below
    // stays unset.
    EXPECT_FALSE(builder.sawCPU);
    EXPECT_FALSE(m.cpuPercent.has_value());
    // 40 of 100 available means 60 percent used. The comparison allows for rounding, since 0.4 has
    // no exact binary form.
    EXPECT_DOUBLE_EQ(*m.memoryPercent, 60.0);
}

} // namespace
