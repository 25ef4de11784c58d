/*
 * Shows the path of an existing log file with three buttons and turns the one clicked into a
 * single LogFileChoice for the caller. The buttons and the Escape handler in the header all go
 * through choose(), which asks the base class's takeAnswer() before it runs the callback. pathOf()
 * stands apart: it builds the path text from a dialog request and touches no sheet.
 */
#include "app/terminal/log_file_exists_sheet.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vendrel {

LogFileExistsSheet::LogFileExistsSheet(const QString &path,
                                       std::function<void(LogFileChoice)> onChoose,
                                       QWidget *parent)
    : RequestSheet(parent), onChoose_(std::move(onChoose)) {
    setWindowTitle(QCoreApplication::translate("LogFileExistsSheet", "Log File"));
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto *headline =
        new QLabel(QCoreApplication::translate("LogFileExistsSheet", "The log file already exists"));
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    column->addWidget(headline);

    path_ = new QLabel(path);
    path_->setObjectName(QStringLiteral("logFilePath"));
    path_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A QLabel detects rich text by itself, so a path containing markup characters could be shown
    // altered; plain text shows it literally.
    path_->setTextFormat(Qt::PlainText);
    path_->setWordWrap(true);
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(path_);

    auto *question = new QLabel(QCoreApplication::translate(
        "LogFileExistsSheet", "Do you want to overwrite it, or append the new log to the end?"));
    question->setWordWrap(true);
    column->addWidget(question);

    auto *row = new QHBoxLayout;
    dontLog_ = new QPushButton(QCoreApplication::translate("LogFileExistsSheet", "Don't Log"));
    append_ = new QPushButton(QCoreApplication::translate("LogFileExistsSheet", "Append"));
    overwrite_ = new QPushButton(QCoreApplication::translate("LogFileExistsSheet", "Overwrite"));
    // A focused auto-default button takes Return in a dialog. With it off here, Return stays with
    // Append even after tabbing to Overwrite.
    for (QPushButton *b : {dontLog_, overwrite_})
        b->setAutoDefault(false);
    append_->setAutoDefault(true);
    append_->setDefault(true);
    row->addWidget(dontLog_);
    row->addStretch(1);
    row->addWidget(append_);
    row->addWidget(overwrite_);
    column->addLayout(row);

    connect(dontLog_, &QPushButton::clicked, this, [this] { choose(LogFileChoice::cancel); });
    connect(append_, &QPushButton::clicked, this, [this] { choose(LogFileChoice::append); });
    connect(overwrite_, &QPushButton::clicked, this, [this] { choose(LogFileChoice::overwrite); });
    append_->setFocus();
}

QString LogFileExistsSheet::pathOf(const DialogRequest &request) {
    QString path;
    // Joined without a separator: items "/tmp/" and "a.log" give "/tmp/a.log", and no items give
    // an empty path.
    for (const DialogTextItem &item : request.text)
        path += item.text;
    return path;
}

void LogFileExistsSheet::choose(LogFileChoice choice) {
    // When takeAnswer() refuses, the choice is dropped and the callback does not run.
    if (!takeAnswer())
        return;
    if (onChoose_)
        onChoose_(choice);
}

} // namespace vendrel
