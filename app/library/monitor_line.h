// The last line of a monitored session's row: the server's figures (CPU,
// memory and disk as rounded percentages, the one-minute load) or the
// short text that says why there are none. monitorLine() decides what the
// line holds; paintMonitorLine() draws it.
#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>

#include "app/monitor/model/monitor_status.h"
#include "core/sessions/saved_session.h"

class QPainter;
class QWidget;

namespace vendrel {

// Which colour a part of the line takes.
enum class MonitorTone {
    detail,      // rowDetail (selectedRowDetail on a selected row)
    meta,        // a figure's label: rowMeta (selectedRowDetail when selected)
    unavailable, // metricUnavailable, selected or not
    normal,      // metricNormal below 75
    warning,     // warning from 75
    critical,    // red from 90
    white,       // a percentage on a selected row
};

struct MonitorFigure {
    QString label; // "CPU", "MEM", "DSK", "LD"
    QString value; // "43%", "—", "0.42"
    MonitorTone tone = MonitorTone::detail;
};

struct MonitorLineContent {
    bool showsFigures = false;
    QList<MonitorFigure> figures;
    QString text;    // the status text when no figures
    QString tooltip; // plain text; empty for none
};

namespace monitor_line {

// A percentage as shown: none for an absent or non-finite value, else
// clamped to 0 to 100.
std::optional<double> shownPercent(const std::optional<double> &value);
// Rounded half away from zero with "%".
QString percentText(double value);
MonitorTone percentTone(double value, bool selected);
QString statusText(const MonitorState &state);
// The row's monitor symbol is in the warning colour.
bool symbolWarns(const ServerMetrics &metrics, const MonitorConfig &config);

} // namespace monitor_line

MonitorLineContent monitorLine(const MonitorStatus &status, const MonitorConfig &config, bool selected);
QColor monitorToneColour(MonitorTone tone, bool selected, const QWidget *drawnIn);
// Draws the line left-aligned in `rect`; returns the text part's rectangle.
QRect paintMonitorLine(QPainter &painter, const QRect &rect, const MonitorLineContent &content, bool selected,
                       const QWidget *drawnIn);
int monitorLineHeight();

} // namespace vendrel
