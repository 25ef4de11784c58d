// The bytes that keys, pastes and the mouse send.
#include <vterm.h>

#include "app/terminal/model/terminal_engine.h"

namespace vendrel {

namespace {

// The two callers differ over Alt: sendKey passes optionAsMeta_, so Alt counts only when it acts
// as Meta, while the mouse functions pass true and report Alt whatever that setting says.
VTermModifier vtermMods(Qt::KeyboardModifiers mods, bool altAsMeta) {
    int m = VTERM_MOD_NONE;
    if (mods & Qt::ShiftModifier) m |= VTERM_MOD_SHIFT;
    if ((mods & Qt::AltModifier) && altAsMeta) m |= VTERM_MOD_ALT;
    if (mods & Qt::ControlModifier) m |= VTERM_MOD_CTRL;
    return VTermModifier(m);
}

// The control character Ctrl+key gives on a VT220-style keyboard, or -1.
int controlByte(int key) {
    // Qt numbers the letter keys consecutively, so the offset from A is the code: Ctrl+C gives 3
    // and Ctrl+Z gives 26.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key - Qt::Key_A + 1;
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_At:
    case Qt::Key_2: return 0x00;
    case Qt::Key_BracketLeft:
    case Qt::Key_3: return 0x1b;
    case Qt::Key_Backslash:
    case Qt::Key_4: return 0x1c;
    case Qt::Key_BracketRight:
    case Qt::Key_5: return 0x1d;
    case Qt::Key_AsciiCircum:
    case Qt::Key_6: return 0x1e;
    case Qt::Key_Underscore:
    case Qt::Key_Minus:
    case Qt::Key_Slash:
    case Qt::Key_7: return 0x1f;
    case Qt::Key_Question:
    case Qt::Key_8: return 0x7f;
    default: return -1;
    }
}

} // namespace

// Named and function keys are tried first, then Ctrl combinations, then plain text. False means
// nothing was sent for the key. A key handed to libvterm counts as handled even if libvterm writes
// nothing for it.
bool TerminalEngine::sendKey(int key, Qt::KeyboardModifiers mods, const QString &text) {
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const VTermModifier vm = vtermMods(mods, optionAsMeta_);
    const QByteArray escPrefix = (alt && optionAsMeta_) ? QByteArray("\x1b") : QByteArray();

    auto special = [&](VTermKey k, VTermModifier m) {
        // flushEvents runs only once depth_ is back down, so keep the three steps in this order.
        // The mouse and focus functions below bracket their libvterm calls the same way.
        ++depth_;
        vterm_keyboard_key(vt_, k, m);
        --depth_;
        flushEvents();
        return true;
    };

    switch (key) {
    case Qt::Key_Return:
        return special(VTERM_KEY_ENTER, vm);
    case Qt::Key_Enter: {
        if (!(mods & Qt::KeypadModifier))
            return special(VTERM_KEY_ENTER, vm);
        // libvterm's keypad Enter is LF outside keypad application mode,
        // where terminals send Return.
        QByteArray probe;
        // While capture_ is set, what libvterm writes lands in probe instead of going out. It
        // points at a local, so it must be null again before this block ends.
        capture_ = &probe;
        vterm_keyboard_key(vt_, VTERM_KEY_KP_ENTER, vm);
        capture_ = nullptr;
        if (probe == "\n")
            return special(VTERM_KEY_ENTER, vm);
        emit output(probe);
        return true;
    }
    case Qt::Key_Tab:
        return special(VTERM_KEY_TAB, vm);
    case Qt::Key_Backtab:
        // Qt reports Shift+Tab as a key of its own, so Shift is added here to make libvterm send
        // the back-tab sequence even if mods lacks it.
        return special(VTERM_KEY_TAB, VTermModifier(vm | VTERM_MOD_SHIFT));
    case Qt::Key_Escape:
        // With Option as Meta, Alt+Escape sends two ESC bytes.
        emit output(escPrefix + QByteArray("\x1b"));
        return true;
    case Qt::Key_Backspace: {
        // Ctrl turns Backspace into the other of the two codes, as on xterm.
        bool ctrlH = backspaceCtrlH_ != ctrl;
        // With backspaceCtrlH_ off, plain Backspace sends 0x7f and Ctrl+Backspace 0x08; with it
        // on, the two swap.
        emit output(escPrefix + QByteArray(1, ctrlH ? '\x08' : '\x7f'));
        return true;
    }
    case Qt::Key_Up: return special(VTERM_KEY_UP, vm);
    case Qt::Key_Down: return special(VTERM_KEY_DOWN, vm);
    case Qt::Key_Left: return special(VTERM_KEY_LEFT, vm);
    case Qt::Key_Right: return special(VTERM_KEY_RIGHT, vm);
    case Qt::Key_Insert: return special(VTERM_KEY_INS, vm);
    case Qt::Key_Delete: return special(VTERM_KEY_DEL, vm);
    case Qt::Key_Home: return special(VTERM_KEY_HOME, vm);
    case Qt::Key_End: return special(VTERM_KEY_END, vm);
    case Qt::Key_PageUp: return special(VTERM_KEY_PAGEUP, vm);
    case Qt::Key_PageDown: return special(VTERM_KEY_PAGEDOWN, vm);
    default:
        break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return special(VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1)), vm);

    // This must stay ahead of the plain text branch: a Ctrl combination without a control code
    // sends nothing, even when the event carries text.
    if (ctrl) {
        int c = controlByte(key);
        if (c < 0 && text.size() == 1 && text[0].unicode() < 0x20)
            c = text[0].unicode(); // the layout already made the control character
        if (c < 0)
            return false;
        // The count-and-character constructor keeps a zero byte. Ctrl+Space sends one NUL, where a
        // C string would come out empty.
        emit output(escPrefix + QByteArray(1, char(c)));
        return true;
    }
    if (text.isEmpty())
        return false;
    // With Option as Meta, Alt+x sends ESC x. Otherwise the text the layout composed goes out
    // without a prefix.
    emit output(escPrefix + text.toUtf8());
    return true;
}

