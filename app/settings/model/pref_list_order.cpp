/*
 * Builds the shown order of a preference list from its stored text, reorders it after a drag and
 * joins it back into text. load fills in missing names, by the anchor rows where the keyword has
 * them and else from the fallback order; moved works on positions alone. The warning marker is an
 * entry like the others in both, and only isMarker tells it apart.
 */
#include "app/settings/model/pref_list_order.h"

#include <algorithm>

#include <QCoreApplication>

#include "protocol/pref_anchors.h"

namespace vendrel::preflist {
namespace {

QString fromView(std::string_view v) { return QString::fromLatin1(v.data(), qsizetype(v.size())); }

} // namespace

QStringList load(const QString &text, const QStringList &fallbackOrder, const QString &keyword) {
    QStringList order = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (order.isEmpty())
        return fallbackOrder;
    const std::span<const VnPrefAnchor> anchors = vn_pref_anchors(keyword.toStdString());
    if (anchors.empty()) {
        for (const QString &name : fallbackOrder)
            if (!order.contains(name))
                order.append(name);
        return order;
    }
    // The helper's walk: a missing name goes next to the first place of its
    // anchor once the anchor is in, or to the front or the end.
    bool placedAny = true;
    // Repeats because a row may name an anchor that a later row places. With "b" stored and rows
    // "c after a", "a before b", the first pass skips c and gives a,b; the second gives a,c,b; the
    // third places nothing and ends the loop. Each placing adds a name that was missing, so the
    // loop ends, and a name whose anchor never turns up stays out.
    while (placedAny) {
        placedAny = false;
        for (const VnPrefAnchor &row : anchors) {
            const QString name = fromView(row.name);
            if (order.contains(name))
                continue;
            if (row.anchor.empty()) {
                if (row.where > 0)
                    order.prepend(name);
                else
                    order.append(name);
            } else {
                const qsizetype at = order.indexOf(fromView(row.anchor));
                if (at < 0)
                    continue;
                order.insert(at + (row.where > 0 ? 1 : 0), name);
            }
            placedAny = true;
        }
    }
    return order;
}

// Moved entries keep their order in the list, whatever the order of the offsets. toOffset counts
// positions before the removal, hence the subtraction: moving 0 to 3 in a,b,c,d leaves b,c,d with
// before = 1, inserts at 2 and gives b,c,a,d.
QStringList moved(const QStringList &order, QList<int> fromOffsets, int toOffset) {
    std::sort(fromOffsets.begin(), fromOffsets.end());
    fromOffsets.erase(std::unique(fromOffsets.begin(), fromOffsets.end()), fromOffsets.end());
    QStringList taken, rest;
    int before = 0; // moved entries that stood above the destination
    for (int i = 0; i < order.size(); ++i) {
        if (fromOffsets.contains(i)) {
            taken.append(order[i]);
            if (i < toOffset)
                ++before;
        } else {
            rest.append(order[i]);
        }
    }
    const int at = std::clamp(toOffset - before, 0, int(rest.size()));
    for (int i = 0; i < taken.size(); ++i)
        rest.insert(at + i, taken[i]);
    return rest;
}

QString text(const QStringList &order) { return order.join(QLatin1Char(',')); }

bool isMarker(const QString &name) { return name == fromView(VN_PREF_WARN); }

QString markerText() { return QCoreApplication::translate("PrefListSheet", "----- Warn below this line -----"); }

} // namespace vendrel::preflist
