// The server monitor's remote loop: its exact text, and what it does when
// this machine's dash and bash run it.
#include "core/sessions/monitor_samples.h"
#include "core/sessions/monitor_script.h"
#include "core/sessions/saved_session.h"

#include <algorithm>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vendrel;

namespace {

// Everything after the disk path, as the loop is written for the server.
const QString kLoop = QStringLiteral(
    R"('; while :; do { awk 'NR==1{print "cpu_u="$2" cpu_n="$3" cpu_s="$4" cpu_i="$5" cpu_w="$6" cpu_q="$7" cpu_t="$8" cpu_x="$9} NR>1{exit}' /proc/stat || echo cpu_unsupported=1; awk '/^MemTotal:/{printf "mem_total=%s\n",$2}/^MemAvailable:/{printf "mem_avail=%s\n",$2}' /proc/meminfo; awk '{print "load1="$1" load5="$2" load15="$3}' /proc/loadavg; df -kP "$M" | tail -1 | awk '{gsub(/%/,"",$5); print "disk_pct="$5}'; echo eot=1; } 2>/dev/null; sleep "$S"; S="$I"; done)");

TEST(MonitorScript, CommandTextIsExact) {
    struct Case {
        qint64 interval;
        QString path;
        QString head;
    } cases[] = {
        {60, QStringLiteral("/"), QStringLiteral("I=60; S=2; M='/")},
        {0, QStringLiteral("  "), QStringLiteral("I=2; S=2; M='/")},
        {1, QStringLiteral("\t/var \t"), QStringLiteral("I=2; S=2; M='/var")},
        {2, QString(), QStringLiteral("I=2; S=2; M='/")},
        {-5, QStringLiteral("/"), QStringLiteral("I=2; S=2; M='/")},
        {3, QStringLiteral("/mnt/it's"), QStringLiteral("I=3; S=2; M='/mnt/it'\\''s")},
        // Line breaks are not trimmed: they are part of the path.
        {10, QStringLiteral(" \n/x\n "), QStringLiteral("I=10; S=2; M='\n/x\n")},
        // A hand-edited session file may hold any 64-bit interval.
        {Q_INT64_C(4294967301), QStringLiteral("/"), QStringLiteral("I=4294967301; S=2; M='/")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MonitorScript::command(c.interval, c.path), c.head + kLoop)
            << c.interval << " " << c.path.toStdString();
    }

    // From a session's monitor settings only the interval and the path
    // count; the show flags change nothing.
    MonitorConfig config;
    config.intervalSecs = 3;
    config.diskPath = QStringLiteral("/mnt/it's");
    const QString expected = QStringLiteral("I=3; S=2; M='/mnt/it'\\''s") + kLoop;
    EXPECT_EQ(MonitorScript::command(config), expected);
    config.enabled = true;
    config.showCPU = config.showMemory = config.showDisk = false;
    config.showLoad = true;
    EXPECT_EQ(MonitorScript::command(config), expected);
    EXPECT_EQ(MonitorScript::command(MonitorConfig::defaultConfig()),
              QStringLiteral("I=60; S=2; M='/") + kLoop);
}

// Runs a shell on the command until `samples` samples ("eot=1") have been
// printed, bounded by timeout(1) and by a deadline here; returns the lines.
QStringList runLoop(const QString &shell, const QString &command, int samples,
                    const QString &workDir = QString(), const QStringList &extraEnv = {})
{
    QProcess process;
    process.setProgram(QStringLiteral("timeout"));
    process.setArguments({QStringLiteral("30"), shell, QStringLiteral("-c"), command});
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &pair : extraEnv)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    process.setProcessEnvironment(env);
    process.start();
    if (!process.waitForStarted(10000))
        return {QStringLiteral("<could not start timeout>")};

    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (out.count("eot=1\n") < samples && clock.elapsed() < 25000) {
        if (!process.waitForReadyRead(int(25000 - clock.elapsed())))
            break;
        out += process.readAllStandardOutput();
    }
    // timeout(1) passes SIGTERM on to the shell's whole process group, so
    // no loop outlives the test.
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
    out += process.readAllStandardOutput();
    return QString::fromUtf8(out).split(u'\n');
}

