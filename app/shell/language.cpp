#include "app/shell/language.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>

namespace vendrel {

QString translationsDir() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/vendrel/translations"));
}

QString installTranslation(QTranslator &translator, const QLocale &locale) {
    // QTranslator tries each of the locale's UI languages in order, with
    // and without the territory ("de_AT" then "de").
    if (!translator.load(locale, QStringLiteral("vendrel"), QStringLiteral("_"), translationsDir()))
        return {};
    QCoreApplication::installTranslator(&translator);
    return translator.filePath();
}

} // namespace vendrel
