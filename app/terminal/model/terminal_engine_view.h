// A view port over a bare TerminalEngine: the headless stand-in for the
// terminal widget. It keeps what the controller asked of it (feeds,
// attention requests, the clipboard text) for inspection.
#pragma once

#include <QList>

#include "app/terminal/model/terminal_engine.h"
#include "app/terminal/model/terminal_view_port.h"

namespace vendrel {

class TerminalEngineView final : public TerminalViewPort {
public:
    explicit TerminalEngineView(int columns = 80, int rows = 24) : engine(columns, rows) {}

    void feed(const QByteArray &bytes) override {
        feeds.append(bytes);
        engine.feed(bytes);
    }
    void reset() override {
        ++resets;
        engine.reset();
    }
    int columns() const override { return engine.columns(); }
    int rows() const override { return engine.rows(); }
    void setBellStyle(BellStyle style) override { bellStyle = style; }
    void requestAttention(int milliseconds) override { attention.append(milliseconds); }
    void setClipboardText(const QString &text) override {
        clipboard = text;
        ++clipboardWrites;
    }

    // Everything fed so far, joined.
    QByteArray fedBytes() const { return feeds.join(); }

    TerminalEngine engine;
    QList<QByteArray> feeds;
    QList<int> attention;
    QString clipboard;
    int clipboardWrites = 0;
    int resets = 0;
    BellStyle bellStyle = BellStyle::Sound;
};

} // namespace vendrel
