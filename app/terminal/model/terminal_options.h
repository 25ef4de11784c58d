// The terminal-facing reading of one session's settings map: palette,
// cursor and bell styles, the code page the session talks in (with the two
// conversions), and the rewrites of a few special keys. Every answer comes
// from the helper's own setting keywords, so a saved session looks and
// types in the pane the way its settings say.
#pragma once

#include <array>
#include <cstdint>

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "app/terminal/model/terminal_types.h"

namespace vendrel {

// A single-byte code page as two tables: byte to character (U+FFFD where
// the page has none) and character back to byte.
struct CodePageTable {
    QString name;                   // the LineCodePage value
    QByteArray ianaName;
    std::array<char32_t, 256> toUnicode{};
    QMap<char32_t, std::uint8_t> fromUnicode;
    bool utf8 = true;               // UTF-8, or a name the system does not know
};

class ZarvoTerminalOptions {
public:
    using Settings = QMap<QString, QString>;

    ZarvoTerminalOptions() = default;
    explicit ZarvoTerminalOptions(Settings settings) : settings(std::move(settings)) {}

    // "0" false, "1" true, anything else (absent included) the default.
    bool flag(const QString &key, bool defaultValue) const;
    // Slot 0..21; a value that does not read as three numbers 0..255 gives
    // the slot's default.
    QColor colour(int slot) const;
    // "r,g,b" (components times 255, truncated), "" for an invalid colour.
    static QString colourString(const QColor &colour);
    CursorStyle cursorStyle() const;
    BellStyle bellStyle() const;
    // The session's code page; the UTF-8 row for an unknown value.
    const CodePageTable &encoding() const;

    // Session bytes to UTF-8 for the view. Every table page is single-byte,
    // so each byte converts on its own (U+FFFD where the page has no
    // character) and nothing is ever held back; bytes an earlier setting
    // left in decodeBuffer are flushed first.
    QByteArray decodeOutput(const QByteArray &bytes);
    // UTF-8 from the view to the session's code page, character by
    // character; "?" for a character the page lacks. Bytes that are not
    // valid UTF-8 go out unchanged.
    QByteArray encodeInput(const QByteArray &bytes) const;
    // Home/End and F1..F12 rewritten for RXVTHomeEnd and LinuxFunctionKeys;
    // only a chunk equal to a sequence is rewritten.
    QByteArray translateKey(const QByteArray &chunk) const;
    static QList<QByteArray> functionKeys(const QString &mode);

    static const std::array<std::array<int, 3>, 22> &defaultPalette();
    // Slots 0..5 ("Default foreground", ...), translatable.
    static QStringList slotLabels();
    static const QList<CodePageTable> &codePages();
    static const QList<QByteArray> &viewFunctionKeys();

    Settings settings;
    QByteArray decodeBuffer;
};

// Parses a number the way strtod does in the C locale (signs, fractions,
// exponents, hexadecimal, infinity and nan), the whole text or nothing.
bool parseCNumber(const QByteArray &text, double *value);

} // namespace vendrel
