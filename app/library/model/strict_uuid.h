// UUID text as the library's settings hold it: exactly 36 characters, five
// groups of 8, 4, 4, 4 and 12 hexadecimal digits joined by hyphens, either
// case, no braces. QUuid::fromString also takes braces and other forms, which
// a saved value must not.
#pragma once

#include <optional>

#include <QStringView>
#include <QUuid>

namespace vendrel {

std::optional<QUuid> parseStrictUuid(QStringView text);

} // namespace vendrel
