/*
 * Turns version text into a short list of numbers and orders two such lists. Parsing trims, drops
 * one prefix letter, splits at the dots and hands each piece to a strict number reader; one bad
 * piece rejects the whole text. Since the split yields at least one piece, a parsed version has at
 * least one component.
 */
#include "core/base/semver.h"

#include <limits>

#include <QStringList>

namespace vendrel {
namespace {

// The Unicode White_Space set, line breaks included.
bool isUnicodeSpace(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

QString trimUnicodeSpace(const QString &text) {
    // White_Space holds only BMP characters, so UTF-16 units suffice.
    qsizetype begin = 0, end = text.size();
    while (begin < end && isUnicodeSpace(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isUnicodeSpace(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<std::int64_t> parsePiece(const QString &piece) {
    qsizetype i = 0;
    bool negative = false;
    if (i < piece.size() && (piece.at(i) == QLatin1Char('+') || piece.at(i) == QLatin1Char('-'))) {
        negative = piece.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i == piece.size())
        return std::nullopt;
    std::int64_t value = 0;
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    for (; i < piece.size(); ++i) {
        const char16_t c = piece.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tested before multiplying, so value never overflows: at 922337203685477580 a next digit
        // 7 still fits, while 8 lowers the bound to 922337203685477579 and is refused.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // "-0" is zero; any other negative number is not a version.
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<SemVer> SemVer::parse(const QString &text) {
    QString rest = trimUnicodeSpace(text);
    // Runs after trimming, so " v1" loses its letter, but "v 1" leaves a space that parsePiece()
    // rejects.
    if (rest.startsWith(QLatin1Char('v')) || rest.startsWith(QLatin1Char('V')))
        rest.remove(0, 1);
    // Empty parts must be kept: they make "1..2", "1.2." and an empty text fail in parsePiece()
    // instead of being dropped unnoticed.
    const QStringList pieces = rest.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() > 3)
        return std::nullopt;
    SemVer v;
    for (const QString &piece : pieces) {
        const auto value = parsePiece(piece);
        if (!value)
            return std::nullopt;
        v.components_.push_back(*value);
    }
    return v;
}

bool operator<(const SemVer &a, const SemVer &b) {
    const std::size_t n = std::max(a.components_.size(), b.components_.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t x = i < a.components_.size() ? a.components_[i] : 0;
        const std::int64_t y = i < b.components_.size() ? b.components_[i] : 0;
        // The first differing pair decides, as numbers: 1.10 is above 1.9 because 10 exceeds 9.
        if (x != y)
            return x < y;
    }
    return false;
}

} // namespace vendrel
