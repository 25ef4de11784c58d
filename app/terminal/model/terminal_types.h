// Plain types shared by the terminal engine and the widget that draws it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QString>

namespace vendrel {

// The six cursor styles a session can ask for.
enum class CursorStyle {
    BlinkingBlock,
    SteadyBlock,
    BlinkingUnderline,
    SteadyUnderline,
    BlinkingBar,
    SteadyBar,
};

enum class CursorShape { Block, Underline, Bar };

inline CursorShape cursorShapeOf(CursorStyle s) {
    switch (s) {
    case CursorStyle::BlinkingUnderline:
    case CursorStyle::SteadyUnderline: return CursorShape::Underline;
    case CursorStyle::BlinkingBar:
    case CursorStyle::SteadyBar: return CursorShape::Bar;
    default: return CursorShape::Block;
    }
}

inline bool cursorBlinks(CursorStyle s) {
    return s == CursorStyle::BlinkingBlock || s == CursorStyle::BlinkingUnderline ||
           s == CursorStyle::BlinkingBar;
}

enum class BellStyle { None, Sound, Visual };

enum class ScrollBarStyle { Overlay, Classic };

// What the remote asked to hear of the mouse (DECSET 1000, 1002, 1003).
enum class MouseMode { None, Click, Drag, Move };

// A cell's colour as the remote set it: the palette slot or default stays a
// tag so that a palette change recolours text already on the screen.
struct CellColour {
    enum Kind : std::uint8_t { Default, Indexed, Rgb };
    Kind kind = Default;
    std::uint8_t r = 0; // the palette index when Indexed
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    static CellColour indexed(int i) { return {Indexed, std::uint8_t(i), 0, 0}; }
    static CellColour rgb(int r, int g, int b) {
        return {Rgb, std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
    }
    bool operator==(const CellColour &) const = default;
};

enum CellAttr : std::uint8_t {
    AttrBold = 1 << 0,
    AttrItalic = 1 << 1,
    AttrUnderline = 1 << 2,
    AttrDoubleUnderline = 1 << 3,
    AttrReverse = 1 << 4,
    AttrStrike = 1 << 5,
    AttrBlink = 1 << 6,
};

struct TerminalCell {
    char32_t ch = 0;         // 0: blank
    std::uint16_t marks = 0; // 1 + offset of its combining marks in the line, 0 for none
    std::uint8_t width = 1;  // 2 for a wide character, 0 for the cell a wide one covers
    std::uint8_t attrs = 0;  // CellAttr bits
    CellColour fg;
    CellColour bg;

    bool sameLook(const TerminalCell &o) const {
        return attrs == o.attrs && fg == o.fg && bg == o.bg;
    }
};

// One row of cells; combining marks live beside the cells, each sequence
// ended by a 0.
struct TerminalLine {
    std::vector<TerminalCell> cells;
    std::u32string marks;

    // The characters of one cell, with its combining marks; empty for the
    // covered half of a wide character, a space for a blank.
    QString cellText(int col) const;
    // The row's text, trailing blanks dropped. colOf, when given, receives
    // the column of every UTF-16 unit of the text.
    QString text(std::vector<int> *colOf = nullptr) const;
};

// A place in the terminal's whole text: `line` counts every line the
// terminal ever showed (scroll-back and screen), so it stays with its
// content while lines scroll off.
struct TermPos {
    qint64 line = 0;
    int col = 0;
    auto operator<=>(const TermPos &) const = default;
};

struct TermRange {
    TermPos start; // inclusive
    TermPos end;   // exclusive column on the end line
    bool empty() const { return !(start < end); }
    bool operator==(const TermRange &) const = default;
};

} // namespace vendrel
