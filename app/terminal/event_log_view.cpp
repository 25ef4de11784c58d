#include "app/terminal/event_log_view.h"

#include <QFontDatabase>
#include <QScrollBar>

namespace vendrel {

EventLogView::EventLogView(const QStringList &lines, QWidget *parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    // The caption size (in device-independent pixels, as the settings kit
    // sizes its texts) in the fixed-pitch face.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    setFont(font);
    document()->setDocumentMargin(16);
    setFixedSize(kWidth, kHeight);
    setLines(lines);
}

void EventLogView::setLines(const QStringList &lines) {
    if (lines == lines_ && !lines.isEmpty())
        return;
    // Follow the end only when the reader was already there; a first
    // filling starts at the top.
    QScrollBar *bar = verticalScrollBar();
    const bool follow = !lines_.isEmpty() && bar->value() >= bar->maximum();
    const int keep = bar->value();
    lines_ = lines;
    setPlainText(lines_.join(QLatin1Char('\n')));
    bar->setValue(follow ? bar->maximum() : keep);
}

} // namespace vendrel
