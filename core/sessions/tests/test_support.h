// Shared bits of the saved-session tests: fixture files and a check of the
// key order in raw JSON text.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace vendrel::test {

inline QByteArray fixture(const char *name) {
    QFile file(QStringLiteral(VN_SESSION_FIXTURES "/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Walks raw JSON text and returns the objects whose member keys are not in
// ascending order (as "key after key"); empty when every object is sorted.
// Independent of QJsonDocument: it reads the text as written.
inline QStringList unsortedKeys(const QByteArray &text) {
    QStringList problems;
    QList<QByteArray> lastKey;      // per open container; arrays hold a marker
    QList<bool> isObject;
    bool expectKey = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' || c == '[') {
            isObject.append(c == '{');
            lastKey.append(QByteArray());
            expectKey = c == '{';
        } else if (c == '}' || c == ']') {
            isObject.removeLast();
            lastKey.removeLast();
            expectKey = false;
        } else if (c == ',') {
            expectKey = !isObject.isEmpty() && isObject.last();
        } else if (c == '"') {
            QByteArray s;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\')
                    s += text[i++];
                s += text[i];
            }
            if (expectKey) {
                if (!lastKey.last().isEmpty() && !(lastKey.last() < s))
                    problems.append(QString::fromUtf8(s + " after " + lastKey.last()));
                lastKey.last() = s;
                expectKey = false;
            }
        }
    }
    return problems;
}

} // namespace vendrel::test
