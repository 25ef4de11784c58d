/*
 * Turns the colour tags kept in cells into concrete colours. The constructor fills the sixteen
 * editable slots, and resolve() sends palette tags through indexed(), which computes every slot
 * from 16 up. Changing `ansi` therefore affects only slots 0 to 15.
 */
#include "app/terminal/model/terminal_palette.h"

namespace vendrel {

TerminalColours::TerminalColours() {
    // The session defaults: normal colours at 0xBB, bright ones lifted to 0x55/0xFF.
    static const int normal[8][3] = {{0, 0, 0},       {0xbb, 0, 0},    {0, 0xbb, 0},
                                     {0xbb, 0xbb, 0}, {0, 0, 0xbb},    {0xbb, 0, 0xbb},
                                     {0, 0xbb, 0xbb}, {0xbb, 0xbb, 0xbb}};
    static const int bright[8][3] = {{0x55, 0x55, 0x55}, {0xff, 0x55, 0x55}, {0x55, 0xff, 0x55},
                                     {0xff, 0xff, 0x55}, {0x55, 0x55, 0xff}, {0xff, 0x55, 0xff},
                                     {0x55, 0xff, 0xff}, {0xff, 0xff, 0xff}};
    for (int i = 0; i < 8; ++i) {
        ansi[i] = QColor(normal[i][0], normal[i][1], normal[i][2]);
        ansi[i + 8] = QColor(bright[i][0], bright[i][1], bright[i][2]);
    }
}

QColor TerminalColours::indexed(int index) const {
    if (index < 0 || index > 255)
        return foreground;
    if (index < 16)
        return ansi[index];
    if (index < 232) {
        static const int level[6] = {0, 95, 135, 175, 215, 255};
        int i = index - 16;
        // The offset is read as three base-6 digits, red first. Index 208 gives i = 192, digits 5,
        // 2, 0, hence (255, 135, 0).
        return QColor(level[i / 36], level[(i / 6) % 6], level[i % 6]);
    }
    // Runs from 8 at index 232 to 238 at 255.
    int grey = 8 + 10 * (index - 232);
    return QColor(grey, grey, grey);
}

QColor TerminalColours::resolve(const CellColour &c, bool foregroundRole, bool bold) const {
    switch (c.kind) {
    case CellColour::Default: return foregroundRole ? foreground : background;
    case CellColour::Indexed:
        // Only text in slots 0 to 7 brightens: bold slot 1 becomes slot 9.
        if (foregroundRole && bold && boldAsBright && c.r < 8)
            return ansi[c.r + 8];
        return indexed(c.r);
    case CellColour::Rgb: return QColor(c.r, c.g, c.b);
    }
    return foreground;
}

} // namespace vendrel
