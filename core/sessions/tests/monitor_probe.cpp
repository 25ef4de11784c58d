// Test tool: lets a test outside C++ use the monitor code itself.
//   monitor-probe command INTERVAL PATH   prints the remote command
//   monitor-probe fold                    reads lines on stdin, feeds each to
//                                         the parser, and prints one JSON line
//                                         per completed sample with the sample
//                                         and the folded figures
#include "core/sessions/monitor_samples.h"
#include "core/sessions/monitor_script.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <QJsonDocument>
#include <QJsonObject>

using namespace vendrel;

namespace {

// An empty optional becomes JSON null, so its key still appears in the output. A present value
// goes through double, so a cpuTotal or cpuIdle counter above 2^53 can lose its lowest digits.
template <typename T>
QJsonValue json(const std::optional<T> &value)
{
    return value ? QJsonValue(double(*value)) : QJsonValue();
}

// A non-template overload wins over the template for the same argument, so the three-part load
// lands here and becomes an object instead of being cast to double.
QJsonValue json(const std::optional<LoadAverage> &load)
{
    if (!load)
        return QJsonValue();
    return QJsonObject{{QStringLiteral("one"), load->one},
                       {QStringLiteral("five"), load->five},
                       {QStringLiteral("fifteen"), load->fifteen}};
}

// One parser and one builder serve the whole input: the parser gathers fields across lines, and
// the builder needs the previous sample's counters for a CPU percentage. The first sample
// therefore prints cpuPercent as null.
int fold()
{
    MonitorSampleParser parser;
    MonitorMetricsBuilder builder;
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto sample = parser.feed(QString::fromStdString(line));
        // The line only added fields. Fields still waiting for an eot when the input ends are
        // never printed.
        if (!sample)
            continue;
        const ServerMetrics m = builder.fold(*sample);
        const QJsonObject out{
            {QStringLiteral("sample"),
             QJsonObject{{QStringLiteral("cpuTotal"), json(sample->cpuTotal)},
                         {QStringLiteral("cpuIdle"), json(sample->cpuIdle)},
                         {QStringLiteral("cpuUnsupported"), sample->cpuUnsupported},
                         {QStringLiteral("memUsedFraction"), json(sample->memUsedFraction)},
                         {QStringLiteral("diskPercent"), json(sample->diskPercent)},
                         {QStringLiteral("loadAverage"), json(sample->loadAverage)}}},
            {QStringLiteral("metrics"),
             QJsonObject{{QStringLiteral("cpuPercent"), json(m.cpuPercent)},
                         {QStringLiteral("memoryPercent"), json(m.memoryPercent)},
                         {QStringLiteral("diskPercent"), json(m.diskPercent)},
                         {QStringLiteral("loadAverage"), json(m.loadAverage)}}},
            {QStringLiteral("sawCPU"), builder.sawCPU},
        };
        // Compact output has no line breaks inside the object, so a reader can take one line as
        // one sample.
        std::cout << QJsonDocument(out).toJson(QJsonDocument::Compact).toStdString() << '\n';
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "command") == 0) {
        // Text that is not a number makes atoi return 0, which the command raises to its smallest
        // interval, 2.
        const QByteArray text =
            MonitorScript::command(std::atoi(argv[2]), QString::fromUtf8(argv[3])).toUtf8();
        // Written by length with nothing added, not even a newline, so the output is exactly the
        // command.
        std::fwrite(text.data(), 1, size_t(text.size()), stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "fold") == 0)
        return fold();
    std::fprintf(stderr, "usage: %s command INTERVAL PATH | fold\n", argv[0]);
    return 2;
}
