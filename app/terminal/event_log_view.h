// The session's event log as one selectable monospaced text in a fixed
// 520 x 320 scroll area.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace vendrel {

class EventLogView : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 320;

    explicit EventLogView(const QStringList &lines = {}, QWidget *parent = nullptr);

    void setLines(const QStringList &lines);
    QStringList lines() const { return lines_; }

private:
    QStringList lines_;
};

} // namespace vendrel
