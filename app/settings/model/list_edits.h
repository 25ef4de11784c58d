// The edits of the two list editors of the settings card. Both keep their
// lists in one setting text in the settings-map list form (ZarvoMap), and
// every edit starts again from the current text and yields the whole new
// text. A row position the text no longer has (the setting changed under
// the editor) is ignored: the edit yields nothing to write.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "core/base/zarvo_map.h"

namespace vendrel {

// Name/value rows (Environment and the like).
namespace MapEdits {
ZarvoPairs rows(const QString &text);
std::optional<QString> setKey(const QString &text, qsizetype row, const QString &key);
std::optional<QString> setValue(const QString &text, qsizetype row, const QString &value);
std::optional<QString> remove(const QString &text, qsizetype row);
// Appends "NAME" with an empty value.
QString add(const QString &text);
} // namespace MapEdits

// A list of texts kept as the keys of a settings-map text, each item's value
// kept as it was (SSHManualHostKeys). An empty or blank item is never
// written: stored as "=" it would be a host key that matches no server, so
// a line just added, or emptied, lives here until it holds a text.
class StringListLines {
public:
    // Follows `text` when it is not what this editor last wrote (the first
    // time, or when the setting changed elsewhere).
    void sync(const QString &text);

    QStringList items() const;
    qsizetype size() const { return lines_.size(); }

    // Each returns the text to write, or nothing when there is nothing to
    // write (a position that is gone; a change only of unwritten lines).
    std::optional<QString> setItem(qsizetype row, const QString &item);
    std::optional<QString> remove(qsizetype row);
    // A new empty line at the end, not written until typed in.
    void add();

    // The written form of `pairs`: their blank items left out.
    static QString encodeWritten(const ZarvoPairs &pairs);

private:
    std::optional<QString> changed();

    ZarvoPairs lines_;
    std::optional<QString> written_;
};

} // namespace vendrel
