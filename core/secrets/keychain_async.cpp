#include "core/secrets/keychain_async.h"

#include "core/secrets/keychain_job.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <utility>

namespace vendrel::KeychainStore {
namespace {

// The keychain worker: one thread, so the calls reach the service in the
// order they were made, with an event loop of its own. libsecret's D-Bus
// objects release some of their data from the thread's main context after
// each call; Qt's loop there runs that context, where a bare pool thread
// would leak it. Stopped by the post routine rather than a static
// destructor, and left running when a call still waits on the service's
// prompt at exit.
QObject *worker() {
    static QObject *const w = [] {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("keychain"));
        auto *made = new QObject;
        made->moveToThread(thread);
        QObject::connect(thread, &QThread::finished, made, &QObject::deleteLater);
        thread->start();
        static QThread *running = thread;
        qAddPostRoutine([] {
            running->quit();
            if (running->wait(3000))
                delete running;
        });
        return made;
    }();
    return w;
}

// Runs `work` on the worker and hands its result to `done` on `context`'s
// thread.
template <typename Result>
void run(const QObject *context, std::function<Result()> work, std::function<void(Result)> done) {
    auto *job = new KeychainJob;
    auto result = std::make_shared<std::optional<Result>>();
    QObject::connect(job, &KeychainJob::finished, context,
                     [result, done = std::move(done)] { done(std::move(**result)); },
                     Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        worker(),
        [job, result, work = std::move(work)] {
            result->emplace(work());
            emit job->finished();
            job->deleteLater();
        },
        Qt::QueuedConnection);
}

} // namespace

void saveAsync(const QString &account, const Secret &secret, const QObject *context,
               std::function<void(std::optional<StoreError>)> done) {
    run<std::optional<StoreError>>(
        context, [account, secret] { return save(account, secret); }, std::move(done));
}

void hasItemAsync(const QString &account, const QObject *context, std::function<void(bool)> done) {
    run<bool>(context, [account] { return hasItem(account); }, std::move(done));
}

void readAsync(const QString &account, const QString &reason, const QObject *context,
               std::function<void(ReadResult)> done) {
    run<ReadResult>(context, [account, reason] { return read(account, reason); }, std::move(done));
}

void allAccountsAsync(const QObject *context, std::function<void(QStringList)> done) {
    run<QStringList>(context, [] { return allAccounts(); }, std::move(done));
}

void listAccountsAsync(const QObject *context, std::function<void(QStringList, std::int32_t)> done) {
    using Listing = std::pair<QStringList, std::int32_t>;
    run<Listing>(
        context,
        [] {
            std::int32_t status = kStatusSuccess;
            QStringList accounts = allAccounts(&status);
            return Listing{std::move(accounts), status};
        },
        [done = std::move(done)](Listing listing) { done(std::move(listing.first), listing.second); });
}

void deleteItemAsync(const QString &account, const QObject *context,
                     std::function<void(std::int32_t)> done) {
    run<std::int32_t>(context, [account] { return deleteItem(account); }, std::move(done));
}

} // namespace vendrel::KeychainStore
