// The controller's byte paths: output batching and the marker watch, the
// startup command, the input path with its local line editor, titles, the
// bell and the clipboard.
#include "app/terminal/model/terminal_controller.h"

#include <QStringDecoder>

#include "core/settings/app_setting_keys.h"

namespace vendrel {

namespace {

// Both markers are six bytes long. stripBracketedPasteMarkers relies on this when it skips either
// one by the size of kPasteStart.
const QByteArray kPasteStart = QByteArrayLiteral("\x1b[200~");
const QByteArray kPasteEnd = QByteArrayLiteral("\x1b[201~");

} // namespace

// -- output ------------------------------------------------------------------

void TerminalController::watchOutput(const QByteArray &bytes) {
    // The first hit ends the watch, so expectedOutputHit_ keeps the line of the first match.
    if (!expectedOutput || sawExpectedOutput_)
        return;
    const QByteArray marker = expectedOutput->toUtf8();
    outputTail_.append(bytes);
    // The tail joins chunks, so a marker split between two of them is still found. A marker longer
    // than kMarkerWindow raises the limit, as it could not fit whole otherwise.
    const qsizetype limit = std::max(kMarkerWindow, marker.size());
    if (outputTail_.size() > limit)
        outputTail_.remove(0, outputTail_.size() - limit);
    const qsizetype at = outputTail_.indexOf(marker);
    if (at < 0)
        return;
    sawExpectedOutput_ = true;
    // Cuts out the line that holds the marker. In "a\nlogin: ok\nb" with marker "ok", at is 9, lf
    // 1, begin 2 and nextLf 11, which gives "login: ok". With no line feed on a side, the tail's
    // own edge is the limit, and trimmed() drops a closing carriage return.
    const qsizetype lf = outputTail_.lastIndexOf('\n', at);
    const qsizetype begin = lf < 0 ? 0 : lf + 1;
    const qsizetype nextLf = outputTail_.indexOf('\n', at + marker.size());
    const qsizetype end = nextLf < 0 ? outputTail_.size() : nextLf;
    expectedOutputHit_ = QString::fromUtf8(outputTail_.mid(begin, end - begin)).trimmed();
    outputTail_.clear();
}

void TerminalController::flushOutput() {
    outputTimer_.stop();
    if (pendingOutput_.isEmpty())
        return;
    // Decoding comes before the newline translation, which therefore works on the bytes the view
    // will get. The batch is cleared before the view is fed, so bytes queued during feed() are not
    // wiped.
    QByteArray bytes = options_.decodeOutput(pendingOutput_);
    pendingOutput_.clear();
    const bool lfCr = settingIs("LFImpliesCR", "1");
    const bool crLf = settingIs("CRImpliesLF", "1");
    if (lfCr || crLf)
        bytes = translateNewlines(bytes, lfCr, crLf);
    if (!bytes.isEmpty())
        view_->feed(bytes);
    // A fixed title wins over the remote's again; the level is re-checked.
    configureWindow();
    // While the startup command is pending, a new batch restarts the timer, so the command waits
    // for a pause in the output.
    if (startupPending_)
        scheduleStartupCommand();
}

// Adds the missing half of a line ending: "a\nb" becomes "a\r\nb" with lfImpliesCr, and "a\rb"
// becomes "a\r\nb" with crImpliesLf. With both flags off the bytes come back unchanged.
QByteArray TerminalController::translateNewlines(const QByteArray &bytes, bool lfImpliesCr,
                                                 bool crImpliesLf) {
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            if (lfImpliesCr && (out.isEmpty() || out.back() != '\r'))
                out.append('\r');
            out.append('\n');
        } else if (c == '\r') {
            out.append('\r');
            // An existing pair is copied as a unit and its line feed skipped, so neither rule
            // doubles it.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                out.append('\n');
                ++i;
            } else if (crImpliesLf) {
                out.append('\n');
            }
        } else {
            out.append(c);
        }
    }
    return out;
}

// -- startup command ---------------------------------------------------------

void TerminalController::scheduleStartupCommand() {
    startupTimer_.start();
}

void TerminalController::startupFired() {
    if (!startupPending_)
        return;
    // Returning here or at the next test leaves startupPending_ set, so a later firing can still
    // send the command.
    if (prompt_ || hostKey_ || dialog_)
        return; // the answer re-arms it
    if (!session_ || ended_)
        return;
    // Cleared before sending, so the command goes out once even if the timer fires again.
    startupPending_ = false;
    const QString command = settings_.value(QLatin1String(appsetting::kStartupCommand));
    if (!command.isEmpty())
        sendText(command, true);
}

// -- input -------------------------------------------------------------------

void TerminalController::sendText(const QString &text, bool pressReturn) {
    QString t = text;
    // The pair must be folded first, or "\r\n" would end up as two returns. "a\r\nb\r" becomes
    // "a\nb\n" and then "a\rb\r".
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    if (pressReturn) {
        t.append(QLatin1Char('\r'));
    } else {
        // Without pressReturn, trailing returns are cut so that the last line is typed but not
        // submitted: "a\rb\r" goes out as "a\rb".
        while (t.endsWith(QLatin1Char('\r')))
            t.chop(1);
    }
    send(t.toUtf8());
}

