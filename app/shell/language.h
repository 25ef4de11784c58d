// The user-interface language: Qt Linguist translations installed in
// share/vendrel/translations beside the executable's bin/, and the user's
// choice of language ("AppleLanguages", a one-element list; absent: follow
// the system). The choice takes effect at the next start.
#pragma once

#include <optional>

#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;
class QTranslator;

namespace vendrel {

class Preferences;

// <executable's folder>/../share/vendrel/translations, the same in a build
// tree and an installed copy.
QString translationsDir();

// Loads vendrel_<lang>.qm for the first of `locale`'s UI languages that has
// one into `translator` and installs it; returns the file loaded or an
// empty string (English, the source language, needs none).
QString installTranslation(QTranslator &translator, const QLocale &locale = QLocale());

enum class AppLanguage { system, en, de, es, ru };

inline constexpr AppLanguage kAllAppLanguages[] = {AppLanguage::system, AppLanguage::en, AppLanguage::de,
                                                   AppLanguage::es, AppLanguage::ru};

QString appLanguageRaw(AppLanguage language);
std::optional<AppLanguage> appLanguageFromRaw(const QString &raw);
// The first entry of "AppleLanguages" when it is exactly one of the raw
// values ("de-DE" is not); system otherwise.
AppLanguage currentAppLanguage(const Preferences &preferences);
// system removes the key; a language stores the one-element list.
QString saveAppLanguage(Preferences &preferences, AppLanguage language);
// A language stays itself; system is the first of `uiLanguages` whose
// language part we have a translation for (English included), else en.
AppLanguage effectiveAppLanguage(AppLanguage language,
                                 const QStringList &uiLanguages = QLocale::system().uiLanguages());
// The language installed at start (en before then).
AppLanguage runningAppLanguage();

// At start: the stored choice's effective language; loads vendrel_<code>.qm
// into `app` and Qt's own qtbase_<code>.qm into `qt` and installs them.
AppLanguage installLanguage(const Preferences &preferences, QTranslator &app, QTranslator &qt);

} // namespace vendrel
