// The port-forwarding sheet without widgets: the rows it shows, the "Add
// new forwarded port" fields, and the writes. The rows are read from the
// setting's text once each time the sheet is shown and written back whole
// after every add and remove; loading writes nothing, so items the codec
// cannot read stay in the text until the first change.
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QUuid>

#include "core/base/port_forwardings.h"

namespace vendrel {

class PortFwdSheetModel {
public:
    struct Row {
        QUuid id; // names the row in the list and its selection; never stored
        PortForwarding fwd;
    };

    PortFwdSheetModel(std::function<QString()> read, std::function<void(const QString &)> write);

    // "None", or "%n configured" with the count of readable forwardings.
    static QString summary(const QString &text);
    static int count(const QString &text);
    // "4L8080", "D1080": family, kind letter, source.
    static QString entryText(const PortForwarding &fwd);

    void load();
    void commit();
    bool canAdd() const;
    void add();
    void removeSelected();

    const QList<Row> &rows() const { return rows_; }
    std::optional<QUuid> selection;
    PortForwarding::Kind newType = PortForwarding::Kind::local;
    QString newFamily;
    QString newSource;
    QString newDestination;

private:
    std::function<QString()> read_;
    std::function<void(const QString &)> write_;
    QList<Row> rows_;
};

} // namespace vendrel
