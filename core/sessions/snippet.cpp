#include "core/sessions/snippet.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonValue>

namespace vendrel {

namespace {

// Points in time are stored as seconds since 2001-01-01 00:00:00 UTC, the
// date form the rest of the application's files use.
constexpr qint64 kEpoch2001Msecs = Q_INT64_C(978307200000);

double secondsSince2001(const QDateTime &time)
{
    return double(time.toMSecsSinceEpoch() - kEpoch2001Msecs) / 1000.0;
}

std::optional<QDateTime> dateFromSecondsSince2001(double seconds)
{
    // Beyond about 285 000 years either way the milliseconds overflow; no
    // real save time is there.
    constexpr double kLimit = 9.0e12;
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLimit)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + kEpoch2001Msecs,
                                          Qt::UTC);
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The plain hyphenated form only (either case); braces and other forms
// Qt would also take are not UUIDs in this file.
std::optional<QUuid> uuidFrom(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (text.size() != 36 || text.startsWith(u'{'))
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != u"00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return id;
}

std::optional<Snippet> fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

} // namespace

bool Snippet::applies(const std::optional<QUuid> &session) const
{
    if (!sessionIDs)
        return true;
    return session && sessionIDs->contains(*session);
}

QJsonObject Snippet::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), uuidText(id));
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("text"), text);
    if (sessionIDs) {
        QJsonArray ids;
        for (const QUuid &session : *sessionIDs)
            ids.append(uuidText(session));
        object.insert(QStringLiteral("sessionIDs"), ids);
    }
    object.insert(QStringLiteral("savedAt"), secondsSince2001(savedAt));
    return object;
}

std::optional<Snippet> Snippet::fromJson(const QJsonObject &object, QString *error)
{
    Snippet snippet;

    const auto id = uuidFrom(object.value(QStringLiteral("id")));
    if (!id)
        return fail(error, QStringLiteral("The snippet's \"id\" is missing or not a UUID."));
    snippet.id = *id;

    const QJsonValue name = object.value(QStringLiteral("name"));
    if (!name.isString())
        return fail(error, QStringLiteral("The snippet's \"name\" is missing or not text."));
    snippet.name = name.toString();

    const QJsonValue text = object.value(QStringLiteral("text"));
    if (!text.isString())
        return fail(error, QStringLiteral("The snippet's \"text\" is missing or not text."));
    snippet.text = text.toString();

    // Absent and null both mean every session.
    const QJsonValue ids = object.value(QStringLiteral("sessionIDs"));
    if (!ids.isUndefined() && !ids.isNull()) {
        if (!ids.isArray())
            return fail(error, QStringLiteral("The snippet's \"sessionIDs\" is not a list."));
        QList<QUuid> list;
        for (const QJsonValue &element : ids.toArray()) {
            const auto session = uuidFrom(element);
            if (!session)
                return fail(error,
                            QStringLiteral("The snippet's \"sessionIDs\" holds something that is "
                                           "not a UUID."));
            list.append(*session);
        }
        snippet.sessionIDs = list;
    }

    const QJsonValue savedAt = object.value(QStringLiteral("savedAt"));
    const auto when = savedAt.isDouble() ? dateFromSecondsSince2001(savedAt.toDouble())
                                         : std::nullopt;
    if (!when)
        return fail(error, QStringLiteral("The snippet's \"savedAt\" is missing or not a date."));
    snippet.savedAt = *when;
    return snippet;
}

size_t qHash(const Snippet &snippet, size_t seed) noexcept
{
    return qHashMulti(seed, snippet.id, snippet.name, snippet.text, snippet.sessionIDs.has_value(),
                      snippet.sessionIDs.value_or(QList<QUuid>{}), snippet.savedAt);
}

} // namespace vendrel
