// Sync against a real WebDAV server: the first upload of 500 saved sessions
// and a full fetch of them (time, requests, peak memory). Run inside the
// WebDAV fixture:
//   /usr/bin/python3 tests/support/webdav_server.py run -- build/default/bin/sync_bench [COUNT]
#include <chrono>
#include <cstdio>
#include <optional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkAccessManager>

#include "app/sync/model/record_builder.h"
#include "app/sync/model/webdav_backend.h"

using namespace vendrel;

namespace {

// Turns an asynchronous call into a blocking one: start is handed a callback that stores the
// reply, and the event loop runs here until it has. Reply is named at the call because it cannot
// be deduced from start. After 600 seconds without an answer the result is a default-constructed
// Reply.
template <class Reply, class Start>
Reply await(Start start) {
    std::optional<Reply> out;
    start([&out](Reply reply) { out = std::move(reply); });
    QDeadlineTimer deadline(600'000);
    // If start calls back before it returns, out is already set and the loop body does not run.
    while (!out && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return out.value_or(Reply{});
}

// The high-water mark of resident memory, or -1 where /proc does not give it. From "VmHWM:   20480
// kB" the code drops the six-character label, trims the rest and takes the first word, 20480.
long peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

class CountingNetwork : public QNetworkAccessManager {
public:
    int requests = 0;

protected:
    // The virtual function behind get(), put() and custom verbs, so requests are counted whatever
    // their method.
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override {
        ++requests;
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 500;
    QFile passwordFile(QString::fromLocal8Bit(qgetenv("VN_WEBDAV_PASSWORD_FILE")));
    if (!passwordFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "run inside tests/support/webdav_server.py run --\n");
        return 2;
    }
    // A newline at the end of the file must not become part of the password. The view given to
    // Secret points into pw, so pw may be wiped only after that.
    QByteArray pw = passwordFile.readAll().trimmed();
    const Secret password(std::string_view(pw.constData(), std::size_t(pw.size())));
    wipe(pw);
    // Declared before dav, which is given its address, and so destroyed after it.
    CountingNetwork network;
    WebDavBackend dav(&network, QUrl(QString::fromLocal8Bit(qgetenv("VN_WEBDAV_URL"))),
                      QString::fromLocal8Bit(qgetenv("VN_WEBDAV_USER")), password);

    // Built before the clock starts, so that making the records does not count as upload time.
    QList<CloudRecord> records;
    for (int i = 0; i < count; ++i) {
        SavedSession s(QUuid::createUuid(), QStringLiteral("server %1").arg(i), QStringLiteral("bench"),
                       {{QStringLiteral("HostName"), QStringLiteral("host-%1.example").arg(i)},
                        {QStringLiteral("UserName"), QStringLiteral("admin")},
                        {QStringLiteral("PortNumber"), QStringLiteral("22")}},
                       Timestamp::now());
        records.append(makeSessionRecord(s, Timestamp::now()));
    }
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };

    const auto t0 = Clock::now();
    // A value here is an error. The call comes after t0, so its time and requests count towards
    // the upload.
    if (await<std::optional<SyncError>>([&](auto done) { dav.ensureZone(done); })) {
        std::fprintf(stderr, "no zone\n");
        return 1;
    }
    const SaveReply saved = await<SaveReply>([&](auto done) { dav.save(records, {}, done); });
    const auto t1 = Clock::now();
    int failed = 0;
    for (const auto &outcome : saved.saved)
        failed += std::holds_alternative<SyncError>(outcome);
    // The counter is not reset; the fetch's share is the difference, so 510 here and 513 at the
    // end would mean 3.
    const int uploadRequests = network.requests;
    std::printf("first upload of %d sessions: %.0f ms, %d requests, %d failed\n", count, ms(t1 - t0),
                uploadRequests, failed);

    const FetchReply fetched = await<FetchReply>([&](auto done) { dav.fetchChanges({}, done); });
    const auto t2 = Clock::now();
    std::printf("full fetch: %.0f ms, %d requests, %lld records%s\n", ms(t2 - t1), network.requests - uploadRequests,
                static_cast<long long>(fetched.changes.records.size()), fetched.error ? " (failed)" : "");
    // Covers the whole run, the building of the records included.
    std::printf("peak resident memory: %ld KiB\n", peakKiB());
    return failed || fetched.error ? 1 : 0;
}
