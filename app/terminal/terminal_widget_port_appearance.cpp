// The view port's appearance side: the controller's font, colours and
// flags onto the widget, the window's level, the input filter and find.
#include "app/terminal/terminal_widget_port.h"

#include <QWidget>

#include "app/terminal/terminal_input_filter.h"
#include "app/terminal/terminal_widget.h"

namespace vendrel {

void TerminalWidgetPort::setTerminalFont(const QFont &font) { widget_->setTerminalFont(font); }

void TerminalWidgetPort::setScrollback(int lines) { widget_->setScrollback(lines); }

void TerminalWidgetPort::setTerminalColours(const TerminalViewColours &colours) {
    widget_->setAnsiColours(colours.ansi);
    widget_->setForegroundColour(colours.foreground);
    widget_->setBackgroundColour(colours.background);
    widget_->setCursorColour(colours.cursor);
    widget_->setCursorTextColour(colours.cursorText);
}

void TerminalWidgetPort::setCursorStyle(CursorStyle style) { widget_->setCursorStyle(style); }

void TerminalWidgetPort::setViewFlags(const TerminalViewFlags &flags) {
    widget_->setBoldAsBright(flags.boldAsBright);
    widget_->setBackspaceSendsControlH(flags.backspaceSendsControlH);
    widget_->setOptionAsMeta(flags.optionAsMeta);
    widget_->setMouseReporting(flags.mouseReporting);
}

void TerminalWidgetPort::setLeftToRightOnly() { widget_->setLeftToRightOnly(); }

void TerminalWidgetPort::setScrollBarStyle(ScrollBarStyle style) { widget_->setScrollBarStyle(style); }

void TerminalWidgetPort::setApplicationCursorKeys(bool on) { widget_->setApplicationCursorKeys(on); }

void TerminalWidgetPort::setFullScreenOnAltEnter(bool on) {
    // Off with no filter yet needs no work, so none is created; once one exists, off must reach it
    // too.
    if (on || filter_)
        filter()->setAltEnter(on);
}

// windowHandle() is null until the native window has been created.
bool TerminalWidgetPort::hasWindow() const { return widget_->isVisible() && widget_->window()->windowHandle(); }

bool TerminalWidgetPort::isActivePane() const {
    // An installed rule decides alone; the focus search below is only the default.
    if (activePane_)
        return activePane_();
    QWidget *window = widget_->window();
    // The window remembers its focus widget even while inactive. Climbing the parents lets focus
    // in a terminal's child count for that terminal: the nearest one decides, so at most one port
    // per window answers true here.
    if (QWidget *focus = window->focusWidget()) {
        for (QWidget *w = focus; w && w != window; w = w->parentWidget())
            if (auto *terminal = qobject_cast<TerminalWidget *>(w))
                return terminal == widget_;
    }
    // The climb stops short of the window and findChildren() leaves it out, so a terminal that is
    // its own window is matched here.
    if (window == widget_)
        return true;
    // No terminal holds the focus: the first visible one stands in, and hidden ones are passed
    // over.
    for (TerminalWidget *terminal : window->findChildren<TerminalWidget *>())
        if (terminal->isVisible())
            return terminal == widget_;
    return false;
}

void TerminalWidgetPort::setAlwaysOnTop(bool on) {
    QWidget *window = widget_->window();
    // Returning when nothing changes spares the window a needless hide and re-creation.
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    // Changing the flags re-creates the native window (and hides it).
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Only a window that was showing is shown again; one still hidden keeps the flag for its first
    // show.
    if (visible)
        window->show();
}

void TerminalWidgetPort::installInputFilter(TerminalController *controller) { filter()->serve(controller); }

bool TerminalWidgetPort::findBarShown() const { return widget_->findBarShown(); }

void TerminalWidgetPort::showFindBar(bool show) {
    widget_->findAction(show ? TerminalWidget::FindShow : TerminalWidget::FindHide);
}

TerminalInputFilter *TerminalWidgetPort::filter() {
    // Made on first use and then shared, so the Alt+Enter setting and the controller act on the
    // same filter whichever comes first.
    if (!filter_)
        filter_ = new TerminalInputFilter(widget_);
    return filter_;
}

} // namespace vendrel
