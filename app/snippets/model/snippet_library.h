// The application's one store of snippets. The whole list lives in memory
// and is kept as one value, the preference "snippets" (bytes: the list's
// compact JSON); every change rewrites it. Cloud sync carries that value
// between machines: the app entry gives the store a seeding hook (so the
// built-in set written on first launch does not count as a local change)
// and calls load() after sync has applied a remote value.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include "core/base/timestamp.h"
#include "core/sessions/snippet.h"

namespace vendrel {

class Preferences;

class SnippetLibrary : public QObject {
    Q_OBJECT

public:
    using SeedStorage = std::function<void(const QByteArray &encoded)>;
    using Visibility = std::function<bool(const Snippet &)>;

    // Starts empty; the creator calls load() at once.
    explicit SnippetLibrary(Preferences &defaults, SeedStorage seedStorage = nullptr,
                            QObject *parent = nullptr);

    // The twelve commands every user starts with, made once per process
    // (new ids each process, names in the current language).
    static const QList<Snippet> &builtInSnippets();

    // --- state -------------------------------------------------------------
    const QList<Snippet> &snippets() const { return snippets_; }
    Preferences &defaults() const { return defaults_; }
    // When set, seed() hands the encoded built-in set here instead of
    // writing the preference itself.
    SeedStorage seedStorage;

    // Where the stored value was copied when it last failed to decode, until
    // a save replaces that value; none otherwise.
    const std::optional<QString> &unreadableCopy() const { return unreadableCopy_; }

    // Where savedAt comes from; tests set their own.
    void setClock(std::function<Timestamp()> clock) { clock_ = std::move(clock); }

    // --- reading -------------------------------------------------------------
    // Replaces the list with the stored value. Nothing stored (or a value
    // that is not bytes): seed(). A value that does not decode leaves the
    // list as it is; its bytes are first copied to
    // $XDG_DATA_HOME/Vendrel/snippets.unreadable-<UTC time>.json (0600), so
    // the next change, which replaces the value, loses nothing.
    void load();
    // The built-in set, stored through the hook or directly.
    void seed();

    // Those offered for a session (none: only the unscoped ones), in order.
    QList<Snippet> snippets(const std::optional<QUuid> &forSession) const;

    // --- changes (each ends with save()) -------------------------------------
    // Appended with savedAt now; returns it as stored.
    Snippet add(Snippet snippet);
    // Replaces the first snippet with the same id in place (savedAt now);
    // nothing happens for an unknown id.
    void update(Snippet snippet);
    // A copy named "<name> copy" appended at the end; none for an unknown id
    // (and no save).
    std::optional<Snippet> duplicate(const QUuid &id);
    // Removes every snippet with the id; saves even when none matched.
    void remove(const QUuid &id);
    // Stable sort by each id's first place in `order`; ids it lacks go last
    // in their present order. An empty order changes nothing but saves.
    void reorder(const QList<QUuid> &order);
    // Drag and drop within a filtered list: positions count only the
    // snippets `visible` passes; the moved block goes before the one at
    // `destination` (the count: at the end). Hidden snippets keep their
    // places.
    void move(const QSet<int> &sources, int destination, const Visibility &visible);
    // Swaps with the neighbour in the full list (-1 up, +1 down); nothing at
    // the ends or for an unknown id.
    void moveBy(const QUuid &id, int step);
    // Known ids replaced in place by the incoming value as it is, new ones
    // appended in order; one save afterwards, also for an empty list.
    void importMerge(const QList<Snippet> &incoming);

    // Encodes the whole list into the preference (never the hook).
    void save();

signals:
    void snippetsChanged();
    void unreadableCopyChanged();

private:
    void assign(QList<Snippet> list);
    void keepUnreadable(const QByteArray &bytes);
    Timestamp now() const { return clock_ ? clock_() : Timestamp::now(); }

    Preferences &defaults_;
    QList<Snippet> snippets_;
    std::optional<QString> unreadableCopy_;
    QByteArray unreadableBytes_;
    std::function<Timestamp()> clock_;
};

} // namespace vendrel
