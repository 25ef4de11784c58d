// Internal consistency check of a tree234, for the unit tests only.
#pragma once

#include "runtime/tree234.h"

// Returns null when every structural invariant holds (leaf depth, counts,
// parent links, slot filling, ascending order for a sorted tree), or a
// static text naming the first one broken.
const char *tree234_check(tree234 *t);
