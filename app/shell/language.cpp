/*
 * Maps the stored language choice to a short code and to the translators the application uses.
 * installLanguage() is the full path: it reads the choice, resolves system to a concrete language,
 * loads the catalogues and records the outcome in g_running. saveAppLanguage() changes only the
 * preferences, so g_running keeps describing the session under way. installTranslation() works
 * from a locale alone and touches neither.
 */
#include "app/shell/language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include "core/settings/preference_keys.h"
#include "core/settings/preferences.h"

namespace vendrel {

namespace {

AppLanguage g_running = AppLanguage::en;

} // namespace

QString translationsDir() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/vendrel/translations"));
}

QString installTranslation(QTranslator &translator, const QLocale &locale) {
    // QTranslator tries each of the locale's UI languages in order, with
    // and without the territory ("de_AT" then "de").
    if (!translator.load(locale, QStringLiteral("vendrel"), QStringLiteral("_"), translationsDir()))
        return {};
    // The application takes no ownership, so the caller's translator must live for as long as its
    // texts are needed.
    QCoreApplication::installTranslator(&translator);
    return translator.filePath();
}

QString appLanguageRaw(AppLanguage language) {
    switch (language) {
    case AppLanguage::system:
        return QStringLiteral("system");
    case AppLanguage::en:
        return QStringLiteral("en");
    case AppLanguage::de:
        return QStringLiteral("de");
    case AppLanguage::es:
        return QStringLiteral("es");
    case AppLanguage::ru:
        return QStringLiteral("ru");
    }
    return QStringLiteral("system");
}

// Searches by way of appLanguageRaw, so the codes are spelled in one place. The match is exact and
// case-sensitive: "DE" gives nullopt.
std::optional<AppLanguage> appLanguageFromRaw(const QString &raw) {
    for (AppLanguage language : kAllAppLanguages)
        if (raw == appLanguageRaw(language))
            return language;
    return std::nullopt;
}

AppLanguage currentAppLanguage(const Preferences &preferences) {
    const QStringList stored = preferences.stringListValue(prefs::kAppleLanguages);
    if (stored.isEmpty())
        return AppLanguage::system;
    return appLanguageFromRaw(stored.first()).value_or(AppLanguage::system);
}

QString saveAppLanguage(Preferences &preferences, AppLanguage language) {
    if (language == AppLanguage::system)
        return preferences.remove(prefs::kAppleLanguages);
    return preferences.setStringList(prefs::kAppleLanguages, {appLanguageRaw(language)});
}

AppLanguage effectiveAppLanguage(AppLanguage language, const QStringList &uiLanguages) {
    if (language != AppLanguage::system)
        return language;
    for (const QString &ui : uiLanguages) {
        // Cuts at the first hyphen, then at the first underscore: "de-AT" and "de_AT" both become
        // "de". With "fr-FR", "es-MX" the first finds no match and the result is es.
        const QString part = ui.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        const auto found = appLanguageFromRaw(part);
        // "system" is itself a raw value, so it is excluded here to keep the result a concrete
        // language.
        if (found && *found != AppLanguage::system)
            return *found;
    }
    return AppLanguage::en;
}

AppLanguage runningAppLanguage() { return g_running; }

AppLanguage installLanguage(const Preferences &preferences, QTranslator &app, QTranslator &qt) {
    const AppLanguage language = effectiveAppLanguage(currentAppLanguage(preferences));
    g_running = language;
    if (language == AppLanguage::en)
        return language; // the source language
    const QString code = appLanguageRaw(language);
    // If our catalogue does not load, g_running falls back to en, while the return value still
    // names the language that was chosen.
    if (app.load(QStringLiteral("vendrel_") + code, translationsDir()))
        QCoreApplication::installTranslator(&app);
    else
        g_running = AppLanguage::en;
    if (qt.load(QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt);
    return language;
}

} // namespace vendrel
