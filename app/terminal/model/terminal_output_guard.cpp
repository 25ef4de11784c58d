#include "app/terminal/model/terminal_output_guard.h"

#include <algorithm>

#include <QChar>
#include <QString>

namespace vendrel {

namespace {
// A CSI longer than this is dropped: no real one is.
constexpr qsizetype kMaxHeld = 256;
// libvterm 0.1.4 writes past its array of 16 CSI arguments (heap
// corruption from the remote's bytes): a CSI with more is dropped whole.
constexpr int kMaxSeparators = 16;
constexpr qsizetype kMaxString = 16 * 1024;
constexpr char kCancel = 0x18;
} // namespace

void OutputGuard::reset() {
    state_ = State::Ground;
    held_.clear();
    heldEsc_ = false;
    current_.clear();
    last_.clear();
}

int OutputGuard::utf8Length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
}

bool OutputGuard::partial() const {
    return !current_.isEmpty() &&
           current_.size() < utf8Length(static_cast<unsigned char>(current_[0]));
}

void OutputGuard::remember() {
    // A complete character becomes the last one; a combining mark joins
    // the one before it.
    const int n = current_.size();
    char32_t cp = static_cast<unsigned char>(current_[0]) & (n == 1 ? 0x7f : (0x7f >> n));
    for (int i = 1; i < n; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(current_[i]) & 0x3f);
    const QChar::Category cat = QChar::category(cp);
    const bool mark = cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing ||
                      cat == QChar::Mark_SpacingCombining;
    if (mark) {
        if (!last_.isEmpty() && last_.size() + n <= int(sizeof last_.b))
            for (int i = 0; i < n; ++i)
                last_.append(current_[i]);
    } else {
        last_ = current_;
    }
    current_.clear();
}

bool OutputGuard::wellFormed() const {
    // Shortest form, no surrogates, within Unicode, and no C1 control:
    // libvterm 0.1.4 prints a C1 sent as UTF-8 with a negative width and
    // corrupts memory in insert mode.
    const int n = current_.size();
    char32_t cp = static_cast<unsigned char>(current_[0]) & (0x7f >> n);
    for (int i = 1; i < n; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(current_[i]) & 0x3f);
    if (n == 2)
        return cp >= 0xa0;
    if (n == 3)
        return cp >= 0x800 && (cp < 0xd800 || cp >= 0xe000);
    return cp >= 0x10000 && cp <= 0x10ffff;
}

