// Output passes here before libvterm 0.1.4, which the remote could
// otherwise hang or corrupt. This scanner follows the escape-sequence
// grammar just far enough to take every REP (CSI Ps b) out of the output,
// on which libvterm loops forever when nothing was printed since a reset;
// the engine repeats the last printed character itself. It also holds
// back what libvterm would garble when cut between two batches (a UTF-8
// character, a string such as a title), drops a CSI with more arguments
// than it can hold, and passes on UTF-8 only well formed and without C1
// controls, which libvterm mishandles.
#pragma once

#include <functional>

#include <QByteArray>

namespace vendrel {

class OutputGuard {
public:
    // Passes on the output in order: runs of bytes for libvterm and, in
    // their place, each REP with its count. A REP cut off at the end of a
    // batch is held back until the next one.
    void scan(const char *data, qsizetype length, const std::function<void(const char *, qsizetype)> &bytes,
              const std::function<void(int count)> &repeat);
    // The character REP repeats: the last one printed, with its marks.
    QByteArray lastCharacter() const { return QByteArray(last_.b, last_.n); }
    void reset();

private:
    enum class State {
        Ground, Esc, Csi, CsiDiscard, String, StringEsc, StringDiscard, StringDiscardEsc
    };
    void remember();
    bool wellFormed() const;
    bool partial() const;
    static int utf8Length(unsigned char lead);

    State state_ = State::Ground;
    QByteArray held_;   // an ESC or unfinished CSI, not yet given to libvterm
    bool escIntermediate_ = false;
    bool heldEsc_ = false; // held_ ends in an ESC that may begin a CSI
    bool csiPlain_ = true; // no leader or intermediate so far
    int csiCount_ = -1;    // first parameter, -1 while absent
    bool csiFirst_ = true; // still in the first parameter
    int csiSeparators_ = 0;
    // A few bytes without allocation: this runs for every byte of output.
    struct Small {
        char b[24];
        int n = 0;
        void clear() { n = 0; }
        bool isEmpty() const { return n == 0; }
        int size() const { return n; }
        void append(char c) {
            if (n < int(sizeof b))
                b[n++] = c;
        }
        char operator[](int i) const { return b[i]; }
    };
    Small current_; // the character being decoded
    Small last_;
};

} // namespace vendrel
