// Pictures of widgets for reviewers: a widget test saves what it drew
// under the build's test-state/<test>/pictures/ and can check the pixels.
#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace vendrel::test {

// The folder pictures go to: $VN_TEST_STATE/pictures (made on first use;
// CTest sets VN_TEST_STATE to build/<preset>/test-state/<test>).
QString picturesDir();

// Lays out and grabs `widget` (QWidget::grab(), no screen needed on the
// offscreen platform) into <picturesDir>/<name>.png. Returns the file's
// path, or an empty string when it could not be written.
QString saveWidgetPicture(QWidget &widget, const QString &name);

// The number of distinct colours in `image`: a picture of one colour shows
// that nothing was drawn.
int distinctColours(const QImage &image);

} // namespace vendrel::test
