// Whole decimal integers as settings and command-line texts write them: an
// optional "+" or "-", then one or more ASCII digits, nothing else (no
// blanks), within a signed 64-bit integer.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include <QStringView>

namespace vendrel {

inline std::optional<std::int64_t> readDecimal(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number so that the lowest value fits too.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        int digit = c - u'0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

// A port: readDecimal() from 1 to 65535.
inline std::optional<int> readPort(QStringView text) {
    auto value = readDecimal(text);
    if (!value || *value < 1 || *value > 65535)
        return std::nullopt;
    return int(*value);
}

} // namespace vendrel
