// The terminal engine under hostile output: random bytes through libvterm
// and our OSC, title, scroll-back, selection, find and link code, with
// resizes, keys, pastes and mouse reports in between. The scroll-back is
// bounded, so memory stays bounded however long the input.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "app/terminal/model/terminal_engine.h"

using vendrel::TermPos;
using vendrel::TerminalEngine;

namespace {

struct Reader {
    const uint8_t *p;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t byte() {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    QByteArray take(size_t len) {
        len = std::min(len, n);
        QByteArray b(reinterpret_cast<const char *>(p), qsizetype(len));
        p += len;
        n -= len;
        return b;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader in{data, size};
    TerminalEngine e(1 + in.byte() % 200, 1 + in.byte() % 60);
    e.setScrollbackLimit(in.byte() % 128);
    size_t sent = 0;
    QObject::connect(&e, &TerminalEngine::output, [&sent](const QByteArray &b) { sent += size_t(b.size()); });
    while (!in.empty()) {
        const uint8_t op = in.byte();
        if (op < 200) {
            // Most of the input is output from the remote.
            e.feed(in.take(1 + op));
            continue;
        }
        const qint64 line = e.firstLine() + (e.endLine() > e.firstLine()
                                                 ? in.byte() % (e.endLine() - e.firstLine())
                                                 : 0);
        const int col = in.byte() % (e.columns() + 2);
        switch (op) {
        case 200: e.resize(1 + in.byte() % 250, 1 + in.byte() % 80); break;
        case 201: e.startSelection({line, col}, TerminalEngine::SelectionUnit(in.byte() % 3)); break;
        case 202: e.extendSelection({line - 3 + in.byte() % 7, col}); (void)e.selectedText(); break;
        case 203: {
            QString needle = QString::fromUtf8(in.take(1 + in.byte() % 8));
            auto m = e.find(needle, in.byte() & 1);
            if (m)
                (void)e.find(needle, in.byte() & 1, m);
            break;
        }
        case 204: (void)e.linkAt({line, col}); (void)e.wordAt({line, col}); break;
        case 205: e.sendKey(Qt::Key_Space + in.byte(), Qt::KeyboardModifiers(int(in.byte() & 0x0e) << 24),
                            QString(QChar(char16_t(in.byte())))); break;
        case 206: e.sendKey(Qt::Key_Escape + in.byte() % 0x40, Qt::KeyboardModifiers(int(in.byte() & 0x0e) << 24),
                            {}); break;
        case 207: e.paste(QString::fromUtf8(in.take(in.byte()))); break;
        case 208: e.mouseMove(in.byte() - 10, col, {}); e.mouseButton(1 + in.byte() % 5, in.byte() & 1, {}); break;
        case 209: e.setScrollbackLimit(in.byte()); break;
        case 210: e.reset(); break;
        case 211: (void)e.screenText(); (void)e.lineText(line); break;
        default: (void)TerminalEngine::linksInText(QString::fromUtf8(in.take(in.byte()))); break;
        }
    }
    (void)e.screenText();
    (void)e.title();
    (void)sent;
    return 0;
}
