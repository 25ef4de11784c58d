// Colours the terminal draws with: 16 palette slots, the defaults, the
// cursor's, and the xterm 256-colour extension derived from them.
#pragma once

#include <array>

#include <QColor>

#include "app/terminal/model/terminal_types.h"

namespace vendrel {

struct TerminalColours {
    std::array<QColor, 16> ansi;
    QColor foreground{0xbb, 0xbb, 0xbb};
    QColor background{0, 0, 0};
    QColor cursor{0, 0xff, 0};
    QColor cursorText{0, 0, 0};
    bool boldAsBright = true;

    TerminalColours();

    // A palette slot 0 to 255: 0-15 from `ansi`, 16-231 the 6x6x6 cube,
    // 232-255 the grey ramp.
    QColor indexed(int index) const;
    // The colour a cell's tag resolves to now.
    QColor resolve(const CellColour &c, bool foregroundRole, bool bold) const;
};

} // namespace vendrel