// Sends the text as it stands, with neither the line break conversion nor the brackets that paste
// applies.
void TerminalEngine::sendText(const QString &text) {
    if (!text.isEmpty())
        emit output(text.toUtf8());
}

bool TerminalEngine::bracketedPaste() const {
    // libvterm keeps mode 2004 to itself: ask it for the start marker and
    // see whether any comes out.
    auto *self = const_cast<TerminalEngine *>(this);
    QByteArray probe;
    // The marker is caught here, so asking sends nothing to the session. capture_ is null again on
    // return, which is why the function can be const to its callers.
    self->capture_ = &probe;
    vterm_keyboard_start_paste(vt_);
    self->capture_ = nullptr;
    return !probe.isEmpty();
}

QByteArray TerminalEngine::pasteBytes(const QString &text, bool bracketed) {
    QString t = text;
    // Every line break is sent as Return.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    // CRLF was replaced first, so a Windows line break becomes one Return and not two.
    t.replace(QChar(u'\n'), QChar(u'\r'));
    if (!bracketed)
        return t.toUtf8();
    // Pasted text must not end the bracket early or smuggle in controls:
    // the markers (repeatedly, since removing one can join another), ESC
    // and the C1 controls go.
    static const QString markers[] = {QStringLiteral("\x1b[200~"), QStringLiteral("\x1b[201~"),
                                      QString(QChar(0x9b)) + QStringLiteral("200~"),
                                      QString(QChar(0x9b)) + QStringLiteral("201~")};
    // For example, ESC[20 ESC[201~ 1~ closes up into a new ESC[201~ once the inner marker is
    // removed, and the next pass takes that out. Each removal shortens the text, so the loop ends.
    for (bool again = true; again;) {
        again = false;
        for (const QString &m : markers) {
            if (t.contains(m)) {
                t.remove(m);
                again = true;
            }
        }
    }
    QString clean;
    clean.reserve(t.size());
    for (QChar c : t) {
        ushort u = c.unicode();
        // Only the control character itself goes: ESC[31m arrives as the visible text [31m. Tab
        // and Return pass, and surrogate pairs lie outside the tested range.
        if (u == 0x1b || (u >= 0x80 && u <= 0x9f))
            continue;
        clean.append(c);
    }
    return QByteArray("\x1b[200~") + clean.toUtf8() + QByteArray("\x1b[201~");
}

void TerminalEngine::paste(const QString &text) {
    // An empty paste would otherwise still send a bare pair of markers in bracketed mode.
    if (text.isEmpty())
        return;
    emit output(pasteBytes(text, bracketedPaste()));
}

bool TerminalEngine::mouseReportingActive(Qt::KeyboardModifiers mods) const {
    // Holding Shift turns reporting off. mouseMove and mouseButton do not test this themselves.
    return mouseReporting_ && mouseMode_ != MouseMode::None && !(mods & Qt::ShiftModifier);
}

void TerminalEngine::mouseMove(int row, int col, Qt::KeyboardModifiers mods) {
    ++depth_;
    // A position outside the grid is reported at the nearest edge: with 24 rows, row 30 becomes 23
    // and row -1 becomes 0. The clamp needs at least one row and one column.
    vterm_mouse_move(vt_, std::clamp(row, 0, rows_ - 1), std::clamp(col, 0, columns_ - 1),
                     vtermMods(mods, true));
    --depth_;
    flushEvents();
}

// No position is passed: libvterm reports the button at the last place mouseMove gave it, so the
// move has to come first.
void TerminalEngine::mouseButton(int button, bool pressed, Qt::KeyboardModifiers mods) {
    ++depth_;
    vterm_mouse_button(vt_, button, pressed, vtermMods(mods, true));
    --depth_;
    flushEvents();
}

// libvterm writes a focus report only if the program in the terminal has asked for them.
void TerminalEngine::focusChanged(bool in) {
    ++depth_;
    if (in)
        vterm_state_focus_in(state_);
    else
        vterm_state_focus_out(state_);
    --depth_;
    flushEvents();
}

} // namespace vendrel
