/*
 * Keeps the snippet list in memory and rewrites one preference as a whole after a change. load()
 * decodes the stored bytes into the list, falls back to seed() when nothing is stored, and sets
 * bytes it cannot decode aside in a file. A change edits a copy of the list, passes it to
 * assign(), which swaps it in and signals, and then calls save(); listeners therefore run before
 * the preference is written. move() turns row positions into ids and leaves the sorting to
 * reorder(), and duplicate() stores its result through add().
 */
#include "app/snippets/model/snippet_library.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include "app/snippets/model/snippet_files.h"
#include "core/base/atomic_file.h"
#include "core/base/xdg_paths.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences.h"

namespace vendrel {

namespace {


// Any service that answers a plain request with the caller's address.
constexpr char kPublicIpHost[] = "ifconfig.me";

QList<Snippet> makeBuiltIns() {
    // QT_TRANSLATE_NOOP just marks a name for the translation tools; the lookup happens in the
    // loop below and must use the same context string. A null text stands for the row whose
    // command is put together from kPublicIpHost.
    const struct {
        const char *name;
        const char *text;
    } rows[] = {
        {QT_TRANSLATE_NOOP("SnippetLibrary", "System overview"), "uname -a && uptime && whoami"},
        {QT_TRANSLATE_NOOP("SnippetLibrary", "Memory"), "free -h"},
        {QT_TRANSLATE_NOOP("SnippetLibrary", "Top processes by CPU"), "ps aux --sort=-%cpu | head -11"},
        {QT_TRANSLATE_NOOP("SnippetLibrary", "Disk usage"), "df -h"},
        {QT_TRANSLATE_NOOP("SnippetLibrary", "Largest directories"), "du -sh * 2>/dev/null | sort -rh | head -10"},
        {QT_TRANSLATE_NOOP("SnippetLibrary", "Public IP"), nullptr},
        {QT_TRANSLATE_NOOP("SnippetLibrary", "Listening ports"), "ss -tulpn 2>/dev/null || netstat -tulpn"},
        {QT_TRANSLATE_NOOP("SnippetLibrary", "Ping host"), "ping -c 4 {{host}}"},
        {QT_TRANSLATE_NOOP("SnippetLibrary", "Service status"), "systemctl status {{service}}"},
        {QT_TRANSLATE_NOOP("SnippetLibrary", "Failed units"), "systemctl list-units --failed"},
        {QT_TRANSLATE_NOOP("SnippetLibrary", "Follow journal"), "journalctl -f -n 50"},
        {QT_TRANSLATE_NOOP("SnippetLibrary", "Failed SSH logins"),
         "sudo grep -h \"Failed password\" /var/log/auth.log /var/log/secure 2>/dev/null | tail -10"},
    };
    // Read once, so all rows carry the same time.
    const Timestamp built = Timestamp::now();
    QList<Snippet> out;
    for (const auto &row : rows) {
        Snippet s;
        s.id = QUuid::createUuid();
        s.name = QCoreApplication::translate("SnippetLibrary", row.name);
        s.text = row.text ? QString::fromUtf8(row.text)
                          : QStringLiteral("curl -s ") + QLatin1String(kPublicIpHost);
        s.savedAt = built;
        out.append(s);
    }
    return out;
}

} // namespace

SnippetLibrary::SnippetLibrary(Preferences &defaults, SeedStorage seed, QObject *parent)
    : QObject(parent), seedStorage(std::move(seed)), defaults_(defaults) {}

const QList<Snippet> &SnippetLibrary::builtInSnippets() {
    // Built on the first call and kept, so a translator has to be installed before that call for
    // the names to come out translated.
    static const QList<Snippet> set = makeBuiltIns();
    return set;
}

// Signals without comparing old and new; callers that may end up with an equal list check that
// themselves.
void SnippetLibrary::assign(QList<Snippet> list) {
    snippets_ = std::move(list);
    emit snippetsChanged();
}

void SnippetLibrary::load() {
    // Preferences reports a value of another type as absent.
    if (!defaults_.contains(prefs::kSnippets)) {
        seed();
        return;
    }
    const QByteArray bytes = defaults_.bytesValue(prefs::kSnippets);
    auto decoded = decodeSnippets(bytes);
    if (!decoded) {
        keepUnreadable(bytes);
        return;
    }
    assign(std::move(*decoded));
}

void SnippetLibrary::keepUnreadable(const QByteArray &bytes) {
    // load() may meet the same damaged value again, and one copy of it is enough. Different bytes
    // get a file of their own.
    if (unreadableCopy_ && unreadableBytes_ == bytes)
        return;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = dataRoot() + QStringLiteral("/snippets.unreadable-") + stamp;
    QString path = base + QStringLiteral(".json");
    // The stamp has a resolution of one second, so a second copy within it gets -2 before the
    // extension, then -3, until a name is free.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + QStringLiteral("-%1.json").arg(n);
    // Without the copy the page would say the list is empty as if nothing
    // were lost; a failed copy is shown the same way as no copy.
    if (writeFileAtomically(bytes, path))
        return;
    unreadableCopy_ = path;
    unreadableBytes_ = bytes;
    emit unreadableCopyChanged();
}

void SnippetLibrary::seed() {
    assign(builtInSnippets());
    const QByteArray encoded = encodeSnippets(snippets_);
    // With a hook set, the preference stays untouched here and storing the bytes is up to the
    // hook.
    if (seedStorage) {
        seedStorage(encoded);
        return;
    }
    defaults_.setBytes(prefs::kSnippets, encoded);
}

void SnippetLibrary::save() {
    // setBytes answers with an error text, empty on success. After a failed write the damaged
    // value may still be the stored one, so the note about its copy stays.
    if (!defaults_.setBytes(prefs::kSnippets, encodeSnippets(snippets_)).isEmpty())
        return;
    if (unreadableCopy_) {
        unreadableCopy_.reset();
        unreadableBytes_.clear();
        emit unreadableCopyChanged();
    }
}

QList<Snippet> SnippetLibrary::snippets(const std::optional<QUuid> &forSession) const {
    QList<Snippet> out;
    for (const Snippet &s : snippets_)
        if (s.applies(forSession))
            out.append(s);
    return out;
}

Snippet SnippetLibrary::add(Snippet snippet) {
    snippet.savedAt = now();
    // The list is edited as a copy, so snippets_ goes from the old state to the complete new one
    // in a single step before the signal.
    QList<Snippet> list = snippets_;
    list.append(snippet);
    assign(std::move(list));
    save();
    return snippet;
}

void SnippetLibrary::update(Snippet snippet) {
    const auto it = std::find_if(snippets_.cbegin(), snippets_.cend(),
                                 [&](const Snippet &s) { return s.id == snippet.id; });
    if (it == snippets_.cend())
        return;
    snippet.savedAt = now();
    QList<Snippet> list = snippets_;
    // The iterator points into snippets_, which is not modified until assign(); it serves here
    // just to give the index for the copy.
    list[it - snippets_.cbegin()] = snippet;
    assign(std::move(list));
    save();
}

std::optional<Snippet> SnippetLibrary::duplicate(const QUuid &id) {
    const auto it = std::find_if(snippets_.cbegin(), snippets_.cend(),
                                 [&](const Snippet &s) { return s.id == id; });
    if (it == snippets_.cend())
        return std::nullopt;
    // Text and session scope carry over. The id must be new, since lookups go by id and stop at
    // the first match; add() replaces savedAt.
    Snippet copy = *it;
    copy.id = QUuid::createUuid();
    copy.name = QCoreApplication::translate("SnippetLibrary", "%1 copy").arg(it->name);
    return add(copy);
}

void SnippetLibrary::remove(const QUuid &id) {
    QList<Snippet> list = snippets_;
    list.removeIf([&](const Snippet &s) { return s.id == id; });
    // The size tells whether anything was removed, so an unknown id sends no signal.
    if (list.size() != snippets_.size())
        assign(std::move(list));
    save();
}

void SnippetLibrary::reorder(const QList<QUuid> &order) {
    QHash<QUuid, qsizetype> rank;
    // Walked backwards, so the first place of a repeated id wins.
    for (qsizetype i = order.size() - 1; i >= 0; --i)
        rank[order.at(i)] = i;
    if (!rank.isEmpty()) {
        QList<Snippet> list = snippets_;
        // One more than the highest rank. With an order of three ids the ranks run from 0 to 2 and
        // an unlisted id gets 3; the stable sort then leaves such ids in their present order.
        const qsizetype last = order.size();
        std::stable_sort(list.begin(), list.end(), [&](const Snippet &a, const Snippet &b) {
            return rank.value(a.id, last) < rank.value(b.id, last);
        });
        if (list != snippets_)
            assign(std::move(list));
    }
    save();
}

// Example: with A B C D, of which A and C are visible, moving row 1 to 0 gives shown = A C, moved
// = C, rest = A and insertAt = 0. rest becomes C A, and filling the visible slots gives C B A D.
void SnippetLibrary::move(const QSet<int> &sources, int destination, const Visibility &visible) {
    QList<QUuid> shown;
    for (const Snippet &s : snippets_)
        if (visible(s))
            shown.append(s.id);
    QList<int> from(sources.cbegin(), sources.cend());
    std::sort(from.begin(), from.end());
    // Rows that are not in the filtered list are dropped and the destination is clamped, so
    // positions from an outdated view cannot index past shown.
    from.removeIf([&](int i) { return i < 0 || i >= shown.size(); });
    const int to = std::clamp(destination, 0, int(shown.size()));
    QList<QUuid> moved;
    QList<QUuid> rest;
    int insertAt = 0;
    for (int i = 0; i < shown.size(); ++i) {
        if (from.contains(i)) {
            moved.append(shown.at(i));
        } else {
            // The destination counts rows before the move, so just the unmoved rows ahead of it
            // count towards the insert position. Moving rows 0 and 1 of four to 4 gives insertAt =
            // 2, the end of the two that remain.
            if (i < to)
                ++insertAt;
            rest.append(shown.at(i));
        }
    }
    for (qsizetype i = 0; i < moved.size(); ++i)
        rest.insert(insertAt + i, moved.at(i));
    QList<QUuid> full;
    // rest again holds one id for each visible snippet and is dealt out to their slots in turn.
    // The filter is asked a second time and must answer as before, or next falls out of step with
    // rest.
    qsizetype next = 0;
    for (const Snippet &s : snippets_)
        full.append(visible(s) ? rest.at(next++) : s.id);
    reorder(full);
}

void SnippetLibrary::moveBy(const QUuid &id, int step) {
    const auto it = std::find_if(snippets_.cbegin(), snippets_.cend(),
                                 [&](const Snippet &s) { return s.id == id; });
    if (it == snippets_.cend())
        return;
    const qsizetype from = it - snippets_.cbegin();
    const qsizetype to = from + step;
    // Checked before the swap because swapItemsAt requires both indexes to be valid. A step off
    // either end returns without a save.
    if (to < 0 || to >= snippets_.size())
        return;
    QList<Snippet> list = snippets_;
    list.swapItemsAt(from, to);
    assign(std::move(list));
    save();
}

void SnippetLibrary::importMerge(const QList<Snippet> &incoming) {
    QList<Snippet> list = snippets_;
    for (const Snippet &in : incoming) {
        // The search runs over the working list, not snippets_, so a new id that comes twice is
        // appended once and then replaced by its later entry.
        const auto it = std::find_if(list.begin(), list.end(), [&](const Snippet &s) { return s.id == in.id; });
        if (it != list.end())
            *it = in;
        else
            list.append(in);
    }
    if (list != snippets_)
        assign(std::move(list));
    save();
}

} // namespace vendrel
