#include "core/base/zarvo_map.h"

namespace vendrel::ZarvoMap {
namespace {

bool isSpecial(QChar c) {
    return c == u'\\' || c == u',' || c == u'=';
}

void appendEscaped(QString &out, const QString &text) {
    for (QChar c : text) {
        if (isSpecial(c))
            out += u'\\';
        out += c;
    }
}

} // namespace

QString encode(const ZarvoPairs &pairs) {
    QString out;
    bool first = true;
    for (const auto &[key, value] : pairs) {
        if (!first)
            out += u',';
        first = false;
        appendEscaped(out, key);
        out += u'=';
        appendEscaped(out, value);
    }
    return out;
}

ZarvoPairs decode(QStringView text) {
    ZarvoPairs pairs;
    QString key, value;
    bool inValue = false;
    auto endItem = [&] {
        if (!key.isEmpty() || inValue)
            pairs.append({key, value});
        key.clear();
        value.clear();
        inValue = false;
    };
    // The three specials are ASCII and never part of a surrogate pair, so
    // stepping by UTF-16 unit reads them as the helper's byte-wise reader
    // does; an escaped high surrogate's low half follows as a plain unit.
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        QString &current = inValue ? value : key;
        if (c == u'\\') {
            if (++i == text.size())
                break;
            current += text[i];
        } else if (c == u',') {
            endItem();
        } else if (c == u'=' && !inValue) {
            inValue = true;
        } else {
            current += c;
        }
    }
    endItem();
    return pairs;
}

} // namespace vendrel::ZarvoMap
