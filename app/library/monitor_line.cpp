/*
 * Turns a server's monitor status into one line of labelled figures or a short status text, and
 * paints it. monitorLine() picks between the two from the state, the switched-on metrics and the
 * values present, and gives each figure a tone. paintMonitorLine() later resolves the tones to
 * colours for the widget, so the content holds no colours itself. Percentages go through
 * shownPercent() first, and the formatting and tone helpers rely on the finite 0 to 100 value it
 * gives.
 */
#include "app/library/monitor_line.h"

#include <cmath>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>

#include "app/common/theme.h"
#include "app/library/library_fonts.h"

namespace vendrel {

namespace monitor_line {

std::optional<double> shownPercent(const std::optional<double> &value) {
    // The finite test has to come before the clamp, which would let NaN through and turn infinity
    // into a plausible 100.
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return std::clamp(*value, 0.0, 100.0);
}

// Needs a finite value, since the result is converted to an integer. 42.5 gives "43%".
QString percentText(double value) {
    // std::round takes halves away from zero.
    return QString::number(qint64(std::round(value))) + QLatin1Char('%');
}

// Judges the value before rounding: 89.6 is printed as "90%" but still has the warning tone. The
// higher limit is tested first, as 90 also passes the test for 75.
MonitorTone percentTone(double value, bool selected) {
    if (selected)
        return MonitorTone::white;
    if (value >= 90)
        return MonitorTone::critical;
    if (value >= 75)
        return MonitorTone::warning;
    return MonitorTone::normal;
}

QString statusText(const MonitorState &state) {
    switch (state.kind) {
    case MonitorState::Kind::connecting:
        return QCoreApplication::translate("MonitorLine", "connecting…");
    // Reached through monitorLine() when the connection is live but no switched-on metric has a
    // value yet.
    case MonitorState::Kind::live:
        return QStringLiteral("—");
    case MonitorState::Kind::unsupported:
        return QCoreApplication::translate("MonitorLine", "no /proc");
    case MonitorState::Kind::needsCredentials:
        return QCoreApplication::translate("MonitorLine", "needs saved password");
    case MonitorState::Kind::needsHostKey:
        return QCoreApplication::translate("MonitorLine", "host key unknown — connect once");
    case MonitorState::Kind::queued:
        return QCoreApplication::translate("MonitorLine", "queued");
    case MonitorState::Kind::unreachable:
        return QCoreApplication::translate("MonitorLine", "unreachable");
    }
    // The switch has no default, so compilers can warn when a new state lacks a case.
    return {};
}

// Looks only at metrics that are switched on, from the same 75 at which percentTone() starts to
// warn. The load has no limit and does not count.
bool symbolWarns(const ServerMetrics &m, const MonitorConfig &config) {
    const auto high = [](const std::optional<double> &v) {
        const auto shown = shownPercent(v);
        return shown && *shown >= 75;
    };
    return (config.showCPU && high(m.cpuPercent)) || (config.showMemory && high(m.memoryPercent)) ||
           (config.showDisk && high(m.diskPercent));
}

} // namespace monitor_line

MonitorLineContent monitorLine(const MonitorStatus &status, const MonitorConfig &config, bool selected) {
    using namespace monitor_line;
    const ServerMetrics &m = status.metrics;
    const auto cpu = shownPercent(m.cpuPercent), mem = shownPercent(m.memoryPercent),
               disk = shownPercent(m.diskPercent);
    // One switched-on metric with a value is enough to show figures; a value whose metric is
    // switched off does not count.
    const bool anyValue = (config.showCPU && cpu) || (config.showMemory && mem) || (config.showDisk && disk) ||
                          (config.showLoad && m.loadAverage);
    // In the other states the status text is shown even if the metrics still hold values.
    const bool figureStates =
        status.state.kind == MonitorState::Kind::live || status.state.kind == MonitorState::Kind::unsupported;

    MonitorLineContent out;
    if (!figureStates || !anyValue) {
        out.text = statusText(status.state);
        // Only this state passes its own text on, as the tooltip; the line itself keeps the short
        // wording.
        if (status.state.kind == MonitorState::Kind::unreachable && !status.state.text.isEmpty())
            out.tooltip = status.state.text;
        return out;
    }
    out.showsFigures = true;
    // A switched-on metric without a value keeps its place with a dash. CPU at 42.5 and no memory
    // value give "CPU 43%" and "MEM —".
    const auto percent = [&](const char *label, const std::optional<double> &v) {
        MonitorFigure f;
        f.label = QString::fromLatin1(label);
        if (v) {
            f.value = percentText(*v);
            f.tone = percentTone(*v, selected);
        } else {
            f.value = QStringLiteral("—");
            f.tone = MonitorTone::unavailable;
        }
        out.figures.append(f);
    };
    if (config.showCPU)
        percent("CPU", cpu);
    if (config.showMemory)
        percent("MEM", mem);
    if (config.showDisk)
        percent("DSK", disk);
    // Unlike the percentages, a missing load is left out and gets no dash; the dash is for a load
    // that is not finite.
    if (config.showLoad && m.loadAverage) {
        MonitorFigure f;
        f.label = QStringLiteral("LD");
        const double one = m.loadAverage->one;
        // "%.2f" in the C locale whatever the user's.
        f.value = std::isfinite(one) ? QString::asprintf("%.2f", one) : QStringLiteral("—");
        f.tone = MonitorTone::detail;
        out.figures.append(f);
    }
    return out;
}

// Selection matters here for detail and meta only. For percentages percentTone() has already dealt
// with it by choosing white.
QColor monitorToneColour(MonitorTone tone, bool selected, const QWidget *w) {
    switch (tone) {
    case MonitorTone::detail:
        return (selected ? Color::selectedRowDetail : Color::rowDetail).resolve(w);
    case MonitorTone::meta:
        return (selected ? Color::selectedRowDetail : Color::rowMeta).resolve(w);
    case MonitorTone::unavailable:
        return Color::metricUnavailable.resolve(w);
    case MonitorTone::normal:
        return Color::metricNormal.resolve(w);
    case MonitorTone::warning:
        return Color::warning.resolve(w);
    case MonitorTone::critical:
        return QColor(Qt::red);
    case MonitorTone::white:
        return QColor(Qt::white);
    }
    return {};
}

// Measured with the status text's font, the largest used here, so a row keeps its height when text
// gives way to figures.
int monitorLineHeight() { return QFontMetrics(library::monoFont(10.5)).height(); }

QRect paintMonitorLine(QPainter &p, const QRect &rect, const MonitorLineContent &content, bool selected,
                       const QWidget *w) {
    // Font and pen change below; the matching restore() gives the caller its painter back as it
    // was.
    p.save();
    QRect textRect;
    if (!content.showsFigures) {
        const QFont font = library::monoFont(10.5);
        p.setFont(font);
        p.setPen(monitorToneColour(MonitorTone::detail, selected, w));
        const QFontMetrics fm(font);
        const QString shown = fm.elidedText(content.text, Qt::ElideRight, rect.width());
        // Even the elided text can be wider than a very narrow rect, so the width is capped.
        textRect = QRect(rect.left(), rect.top(), std::min(fm.horizontalAdvance(shown), rect.width()), rect.height());
        p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    } else {
        QFont labelFont = library::monoFont(9);
        labelFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        const QFont valueFont = library::monoFont(10);
        int x = rect.left();
        for (const MonitorFigure &f : content.figures) {
            // Figures are not elided. One that starts inside the rect is drawn in full width, and
            // those starting at or past the right edge are dropped.
            if (x >= rect.right())
                break;
            p.setFont(labelFont);
            p.setPen(monitorToneColour(MonitorTone::meta, selected, w));
            const int lw = QFontMetrics(labelFont).horizontalAdvance(f.label);
            p.drawText(QRect(x, rect.top(), lw + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, f.label);
            x += lw + 4;
            p.setFont(valueFont);
            p.setPen(monitorToneColour(f.tone, selected, w));
            const int vw = QFontMetrics(valueFont).horizontalAdvance(f.value);
            p.drawText(QRect(x, rect.top(), vw + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, f.value);
            // The gap is added after the last figure too, so it is part of the returned width: a
            // label of 20 and a value of 18 take 20 + 4 + 18 + 10 = 52.
            x += vw + 10;
        }
        textRect = QRect(rect.left(), rect.top(), x - rect.left(), rect.height());
    }
    p.restore();
    return textRect;
}

} // namespace vendrel
