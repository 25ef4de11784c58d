/*
 * Keeps the sheet's forwardings as rows between a read and a write callback. load fills rows_ from
 * the text, add and removeSelected change them, and commit encodes the full list and writes it.
 * Call load before any change: commit replaces the whole text with rows_, so rows never loaded
 * would be lost.
 */
#include "app/settings/model/port_fwd_edits.h"

#include <QCoreApplication>

namespace vendrel {

PortFwdSheetModel::PortFwdSheetModel(std::function<QString()> read, std::function<void(const QString &)> write)
    : read_(std::move(read)), write_(std::move(write)) {}

int PortFwdSheetModel::count(const QString &text) { return int(PortForwardingsCodec::decode(text).size()); }

// Text that holds no readable forwarding also gives "None". The n argument fills in %n and picks
// the plural form of the translation.
QString PortFwdSheetModel::summary(const QString &text) {
    const int n = count(text);
    if (n == 0)
        return QCoreApplication::translate("PortFwdSheet", "None");
    return QCoreApplication::translate("PortFwdSheet", "%n configured", nullptr, n);
}

QString PortFwdSheetModel::entryText(const PortForwarding &fwd) {
    return fwd.addressFamily + PortForwarding::letter(fwd.kind) + fwd.source;
}

// Each load makes new ids, so a selection from before it matches no row, and removeSelected then
// does nothing.
void PortFwdSheetModel::load() {
    rows_.clear();
    for (const PortForwarding &fwd : PortForwardingsCodec::decode(read_()))
        rows_.append({QUuid::createUuid(), fwd});
}

void PortFwdSheetModel::commit() {
    QList<PortForwarding> all;
    for (const Row &row : rows_)
        all.append(row.fwd);
    write_(PortForwardingsCodec::encode(all));
}

// A dynamic forwarding has no destination, so whatever is left in that field neither blocks it
// here nor is copied by add.
bool PortFwdSheetModel::canAdd() const {
    return PortForwarding::isValidSource(newSource) &&
           (newType == PortForwarding::Kind::dynamic || PortForwarding::isValidDestination(newDestination));
}

void PortFwdSheetModel::add() {
    if (!canAdd())
        return;
    PortForwarding fwd;
    fwd.addressFamily = newFamily;
    fwd.kind = newType;
    fwd.source = newSource;
    if (newType != PortForwarding::Kind::dynamic)
        fwd.destination = newDestination;
    rows_.append({QUuid::createUuid(), fwd});
    commit();
    // Only the texts are cleared; type and family stay for the next entry.
    newSource.clear();
    newDestination.clear();
}

void PortFwdSheetModel::removeSelected() {
    if (!selection)
        return;
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == *selection) {
            rows_.removeAt(i);
            // Reset before commit, so that code run by the write callback does not find a
            // selection naming a removed row.
            selection.reset();
            commit();
            return;
        }
    }
}

} // namespace vendrel
