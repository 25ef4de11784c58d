// How the card's editors read a setting's text and what they write back:
// on/off values, whole numbers in the user's locale, and the option lists
// of the three-way and two-way bug-workaround settings.
#pragma once

#include <cstdint>
#include <optional>

#include <QList>
#include <QLocale>
#include <QString>

#include "core/settings/setting_catalogue.h"

namespace vendrel::readings {

// Every value but "0" is on ("1", "2" and "" too).
bool isOn(const QString &value);
QString onOffText(bool on); // "1" or "0"

// A stored number: an optional sign and ASCII digits within 64 bits; any
// other text (empty, "abc", an overflow) reads as 0.
std::int64_t number(const QString &value);
// The number as the field shows it: the locale's digits, no grouping.
QString numberDisplay(std::int64_t value, const QLocale &locale = QLocale());
// What the user typed, in the locale's form or plain ASCII; nullopt while it
// is not (yet) a whole number.
std::optional<std::int64_t> parseTypedNumber(const QString &typed, const QLocale &locale = QLocale());
// What a number setting stores: plain decimal, "-" when negative.
QString numberText(std::int64_t value);

// "0" Auto, "1" Off, "2" On; and "1" Off, "2" On (labels are catalogue texts).
const QList<SettingOption> &autoOffOnOptions();
const QList<SettingOption> &offOnOptions();

// The options a menu editor of `spec` offers (choice, autoOffOn, offOn).
const QList<SettingOption> &menuOptions(const SettingSpec &spec);

} // namespace vendrel::readings
