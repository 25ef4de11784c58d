/*
 * Fetches a small text over https and hands its first non-empty line, or an error text, to a
 * callback; the helpers then split such a line and check a digest word. A fetch lives as a child
 * of its network reply and is driven by that reply's signals. The status and declared length are
 * checked when the headers arrive, the real size as bytes come in, and the text once the reply
 * ends. Every outcome goes through finish(), whose flag turns later signals into no-ops.
 */
#include "app/shell/update/version_feed.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

namespace vendrel {
namespace {


bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<QString> firstNonEmptyLine(const QByteArray &body) {
    // Stateless makes a multi-byte sequence cut off at the end of the body an error instead of
    // input held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    qsizetype start = 0;
    // Runs one step past the text so that a last line without a break still ends. With "\r\n1.2\n"
    // the breaks at 0 and 1 only move start to 2, and the one at 5 returns the three characters
    // "1.2".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text.at(i))) {
            if (i > start)
                return text.mid(start, i - start);
            start = i + 1;
        }
    }
    return std::nullopt;
}

QStringList versionLineWords(const QString &line) {
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

std::optional<QString> normalizedSha256(const QString &word) {
    if (word.size() != 64)
        return std::nullopt;
    for (QChar c : word) {
        // Plain ASCII ranges, since QChar::isDigit() also accepts the digits of other scripts.
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                         || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                         || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return std::nullopt;
    }
    return word.toLower();
}

void VersionFetch::start(QNetworkAccessManager *network, const QUrl &url,
                         std::function<void(VersionFetchResult)> done) {
    // Only an https feed is ever asked; anything else is not this feed.
    if (!network || url.scheme() != QLatin1String("https")) {
        // Here the callback runs before start() returns, and no fetch object is created.
        done({std::nullopt, QCoreApplication::translate("vendrel::UpdateChecker", "VERSION request failed")});
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // This limits the time without any bytes transferred, not the length of the whole request.
    request.setTransferTimeout(kVersionRequestTimeoutMs);
    new VersionFetch(network->get(request), std::move(done));
}

VersionFetch::VersionFetch(QNetworkReply *reply, std::function<void(VersionFetchResult)> done)
    : QObject(reply), reply_(reply), done_(std::move(done)) {
    connect(reply, &QNetworkReply::metaDataChanged, this, &VersionFetch::onMetaData);
    connect(reply, &QIODevice::readyRead, this, &VersionFetch::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &VersionFetch::onFinished);
}

void VersionFetch::onMetaData() {
    if (finished_ || !reply_)
        return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Redirect answers carry their own metadata before the final one.
    if (status.isValid() && status.toInt() >= 300 && status.toInt() < 400)
        return;
    if (!status.isValid() || status.toInt() != 200) {
        finish({std::nullopt, QCoreApplication::translate("vendrel::UpdateChecker", "VERSION request failed")});
        return;
    }
    // Only an early refusal: the header may be absent, so onReadyRead() still counts the bytes
    // received.
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > kVersionFileMaxBytes)
        finish({std::nullopt, QCoreApplication::translate("vendrel::UpdateChecker", "VERSION file is too large")});
}

void VersionFetch::onReadyRead() {
    if (finished_ || !reply_)
        return;
    // Asks for at most one byte beyond the limit: with 1000 bytes held it reads up to 25, and a
    // total of 1025 is enough to prove the excess.
    const QByteArray more = reply_->read(kVersionFileMaxBytes + 1 - body_.size());
    body_ += more;
    if (body_.size() > kVersionFileMaxBytes)
        finish({std::nullopt, QCoreApplication::translate("vendrel::UpdateChecker", "VERSION file is too large")});
}

void VersionFetch::onFinished() {
    if (finished_ || !reply_)
        return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply_->error() != QNetworkReply::NoError) {
        // An HTTP error status is the feed's own failure; anything below
        // HTTP (TLS, connection, time-out) keeps the network's description.
        if (status.isValid())
            finish({std::nullopt, QCoreApplication::translate("vendrel::UpdateChecker", "VERSION request failed")});
        else
            finish({std::nullopt, reply_->errorString()});
        return;
    }
    if (status.toInt() != 200) {
        finish({std::nullopt, QCoreApplication::translate("vendrel::UpdateChecker", "VERSION request failed")});
        return;
    }
    // Takes in bytes still buffered in the reply; this can itself finish the fetch as too large,
    // hence the check that follows.
    onReadyRead();
    if (finished_)
        return;
    // Bytes that are not UTF-8 give no line either, so they end in the same error as an empty
    // file.
    if (const auto line = firstNonEmptyLine(body_))
        finish({*line, {}});
    else
        finish({std::nullopt, QCoreApplication::translate("vendrel::UpdateChecker", "VERSION file is empty")});
}

void VersionFetch::finish(VersionFetchResult result) {
    if (finished_)
        return;
    finished_ = true;
    auto done = std::move(done_);
    if (reply_) {
        QNetworkReply *reply = reply_;
        // Comes before abort(), which emits finished() while it runs and would re-enter this
        // object.
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater(); // takes this along as its child
    }
    if (done)
        done(std::move(result));
}

} // namespace vendrel
