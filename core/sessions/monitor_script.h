// The remote command of the server monitor: a /bin/sh loop that prints one
// sample of the server's CPU counters, memory, load and disk usage, sleeps,
// and starts again until the connection ends. The lines it prints are read
// back by MonitorSampleParser (monitor_samples.h).
#pragma once

#include <QString>
#include <QtGlobal>

namespace vendrel {

struct MonitorConfig;

namespace MonitorScript {

// The command for a session's monitor interval (seconds; anything below 3
// gives 2) and disk path (spaces and tabs trimmed, blank means "/"). The
// path is single-quoted so that the server's shell passes it to df as it
// stands. The show flags of a session's monitor settings do not take part:
// every sample carries all four figures.
QString command(qint64 intervalSecs, const QString &diskPath);
// The same from a session's monitor settings: only intervalSecs and
// diskPath are read.
QString command(const MonitorConfig &config);

} // namespace MonitorScript

} // namespace vendrel
