// The text form of list-valued settings (PortForwardings, Environment,
// TerminalModes, SSHManualHostKeys): "key=value" items joined with ",",
// where "\\", "," and "=" inside a key or value carry a "\\" in front.
//
// Both directions work on code points, never on user-perceived characters:
// a "," or "=" followed by a combining mark is still escaped, because the
// session helper reads the text byte by byte and would split there.
#pragma once

#include <utility>

#include <QList>
#include <QString>
#include <QStringView>

namespace vendrel {

// An ordered list of (key, value) pairs; keys may repeat and be empty.
using ZarvoPairs = QList<std::pair<QString, QString>>;

namespace ZarvoMap {

// The text form of `pairs`, in their order; "" for an empty list.
QString encode(const ZarvoPairs &pairs);

// Reads any text: an item without "=" is a key with an empty value, the
// first unescaped "=" separates key and value, empty items are dropped, a
// trailing lone "\\" is dropped.
ZarvoPairs decode(QStringView text);

} // namespace ZarvoMap
} // namespace vendrel
