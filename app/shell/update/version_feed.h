// The update feed's version file: "<base>/VERSION", UTF-8 text of at most
// 1024 bytes whose first non-empty line holds the version and, after a
// space, optionally the archive's SHA-256 digest.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace vendrel {

inline constexpr qint64 kVersionFileMaxBytes = 1024;
inline constexpr int kVersionRequestTimeoutMs = 15'000;

// The first non-empty line of a version file body: lines end at any Unicode
// line break (LF, VT, FF, CR, CRLF, NEL, LS, PS). None when the bytes are not
// UTF-8 or hold no non-empty line.
std::optional<QString> firstNonEmptyLine(const QByteArray &body);

// A line's words: split at spaces only (tabs are part of a word), empty
// words dropped.
QStringList versionLineWords(const QString &line);

// The word lower-cased when it is exactly 64 hexadecimal digits, else none.
std::optional<QString> normalizedSha256(const QString &word);

// The outcome of one fetch: the first non-empty line, or why there is none
// (one of the feed's texts, or the network's own description).
struct VersionFetchResult {
    std::optional<QString> line;
    QString error;
};

// One GET of the version file over the owner's network access object: no
// cache, 15 s time-out, redirects only to https, status 200, and the body
// read as it arrives so that more than 1024 bytes is refused without
// reading the rest. Deletes itself after calling `done` once.
class VersionFetch : public QObject {
    Q_OBJECT
public:
    static void start(QNetworkAccessManager *network, const QUrl &url,
                      std::function<void(VersionFetchResult)> done);

private:
    VersionFetch(QNetworkReply *reply, std::function<void(VersionFetchResult)> done);
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void finish(VersionFetchResult result);

    QPointer<QNetworkReply> reply_;
    std::function<void(VersionFetchResult)> done_;
    QByteArray body_;
    bool finished_ = false;
};

} // namespace vendrel
