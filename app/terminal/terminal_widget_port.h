// The terminal controller's view port over the real widget: output, reset
// and size go to the widget, the attention request to the application
// (BeepInd "1" a short alert, "2" one that lasts until the window is
// activated), copied text to the system clipboard.
#pragma once

#include "app/terminal/model/terminal_view_port.h"

namespace vendrel {

class TerminalWidget;

class TerminalWidgetPort final : public TerminalViewPort {
public:
    explicit TerminalWidgetPort(TerminalWidget *widget) : widget_(widget) {}

    void feed(const QByteArray &bytes) override;
    void reset() override;
    int columns() const override;
    int rows() const override;
    void setBellStyle(BellStyle style) override;
    void requestAttention(int milliseconds) override;
    void setClipboardText(const QString &text) override;

private:
    TerminalWidget *widget_;
};

} // namespace vendrel
