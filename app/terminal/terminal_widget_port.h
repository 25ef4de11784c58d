// The terminal controller's view port over the real widget: output, reset
// and size go to the widget, the attention request to the application
// (BeepInd "1" a short alert, "2" one that lasts until the window is
// activated), copied text to the system clipboard. The appearance side
// dresses the widget and its window (terminal_widget_port_appearance.cpp).
#pragma once

#include <functional>

#include "app/terminal/model/terminal_appearance_port.h"
#include "app/terminal/model/terminal_view_port.h"

namespace vendrel {

class TerminalInputFilter;
class TerminalWidget;

class TerminalWidgetPort final : public TerminalViewPort, public TerminalAppearancePort {
public:
    explicit TerminalWidgetPort(TerminalWidget *widget) : widget_(widget) {}

    void feed(const QByteArray &bytes) override;
    void reset() override;
    int columns() const override;
    int rows() const override;
    void setBellStyle(BellStyle style) override;
    void requestAttention(int milliseconds) override;
    void setClipboardText(const QString &text) override;

    // -- appearance and window
    void setTerminalFont(const QFont &font) override;
    void setScrollback(int lines) override;
    void setTerminalColours(const TerminalViewColours &colours) override;
    void setCursorStyle(CursorStyle style) override;
    void setViewFlags(const TerminalViewFlags &flags) override;
    void setLeftToRightOnly() override;
    void setScrollBarStyle(ScrollBarStyle style) override;
    void setApplicationCursorKeys(bool on) override;
    void setFullScreenOnAltEnter(bool on) override;
    bool hasWindow() const override;
    bool isActivePane() const override;
    void setAlwaysOnTop(bool on) override;
    void installInputFilter(TerminalController *controller) override;
    bool findBarShown() const override;
    void showFindBar(bool show) override;

    // Who is the active pane of a split window (the view host knows); by
    // default the focused terminal, else the window's first one.
    void setActivePaneRule(std::function<bool()> rule) { activePane_ = std::move(rule); }
    // Null until Alt+Enter or the controller's filter is first wanted.
    TerminalInputFilter *inputFilter() const { return filter_; }

private:
    TerminalInputFilter *filter();

    TerminalWidget *widget_;
    TerminalInputFilter *filter_ = nullptr; // a child of the widget
    std::function<bool()> activePane_;
};

} // namespace vendrel
