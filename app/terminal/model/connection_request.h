// What opening a connection needs: its identifier, the saved session it
// came from (if any), a title and the complete settings map the terminal
// controller hands to its backend (session keywords plus the application's
// own "Vendrel." keys).
#pragma once

#include <cstddef>
#include <optional>

#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include "core/sessions/settings_map.h"

namespace vendrel {

struct ConnectionRequest {
    QUuid id = QUuid::createUuid();
    // Absent for ad-hoc connections and once the saved session is deleted.
    std::optional<QUuid> sessionID;
    QString title;
    SettingsMap settings;

    // {"id", "sessionID" (only when present), "title", "settings"}; ids in
    // their standard text form.
    QJsonObject toJson() const {
        QJsonObject o;
        o.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
        if (sessionID)
            o.insert(QStringLiteral("sessionID"), sessionID->toString(QUuid::WithoutBraces).toUpper());
        o.insert(QStringLiteral("title"), title);
        QJsonObject s;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            s.insert(it.key(), it.value());
        o.insert(QStringLiteral("settings"), s);
        return o;
    }

    // Nothing when "id", "title" or "settings" is missing or of the wrong
    // type, or a present "sessionID" is not an identifier.
    static std::optional<ConnectionRequest> fromJson(const QJsonObject &o) {
        const auto uuidOf = [](const QJsonValue &v) -> std::optional<QUuid> {
            if (!v.isString())
                return std::nullopt;
            const QString text = v.toString();
            const QUuid id = QUuid::fromString(text);
            // Only the 36-character form, no braces.
            if (text.size() != 36 || (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000")))
                return std::nullopt;
            return id;
        };
        ConnectionRequest r;
        const auto id = uuidOf(o.value(QStringLiteral("id")));
        const QJsonValue title = o.value(QStringLiteral("title"));
        const QJsonValue settings = o.value(QStringLiteral("settings"));
        if (!id || !title.isString() || !settings.isObject())
            return std::nullopt;
        r.id = *id;
        r.title = title.toString();
        if (o.contains(QStringLiteral("sessionID"))) {
            const QJsonValue sv = o.value(QStringLiteral("sessionID"));
            if (!sv.isNull()) {
                const auto session = uuidOf(sv);
                if (!session)
                    return std::nullopt;
                r.sessionID = session;
            }
        }
        const QJsonObject s = settings.toObject();
        for (auto it = s.constBegin(); it != s.constEnd(); ++it) {
            if (!it.value().isString())
                return std::nullopt;
            r.settings.insert(it.key(), it.value().toString());
        }
        return r;
    }

    friend bool operator==(const ConnectionRequest &, const ConnectionRequest &) = default;
};

inline std::size_t qHash(const ConnectionRequest &r, std::size_t seed = 0) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, r.id);
    seed = combine(seed, r.sessionID.has_value());
    if (r.sessionID)
        seed = combine(seed, *r.sessionID);
    seed = combine(seed, r.title);
    return hashSettings(r.settings, seed);
}

} // namespace vendrel
