// Shared by the Secret Service tests: secrets made for this run, what
// secret-tool (an independent client) sees, and a search of the test's
// whole state folder for a secret in the clear.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include "core/base/secret.h"

namespace vendrel::test {

inline QString stateRoot() { return QFile::decodeName(qgetenv("VN_TEST_STATE")); }

// A secret of this run only, so that nothing the scan below looks for is
// ever written into the tests' sources.
inline Secret freshSecret() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string value;
    for (int i = 0; i < 24; ++i)
        value += alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))];
    return Secret(value);
}

inline QByteArray bytesOf(const Secret &secret) {
    return QByteArray(secret.view().data(), qsizetype(secret.size()));
}

// secret-tool's output for `args` (stdout and stderr together).
inline QByteArray secretTool(const QStringList &args, const QByteArray &input = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("secret-tool"), args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return p.readAll();
}

// The lines "<key> = <value>" of secret-tool search output, per item.
struct ToolItem {
    QByteArray label, secret, account, schema;
};
inline QList<ToolItem> toolItems(const QByteArray &output) {
    QList<ToolItem> items;
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith('[')) {
            items.append(ToolItem{});
            continue;
        }
        const qsizetype eq = line.indexOf(" = ");
        if (items.isEmpty() || eq < 0)
            continue;
        const QByteArray key = line.left(eq), value = line.mid(eq + 3);
        ToolItem &item = items.back();
        if (key == "label")
            item.label = value;
        else if (key == "secret")
            item.secret = value;
        else if (key == "attribute.account")
            item.account = value;
        else if (key == "schema")
            item.schema = value;
    }
    return items;
}

// The forms a leaked secret could take in a file.
inline QList<QByteArray> leakForms(const QByteArray &plain) {
    QList<QByteArray> forms{plain, plain.toHex(), plain.toBase64()};
    QByteArray utf16;
    for (char c : plain)
        utf16.append(c).append('\0');
    forms.append(utf16);
    return forms;
}

// Regular files below `root` holding a form of one of `secrets`.
inline QStringList filesHolding(const QString &root, const QList<QByteArray> &secrets,
                                int *filesSeen = nullptr) {
    QStringList hits;
    int seen = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        ++seen;
        const QByteArray data = f.readAll();
        for (const QByteArray &secret : secrets)
            for (const QByteArray &form : leakForms(secret))
                if (data.contains(form))
                    hits.append(path);
    }
    if (filesSeen)
        *filesSeen = seen;
    return hits;
}

} // namespace vendrel::test
