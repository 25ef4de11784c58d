// A request of the session helper made identifiable for a sheet: two
// values are the same sheet exactly when their identifiers are equal, so
// a request with a new identifier replaces the sheet shown for the old.
#pragma once

#include <cstdint>

namespace vendrel {

template <typename Request>
struct Identified {
    Request value;
    std::uint32_t id = 0;

    explicit Identified(Request request) : value(std::move(request)), id(value.id) {}

    friend bool operator==(const Identified &a, const Identified &b) { return a.id == b.id; }
};

} // namespace vendrel
