// A reusable command the user sends to a terminal session, with its JSON
// form. The command text may hold placeholders (snippet_expander.h).
#pragma once

#include <optional>

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include "core/base/timestamp.h"

namespace vendrel {

struct Snippet {
    QUuid id;
    QString name; // the title shown in lists
    QString text; // the command with its placeholders
    // The saved sessions the snippet is offered for; absent means every
    // session, an empty list none.
    std::optional<QList<QUuid>> sessionIDs;
    Timestamp savedAt; // when the snippet was last saved

    // Whether the snippet is offered for a session (none given: no session).
    bool applies(const std::optional<QUuid> &session) const;

    // {"id", "name", "text", "sessionIDs" (left out when absent), "savedAt"
    // (seconds since 2001-01-01 00:00:00 UTC)}; UUIDs upper-case hyphenated.
    QJsonObject toJson() const;
    // Fails, with the reason in *error, when "id", "name", "text" or
    // "savedAt" is missing or any known key has the wrong type; other keys
    // are ignored, and a null "sessionIDs" counts as absent.
    static std::optional<Snippet> fromJson(const QJsonObject &object, QString *error = nullptr);

    friend bool operator==(const Snippet &, const Snippet &) = default;
};

size_t qHash(const Snippet &snippet, size_t seed = 0) noexcept;

} // namespace vendrel