void OutputGuard::scan(const char *data, qsizetype length,
                       const std::function<void(const char *, qsizetype)> &bytes,
                       const std::function<void(int)> &repeat) {
    qsizetype start = 0; // first byte of this batch not yet passed on
    // Held bytes and the batch's bytes up to `upTo` go out together: one
    // write, since libvterm loses a UTF-8 character split over two.
    // Bytes above 0x7F mean nothing inside an escape sequence, and libvterm
    // would start decoding UTF-8 with them: they are left out.
    auto appendData = [&](qsizetype upTo) {
        if (upTo <= start)
            return;
        if (state_ == State::Esc || state_ == State::Csi) {
            for (qsizetype k = start; k < upTo; ++k)
                if (static_cast<unsigned char>(data[k]) < 0x80)
                    held_.append(data[k]);
        } else {
            held_.append(data + start, upTo - start);
        }
    };
    auto flushHeld = [&](qsizetype upTo) {
        if (!held_.isEmpty()) {
            appendData(upTo);
            bytes(held_.constData(), held_.size());
            held_.clear();
        } else if (upTo > start) {
            bytes(data + start, upTo - start);
        }
        heldEsc_ = false;
        start = std::max(start, upTo);
    };
    // A finished string goes out whole, except a device control string:
    // libvterm 0.1.4 acts on DCS only to answer status requests (DCS $ q),
    // formats some of those replies with an unterminated text and reads past
    // it (the fuzzer found it, also behind intermediates such as ESC / P),
    // and nothing here needs the answer.
    auto isDeviceControlString = [&]() {
        qsizetype k = 1;
        while (k < held_.size() && static_cast<unsigned char>(held_[k]) >= 0x20 &&
               static_cast<unsigned char>(held_[k]) <= 0x2f)
            ++k;
        return !held_.isEmpty() && held_[0] == '\x1b' && k < held_.size() && held_[k] == 'P';
    };
    auto finishString = [&](qsizetype upTo) {
        appendData(upTo);
        start = std::max(start, upTo);
        if (isDeviceControlString()) {
            held_.clear();
            heldEsc_ = false;
            return;
        }
        flushHeld(upTo);
    };
    // The batch's bytes of an escape sequence so far join the held ESC.
    auto flushBefore = [&](qsizetype i) {
        appendData(i);
        start = i;
    };
    // A sequence cut short by an ESC goes out with a CAN after it: libvterm
    // then drops it even if the ESC that cut it never reaches libvterm (it
    // may begin a sequence we drop), where it would otherwise carry on into
    // later bytes (arguments piling up past its array, a string eating text).
    auto cancelHeld = [&](qsizetype upTo) {
        appendData(upTo);
        held_.append(kCancel);
        bytes(held_.constData(), held_.size());
        held_.clear();
        heldEsc_ = false;
        start = std::max(start, upTo);
    };
    // The k bytes of a malformed character before `i` never reach libvterm
    // (the first of them may have been held from the last batch).
    auto dropBefore = [&](qsizetype i, qsizetype k) {
        const qsizetype inBatch = std::min(k, i - start);
        held_.chop(k - inBatch);
        flushHeld(i - inBatch);
        start = i;
        current_.clear();
    };
    // An ESC is held until we know whether a CSI follows it.
    auto enterEsc = [&](qsizetype i) {
        flushHeld(i);
        start = i + 1;
        held_ = QByteArray("\x1b");
        heldEsc_ = true;
        escIntermediate_ = false;
        state_ = State::Esc;
    };
    for (qsizetype i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == kCancel || c == 0x1a) {
            // CAN and SUB end any sequence.
            if (state_ == State::Ground && partial())
                dropBefore(i, current_.size());
            if (state_ == State::CsiDiscard || state_ == State::StringDiscard ||
                state_ == State::StringDiscardEsc)
                start = i + 1;
            else
                flushHeld(i + 1);
            state_ = State::Ground;
            current_.clear();
            continue;
        }
        switch (state_) {
        case State::Ground:
            if (c >= 0x80) {
                // UTF-8 reaches libvterm well formed or not at all.
                if ((c & 0xc0) == 0x80) {
                    if (!partial()) {
                        dropBefore(i + 1, 1); // a stray continuation byte
                        break;
                    }
                    current_.append(char(c));
                    if (partial())
                        break;
                    if (wellFormed())
                        remember();
                    else
                        dropBefore(i + 1, current_.size());
                    break;
                }
                if (partial())
                    dropBefore(i, current_.size());
                if (c < 0xc2 || c > 0xf4) {
                    dropBefore(i + 1, 1); // never a lead byte
                    break;
                }
                current_.append(char(c));
                break;
            }
            if (partial())
                dropBefore(i, current_.size());
            if (c >= 0x20 && c != 0x7f) {
                current_.clear();
                current_.append(char(c));
                remember();
                break;
            }
            if (c == 0x1b)
                enterEsc(i);
            break;
        case State::Esc:
            // The ESC and whatever follows it are held until the sequence's
            // final byte: libvterm starts a CSI at a '[' even after
            // intermediates, DEL or bytes above 0x7F, which it skips.
            if (c == 0x1b) {
                cancelHeld(i);
                enterEsc(i);
            } else if (c < 0x20) {
                // C0 controls inside an escape sequence act at once; the
                // sequence goes on after them.
                flushBefore(i);
                bytes(data + i, 1);
                start = i + 1;
            } else if (c == '[') {
                appendData(i + 1);
                start = i + 1;
                heldEsc_ = false;
                state_ = State::Csi;
                csiPlain_ = true;
                csiCount_ = -1;
                csiFirst_ = true;
                csiSeparators_ = 0;
            } else if ((c >= 0x20 && c <= 0x2f) || c >= 0x7f) {
                escIntermediate_ = escIntermediate_ || c <= 0x2f;
            } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
                // libvterm 0.1.4 loses a string (OSC, DCS, ...) cut between
                // two writes: it is held until its end and goes out whole.
                appendData(i + 1);
                start = i + 1;
                heldEsc_ = false;
                state_ = State::String;
            } else {
                if (c == 'c' && !escIntermediate_)
                    last_.clear(); // RIS
                flushHeld(i + 1);
                state_ = State::Ground;
            }
            break;
        case State::Csi:
            if (c == 0x1b) {
                cancelHeld(i);
                enterEsc(i);
            } else if (c >= 0x30 && c <= 0x39) {
                if (csiFirst_)
                    csiCount_ = std::min((csiCount_ < 0 ? 0 : csiCount_) * 10 + (c - '0'), 1 << 20);
            } else if (c == ';' || c == ':') {
                csiFirst_ = false;
                if (++csiSeparators_ >= kMaxSeparators) {
                    held_.clear();
                    start = i + 1;
                    state_ = State::CsiDiscard;
                }
            } else if ((c >= 0x3c && c <= 0x3f) || (c >= 0x20 && c <= 0x2f)) {
                csiPlain_ = false;
            } else if (c >= 0x40 && c <= 0x7e) {
                if (c == 'b' && csiPlain_) {
                    state_ = State::Ground;
                    // Any C0 control carried inside it still acts.
                    QByteArray controls;
                    for (qsizetype k = 0; k < held_.size(); ++k)
                        if (static_cast<unsigned char>(held_[k]) < 0x20 && held_[k] != 0x1b)
                            controls.append(held_[k]);
                    for (qsizetype k = start; k < i; ++k)
                        if (static_cast<unsigned char>(data[k]) < 0x20)
                            controls.append(data[k]);
                    held_.clear();
                    start = i + 1;
                    if (!controls.isEmpty())
                        bytes(controls.constData(), controls.size());
                    repeat(csiCount_ <= 0 ? 1 : csiCount_);
                } else {
                    flushHeld(i + 1);
                    state_ = State::Ground;
                }
            }
            // C0 controls inside a CSI are carried along with it.
            break;
        case State::CsiDiscard:
            if (c == 0x1b) {
                enterEsc(i);
            } else {
                start = i + 1;
                if (c >= 0x40 && c <= 0x7e)
                    state_ = State::Ground;
            }
            break;
        case State::String:
            if (c == 0x07) {
                finishString(i + 1);
                state_ = State::Ground;
            } else if (c == 0x1b) {
                state_ = State::StringEsc;
            }
            break;
        case State::StringEsc:
            if (c == '\\') {
                finishString(i + 1);
                state_ = State::Ground;
                break;
            }
            // Any other ESC ends the string too, and may begin a CSI: the
            // string goes out without it, the ESC is held.
            if (i > start) {
                cancelHeld(i - 1);
            } else {
                held_.chop(1);
                cancelHeld(start);
            }
            held_ = QByteArray("\x1b");
            heldEsc_ = true;
            start = i;
            escIntermediate_ = false;
            state_ = State::Esc;
            --i;
            break;
        case State::StringDiscard:
            start = i + 1;
            if (c == 0x07)
                state_ = State::Ground;
            else if (c == 0x1b)
                state_ = State::StringDiscardEsc;
            break;
        case State::StringDiscardEsc:
            if (c == '\\') {
                start = i + 1;
                state_ = State::Ground;
            } else {
                held_ = QByteArray("\x1b");
                heldEsc_ = true;
                start = i;
                escIntermediate_ = false;
                state_ = State::Esc;
                --i;
            }
            break;
        }
    }
    if (state_ == State::Csi) {
        appendData(length);
        start = length;
        if (held_.size() > kMaxHeld) {
            held_.clear();
            state_ = State::CsiDiscard;
        }
    } else if (state_ == State::String || state_ == State::StringEsc) {
        held_.append(data + start, length - start);
        if (held_.size() > kMaxString) {
            // Held across batches and longer than any title or query:
            // dropped, up to its end.
            held_.clear();
            state_ = state_ == State::String ? State::StringDiscard : State::StringDiscardEsc;
        }
    } else if (state_ == State::Esc || heldEsc_) {
        // An escape sequence not finished yet waits for the next batch
        // (one that never ends is dropped).
        appendData(length);
        start = length;
        if (held_.size() > kMaxHeld) {
            held_.clear();
            heldEsc_ = false;
            state_ = State::Ground;
        }
    } else if (state_ == State::Ground && partial()) {
        // libvterm 0.1.4 turns a character cut between two writes into
        // replacement characters: its first bytes wait for the rest.
        const qsizetype tail = std::min<qsizetype>(current_.size(), length - start);
        if (length - tail > start)
            flushHeld(length - tail);
        held_.append(data + start, length - start);
    } else {
        flushHeld(length);
    }
}

} // namespace vendrel
