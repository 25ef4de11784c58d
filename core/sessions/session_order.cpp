/*
 * Sorts sessions by keys made of code points, which compare as plain numbers. sortSessions()
 * builds each key once and sorts indices against them; sortsBefore() builds both keys on every
 * call, so it suits single comparisons better than long sorts.
 */
#include "core/sessions/session_order.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace vendrel {
namespace {

// NFC makes equal spellings equal: "e" followed by U+0301 becomes the single U+00E9.
QList<uint> codePoints(const QString &text) { return text.normalized(QString::NormalizationForm_C).toUcs4(); }

} // namespace

SessionSortKey SessionSortKey::of(const SavedSession &session, const QLocale &locale) {
    return {codePoints(session.folder), codePoints(locale.toLower(session.name))};
}

bool operator<(const SessionSortKey &a, const SessionSortKey &b) {
    // The name counts only when the folders are equal.
    if (a.folder != b.folder)
        return std::lexicographical_compare(a.folder.cbegin(), a.folder.cend(), b.folder.cbegin(), b.folder.cend());
    return std::lexicographical_compare(a.name.cbegin(), a.name.cend(), b.name.cbegin(), b.name.cend());
}

int compareCodePoints(const QString &a, const QString &b) {
    const QList<uint> x = codePoints(a), y = codePoints(b);
    if (std::lexicographical_compare(x.cbegin(), x.cend(), y.cbegin(), y.cend()))
        return -1;
    return x == y ? 0 : 1;
}

bool SavedSession::sortsBefore(const SavedSession &a, const SavedSession &b) {
    return SessionSortKey::of(a) < SessionSortKey::of(b);
}

void sortSessions(QList<SavedSession> &sessions, const QLocale &locale) {
    std::vector<SessionSortKey> keys;
    keys.reserve(static_cast<std::size_t>(sessions.size()));
    for (const SavedSession &s : sessions)
        keys.push_back(SessionSortKey::of(s, locale));
    // Sorts positions, so keys[i] keeps belonging to sessions[i] until the order is final.
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return keys[x] < keys[y]; });
    QList<SavedSession> sorted;
    sorted.reserve(sessions.size());
    // Each index occurs once, so no session is moved from twice.
    for (std::size_t i : order)
        sorted.append(std::move(sessions[static_cast<qsizetype>(i)]));
    sessions = std::move(sorted);
}

} // namespace vendrel
