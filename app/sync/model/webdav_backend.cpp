/*
 * Synchronises records as JSON files in one WebDAV collection, over HTTP requests that all go
 * through send(). Public calls first check refusal_, the verdict on the server address made at
 * construction, and then answer through a callback. A fetch lists the collection, compares ETags
 * with the versions in the caller's token, reads what differs and hands back a new token; a save
 * turns records and deletions into conditional PUT and DELETE requests. Fetch and save each keep
 * their state in a shared job object that the reply callbacks hold, and each reply starts the next
 * queued request until the job is empty. webDavError() turns failed responses into sync errors.
 */
#include "app/sync/model/webdav_backend.h"

#include <syslog.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTimer>
#include <QUuid>

#include "app/sync/model/sync_token.h"
#include "app/sync/model/webdav_listing.h"

namespace vendrel {

namespace {

// Asks for the ETag and for the V:zone property, the identity that ensureZone() writes when it
// creates the collection.
const QByteArray kPropfindEtag =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<D:propfind xmlns:D=\"DAV:\" xmlns:V=\"urn:vendrel:sync\"><D:prop><D:getetag/><V:zone/></D:prop></D:propfind>";
const QByteArray kPropfindType =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/></D:prop></D:propfind>";

// The text is passed as an argument to a fixed "%s" format, because lines can hold server text in
// which a percent sign would otherwise be read as a format directive.
void logLine(const QString &line) { syslog(LOG_WARNING, "%s", line.toUtf8().constData()); }

bool isLoopbackHost(const QString &host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// Reads either form of Retry-After, a number of seconds or a date, and gives a delay in seconds.
// "120" yields 120; a date 90 seconds ahead yields 90. Empty or unreadable text yields no value,
// so the error carries no delay.
std::optional<double> parseRetryAfter(const QByteArray &value) {
    if (value.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double seconds = value.trimmed().toDouble(&ok);
    if (ok && seconds >= 0 && seconds < 1e7)
        return seconds;
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(value.trimmed()), Qt::RFC2822Date);
    // A date already past gives 0 rather than a negative delay.
    if (at.isValid())
        return std::max<double>(0, QDateTime::currentDateTimeUtc().secsTo(at));
    return std::nullopt;
}

} // namespace

// Maps a response to an error in three steps: the size limit, then the HTTP status, then the
// network error. Callers handle their success statuses before calling, since a 200 or 207 passed
// in here ends as an InternalError.
SyncError webDavError(const WebDavBackend::Response &response) {
    // This must come first: a reply aborted for its size may already have status 200 and a
    // cancelled network error, and either would hide the real cause.
    if (response.tooLarge)
        return SyncError::make(SyncErrorCode::InternalError,
                               QCoreApplication::translate("SyncError", "The sync server sent a reply that is too large."));
    switch (response.status) {
    // Status 0 means that no HTTP answer arrived, so the network error below decides.
    case 0:
        break;
    case 401:
        return SyncError::make(SyncErrorCode::NotAuthenticated);
    case 403:
        return SyncError::make(SyncErrorCode::PermissionFailure);
    case 404:
        return SyncError::make(SyncErrorCode::UnknownItem);
    case 409:
        // A write whose collection is gone.
        return SyncError::make(SyncErrorCode::ZoneNotFound);
    case 412:
        return SyncError::make(SyncErrorCode::ServerRecordChanged);
    case 423:
        return SyncError::make(SyncErrorCode::ZoneBusy);
    case 429:
        return SyncError::make(SyncErrorCode::RequestRateLimited, parseRetryAfter(response.retryAfter));
    case 503:
        return SyncError::make(SyncErrorCode::ServiceUnavailable, parseRetryAfter(response.retryAfter));
    case 507:
        return SyncError::make(SyncErrorCode::QuotaExceeded);
    default:
        return SyncError::make(SyncErrorCode::InternalError,
                               QCoreApplication::translate("SyncError", "The sync server answered with HTTP status %1.")
                                   .arg(response.status));
    }
    // Reached only with status 0, as the other cases above return. An expired transfer timeout
    // shows up as a cancelled or timed-out operation and so becomes NetworkFailure.
    switch (QNetworkReply::NetworkError(response.networkError)) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyTimeoutError:
        return SyncError::make(SyncErrorCode::NetworkFailure);
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyNotFoundError:
        return SyncError::make(SyncErrorCode::NetworkUnavailable);
    case QNetworkReply::SslHandshakeFailedError:
        // The TLS library's own text says which check failed; no retry.
        return SyncError::make(SyncErrorCode::InternalError, response.errorText);
    default:
        return SyncError::make(SyncErrorCode::InternalError);
    }
}

WebDavBackend::WebDavBackend(QNetworkAccessManager *network, const QUrl &server, const QString &user,
                             const Secret &password, QObject *parent)
    : QObject(parent), network_(network), server_(server), user_(user), password_(password) {
    // Credentials typed into the address would otherwise reach the token.
    server_.setUserInfo(QString());
    if (!server_.path().endsWith(u'/'))
        server_.setPath(server_.path() + u'/');
    zone_ = server_.resolved(QUrl(QString::fromLatin1(cloud::kZoneName) + u'/'));
    // Worked out once, after server_ has its final form. The constructor cannot report a bad
    // address, so each public operation checks this text and answers with it instead of sending
    // anything.
    refusal_ = refusal(server_);
}

// Requests still running are dropped without calling their callbacks, so callers waiting for an
// answer get none.
WebDavBackend::~WebDavBackend() {
    // Their callbacks hold this backend; none may run after it is gone.
    const QSet<QNetworkReply *> replies = inFlight_;
    inFlight_.clear();
    for (QNetworkReply *reply : replies) {
        // Disconnecting has to precede abort(), because abort() emits finished at once and that
        // handler would use the backend while it is being destroyed.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

// Returns an empty string for a usable address, otherwise a translated reason. Basic credentials
// travel with every request, so plain http is accepted only for a loopback host.
QString WebDavBackend::refusal(const QUrl &server) {
    if (!server.isValid() || server.host().isEmpty())
        return QCoreApplication::translate("WebDavBackend", "The sync server address is not a valid URL.");
    const QString scheme = server.scheme().toLower();
    if (scheme == u"https")
        return {};
    if (scheme == u"http" && isLoopbackHost(server.host()))
        return {};
    return QCoreApplication::translate("WebDavBackend", "The sync server address must begin with https:// (http:// only for this computer).");
}

// The name is parsed as a relative reference, so "abc" becomes abc.json inside the collection,
// while a slash or question mark would change the target. fetchRecord() and startSaves() check
// names before calling; startReads() takes them from the parsed listing.
QUrl WebDavBackend::recordUrl(const QString &name) const {
    return zone_.resolved(QUrl(name + QStringLiteral(".json")));
}

// Runs the call on a later pass of the event loop, so a caller's callback does not fire before the
// method it called has returned. With this object as context, the call is dropped if the backend
// is destroyed first.
void WebDavBackend::later(std::function<void()> call) { QTimer::singleShot(0, this, std::move(call)); }

// Issues one request and calls done once from the event loop, unless the backend is destroyed
// first. The reply body may hold at most cap bytes; beyond that the transfer is aborted and the
// response marked tooLarge with an empty body.
void WebDavBackend::send(const QByteArray &verb, const QUrl &url, QList<std::pair<QByteArray, QByteArray>> headers,
                         const QByteArray &body, qint64 cap, std::function<void(const Response &)> done) {
    // With no manager the answer looks like a request that never got out: status 0 and a session
    // error, which webDavError() turns into NetworkUnavailable.
    if (!network_) {
        Response response;
        response.networkError = QNetworkReply::NetworkSessionFailedError;
        later([done = std::move(done), response] { done(response); });
        return;
    }
    QNetworkRequest request(url);
    // A redirect comes back as its 3xx status instead of being followed, so the Authorization
    // header set below goes only to the URL given here.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Cached answers would bring back old ETags, and both change detection and conditional writes
    // depend on current ones.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(timeoutMs_);
    if (url.scheme() == u"https") {
        // Works on a copy of ssl_ and sets the verify mode there, so the server certificate is
        // checked whatever mode ssl_ carries.
        QSslConfiguration ssl = ssl_;
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(ssl);
    }
    // Credentials go with every request rather than through the manager's
    // authentication cache, which would keep the password beyond us.
    QByteArray credentials = user_.toUtf8() + ':' + QByteArray(password_.view().data(), qsizetype(password_.size()));
    QByteArray authorization = "Basic " + credentials.toBase64();
    wipe(credentials);
    request.setRawHeader("Authorization", authorization);
    wipe(authorization);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // Must follow the loop above, so that a caller's own type wins: PUT brings application/json,
    // while the PROPFIND and PROPPATCH bodies get the XML default.
    if (!body.isEmpty() && !request.hasRawHeader("Content-Type"))
        request.setRawHeader("Content-Type", "application/xml; charset=utf-8");

    QNetworkReply *reply = network_->sendCustomRequest(request, verb, body);
    inFlight_.insert(reply);
    // Buffer and flag are shared pointers because drain is copied into two connections, and both
    // copies must see the same data.
    auto buffer = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    // Moves the available bytes into the buffer while enforcing the cap. A declared length above
    // the cap stops the transfer early; without one, the running total decides. With a cap of 100,
    // 60 bytes buffered and 50 waiting, 110 exceeds it and the reply is aborted; exactly 100
    // passes.
    auto drain = [reply, buffer, tooLarge, cap] {
        if (*tooLarge)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if ((length.isValid() && length.toLongLong() > cap) || buffer->size() + reply->bytesAvailable() > cap) {
            *tooLarge = true;
            reply->abort();
            return;
        }
        buffer->append(reply->readAll());
    };
    connect(reply, &QNetworkReply::readyRead, this, drain);
    connect(reply, &QNetworkReply::finished, this, [this, reply, buffer, tooLarge, drain, done = std::move(done)] {
        inFlight_.remove(reply);
        reply->deleteLater();
        // Bytes may remain that no readyRead announced, so the buffer is topped up before it is
        // handed over.
        drain();
        Response response;
        response.tooLarge = *tooLarge;
        // Without an HTTP answer the attribute is invalid and toInt() gives 0, the value
        // webDavError() reads as "look at the network error".
        response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        response.networkError = int(reply->error());
        response.errorText = reply->errorString();
        if (!response.tooLarge)
            response.body = std::move(*buffer);
        response.etag = reply->rawHeader("ETag");
        response.retryAfter = reply->rawHeader("Retry-After");
        done(response);
    });
}

// Probes the server's base collection with Depth 0, so no children are listed. A 401 or 403 is an
// answer about the account and fills in reason; other failures go into error.
void WebDavBackend::accountStatus(std::function<void(AccountReply)> done) {
    if (!refusal_.isEmpty()) {
        AccountReply reply;
        reply.error = SyncError::make(SyncErrorCode::InternalError, refusal_);
        later([done = std::move(done), reply] { done(reply); });
        return;
    }
    send("PROPFIND", server_, {{"Depth", "0"}}, kPropfindType, kListingCap,
         [done = std::move(done)](const Response &response) {
             AccountReply reply;
             if (response.status == 207) {
                 reply.status = AccountStatus::Available;
             } else if (response.status == 401) {
                 reply.reason = SyncError::defaultText(SyncErrorCode::NotAuthenticated);
             } else if (response.status == 403) {
                 reply.reason = SyncError::defaultText(SyncErrorCode::PermissionFailure);
             } else {
                 reply.error = webDavError(response);
             }
             done(reply);
         });
}

// Creates the collection if it is missing. Only a 201 leads on to writing an identity, so a
// collection that already exists keeps the one it has.
void WebDavBackend::ensureZone(std::function<void(std::optional<SyncError>)> done) {
    if (!refusal_.isEmpty()) {
        const SyncError error = SyncError::make(SyncErrorCode::InternalError, refusal_);
        later([done = std::move(done), error] { done(error); });
        return;
    }
    send("MKCOL", zone_, {}, {}, kRecordCap, [this, done = std::move(done)](const Response &response) {
        // 405: the collection is there already.
        if (response.status == 405)
            return done(std::nullopt);
        if (response.status != 201)
            return done(webDavError(response));
        // Made now: it gets an identity of its own, so that a token of a
        // removed collection of the same name counts as none. A server
        // without properties keeps none, and we do without.
        const QByteArray body = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                                  "<D:propertyupdate xmlns:D=\"DAV:\" xmlns:V=\"urn:vendrel:sync\">"
                                                  "<D:set><D:prop><V:zone>") +
                                QUuid::createUuid().toByteArray(QUuid::WithoutBraces) +
                                QByteArrayLiteral("</V:zone></D:prop></D:set></D:propertyupdate>");
        send("PROPPATCH", zone_, {}, body, kRecordCap, [done](const Response &patched) {
            // A failure to store the identity is logged but not reported: the collection exists,
            // which is what the caller asked for.
            if (patched.status != 207)
                logLine(QStringLiteral("Vendrel sync: the sync folder keeps no identity (HTTP %1)").arg(patched.status));
            done(std::nullopt);
        });
    });
}

// State of one fetch, kept alive by the callbacks that hold it. An empty since means a full fetch;
// next collects the versions for the new token; running counts GETs in flight. Once failed is set,
// done has already been called with an error.
struct WebDavBackend::FetchJob {
    std::function<void(FetchReply)> done;
    std::optional<SyncToken> since;
    WebDavListing listing;
    QStringList toRead;
    int running = 0;
    SyncToken next;
    FetchReply reply;
    bool failed = false;
};

// Finds changes by comparing the token's versions with a fresh listing. With a token of a=1, b=2,
// c=3 and a listing of a=1, b=5, d=7, a is unchanged, b and d are read, and c is reported as
// deleted.
void WebDavBackend::fetchChanges(const QByteArray &token, std::function<void(FetchReply)> done) {
    auto job = std::make_shared<FetchJob>();
    job->done = std::move(done);
    std::optional<SyncError> early;
    if (!refusal_.isEmpty())
        early = SyncError::make(SyncErrorCode::InternalError, refusal_);
    if (!early && !token.isEmpty()) {
        job->since = SyncToken::decode(token);
        // A token that cannot be decoded is an error the caller sees, whereas a readable token for
        // another server or user quietly becomes a full fetch.
        if (!job->since)
            early = SyncError::make(SyncErrorCode::ChangeTokenExpired);
        else if (job->since->server != server_.toString() || job->since->user != user_)
            job->since.reset();  // made for another server or user: fetch everything
    }
    if (early) {
        later([job, error = *early] { job->done(FetchReply{{}, error}); });
        return;
    }
    send("PROPFIND", zone_, {{"Depth", "1"}}, kPropfindEtag, kListingCap, [this, job](const Response &response) {
        if (response.status != 207) {
            SyncError error = webDavError(response);
            // The 404 concerns the collection itself here, so the UnknownItem that webDavError()
            // gives for a single record would mislead.
            if (response.status == 404)
                error = SyncError::make(SyncErrorCode::ZoneNotFound);
            job->done(FetchReply{{}, error});
            return;
        }
        QString why;
        std::optional<WebDavListing> listing = parseWebDavListing(response.body, zone_.path(), &why);
        if (!listing) {
            logLine(QStringLiteral("Vendrel sync: unreadable listing: ") + why);
            job->done(FetchReply{{}, SyncError::make(SyncErrorCode::InternalError)});
            return;
        }
        job->listing = std::move(*listing);
        // A snapshot of another instance of the collection is no snapshot.
        if (job->since && job->since->zone != job->listing.zoneId)
            job->since.reset();
        job->next = SyncToken{server_.toString(), user_, job->listing.zoneId, {}};
        ZoneChanges &changes = job->reply.changes;
        // Has to come after every reset of since, so that the caller learns when its token was not
        // used and the result stands for the whole collection.
        changes.fullFetch = !job->since;
        for (auto it = job->listing.entries.cbegin(); it != job->listing.entries.cend(); ++it) {
            changes.allIDs.insert(it.key());
            const QString known = job->since ? job->since->versions.value(it.key()) : QString();
            // An entry listed without an ETag must be read. Its empty tag would equal the empty
            // value looked up for a name the token does not know, and a new record would pass as
            // unchanged.
            if (!it.value().isEmpty() && known == it.value()) {
                job->next.versions.insert(it.key(), known);
                changes.versions.insert(it.key(), known);
            } else
                job->toRead.append(it.key());
        }
        // Names in the old snapshot but not in the listing are deletions. A full fetch has no
        // snapshot to compare with, so it reports none here.
        if (job->since)
            for (auto it = job->since->versions.cbegin(); it != job->since->versions.cend(); ++it)
                if (!job->listing.entries.contains(it.key()))
                    changes.deletedIDs.append(it.key());
        startReads(job);
    });
}

// Keeps up to kParallelReads GETs running. Each reply lowers the count and calls this again, until
// the queue is empty and the last reply finishes the fetch; with nothing to read, it finishes
// straight away.
void WebDavBackend::startReads(const std::shared_ptr<FetchJob> &job) {
    while (!job->failed && job->running < kParallelReads && !job->toRead.isEmpty()) {
        const QString name = job->toRead.takeFirst();
        ++job->running;
        send("GET", recordUrl(name), {}, {}, kRecordCap, [this, job, name](const Response &response) {
            --job->running;
            // Another read has already ended the job with an error. Returning here keeps done from
            // being called a second time.
            if (job->failed)
                return;
            ZoneChanges &changes = job->reply.changes;
            if (response.status == 200) {
                QString why;
                std::optional<CloudRecord> record = CloudRecord::fromFileBytes(response.body, name, &why);
                const QString tag = normalizeETag(response.etag);
                if (record && !tag.isEmpty()) {
                    record->changeTag = tag;
                    changes.records.append(*record);
                    // The tag comes from the GET, not the listing, because the file may have been
                    // rewritten in between and the version stored must match the content read.
                    job->next.versions.insert(name, tag);
                    changes.versions.insert(name, tag);
                } else {
                    // Skipped, and kept out of the snapshot so the next
                    // fetch tries again; never a deletion.
                    logLine(QStringLiteral("Vendrel sync: skipping ") + name + QStringLiteral(": ") +
                            (record ? QStringLiteral("no ETag") : why));
                }
            } else if (response.status == 404) {
                changes.allIDs.remove(name);  // gone since the listing
                if (job->since && job->since->versions.contains(name))
                    changes.deletedIDs.append(name);
            } else if (response.status == 0 || response.status >= 500 || response.status == 401 ||
                       response.status == 403 || response.status == 429) {
                job->failed = true;
                job->done(FetchReply{{}, webDavError(response)});
                return;
            } else {
                logLine(QStringLiteral("Vendrel sync: skipping ") + name + QStringLiteral(": ") +
                        webDavError(response).text);
            }
            if (response.tooLarge)
                logLine(QStringLiteral("Vendrel sync: skipping ") + name + QStringLiteral(": too large"));
            startReads(job);
        });
    }
    if (!job->failed && job->running == 0 && job->toRead.isEmpty())
        finishFetch(job);
}

// The token is encoded only after the last read, so it lists unchanged records and those read
// successfully. A skipped record is missing from it and is read again next time.
void WebDavBackend::finishFetch(const std::shared_ptr<FetchJob> &job) {
    job->reply.changes.changeToken = job->next.encode();
    job->done(std::move(job->reply));
}

// State of one save. Entries leave the two queues as they are started, and running counts requests
// whose results are not yet in reply.
struct WebDavBackend::SaveJob {
    std::function<void(SaveReply)> done;
    QList<CloudRecord> records;
    QList<RecordDeletion> deletions;
    int running = 0;
    SaveReply reply;
};

void WebDavBackend::fetchRecord(const QString &name, std::function<void(RecordReply)> done) {
    if (!refusal_.isEmpty() || !isValidRecordName(name)) {
        const SyncError error = SyncError::make(SyncErrorCode::InternalError, refusal_);
        later([done = std::move(done), error] { done(RecordReply{std::nullopt, error}); });
        return;
    }
    send("GET", recordUrl(name), {}, {}, kRecordCap, [name, done = std::move(done)](const Response &response) {
        RecordReply reply;
        if (response.status == 200) {
            QString why;
            reply.record = CloudRecord::fromFileBytes(response.body, name, &why);
            const QString tag = normalizeETag(response.etag);
            // Without a version the record could not be replaced later: an empty changeTag makes
            // startSaves() demand that no file exists, which the server would refuse for this one.
            if (tag.isEmpty()) {
                reply.record.reset();
                reply.error = SyncError::make(SyncErrorCode::InternalError);
                logLine(QStringLiteral("Vendrel sync: copy of ") + name + QStringLiteral(" without an ETag"));
            } else {
                if (!reply.record) {
                    // A damaged file: a record of no type that no reader
                    // applies, with its version, so that a good copy can
                    // replace it.
                    logLine(QStringLiteral("Vendrel sync: unreadable copy of ") + name + QStringLiteral(": ") + why);
                    reply.record = CloudRecord{};
                    reply.record->recordName = name;
                }
                reply.record->changeTag = tag;
            }
        } else if (response.status != 404) {
            reply.error = webDavError(response);
        }
        done(reply);
    });
}

void WebDavBackend::save(const QList<CloudRecord> &records, const QList<RecordDeletion> &deletions,
                         std::function<void(SaveReply)> done) {
    auto job = std::make_shared<SaveJob>();
    job->done = std::move(done);
    job->records = records;
    job->deletions = deletions;
    if (!refusal_.isEmpty()) {
        job->reply.error = SyncError::make(SyncErrorCode::InternalError, refusal_);
        later([job] { job->done(job->reply); });
        return;
    }
    startSaves(job);
}

// Runs up to kParallelReads writes at once, starting deletions only when no records are queued,
// though PUTs may still be in flight then. A failed item is noted under its name and does not stop
// the others.
void WebDavBackend::startSaves(const std::shared_ptr<SaveJob> &job) {
    while (job->running < kParallelReads && (!job->records.isEmpty() || !job->deletions.isEmpty())) {
        ++job->running;
        if (!job->records.isEmpty()) {
            CloudRecord record = job->records.takeFirst();
            if (!isValidRecordName(record.recordName)) {
                job->reply.saved.insert(record.recordName, SyncError::make(SyncErrorCode::InternalError));
                // Nothing was sent for this item, so the count is taken back; otherwise it would
                // never return to 0 and the job would never be answered.
                --job->running;
                continue;
            }
            QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
            // An empty changeTag means the record is believed new, so the PUT succeeds only if no
            // file exists. Otherwise it must replace exactly that version. A mismatch gives 412,
            // reported as ServerRecordChanged.
            if (record.changeTag.isEmpty())
                headers.append(std::pair<QByteArray, QByteArray>("If-None-Match", "*"));
            else
                headers.append(std::pair<QByteArray, QByteArray>("If-Match", record.changeTag.toLatin1()));
            const QByteArray body = record.toFileBytes();
            send("PUT", recordUrl(record.recordName), headers, body, kRecordCap,
                 [this, job, record](const Response &response) mutable {
                     if (response.status == 200 || response.status == 201 || response.status == 204) {
                         // The saved copy carries the ETag from this answer, so the caller can
                         // base its next conditional write on it.
                         record.changeTag = normalizeETag(response.etag);
                         job->reply.saved.insert(record.recordName, record);
                     } else {
                         job->reply.saved.insert(record.recordName, webDavError(response));
                     }
                     --job->running;
                     startSaves(job);
                 });
        } else {
            const RecordDeletion deletion = job->deletions.takeFirst();
            const QString name = deletion.recordName;
            if (!isValidRecordName(name)) {
                job->reply.deleted.insert(name, SyncError::make(SyncErrorCode::UnknownItem));
                --job->running;
                continue;
            }
            // Like a write: over the version read, or only where there is
            // none (a record written since the listing is never removed
            // unseen).
            QList<std::pair<QByteArray, QByteArray>> headers;
            if (deletion.changeTag.isEmpty())
                headers.append(std::pair<QByteArray, QByteArray>("If-None-Match", "*"));
            else
                headers.append(std::pair<QByteArray, QByteArray>("If-Match", deletion.changeTag.toLatin1()));
            send("DELETE", recordUrl(name), headers, {}, kRecordCap, [this, job, name](const Response &response) {
                // A file that is already gone answers 404 and is reported as UnknownItem, not as a
                // successful deletion.
                if (response.status == 200 || response.status == 204)
                    job->reply.deleted.insert(name, std::nullopt);
                else
                    job->reply.deleted.insert(name, webDavError(response));
                // Lowered before the call below, so that the last reply finds the count at 0 and
                // the job can finish.
                --job->running;
                startSaves(job);
            });
        }
    }
    // Also true on the first call when both lists are empty or every name was invalid. That
    // happens while save() is still on the stack, which is why the answer goes through later().
    if (job->running == 0 && job->records.isEmpty() && job->deletions.isEmpty()) {
        // Answered once, and never from inside save().
        auto done = std::move(job->done);
        job->done = nullptr;
        if (done)
            later([done = std::move(done), reply = job->reply] { done(reply); });
    }
}

} // namespace vendrel
