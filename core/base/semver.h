// Dotted numeric versions ("1.2.3", "v2") and their order, for the update
// checker's "is the offered version newer" question.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

namespace vendrel {

class SemVer {
public:
    // One to three non-negative components, or nothing when `text` is not a
    // version: white space trimmed, one leading "v" or "V", pieces of an
    // optional sign and decimal digits within 64 bits.
    static std::optional<SemVer> parse(const QString &text);

    const std::vector<std::int64_t> &components() const { return components_; }

    // Missing trailing components count as zeros, so 1.2 == 1.2.0.
    friend bool operator<(const SemVer &a, const SemVer &b);
    friend bool operator>(const SemVer &a, const SemVer &b) { return b < a; }
    friend bool operator<=(const SemVer &a, const SemVer &b) { return !(b < a); }
    friend bool operator>=(const SemVer &a, const SemVer &b) { return !(a < b); }
    friend bool operator==(const SemVer &a, const SemVer &b) { return !(a < b) && !(b < a); }
    friend bool operator!=(const SemVer &a, const SemVer &b) { return !(a == b); }

private:
    std::vector<std::int64_t> components_;
};

} // namespace vendrel
