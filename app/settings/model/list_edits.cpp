/*
 * Turns single edits of a list into the new setting text. The MapEdits functions hold no state:
 * they decode the text, change one pair and encode all pairs again. StringListLines keeps its
 * lines between calls, because blank ones exist only there, and uses written_ to tell its own
 * output coming back from a change made elsewhere. Call sync with the current text before editing
 * through it.
 */
#include "app/settings/model/list_edits.h"

namespace vendrel {

namespace MapEdits {

ZarvoPairs rows(const QString &text) { return ZarvoMap::decode(text); }

// The row counts decoded pairs and is checked before indexing, as QList does not allow an index
// out of range. Only the key changes; the pair keeps its value and place.
std::optional<QString> setKey(const QString &text, qsizetype row, const QString &key) {
    ZarvoPairs pairs = ZarvoMap::decode(text);
    if (row < 0 || row >= pairs.size())
        return std::nullopt;
    pairs[row].first = key;
    return ZarvoMap::encode(pairs);
}

std::optional<QString> setValue(const QString &text, qsizetype row, const QString &value) {
    ZarvoPairs pairs = ZarvoMap::decode(text);
    if (row < 0 || row >= pairs.size())
        return std::nullopt;
    pairs[row].second = value;
    return ZarvoMap::encode(pairs);
}

std::optional<QString> remove(const QString &text, qsizetype row) {
    ZarvoPairs pairs = ZarvoMap::decode(text);
    if (row < 0 || row >= pairs.size())
        return std::nullopt;
    pairs.removeAt(row);
    return ZarvoMap::encode(pairs);
}

QString add(const QString &text) {
    ZarvoPairs pairs = ZarvoMap::decode(text);
    pairs.append({QStringLiteral("NAME"), QString()});
    return ZarvoMap::encode(pairs);
}

} // namespace MapEdits

// Trimming serves only the blank test: " host " is kept with its spaces, "   " is left out.
QString StringListLines::encodeWritten(const ZarvoPairs &pairs) {
    ZarvoPairs kept;
    for (const auto &pair : pairs)
        if (!pair.first.trimmed().isEmpty())
            kept.append(pair);
    return ZarvoMap::encode(kept);
}

// When the text is the one last written, decoding it again would lose the blank lines the user has
// not filled in yet, so lines_ stays untouched.
void StringListLines::sync(const QString &text) {
    if (written_ && *written_ == text)
        return;
    lines_ = ZarvoMap::decode(text);
    written_ = text;
}

QStringList StringListLines::items() const {
    QStringList out;
    for (const auto &pair : lines_)
        out.append(pair.first);
    return out;
}

// Compares encoded forms, so an edit that touches blank lines only yields nothing: after one
// write, add() and then setItem() with "  " on the new row encode to the same text. written_ is
// updated before the text is returned, so that the next sync recognises it.
std::optional<QString> StringListLines::changed() {
    const QString text = encodeWritten(lines_);
    if (written_ && *written_ == text)
        return std::nullopt;
    written_ = text;
    return text;
}

std::optional<QString> StringListLines::setItem(qsizetype row, const QString &item) {
    if (row < 0 || row >= lines_.size())
        return std::nullopt;
    lines_[row].first = item;
    return changed();
}

std::optional<QString> StringListLines::remove(qsizetype row) {
    if (row < 0 || row >= lines_.size())
        return std::nullopt;
    lines_.removeAt(row);
    return changed();
}

void StringListLines::add() { lines_.append({QString(), QString()}); }

} // namespace vendrel
