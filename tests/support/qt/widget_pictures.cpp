/*
 * Renders a widget to a PNG in the test's picture folder and counts the colours of an image.
 * Saving makes the folder first, so callers need no preparation.
 */
#include "tests/support/qt/widget_pictures.h"

#include <QDir>
#include <QSet>
#include <QWidget>

namespace vendrel::test {

QString picturesDir() {
    QString state = QString::fromLocal8Bit(qgetenv("VN_TEST_STATE"));
    if (state.isEmpty())
        state = QDir::tempPath() + QStringLiteral("/vendrel-test-state");
    const QString dir = state + QStringLiteral("/pictures");
    QDir().mkpath(dir);
    return dir;
}

QString saveWidgetPicture(QWidget &widget, const QString &name) {
    widget.ensurePolished();
    // A size set by the test is kept; a widget never resized, or with an empty size, takes its
    // size hint.
    if (!widget.testAttribute(Qt::WA_Resized) || widget.size().isEmpty())
        widget.adjustSize();
    const QString path = picturesDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    return widget.grab().save(path, "PNG") ? path : QString();
}

// Alpha counts as part of the colour; a null image gives 0.
int distinctColours(const QImage &image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

} // namespace vendrel::test
