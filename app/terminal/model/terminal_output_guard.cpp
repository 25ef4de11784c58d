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

void OutputGuard::text(unsigned char c) {
    if ((c & 0xc0) == 0x80) {
        if (!current_.isEmpty() && current_.size() < 4)
            current_.append(char(c));
    } else {
        current_ = QByteArray(1, char(c));
    }
    // A complete UTF-8 character (or a stray byte) becomes the last one.
    if (partial())
        return;
    const QString s = QString::fromUtf8(current_);
    const bool mark = !s.isEmpty() && (s[0].category() == QChar::Mark_NonSpacing ||
                                       s[0].category() == QChar::Mark_Enclosing ||
                                       s[0].category() == QChar::Mark_SpacingCombining);
    if (mark && !last_.isEmpty() && last_.size() < 24)
        last_.append(current_);
    else if (!mark)
        last_ = current_;
    current_.clear();
}

void OutputGuard::scan(const char *data, qsizetype length,
                       const std::function<void(const char *, qsizetype)> &bytes,
                       const std::function<void(int)> &repeat) {
    qsizetype start = 0; // first byte of this batch not yet passed on
    // Bytes held from the last batch (an ESC or an unfinished CSI) go out
    // before anything that follows them.
    // One write for both: libvterm loses a UTF-8 character split over two.
    auto flushHeld = [&](qsizetype upTo) {
        if (!held_.isEmpty()) {
            held_.append(data + start, std::max<qsizetype>(upTo - start, 0));
            bytes(held_.constData(), held_.size());
            held_.clear();
        } else if (upTo > start) {
            bytes(data + start, upTo - start);
        }
        start = std::max(start, upTo);
    };
    for (qsizetype i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == kCancel || c == 0x1a) {
            // CAN and SUB end any sequence.
            if (state_ == State::Csi)
                flushHeld(i + 1);
            else if (state_ == State::CsiDiscard)
                start = i + 1;
            state_ = State::Ground;
            continue;
        }
        switch (state_) {
        case State::Ground:
            if (c >= 0x20 && c != 0x7f) {
                text(c);
                break;
            }
            current_.clear(); // a control ends any character being decoded
            if (c == 0x1b) {
                state_ = State::Esc;
                escIntermediate_ = false;
            }
            break;
        case State::Esc:
            if (c == '[' && !escIntermediate_) {
                // Hold the CSI back from libvterm until it is complete.
                if (heldEsc_) {
                    held_.append('[');
                } else {
                    flushHeld(i - 1); // up to the ESC, which is in this batch
                    held_ = QByteArray("\x1b[");
                }
                heldEsc_ = false;
                start = i + 1;
                state_ = State::Csi;
                csiPlain_ = true;
                csiCount_ = -1;
                csiFirst_ = true;
                csiSeparators_ = 0;
                break;
            }
            flushHeld(start);
            heldEsc_ = false;
            if (c == 0x1b) {
                escIntermediate_ = false;
            } else if (c >= 0x20 && c <= 0x2f) {
                escIntermediate_ = true;
            } else if (!escIntermediate_ && (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X')) {
                state_ = State::String;
            } else {
                if (c == 'c' && !escIntermediate_)
                    last_.clear(); // RIS
                state_ = State::Ground;
            }
            break;
        case State::Csi:
            if (c == 0x1b) {
                held_.append(data + start, i - start);
                start = i;
                flushHeld(i);
                state_ = State::Esc;
                escIntermediate_ = false;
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
                held_.append(data + start, i + 1 - start);
                start = i + 1;
                state_ = State::Ground;
                if (c == 'b' && csiPlain_) {
                    held_.clear();
                    repeat(csiCount_ <= 0 ? 1 : csiCount_);
                } else {
                    flushHeld(start);
                }
            }
            // C0 controls inside a CSI are carried along with it.
            break;
        case State::CsiDiscard:
            if (c == 0x1b) {
                start = i;
                state_ = State::Esc;
                escIntermediate_ = false;
            } else {
                start = i + 1;
                if (c >= 0x40 && c <= 0x7e)
                    state_ = State::Ground;
            }
            break;
        case State::String:
            if (c == 0x07)
                state_ = State::Ground;
            else if (c == 0x1b)
                state_ = State::StringEsc;
            break;
        case State::StringEsc:
            // ESC \ ends the string; any other ESC is taken as its end too,
            // so that no REP after it is missed.
            if (c == '\\') {
                flushHeld(start);
                heldEsc_ = false;
                state_ = State::Ground;
            } else {
                state_ = State::Esc;
                escIntermediate_ = false;
                --i;
            }
            break;
        }
    }
    if (state_ == State::Csi) {
        held_.append(data + start, length - start);
        if (held_.size() > kMaxHeld) {
            held_.clear();
            state_ = State::CsiDiscard;
        }
    } else if ((state_ == State::Esc || state_ == State::StringEsc) && !escIntermediate_ &&
               !heldEsc_ && length > start && data[length - 1] == 0x1b) {
        // A lone ESC at the end might begin a CSI: keep it for the next batch.
        flushHeld(length - 1);
        held_ = QByteArray("\x1b");
        heldEsc_ = true;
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
