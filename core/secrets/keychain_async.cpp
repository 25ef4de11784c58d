#include "core/secrets/keychain_async.h"

#include "core/secrets/keychain_job.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <memory>

namespace vendrel::KeychainStore {
namespace {

QThreadPool *pool() {
    // One thread: the calls reach the service in the order they were made.
    // Left to the post routine, not to a static destructor, so that a call
    // still waiting on the service's prompt at exit holds nothing up long.
    static QThreadPool *const p = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        qAddPostRoutine([] {
            if (pool()->waitForDone(3000))
                delete pool();
        });
        return made;
    }();
    return p;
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
    pool()->start([job, result, work = std::move(work)] {
        result->emplace(work());
        emit job->finished();
        job->deleteLater();
    });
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

void deleteItemAsync(const QString &account, const QObject *context,
                     std::function<void(std::int32_t)> done) {
    run<std::int32_t>(context, [account] { return deleteItem(account); }, std::move(done));
}

} // namespace vendrel::KeychainStore
