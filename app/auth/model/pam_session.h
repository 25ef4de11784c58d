// One PAM conversation for the current user on a worker thread: service
// "vendrel", pam_authenticate then pam_acct_mgmt. The conversation's
// prompts and messages come to the GUI thread as signals; the GUI answers
// with answer() or ends the attempt with cancel(). Every signal carries the
// attempt's id: an attempt that was cancelled or replaced has its late
// signals dropped here, so a listener only ever sees the current one.
//
// Answers travel as Secret and are copied into PAM's response buffers at
// the last moment; nothing of them is logged.
#pragma once

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>

#include "core/base/secret.h"

namespace vendrel {

struct PamPrompt {
    QString text;
    bool echo = false; // false: the answer is typed hidden
    friend bool operator==(const PamPrompt &, const PamPrompt &) = default;
};

struct PamMessage {
    QString text;
    bool error = false; // PAM_ERROR_MSG rather than PAM_TEXT_INFO
    friend bool operator==(const PamMessage &, const PamMessage &) = default;
};

class PamSession : public QObject {
    Q_OBJECT

public:
    static constexpr char kService[] = "vendrel";

    explicit PamSession(QObject *parent = nullptr);
    ~PamSession() override; // cancels a running attempt and waits for it

    // The login name of the current user (getpwuid(getuid())); empty
    // when the system knows no name for it.
    static QString currentUser();
    // Whether PAM can start a transaction for the current user.
    static bool canStart();

    // Starts a new attempt (ending one still running); its id.
    std::uint64_t start();
    // Replies to the prompts of the current attempt, one answer each.
    void answer(std::vector<Secret> answers);
    // Ends the current attempt; no signal of it follows.
    void cancel();
    bool isRunning() const { return current_ != 0; }
    std::uint64_t currentAttempt() const { return current_; }

    // How an attempt's worker thread is made (std::thread by default). A
    // starter that throws std::system_error, as std::thread does when the
    // system refuses a thread, makes the attempt end as a failure.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;
    void setThreadStarter(ThreadStarter starter) { startThread_ = std::move(starter); }

signals:
    // Text PAM wants shown (info or error), in order.
    void messages(std::uint64_t attempt, const QList<vendrel::PamMessage> &messages);
    // PAM asks; answer() replies.
    void prompts(std::uint64_t attempt, const QList<vendrel::PamPrompt> &prompts);
    // The attempt is over: success, or PAM's text for the failure.
    void finished(std::uint64_t attempt, bool ok, const QString &error);

public:
    // The worker's view of one attempt (internal, shared with the thread).
    struct Exchange {
        std::mutex mutex;
        std::condition_variable wake;
        bool cancelled = false;
        std::optional<std::vector<Secret>> replies;
    };

private:
    void stopWorker();
    void run(std::uint64_t attempt, std::shared_ptr<Exchange> exchange, QString user);
    void post(std::uint64_t attempt, std::function<void()> call);

    std::uint64_t nextAttempt_ = 1;
    std::uint64_t current_ = 0;
    std::shared_ptr<Exchange> exchange_;
    std::thread worker_;
    std::vector<std::thread> retired_;
    ThreadStarter startThread_;
};

} // namespace vendrel
