// What the terminal controller sets on its view and the view's window
// beyond the byte paths: font, scroll-back, colours, flags, the window's
// level, the input filter and the find bar. A view port that also
// implements this interface is dressed from the session's settings; one
// that does not (a headless test view) is left as it is.
#pragma once

#include <array>

#include <QColor>
#include <QFont>

#include "app/terminal/model/terminal_types.h"

namespace vendrel {

class TerminalController;

struct TerminalViewFlags {
    bool boldAsBright = false;
    bool backspaceSendsControlH = false;
    bool optionAsMeta = true;
    bool mouseReporting = true;
    friend bool operator==(const TerminalViewFlags &, const TerminalViewFlags &) = default;
};

struct TerminalViewColours {
    std::array<QColor, 16> ansi; // normal then bright
    QColor foreground;
    QColor background;
    QColor cursor;
    QColor cursorText;
};

class TerminalAppearancePort {
public:
    virtual ~TerminalAppearancePort() = default;

    virtual void setTerminalFont(const QFont &font) = 0;
    virtual void setScrollback(int lines) = 0;
    virtual void setTerminalColours(const TerminalViewColours &colours) = 0;
    virtual void setCursorStyle(CursorStyle style) = 0;
    virtual void setViewFlags(const TerminalViewFlags &flags) = 0;
    virtual void setLeftToRightOnly() = 0;
    virtual void setScrollBarStyle(ScrollBarStyle style) = 0;
    virtual void setApplicationCursorKeys(bool on) = 0;
    // Alt+Enter in the view's window toggles full screen while on.
    virtual void setFullScreenOnAltEnter(bool on) = 0;

    // Whether the view is in a window yet.
    virtual bool hasWindow() const = 0;
    // Whether the view is its window's active pane (the window options of
    // a split window follow that pane alone).
    virtual bool isActivePane() const = 0;
    // Changes the window's flags only when the level differs, so a call on
    // every output flush re-creates no native window.
    virtual void setAlwaysOnTop(bool on) = 0;
    // The pointer and key filter of the view's window, for `controller`
    // (held weakly); installed once.
    virtual void installInputFilter(TerminalController *controller) = 0;
    virtual bool findBarShown() const = 0;
    virtual void showFindBar(bool show) = 0;
};

} // namespace vendrel
