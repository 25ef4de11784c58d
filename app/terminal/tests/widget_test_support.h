// Shared bits of the terminal widget tests: a shown, focused widget with
// its callbacks recorded, and pictures kept in the test's state folder.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include "app/terminal/terminal_widget.h"

namespace vendrel::test {

struct Recorded {
    QByteArray sent;
    QList<QSize> sizes;
    QStringList titles;
    QStringList links;
    QList<QByteArray> copies;
    int bells = 0;
    int queries = 0;
};

inline TerminalViewCallbacks recordingCallbacks(Recorded &r) {
    TerminalViewCallbacks cb;
    cb.sizeChanged = [&r](int c, int rows) { r.sizes.append(QSize(c, rows)); };
    cb.titleChanged = [&r](const QString &t) { r.titles.append(t); };
    cb.send = [&r](const QByteArray &b) { r.sent.append(b); };
    cb.openLink = [&r](const QString &l, const QVariantMap &) { r.links.append(l); };
    cb.bell = [&r] { r.bells++; };
    cb.copyToClipboard = [&r](const QByteArray &b) { r.copies.append(b); };
    cb.clipboardQuery = [&r] { r.queries++; };
    return cb;
}

inline void showFocused(QWidget &w) {
    w.show();
    QApplication::setActiveWindow(&w);
    w.activateWindow();
    w.setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(w.hasFocus(), 5000);
}

inline QString statePath(const QString &name) {
    QString dir = qEnvironmentVariable("VN_TEST_STATE", QDir::tempPath());
    QDir().mkpath(dir);
    return dir + QStringLiteral("/") + name;
}

// Draws the widget now and keeps the picture for a reviewer.
inline QImage picture(TerminalWidget &w, const QString &name) {
    QImage img = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    img.save(statePath(name + QStringLiteral(".png")));
    return img;
}

// The colour at the middle of a cell of the viewport.
inline QColor cellColour(const QImage &img, TerminalWidget &w, int col, int row,
                         double fx = 0.5, double fy = 0.5) {
    QSize c = w.cellSize();
    QPoint p = w.viewport()->mapTo(&w, QPoint(int(col * c.width() + fx * c.width()),
                                              int(row * c.height() + fy * c.height())));
    return img.pixelColor(p);
}

} // namespace vendrel::test
