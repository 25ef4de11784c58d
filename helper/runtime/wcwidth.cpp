// Display widths of Unicode characters, from tables generated out of the
// Unicode 16.0 character data (tools/gen-wcwidth.py).
#include "runtime/charset.h"

#include <iterator>

namespace {

#include "runtime/wcwidth_tables.inc"

// Binary search over closed intervals, which must be sorted and must not overlap. The first test
// rejects values outside the table's whole span without searching.
template <size_t N> bool in_table(unsigned int ucs, const wcwidth_interval (&table)[N]) {
    if (ucs < table[0].first || ucs > table[N - 1].last)
        return false;
    size_t lo = 0, hi = N;
    // The candidates are lo up to but not including hi, hence mid + 1 on one side and plain mid on
    // the other.
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (ucs > table[mid].last)
            lo = mid + 1;
        else if (ucs < table[mid].first)
            hi = mid;
        else
            return true;
    }
    return false;
}

// Stops after n characters or at a zero. Widths 1, 2 and 0 add up to 3, but one negative width
// makes the whole result -1.
template <int (*width)(unsigned int)> int wcswidth_with(const unsigned int *pwcs, size_t n) {
    int total = 0;
    for (; n > 0 && *pwcs; pwcs++, n--) {
        int w = width(*pwcs);
        if (w < 0)
            return -1;
        total += w;
    }
    return total;
}

} // namespace

int mk_wcwidth(unsigned int ucs) {
    if (ucs == 0)
        return 0;
    if (ucs < 0x20 || (ucs >= 0x7F && ucs < 0xA0))
        return -1;
    // Tested before the wide table, so a character in both takes no columns.
    if (in_table(ucs, wcwidth_combining))
        return 0;
    if (in_table(ucs, wcwidth_wide))
        return 2;
    return 1;
}

int mk_wcwidth_cjk(unsigned int ucs) {
    // The ambiguous table comes first and overrides whatever mk_wcwidth would answer.
    if (in_table(ucs, wcwidth_ambiguous))
        return 2;
    return mk_wcwidth(ucs);
}

int mk_wcswidth(const unsigned int *pwcs, size_t n) { return wcswidth_with<mk_wcwidth>(pwcs, n); }
int mk_wcswidth_cjk(const unsigned int *pwcs, size_t n) {
    return wcswidth_with<mk_wcwidth_cjk>(pwcs, n);
}

// Stores the number of intervals, not characters. Any unrecognised value of which selects the
// ambiguous table.
const wcwidth_interval *wcwidth_table(int which, size_t *count) {
    switch (which) {
      case WCWIDTH_ZERO:
        *count = std::size(wcwidth_combining);
        return wcwidth_combining;
      case WCWIDTH_WIDE:
        *count = std::size(wcwidth_wide);
        return wcwidth_wide;
      default:
        *count = std::size(wcwidth_ambiguous);
        return wcwidth_ambiguous;
    }
}
