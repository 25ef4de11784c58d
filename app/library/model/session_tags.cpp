// The tag vocabulary, tag normalisation and the folder list.
#include <algorithm>

#include <QCollator>
#include <QSet>

#include "app/library/model/session_library.h"
#include "core/sessions/session_order.h"
#include "core/settings/preferences.h"

namespace vendrel {
namespace {

bool isLineBreak(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Tab and the space separators: what counts as white space on one line.
bool isHorizontalSpace(char32_t c) { return c == 0x09 || QChar::category(c) == QChar::Separator_Space; }

// Compares without regard to case because the stored vocabulary is taken as it is read, without
// being normalised here.
bool containsIgnoringCase(const QStringList &list, const QString &tag) {
    return std::any_of(list.cbegin(), list.cend(),
                       [&](const QString &t) { return t.compare(tag, Qt::CaseInsensitive) == 0; });
}

} // namespace

const QStringList &SessionLibrary::builtInTags() {
    static const QStringList tags{
        QStringLiteral("ubuntu"), QStringLiteral("debian"), QStringLiteral("fedora"), QStringLiteral("rhel"),
        QStringLiteral("alpine"), QStringLiteral("arch"),   QStringLiteral("nginx"),  QStringLiteral("apache"),
        QStringLiteral("caddy"),  QStringLiteral("docker"), QStringLiteral("postgres"), QStringLiteral("mysql"),
        QStringLiteral("redis"),  QStringLiteral("jump"),   QStringLiteral("bastion"),
    };
    return tags;
}

QString SessionLibrary::normalizeTag(const QString &tag) {
    // Works on whole code points, so a character outside the basic plane is not seen as two
    // surrogate halves when it is classified.
    const QList<uint> points = tag.toUcs4();
    qsizetype begin = 0, end = points.size();
    const auto blank = [](uint c) { return isLineBreak(c) || QChar::isSpace(c); };
    while (begin < end && blank(points[begin]))
        ++begin;
    // Stops at `begin`, so a tag of nothing but white space ends up as an empty string.
    while (end > begin && blank(points[end - 1]))
        --end;
    QString out;
    out.reserve(end - begin);
    // Each horizontal space becomes one plain space, and runs are not collapsed: " Web<tab>Server
    // " becomes "web server", while two inner spaces stay two. A line break inside the tag is
    // copied as it is.
    for (qsizetype i = begin; i < end; ++i) {
        const char32_t c = points[i];
        if (isHorizontalSpace(c))
            out += QLatin1Char(' ');
        else
            out += QString::fromUcs4(&c, 1);
    }
    // QString::toLower follows Unicode's default mapping, the same in
    // every locale ("İ" becomes "i̇" under Turkish too).
    return out.toLower();
}

std::optional<QString> SessionLibrary::normalizedTag(const QString &tag) {
    QString n = normalizeTag(tag);
    if (n.isEmpty())
        return std::nullopt;
    return n;
}

// Keeps the order of first appearance and drops blanks and repeats: "Web", "db", "web " gives
// "web", "db".
QStringList SessionLibrary::normalizedTags(const QStringList &tags) {
    QStringList out;
    QSet<QString> seen;
    for (const QString &tag : tags) {
        const QString n = normalizeTag(tag);
        if (n.isEmpty() || seen.contains(n))
            continue;
        seen.insert(n);
        out << n;
    }
    return out;
}

// Changes memory and tells listeners but does not write the preferences; rememberTags does that
// itself.
void SessionLibrary::setKnownTags(QStringList tags) {
    knownTags_ = std::move(tags);
    emit knownTagsChanged();
}

void SessionLibrary::rereadKnownTags() {
    QStringList stored = preferences_.stringListValue(prefs::kKnownTags);
    // The comparison keeps an unchanged list from raising knownTagsChanged. It also ends the round
    // trip of rememberTags' own write, because the list in memory is by then the same as the
    // stored one.
    if (stored != knownTags_)
        setKnownTags(std::move(stored));
}

void SessionLibrary::rememberTags(const QStringList &tags) {
    // Another writer (cloud sync) may have changed the stored list since.
    rereadKnownTags();
    QStringList known = knownTags_;
    bool added = false;
    for (const QString &tag : tags) {
        const QString n = normalizeTag(tag);
        // Checking against `known`, which grows in this loop, also catches a tag that occurs twice
        // in the same call. Built-in tags are left out because allTags adds them anyway.
        if (n.isEmpty() || containsIgnoringCase(builtInTags(), n) || containsIgnoringCase(known, n))
            continue;
        known << n;
        added = true;
    }
    // With nothing new, the stored list is neither sorted nor written again, and no signal goes
    // out.
    if (!added)
        return;
    // The whole list is sorted, not just the new tags. Tags that the collator holds equal keep
    // their relative order, thanks to the stable sort.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(known.begin(), known.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    // Memory is updated before the preferences are written, so a reread set off by this write
    // finds no difference and emits nothing more.
    setKnownTags(known);
    (void)preferences_.setStringList(prefs::kKnownTags, known);
}

QStringList SessionLibrary::allTags() const {
    QStringList out;
    QSet<QString> seen;
    // The lower-case form decides whether a tag is a repeat, but the spelling met first is the one
    // returned. The order of the three loops below therefore also decides which spelling wins: a
    // built-in "docker" hides a known "Docker".
    const auto add = [&](const QString &tag) {
        const QString lower = tag.toLower();
        if (seen.contains(lower))
            return;
        seen.insert(lower);
        out << tag;
    };
    for (const QString &t : builtInTags())
        add(t);
    for (const QString &t : knownTags_)
        add(t);
    for (const SavedSession &s : sessions_)
        if (s.appSettings)
            for (const QString &t : s.appSettings->tags)
                add(t);
    return out;
}

QStringList SessionLibrary::folders() const {
    // The set finds repeats by exact spelling, so "Work" and "work" are two folders. The sort then
    // makes the result independent of the order of the sessions.
    QSet<QString> seen;
    QStringList out;
    for (const SavedSession &s : sessions_)
        if (!seen.contains(s.folder)) {
            seen.insert(s.folder);
            out << s.folder;
        }
    std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return compareCodePoints(a, b) < 0; });
    return out;
}

} // namespace vendrel
