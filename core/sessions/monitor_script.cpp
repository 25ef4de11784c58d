#include "core/sessions/monitor_script.h"

#include <algorithm>

#include "core/sessions/saved_session.h"

namespace vendrel {

namespace {

// The body of one sample. Every character belongs to the command; it is
// kept as one raw literal so that the quoting reads as the shell sees it.
constexpr char16_t kSampleBody[] =
    uR"(awk 'NR==1{print "cpu_u="$2" cpu_n="$3" cpu_s="$4" cpu_i="$5" cpu_w="$6" cpu_q="$7" cpu_t="$8" cpu_x="$9} NR>1{exit}' /proc/stat || echo cpu_unsupported=1; )"
    uR"(awk '/^MemTotal:/{printf "mem_total=%s\n",$2}/^MemAvailable:/{printf "mem_avail=%s\n",$2}' /proc/meminfo; )"
    uR"(awk '{print "load1="$1" load5="$2" load15="$3}' /proc/loadavg; )"
    uR"(df -kP "$M" | tail -1 | awk '{gsub(/%/,"",$5); print "disk_pct="$5}'; )"
    uR"(echo eot=1; } 2>/dev/null; sleep "$S"; S="$I"; done)";

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Trims spaces and tabs only: a line break is part of the path as typed.
QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString MonitorScript::command(qint64 intervalSecs, const QString &diskPath)
{
    const qint64 interval = std::max<qint64>(intervalSecs, 2);
    QString path = trimBlanks(diskPath);
    if (path.isEmpty())
        path = QStringLiteral("/");
    // Inside single quotes only a quote is special: close, escaped quote,
    // reopen.
    path.replace(u'\'', QStringLiteral("'\\''"));

    QString command = QStringLiteral("I=") + QString::number(interval);
    command += QStringLiteral("; S=2; M='");
    command += path;
    command += QStringLiteral("'; while :; do { ");
    command += QString::fromUtf16(kSampleBody);
    return command;
}

QString MonitorScript::command(const MonitorConfig &config)
{
    return command(config.intervalSecs, config.diskPath);
}

} // namespace vendrel
