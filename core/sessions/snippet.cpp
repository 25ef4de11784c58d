/*
 * Converts snippets to and from JSON, tests which sessions they are offered for, and hashes them.
 * The optional session list carries a three-way meaning through all of it: absent, empty and
 * filled stay distinct. Reading collects the first problem in one string and yields a snippet only
 * if that string is still empty at the end.
 */
#include "core/sessions/snippet.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonValue>

#include "core/sessions/json_fields.h"

namespace vendrel {

namespace {

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The standard hyphenated form, either letter case, no braces.
bool isUuidText(const QString &text)
{
    // The length must be checked first, since the loop reads 36 positions without looking at the
    // size.
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text.at(i).unicode();
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        // Hyphens are required at the four group borders and refused elsewhere: at index 8 only
        // '-' passes, at index 9 only a hex digit.
        if (hyphen ? c != u'-' : !hex)
            return false;
    }
    return true;
}

} // namespace

bool Snippet::applies(const std::optional<QUuid> &session) const
{
    if (!sessionIDs)
        return true;
    // With a list present, having no session never matches.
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
    object.insert(QStringLiteral("savedAt"), savedAt.secondsSince2001());
    return object;
}

std::optional<Snippet> Snippet::fromJson(const QJsonObject &object, QString *error)
{
    Snippet snippet;
    JsonFields fields(object);
    std::optional<Timestamp> savedAt;
    QStringList sessions;
    fields.uuid("id", snippet.id);
    fields.string("name", snippet.name, true);
    fields.string("text", snippet.text, true);
    fields.stringList("sessionIDs", sessions);
    fields.time("savedAt", savedAt);
    QString why = fields.why();
    if (why.isEmpty() && !savedAt)
        why = QCoreApplication::translate("vendrel::Snippet", "\"savedAt\" is missing");
    // Absent and null both mean every session; an empty list none.
    const QJsonValue ids = object.value(QStringLiteral("sessionIDs"));
    // The string list alone cannot tell an absent key from an empty array, so the raw value
    // decides whether sessionIDs is set at all.
    if (why.isEmpty() && !ids.isUndefined() && !ids.isNull()) {
        QList<QUuid> list;
        for (const QString &text : sessions) {
            // Checked before parsing because QUuid::fromString reports malformed text only as a
            // null UUID, which would otherwise enter the list.
            if (!isUuidText(text)) {
                why = QCoreApplication::translate("vendrel::Snippet",
                                                  "\"sessionIDs\" must hold only UUIDs");
                break;
            }
            list.append(QUuid::fromString(text));
        }
        snippet.sessionIDs = list;
    }
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    snippet.savedAt = *savedAt;
    return snippet;
}

size_t qHash(const Snippet &snippet, size_t seed) noexcept
{
    // has_value() is hashed separately because value_or makes an absent list look like an empty
    // one, though the two compare unequal.
    return qHashMulti(seed, snippet.id, snippet.name, snippet.text, snippet.sessionIDs.has_value(),
                      snippet.sessionIDs.value_or(QList<QUuid>{}), snippet.savedAt);
}

} // namespace vendrel
