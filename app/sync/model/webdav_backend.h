// Sync through the user's own WebDAV server (Nextcloud, Apache mod_dav,
// ...). The zone is the collection "VendrelZone/" under the configured
// URL, each record the file "<record name>.json" in it. The change listing
// is a Depth 1 PROPFIND of getetag; the token is the snapshot of record
// name to ETag it produced. Conflicts are found by If-Match and
// If-None-Match on every write.
//
// A saved record carries the ETag of the PUT reply. Apache sends none; the
// tag stays empty then, and the next fetch reads the record again (its
// listed ETag is not in the snapshot) rather than guessing a version with
// a second request that another machine's write could slip ahead of.
//
// The network access manager is the owner's: certificate checks stay on,
// and http:// is accepted only for this computer.
#pragma once

#include <memory>

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSet>
#include <QUrl>

#include "app/sync/model/sync_backend.h"
#include "core/base/secret.h"

class QNetworkReply;

namespace vendrel {

class WebDavBackend : public QObject, public SyncBackend {
    Q_OBJECT
public:
    // Reply size caps and the time-out of one transfer.
    static constexpr qint64 kListingCap = 16 * 1024 * 1024;
    static constexpr qint64 kRecordCap = 8 * 1024 * 1024;
    static constexpr int kTransferTimeoutMs = 60'000;
    static constexpr int kParallelReads = 6;

    // `server` is the URL the user configured (a trailing "/" is added to
    // its path); `network` must outlive the backend.
    WebDavBackend(QNetworkAccessManager *network, const QUrl &server, const QString &user,
                  const Secret &password, QObject *parent = nullptr);
    ~WebDavBackend() override;

    // Why `server` cannot be used (not https, or http:// to a host other
    // than this computer, or no host), or an empty string.
    static QString refusal(const QUrl &server);

    void setTransferTimeout(int milliseconds) { timeoutMs_ = milliseconds; }
    // The TLS settings of every request (for example an added CA); the
    // peer is verified whatever this says.
    void setSslConfiguration(const QSslConfiguration &ssl) { ssl_ = ssl; }
    QUrl serverUrl() const { return server_; }
    QUrl zoneUrl() const { return zone_; }

    void accountStatus(std::function<void(AccountReply)> done) override;
    void ensureZone(std::function<void(std::optional<SyncError>)> done) override;
    void fetchChanges(const QByteArray &token, std::function<void(FetchReply)> done) override;
    void save(const QList<CloudRecord> &records, const QList<RecordDeletion> &deletions,
              std::function<void(SaveReply)> done) override;
    void fetchRecord(const QString &name, std::function<void(RecordReply)> done) override;
    // The configured host, the only thing the settings window shows.
    QString containerEnvironment() const override { return server_.host(); }

    struct Response {
        int status = 0;  // 0: no HTTP reply
        int networkError = 0;
        QString errorText;
        QByteArray body;
        QByteArray etag;
        QByteArray retryAfter;
        bool tooLarge = false;
    };

private:
    struct FetchJob;
    struct SaveJob;

    void send(const QByteArray &verb, const QUrl &url, QList<std::pair<QByteArray, QByteArray>> headers,
              const QByteArray &body, qint64 cap, std::function<void(const Response &)> done);
    void later(std::function<void()> call);
    void startReads(const std::shared_ptr<FetchJob> &job);
    void finishFetch(const std::shared_ptr<FetchJob> &job);
    void startSaves(const std::shared_ptr<SaveJob> &job);
    QUrl recordUrl(const QString &name) const;

    QPointer<QNetworkAccessManager> network_;
    QUrl server_;
    QUrl zone_;
    QString user_;
    Secret password_;
    QString refusal_;
    int timeoutMs_ = kTransferTimeoutMs;
    QSslConfiguration ssl_ = QSslConfiguration::defaultConfiguration();
    QSet<QNetworkReply *> inFlight_;
};

// The error a WebDAV reply stands for (status first, then the transport).
SyncError webDavError(const WebDavBackend::Response &response);

} // namespace vendrel
