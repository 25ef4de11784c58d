// A pane's selection and its anchor, as keys (a remote name or a local
// path), changed by clicks with their modifier keys against the keys the
// pane lists in its order. The ".." row never takes part.
#pragma once

#include <optional>

#include <QSet>
#include <QString>
#include <QStringList>

namespace vendrel {

class SftpPaneSelection {
public:
    // `listed`: the selectable keys in display order.
    void click(const QString &key, const QStringList &listed, Qt::KeyboardModifiers modifiers);

    const QSet<QString> &keys() const { return keys_; }
    const std::optional<QString> &anchor() const { return anchor_; }
    bool contains(const QString &key) const { return keys_.contains(key); }
    void remove(const QString &key) { keys_.remove(key); }
    void clear();

private:
    QSet<QString> keys_;
    std::optional<QString> anchor_;
};

} // namespace vendrel
