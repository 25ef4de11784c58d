// The order an algorithm preference list's sheet shows and writes. A
// stored list is shown as the helper reads it: its pieces in their places
// (a name the helper does not know, or one given twice, stays where it is;
// the helper passes over it), and every known name it lacks placed by the
// helper's own rule, so the order on screen is the one negotiated.
// Loading writes nothing; a move or a reset writes every name.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vendrel::preflist {

// The shown order of `text` for the list `keyword` whose names, in their
// default order, are `fallbackOrder`. Empty pieces are dropped, nothing is
// trimmed, names compare exactly. A keyword without the helper's placing
// rule appends the missing names in `fallbackOrder` order.
QStringList load(const QString &text, const QStringList &fallbackOrder, const QString &keyword);

// `order` with the entries at `fromOffsets` moved to before the entry that
// stood at `toOffset` (order.size() for the end), as a list's drag reports
// it; offsets out of range are ignored.
QStringList moved(const QStringList &order, QList<int> fromOffsets, int toOffset);

// The setting text of an order: the names joined by ",".
QString text(const QStringList &order);

// The one text the marker shows instead of its name.
bool isMarker(const QString &name);
QString markerText();

} // namespace vendrel::preflist
