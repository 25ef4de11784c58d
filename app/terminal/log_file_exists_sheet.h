// The question the session helper asks when its log file already exists:
// append to it (the default, Return), overwrite it, or log nothing
// (Escape). Appending is the default because it is the answer that cannot
// destroy the earlier log.
#pragma once

#include <functional>

#include "app/terminal/request_sheet.h"
#include "core/client/session_types.h"

class QLabel;
class QPushButton;

namespace vendrel {

class LogFileExistsSheet : public RequestSheet {
    Q_OBJECT

public:
    static constexpr int kWidth = 440;

    LogFileExistsSheet(const QString &path, std::function<void(LogFileChoice)> onChoose,
                       QWidget *parent = nullptr);

    // The log-file path a dialog's text items spell: their texts joined.
    static QString pathOf(const DialogRequest &request);

    QLabel *pathLabel() const { return path_; }
    QPushButton *dontLogButton() const { return dontLog_; }
    QPushButton *appendButton() const { return append_; }
    QPushButton *overwriteButton() const { return overwrite_; }

protected:
    void escapeAnswer() override { choose(LogFileChoice::cancel); }

private:
    void choose(LogFileChoice choice);

    std::function<void(LogFileChoice)> onChoose_;
    QLabel *path_;
    QPushButton *dontLog_;
    QPushButton *append_;
    QPushButton *overwrite_;
};

} // namespace vendrel