QString procValue(const QString &file, const QString &key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromLatin1(f.readAll());
    const auto m = QRegularExpression(QStringLiteral("(?m)^") + key + QStringLiteral(":\\s+(\\d+)"))
                       .match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The capacity column of `df -kP path`, without its "%": the oracle.
QString dfCapacity(const QString &path)
{
    QProcess df;
    df.start(QStringLiteral("df"), {QStringLiteral("-kP"), path});
    df.waitForFinished(10000);
    const QStringList lines = QString::fromUtf8(df.readAllStandardOutput()).trimmed().split(u'\n');
    const QStringList columns = lines.last().split(u' ', Qt::SkipEmptyParts);
    return columns.size() >= 5 ? columns.at(4).chopped(1) : QString();
}

class MonitorLoop : public ::testing::TestWithParam<const char *> {};

TEST_P(MonitorLoop, SamplesThisMachineAndFoldsIntoFigures) {
    const QString shell = QString::fromLatin1(GetParam());
    if (QStandardPaths::findExecutable(shell).isEmpty())
        GTEST_SKIP() << shell.toStdString() << " is not installed";
    // The machine's disk fills and empties while the loop runs: its
    // figures must lie between df's before and after.
    const double diskBefore = dfCapacity(QStringLiteral("/")).toDouble();
    const QStringList lines = runLoop(shell, MonitorScript::command(2, QStringLiteral("/")), 2);
    const double diskAfter = dfCapacity(QStringLiteral("/")).toDouble();
    const double diskLow = std::min(diskBefore, diskAfter);
    const double diskHigh = std::max(diskBefore, diskAfter);

    // The raw fields of each sample, as the loop printed them.
    QList<QHash<QString, QString>> raw(1);
    for (const QString &line : lines) {
        for (const QString &field : line.split(u' ', Qt::SkipEmptyParts))
            raw.last().insert(field.section(u'=', 0, 0), field.section(u'=', 1));
        if (line == u"eot=1")
            raw.append(QHash<QString, QString>());
    }
    raw.removeLast(); // the unfinished one
    ASSERT_GE(raw.size(), 2) << lines.join(u'\n').toStdString();

    const QString memTotal = procValue(QStringLiteral("/proc/meminfo"), QStringLiteral("MemTotal"));
    ASSERT_FALSE(memTotal.isEmpty());
    ASSERT_GT(diskHigh, 0.0);
    for (const auto &fields : raw) {
        for (const char *key : {"cpu_u", "cpu_n", "cpu_s", "cpu_i", "cpu_w", "cpu_q", "cpu_t", "cpu_x"})
            EXPECT_TRUE(fields.contains(QString::fromLatin1(key))) << key;
        EXPECT_EQ(fields.value(QStringLiteral("mem_total")), memTotal);
        EXPECT_TRUE(fields.contains(QStringLiteral("mem_avail")));
        const QString disk = fields.value(QStringLiteral("disk_pct"));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+$")).match(disk).hasMatch())
            << disk.toStdString();
        EXPECT_GE(disk.toDouble(), diskLow);
        EXPECT_LE(disk.toDouble(), diskHigh);
        EXPECT_FALSE(fields.contains(QStringLiteral("cpu_unsupported")));
    }

    // The same lines, trimmed, through the parser and the builder.
    MonitorSampleParser parser;
    MonitorMetricsBuilder builder;
    int samples = 0;
    ServerMetrics metrics;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (const auto sample = parser.feed(trimmed)) {
            ++samples;
            EXPECT_TRUE(sample->cpuTotal.has_value());
            EXPECT_FALSE(sample->cpuUnsupported);
            metrics = builder.fold(*sample);
        }
    }
    EXPECT_GE(samples, 2);
    EXPECT_TRUE(builder.sawCPU);
    for (const auto &figure : {metrics.cpuPercent, metrics.memoryPercent, metrics.diskPercent}) {
        ASSERT_TRUE(figure.has_value());
        EXPECT_GE(*figure, 0.0);
        EXPECT_LE(*figure, 100.0);
    }
    EXPECT_GE(*metrics.diskPercent, diskLow);
    EXPECT_LE(*metrics.diskPercent, diskHigh);
    ASSERT_TRUE(metrics.loadAverage.has_value());
    EXPECT_GE(metrics.loadAverage->one, 0.0);
    EXPECT_GE(metrics.loadAverage->fifteen, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Shells, MonitorLoop, ::testing::Values("dash", "bash"));

// A disk path from a session file reaches df as one literal argument,
// whatever shell syntax it holds. A stand-in df first on PATH records its
// arguments; the loop runs in an empty folder where "touch x" would show.
TEST(MonitorLoopHostilePaths, CreateNothingAndReachDfLiterally) {
    QTemporaryDir bin, work, logs;
    ASSERT_TRUE(bin.isValid() && work.isValid() && logs.isValid());
    QFile df(bin.filePath(QStringLiteral("df")));
    ASSERT_TRUE(df.open(QIODevice::WriteOnly));
    df.write("#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$DF_ARGS\"\n");
    df.close();
    df.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = bin.path() + u':' + qEnvironmentVariable("PATH");

    const QString paths[] = {
        QStringLiteral("$(touch x)"),
        QStringLiteral("`touch x`"),
        QStringLiteral("'; touch x; '"),
        QStringLiteral("'$(touch x)'"),
        QStringLiteral("\"; touch x; \""),
        QStringLiteral("a\nb; touch x\n$(touch x)"),
        QStringLiteral("-x$(touch x)"),
        QStringLiteral("\\'; touch x #"),
    };
    int run = 0;
    for (const char *shell : {"dash", "bash"}) {
        for (const QString &hostile : paths) {
            const QString argsFile = logs.filePath(QString::number(++run));
            const QStringList lines =
                runLoop(QString::fromLatin1(shell), MonitorScript::command(2, hostile), 1,
                        work.path(),
                        {QStringLiteral("PATH=") + path, QStringLiteral("DF_ARGS=") + argsFile});
            EXPECT_TRUE(lines.contains(QStringLiteral("eot=1"))) << shell;
            EXPECT_TRUE(QDir(work.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                << shell << " created a file for " << hostile.toStdString();
            QFile args(argsFile);
            ASSERT_TRUE(args.open(QIODevice::ReadOnly)) << shell << " " << hostile.toStdString();
            EXPECT_EQ(args.readAll(), QByteArray("-kP") + '\0' + hostile.toUtf8() + '\0')
                << shell << " " << hostile.toStdString();
        }
    }
}

} // namespace