QByteArray TerminalController::stripBracketedPasteMarkers(const QByteArray &bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        // A view costs no copy, which matters because one is taken at each step of the scan.
        const QByteArrayView rest = QByteArrayView(bytes).sliced(i);
        if (rest.startsWith(kPasteStart) || rest.startsWith(kPasteEnd)) {
            i += kPasteStart.size();
            continue;
        }
        out.append(bytes[i++]);
    }
    return out;
}

void TerminalController::send(const QByteArray &bytes) {
    // The order matters: the paste markers are matched on the translated bytes, before encodeInput
    // can change them.
    QByteArray keyed = options_.translateKey(bytes);
    if (settingIs("DisableBracketedPaste", "1"))
        keyed = stripBracketedPasteMarkers(keyed);
    const QByteArray data = options_.encodeInput(keyed);
    const bool startsWithEscape = !keyed.isEmpty() && keyed.front() == '\x1b';
    if (settingIs("LocalEdit", "1") && !isLocal_) {
        // Escape sequences such as cursor keys bypass the line editor and leave the half-typed
        // line in place.
        if (startsWithEscape) {
            if (session_)
                session_->send(data);
            return;
        }
        // editLine returns nothing until a return completes a line, so the session sees finished
        // lines only.
        const QByteArray line = editLine(data);
        if (!line.isEmpty() && session_)
            session_->send(line);
        return;
    }
    // Drops a half-typed line once local editing is off, so it cannot reappear if the setting is
    // turned on again.
    localEditBuffer_.clear();
    if (settingIs("LocalEcho", "1") && !isLocal_ && !startsWithEscape && !keyed.isEmpty())
        view_->feed(keyed);
    if (!data.isEmpty() && session_)
        session_->send(data);
}

// Keeps the unfinished line in localEditBuffer_ between calls and returns completed lines. From an
// empty buffer, "ls", delete and return give "l\r", with the echo "ls\b \b\r\n".
QByteArray TerminalController::editLine(const QByteArray &data) {
    QByteArray output;
    QByteArray echo;
    const bool utf8 = options_.encoding().utf8;
    for (char c : data) {
        if (c == '\b' || c == '\x7f') {
            if (localEditBuffer_.isEmpty())
                continue;
            if (utf8) {
                // Removes the continuation bytes, and the chop below takes the lead byte. For "é"
                // (C3 A9), A9 goes here and C3 after it, so one key press deletes the whole
                // character.
                while (!localEditBuffer_.isEmpty() &&
                       (static_cast<unsigned char>(localEditBuffer_.back()) & 0xC0) == 0x80)
                    localEditBuffer_.chop(1);
            }
            if (!localEditBuffer_.isEmpty())
                localEditBuffer_.chop(1);
            // Steps back, overwrites the character with a space and steps back again.
            echo.append("\b \b");
        } else if (c == '\r') {
            output.append(localEditBuffer_);
            output.append('\r');
            localEditBuffer_.clear();
            echo.append("\r\n");
        } else {
            localEditBuffer_.append(c);
            echo.append(c);
        }
    }
    if (settingIs("LocalEcho", "1") && !echo.isEmpty())
        view_->feed(echo);
    return output;
}

void TerminalController::resizeTerminal(int columns, int rows) {
    if (session_)
        session_->resize(columns, rows);
}

void TerminalController::remoteTitle(const QString &title) {
    if (settingIs("NoRemoteWinTitle", "1") || title.isEmpty())
        return;
    // An unchanged title emits no signal.
    if (title_ == title)
        return;
    title_ = title;
    emit titleChanged(title_);
}

void TerminalController::copyToClipboard(const QByteArray &bytes) {
    // Stateless makes an incomplete sequence at the end count as an error instead of being kept
    // for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object. The conversion to QString does the work, so it must happen
    // before hasError() is asked.
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return;
    view_->setClipboardText(text);
}

// -- bell --------------------------------------------------------------------

void TerminalController::bell() {
    const auto now = timing_.now();
    if (!settingIs("BellOverload", "0")) {
        bellTimes_.removeIf([&](auto t) { return now - t > kBellMemory; });
        // Counts earlier bells only, and the test is strict: kBellBurst + 1 bells pass within the
        // window and the next one mutes.
        const auto recent = std::count_if(bellTimes_.cbegin(), bellTimes_.cend(),
                                          [&](auto t) { return now - t < kBellWindow; });
        if (recent > kBellBurst) {
            // Forgetting the burst makes the count start afresh after the mute.
            bellTimes_.clear();
            muteBells();
            return;
        }
        bellTimes_.append(now);
    }
    const QString indicate = settings_.value(QStringLiteral("BeepInd"));
    if (indicate == QLatin1String("1"))
        view_->requestAttention(1500);
    else if (indicate == QLatin1String("2"))
        view_->requestAttention(0);
}

void TerminalController::muteBells() {
    // Lets a newer mute outlast an older timer. If mutes 1 and 2 overlap, the first timer finds 2
    // instead of 1 and returns, and only the second restores the bell.
    const int generation = ++bellMuteGeneration_;
    view_->setBellStyle(BellStyle::None);
    bellMuted_ = true;
    QTimer::singleShot(timing_.bellMute, this, [this, generation] {
        if (generation != bellMuteGeneration_)
            return;
        bellMuted_ = false;
        // The style is read when the mute ends, so an option changed meanwhile takes effect.
        view_->setBellStyle(options_.bellStyle());
    });
}

} // namespace vendrel
