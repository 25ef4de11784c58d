/*
 * Turns a map of string settings into the colours, styles and byte conversions a terminal view
 * needs. Answers are worked out from the map on every call, so a changed setting counts from the
 * next call on. The code page tables are the exception: they are built once through iconv and
 * shared, with decodeOutput looking up bytes and encodeInput looking up characters in the page
 * that encoding() picks. translateKey finds a key by its position in the view's list and takes the
 * same position in the chosen mode's list. Missing or unreadable settings fall back to a default
 * and raise no error.
 */
#include "app/terminal/model/terminal_options.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include <iconv.h>
#include <locale.h>

#include <QCoreApplication>
#include <QStringDecoder>

#include "core/settings/code_pages.h"

namespace vendrel {

namespace {

const QString kReplacement = QString(QChar(0xFFFD));

// Parsing with this locale keeps the dot as decimal separator whatever locale the process runs in.
// The object is created on first use and kept for the life of the program.
locale_t cLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

// The early returns leave utf8 at its default of true, and both conversions then pass bytes
// through without touching the tables.
CodePageTable buildTable(const CodePage &page) {
    CodePageTable t;
    t.name = QString::fromUtf8(page.name.data(), qsizetype(page.name.size()));
    t.ianaName = QByteArray(page.ianaName.data(), qsizetype(page.ianaName.size()));
    if (t.ianaName == "utf-8")
        return t;
    // Naming the byte order keeps iconv from writing a byte order mark, so one character is
    // exactly four bytes, lowest first.
    iconv_t cd = iconv_open("UTF-32LE", t.ianaName.constData());
    if (cd == iconv_t(-1))
        return t; // unknown to the system: UTF-8
    t.utf8 = false;
    for (int b = 0; b < 256; ++b) {
        char in = char(b);
        unsigned char out[16];
        char *ip = &in;
        char *op = reinterpret_cast<char *>(out);
        size_t il = 1, ol = sizeof out;
        // Puts the converter back in its initial state, so a byte that failed or was held back
        // cannot affect the next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        size_t r = iconv(cd, &ip, &il, &op, &ol);
        // Windows-1258 holds a base letter back for a combining mark that
        // may follow; the flush gives it out.
        if (r != size_t(-1))
            r = iconv(cd, nullptr, nullptr, &op, &ol);
        // Exactly four bytes mean one character. A byte that gives none, or more than one, stays
        // U+FFFD.
        const size_t produced = sizeof out - ol;
        char32_t cp = 0xFFFD;
        if (r != size_t(-1) && il == 0 && produced == 4)
            cp = char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 |
                 char32_t(out[3]) << 24;
        t.toUnicode[size_t(b)] = cp;
        // When two bytes map to the same character, the lower byte wins for encoding. U+FFFD is
        // kept out, so encodeInput never turns it into one of the page's unassigned bytes.
        if (cp != 0xFFFD && !t.fromUnicode.contains(cp))
            t.fromUnicode.insert(cp, std::uint8_t(b));
    }
    iconv_close(cd);
    return t;
}

QByteArray csi(int n) { return "\x1b[" + QByteArray::number(n) + "~"; }

} // namespace

bool parseCNumber(const QByteArray &text, double *value) {
    if (text.isEmpty())
        return false;
    const unsigned char first = static_cast<unsigned char>(text.front());
    if (first == ' ' || (first >= '\t' && first <= '\r'))
        return false; // strtod would skip it; a piece must start with the number
    const std::string s = text.toStdString();
    char *end = nullptr;
    errno = 0;
    const double v = strtod_l(s.c_str(), &end, cLocale());
    // Rejects text with no number at all and text with something after it, such as "12x" or "12 ".
    // On every failure *value is left untouched.
    if (end == s.c_str() || *end != '\0')
        return false;
    *value = v;
    return true;
}

bool ZarvoTerminalOptions::flag(const QString &key, bool defaultValue) const {
    const auto it = settings.constFind(key);
    if (it == settings.cend())
        return defaultValue;
    if (*it == QLatin1String("0"))
        return false;
    if (*it == QLatin1String("1"))
        return true;
    return defaultValue;
}

const std::array<std::array<int, 3>, 22> &ZarvoTerminalOptions::defaultPalette() {
    // The index is the number in the ColourN setting, so the order is fixed. After the six default
    // and cursor slots come the eight normal ANSI colours at 6 to 13 and their bright versions at
    // 14 to 21: red is 7, bright red 15.
    static const std::array<std::array<int, 3>, 22> palette = {{
        {0xBB, 0xBB, 0xBB}, {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}, {0x55, 0x55, 0x55},
        {0x00, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0x00, 0x00, 0x00}, {0xBB, 0x00, 0x00},
        {0x00, 0xBB, 0x00}, {0xBB, 0xBB, 0x00}, {0x00, 0x00, 0xBB}, {0xBB, 0x00, 0xBB},
        {0x00, 0xBB, 0xBB}, {0xBB, 0xBB, 0xBB}, {0x55, 0x55, 0x55}, {0xFF, 0x55, 0x55},
        {0x55, 0xFF, 0x55}, {0xFF, 0xFF, 0x55}, {0x55, 0x55, 0xFF}, {0xFF, 0x55, 0xFF},
        {0x55, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
    }};
    return palette;
}

// The order must match palette slots 0 to 5. The texts are looked up on each call, so they follow
// the translator installed at that time.
QStringList ZarvoTerminalOptions::slotLabels() {
    return {
        QCoreApplication::translate("ZarvoTerminalOptions", "Default foreground"),
        QCoreApplication::translate("ZarvoTerminalOptions", "Default bold foreground"),
        QCoreApplication::translate("ZarvoTerminalOptions", "Default background"),
        QCoreApplication::translate("ZarvoTerminalOptions", "Default bold background"),
        QCoreApplication::translate("ZarvoTerminalOptions", "Cursor text"),
        QCoreApplication::translate("ZarvoTerminalOptions", "Cursor colour"),
    };
}

QColor ZarvoTerminalOptions::colour(int slot) const {
    if (slot < 0 || slot >= 22)
        return QColor();
    const auto it = settings.constFind(QStringLiteral("Colour") + QString::number(slot));
    if (it != settings.cend()) {
        QList<double> numbers;
        // Empty pieces are skipped, and pieces that do not parse are left out below, so what
        // decides is whether exactly three numbers remain: "1,,2,3" still gives a colour.
        for (const QString &piece : it->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            qsizetype a = 0, b = piece.size();
            // Blanks are trimmed here because parseCNumber refuses them on either side of the
            // number.
            while (a < b && (piece[a] == QLatin1Char(' ') || piece[a] == QLatin1Char('\t')))
                ++a;
            while (b > a && (piece[b - 1] == QLatin1Char(' ') || piece[b - 1] == QLatin1Char('\t')))
                --b;
            double v = 0;
            if (parseCNumber(piece.mid(a, b - a).toUtf8(), &v))
                numbers.append(v);
        }
        // The range test also turns away what parseCNumber lets through as infinity or nan, since
        // nan fails both comparisons. Fractions are kept: 127.5 becomes 0.5.
        if (numbers.size() == 3 &&
            std::all_of(numbers.cbegin(), numbers.cend(),
                        [](double v) { return v >= 0 && v <= 255; }))
            return QColor::fromRgbF(float(numbers[0] / 255), float(numbers[1] / 255),
                                    float(numbers[2] / 255));
    }
    const auto &d = defaultPalette()[size_t(slot)];
    return QColor(d[0], d[1], d[2]);
}

QString ZarvoTerminalOptions::colourString(const QColor &colour) {
    if (!colour.isValid())
        return QString();
    // An extended RGB colour stays as it is, since toRgb would store its floating-point components
    // as integers.
    const QColor c = colour.spec() == QColor::ExtendedRgb ? colour : colour.toRgb();
    // The cast cuts the fraction off: 0.5 times 255 is 127.5 and is written as 127.
    auto part = [](float f) { return QString::number(static_cast<long long>(double(f) * 255)); };
    return part(c.redF()) + QLatin1Char(',') + part(c.greenF()) + QLatin1Char(',') +
           part(c.blueF());
}

// Shape and blinking are separate settings joined into one value. A CurType other than "1" or "2"
// gives the block.
CursorStyle ZarvoTerminalOptions::cursorStyle() const {
    const bool blink = flag(QStringLiteral("BlinkCur"), false);
    const QString type = settings.value(QStringLiteral("CurType"), QStringLiteral("0"));
    if (type == QLatin1String("1"))
        return blink ? CursorStyle::BlinkingUnderline : CursorStyle::SteadyUnderline;
    if (type == QLatin1String("2"))
        return blink ? CursorStyle::BlinkingBar : CursorStyle::SteadyBar;
    return blink ? CursorStyle::BlinkingBlock : CursorStyle::SteadyBlock;
}

// Only "0" and "2" are singled out; anything else, a missing setting included, rings with sound.
BellStyle ZarvoTerminalOptions::bellStyle() const {
    const QString beep = settings.value(QStringLiteral("Beep"), QStringLiteral("1"));
    if (beep == QLatin1String("0"))
        return BellStyle::None;
    if (beep == QLatin1String("2"))
        return BellStyle::Visual;
    return BellStyle::Sound;
}

const QList<CodePageTable> &ZarvoTerminalOptions::codePages() {
    static const QList<CodePageTable> tables = [] {
        QList<CodePageTable> list;
        // The qualifier is needed: inside the class, plain codePages() would name this very
        // function and not the list of pages.
        for (const CodePage &page : vendrel::codePages())
            list.append(buildTable(page));
        return list;
    }();
    return tables;
}

// Names are compared exactly. The fallback is the first row, so the order of the page list matters
// and the list must not be empty. The reference stays valid because the tables are static.
const CodePageTable &ZarvoTerminalOptions::encoding() const {
    const QString value = settings.value(QStringLiteral("LineCodePage"));
    const auto &pages = codePages();
    for (const CodePageTable &t : pages)
        if (t.name == value)
            return t;
    return pages.front();
}

QByteArray ZarvoTerminalOptions::decodeOutput(const QByteArray &bytes) {
    const CodePageTable &page = encoding();
    if (page.utf8)
        return bytes;
    QByteArray in = decodeBuffer + bytes;
    decodeBuffer.clear();
    QString text;
    text.reserve(in.size());
    for (char c : std::as_const(in)) {
        // char may be signed, so without the cast a byte such as 0xE9 would give a negative index.
        const char32_t cp = page.toUnicode[static_cast<unsigned char>(c)];
        // A character below 0x10000 fits one QChar; a higher one needs a surrogate pair, which
        // fromUcs4 makes.
        if (cp < 0x10000)
            text.append(QChar(char16_t(cp)));
        else
            text.append(QString::fromUcs4(&cp, 1));
    }
    return text.toUtf8();
}

QByteArray ZarvoTerminalOptions::encodeInput(const QByteArray &bytes) const {
    const CodePageTable &page = encoding();
    if (page.utf8)
        return bytes;
    // Stateless means each call is judged on its own, with no partial character carried over to
    // the next.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return bytes;
    QByteArray out;
    out.reserve(bytes.size());
    // Going by code points gives one "?" for a missing character outside the basic plane, not one
    // for each surrogate half.
    for (char32_t cp : text.toUcs4()) {
        const auto it = page.fromUnicode.constFind(cp);
        out.append(it == page.fromUnicode.cend() ? '?' : char(*it));
    }
    return out;
}

// F1 to F12 in order, as the view sends them. translateKey uses the position found here as an
// index into a functionKeys list, so the two must stay aligned.
const QList<QByteArray> &ZarvoTerminalOptions::viewFunctionKeys() {
    static const QList<QByteArray> keys = {
        "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", csi(15), csi(17),
        csi(18),  csi(19),  csi(20),  csi(21),  csi(23), csi(24),
    };
    return keys;
}

// Each list needs twelve entries in F1 to F12 order, since translateKey indexes it without a
// check. An unknown mode gets the last list.
QList<QByteArray> ZarvoTerminalOptions::functionKeys(const QString &mode) {
    if (mode == QLatin1String("1"))
        return {"\x1b[[A", "\x1b[[B", "\x1b[[C", "\x1b[[D", "\x1b[[E", csi(17),
                csi(18),   csi(19),   csi(20),   csi(21),   csi(23),   csi(24)};
    if (mode == QLatin1String("2"))
        return viewFunctionKeys();
    if (mode == QLatin1String("3") || mode == QLatin1String("4"))
        return {"\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", csi(17), csi(18),
                csi(19),  csi(20),  csi(21),  csi(23),  csi(24), csi(25)};
    if (mode == QLatin1String("5"))
        return {"\x1b[M", "\x1b[N", "\x1b[O", "\x1b[P", "\x1b[Q", "\x1b[R",
                "\x1b[S", "\x1b[T", "\x1b[U", "\x1b[V", "\x1b[W", "\x1b[X"};
    return {csi(11), csi(12), csi(13), csi(14), csi(15), csi(17),
            csi(18), csi(19), csi(20), csi(21), csi(23), csi(24)};
}

QByteArray ZarvoTerminalOptions::translateKey(const QByteArray &chunk) const {
    // Both the normal and the application cursor forms of Home and End are recognised. With the
    // flag off they pass through unchanged, as the function key list does not contain them.
    if (flag(QStringLiteral("RXVTHomeEnd"), false)) {
        if (chunk == "\x1b[H" || chunk == "\x1bOH")
            return QByteArrayLiteral("\x1b[1~");
        if (chunk == "\x1b[F" || chunk == "\x1bOF")
            return QByteArrayLiteral("\x1b[4~");
    }
    const QList<QByteArray> &view = viewFunctionKeys();
    const qsizetype i = view.indexOf(chunk);
    if (i < 0)
        return chunk;
    // For F5 the view sends ESC[15~, position 4: mode "1" gives ESC[[E and mode "3" gives ESC[17~.
    // Without the setting, mode "0" still rewrites F1 from ESC O P to ESC[11~.
    return functionKeys(settings.value(QStringLiteral("LinuxFunctionKeys"),
                                       QStringLiteral("0")))[i];
}

} // namespace vendrel
