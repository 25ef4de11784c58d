// What a pane of the library window shows: the default settings, a saved
// session (its live connection while it has one), one open connection, the
// snippets or the keys. Equal and hashed by case and identifier.
#pragma once

#include <cstddef>

#include <QHashFunctions>
#include <QUuid>

namespace vendrel {

struct SidebarItem {
    // In this order; the position is part of the hash.
    enum class Kind { defaults, session, connection, snippets, keys };

    Kind kind = Kind::defaults;
    // The saved session's or the connection's identifier; null otherwise.
    QUuid id;

    static SidebarItem defaults() { return {Kind::defaults, {}}; }
    static SidebarItem session(const QUuid &id) { return {Kind::session, id}; }
    static SidebarItem connection(const QUuid &id) { return {Kind::connection, id}; }
    static SidebarItem snippets() { return {Kind::snippets, {}}; }
    static SidebarItem keys() { return {Kind::keys, {}}; }

    bool hasIdentifier() const { return kind == Kind::session || kind == Kind::connection; }

    friend bool operator==(const SidebarItem &a, const SidebarItem &b) {
        return a.kind == b.kind && (!a.hasIdentifier() || a.id == b.id);
    }
};

inline std::size_t qHash(const SidebarItem &item, std::size_t seed = 0) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, int(item.kind));
    if (item.hasIdentifier())
        seed = combine(seed, item.id);
    return seed;
}

} // namespace vendrel
