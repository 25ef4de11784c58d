/*
 * Converts between the text a setting stores and what an editor shows or takes in. Stored numbers
 * are plain decimal whatever the locale; numberDisplay and parseTypedNumber are the locale-aware
 * side, and numberText leads back to storage. menuOptions picks the choices for a setting by its
 * kind.
 */
#include "app/settings/model/setting_readings.h"

#include "core/base/decimal_text.h"

namespace vendrel::readings {

// Not for the Off/On option lists below: there "1" means Off, while here it reads as on.
bool isOn(const QString &value) { return value != QLatin1String("0"); }

QString onOffText(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

std::int64_t number(const QString &value) { return readDecimal(value).value_or(0); }

QString numberDisplay(std::int64_t value, const QLocale &locale) {
    QLocale shown = locale;
    shown.setNumberOptions(shown.numberOptions() | QLocale::OmitGroupSeparator);
    return shown.toString(qlonglong(value));
}

// Plain ASCII is tried first, so it works in every locale. With a German locale "1.000" fails both
// attempts, since "." is the group separator there, and gives nullopt.
std::optional<std::int64_t> parseTypedNumber(const QString &typed, const QLocale &locale) {
    if (auto plain = readDecimal(typed))
        return plain;
    // The locale's own digits and signs, but no group separators: the field
    // never shows them, so "1,000" is not a number typed here.
    QLocale strict = locale;
    strict.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    bool ok = false;
    const qlonglong v = strict.toLongLong(typed, &ok);
    if (!ok)
        return std::nullopt;
    return std::int64_t(v);
}

QString numberText(std::int64_t value) { return QString::number(qlonglong(value)); }

// The labels are only marked for translation here, so whoever shows them has to translate them.
const QList<SettingOption> &autoOffOnOptions() {
    static const QList<SettingOption> options{
        {QStringLiteral("0"), QT_TRANSLATE_NOOP("SettingCatalogue", "Auto")},
        {QStringLiteral("1"), QT_TRANSLATE_NOOP("SettingCatalogue", "Off")},
        {QStringLiteral("2"), QT_TRANSLATE_NOOP("SettingCatalogue", "On")},
    };
    return options;
}

const QList<SettingOption> &offOnOptions() {
    static const QList<SettingOption> options{
        {QStringLiteral("1"), QT_TRANSLATE_NOOP("SettingCatalogue", "Off")},
        {QStringLiteral("2"), QT_TRANSLATE_NOOP("SettingCatalogue", "On")},
    };
    return options;
}

// For a choice the reference points into `spec` and lasts no longer than it does; the other lists
// are static. Kinds without a menu share one empty list.
const QList<SettingOption> &menuOptions(const SettingSpec &spec) {
    static const QList<SettingOption> none;
    switch (spec.kind.type) {
    case SettingSpec::Kind::Choice:
        return spec.kind.options;
    case SettingSpec::Kind::AutoOffOn:
        return autoOffOnOptions();
    case SettingSpec::Kind::OffOn:
        return offOnOptions();
    default:
        return none;
    }
}

} // namespace vendrel::readings
