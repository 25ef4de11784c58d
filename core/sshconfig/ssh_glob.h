// Host patterns of OpenSSH client configurations, also used for wildcard
// components of Include paths: "*" matches any run of characters (also
// none), "?" exactly one, every other character only itself, letter case
// kept, and the whole text must match.
#pragma once

#include <QStringView>

namespace vendrel {

// True when `pattern` holds a "*" or "?".
bool sshGlobHasWildcard(QStringView pattern);

// Anchored match of `text` against `pattern`. Characters are code points,
// so "?" takes a whole character outside the BMP. Time is at most
// proportional to the product of the two lengths, memory constant; no
// recursion, whatever the pattern.
bool sshGlobMatch(QStringView pattern, QStringView text);

} // namespace vendrel
