// The user-interface language: Qt Linguist translations installed in
// share/vendrel/translations beside the executable's bin/.
#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;
class QTranslator;

namespace vendrel {

// <executable's folder>/../share/vendrel/translations, the same in a build
// tree and an installed copy.
QString translationsDir();

// Loads vendrel_<lang>.qm for the first of `locale`'s UI languages that has
// one into `translator` and installs it; returns the file loaded or an
// empty string (English, the source language, needs none).
QString installTranslation(QTranslator &translator, const QLocale &locale = QLocale());

} // namespace vendrel
