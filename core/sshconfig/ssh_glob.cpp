#include "core/sshconfig/ssh_glob.h"

namespace vendrel {
namespace {

// Length in UTF-16 units of the code point at `i` (a lone surrogate counts
// as one character of its own).
qsizetype charLength(QStringView text, qsizetype i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return 2;
    return 1;
}

} // namespace

bool sshGlobHasWildcard(QStringView pattern) {
    return pattern.contains(u'*') || pattern.contains(u'?');
}

bool sshGlobMatch(QStringView pattern, QStringView text) {
    // The classic greedy walk: on a mismatch go back to the latest "*" and
    // let it take one more character. Only the latest "*" matters, because
    // any way of matching the earlier part is as good as another; so each
    // text position is retried at most once per pattern position.
    qsizetype p = 0, t = 0;
    qsizetype starP = -1, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pattern.size()) {
            if (pattern[p] == u'?') {
                p += 1;
                t += charLength(text, t);
                continue;
            }
            qsizetype n = charLength(pattern, p);
            if (t + n <= text.size() && pattern.sliced(p, n) == text.sliced(t, n) &&
                charLength(text, t) == n) {
                p += n;
                t += n;
                continue;
            }
        }
        if (starP < 0)
            return false;
        p = starP;
        starT += charLength(text, starT);
        t = starT;
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

} // namespace vendrel
