/*
 * Runs PAM's blocking calls on a worker thread and carries their conversation to the GUI thread
 * and back. start() makes an Exchange and a thread; run() drives PAM, which calls converse() with
 * its prompts. converse() posts them as signals, sleeps on the Exchange until answer() or cancel()
 * wakes it, then hands PAM copies of the replies. The two threads share the Exchange under its
 * mutex, while current_ stays on the GUI side, where post()'s queued call compares it with the
 * attempt's id.
 */
#include "app/auth/model/pam_session.h"

#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <system_error>

#include <QCoreApplication>
#include <QMetaObject>

namespace vendrel {
namespace {

// What converse() gets back through PAM's data pointer. `post` is passed in because
// PamSession::post is private and converse() is a free function.
struct Conversation {
    PamSession *session;
    std::uint64_t attempt;
    std::shared_ptr<PamSession::Exchange> exchange;
    std::function<void(std::uint64_t, std::function<void()>)> post;
};

// A copy for PAM, which frees it; PAM's modules wipe their replies.
char *pamCopy(const Secret &secret) {
    const std::string_view v = secret.view();
    auto *out = static_cast<char *>(std::malloc(v.size() + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, v.data(), v.size());
    out[v.size()] = '\0';
    return out;
}

// Entries without a reply are null from calloc and are skipped, so a half-filled array can be
// freed too.
void freeResponses(pam_response *responses, int n) {
    for (int i = 0; i < n; ++i) {
        if (char *r = responses[i].resp) {
            secureWipe(r, std::strlen(r));
            std::free(r);
        }
    }
    std::free(responses);
}

int converse(int n, const pam_message **msgs, pam_response **out, void *data) {
    auto *conv = static_cast<Conversation *>(data);
    if (n <= 0 || n > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    QList<PamMessage> messages;
    QList<PamPrompt> prompts;
    for (int i = 0; i < n; ++i) {
        const QString text = QString::fromLocal8Bit(msgs[i]->msg ? msgs[i]->msg : "");
        switch (msgs[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF: prompts.append({text, false}); break;
        case PAM_PROMPT_ECHO_ON: prompts.append({text, true}); break;
        case PAM_ERROR_MSG: messages.append({text, true}); break;
        case PAM_TEXT_INFO: messages.append({text, false}); break;
        default: return PAM_CONV_ERR;
        }
    }
    auto *responses = static_cast<pam_response *>(std::calloc(std::size_t(n), sizeof(pam_response)));
    if (!responses)
        return PAM_BUF_ERR;

    PamSession *session = conv->session;
    const std::uint64_t attempt = conv->attempt;
    // Posted ahead of the prompts: queued calls arrive in order, so the text is shown before the
    // fields appear.
    if (!messages.isEmpty())
        conv->post(attempt, [session, attempt, messages] { emit session->messages(attempt, messages); });
    // Text alone needs no reply: PAM gets the zeroed array at once and the worker does not wait.
    if (prompts.isEmpty()) {
        *out = responses;
        return PAM_SUCCESS;
    }
    conv->post(attempt, [session, attempt, prompts] { emit session->prompts(attempt, prompts); });

    std::vector<Secret> replies;
    {
        std::unique_lock lock(conv->exchange->mutex);
        // The condition is tested before sleeping, so an answer or a cancel that came before this
        // line is not lost.
        conv->exchange->wake.wait(lock, [&] {
            return conv->exchange->cancelled || conv->exchange->replies.has_value();
        });
        if (conv->exchange->cancelled) {
            std::free(responses);
            return PAM_CONV_ERR;
        }
        replies = std::move(*conv->exchange->replies);
        // Emptied so that a second round of prompts in the same attempt waits for its own answer.
        conv->exchange->replies.reset();
    }
    // Counts prompts, not messages. With an info text, a hidden and a visible prompt, n is 3:
    // responses[0] stays null, [1] gets replies[0] and [2] gets replies[1]. A missing reply is
    // replaced by a default Secret.
    std::size_t next = 0;
    for (int i = 0; i < n; ++i) {
        const int style = msgs[i]->msg_style;
        if (style != PAM_PROMPT_ECHO_OFF && style != PAM_PROMPT_ECHO_ON)
            continue;
        responses[i].resp = pamCopy(next < replies.size() ? replies[next] : Secret());
        ++next;
        if (!responses[i].resp) {
            freeResponses(responses, n);
            return PAM_BUF_ERR;
        }
    }
    *out = responses;
    return PAM_SUCCESS;
}

} // namespace

PamSession::PamSession(QObject *parent) : QObject(parent) {}

PamSession::~PamSession() {
    // Cancel first: a worker asleep in converse() would otherwise never wake and the join would
    // hang.
    cancel();
    stopWorker();
}

QString PamSession::currentUser() {
    const passwd *pw = getpwuid(getuid());
    return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

bool PamSession::canStart() {
    const QByteArray user = currentUser().toLocal8Bit();
    if (user.isEmpty())
        return false;
    // Only starts and ends a transaction; nothing is authenticated, so the conversation function
    // just refuses.
    pam_conv conv{[](int, const pam_message **, pam_response **, void *) { return PAM_CONV_ERR; },
                  nullptr};
    pam_handle_t *pamh = nullptr;
    const int rc = pam_start(kService, user.constData(), &conv, &pamh);
    if (pamh)
        pam_end(pamh, rc);
    return rc == PAM_SUCCESS;
}

void PamSession::stopWorker() {
    if (worker_.joinable())
        worker_.join();
    for (std::thread &t : retired_)
        t.join();
    retired_.clear();
}

std::uint64_t PamSession::start() {
    cancel();
    // The previous attempt's thread ends on its own once cancelled; PAM
    // may hold it for its failure delay, so it is joined later, not here.
    if (worker_.joinable())
        retired_.push_back(std::move(worker_));
    const std::uint64_t attempt = nextAttempt_++;
    current_ = attempt;
    // A new Exchange per attempt: the old worker keeps its own, whose cancelled flag stays set.
    exchange_ = std::make_shared<Exchange>();
    std::function<void()> work = [this, attempt, exchange = exchange_, user = currentUser()] {
        run(attempt, exchange, user);
    };
    try {
        worker_ = startThread_ ? startThread_(std::move(work)) : std::thread(std::move(work));
    } catch (const std::system_error &e) {
        // No thread (the process is at its limit): the attempt fails like
        // any other, later, on the loop, so the caller sees its id first.
        const QString error = QCoreApplication::translate("PamSession", "The password check could not start: %1")
                                  .arg(QString::fromStdString(e.code().message()));
        post(attempt, [this, attempt, error] {
            current_ = 0;
            emit finished(attempt, false, error);
        });
    }
    return attempt;
}

void PamSession::answer(std::vector<Secret> answers) {
    if (!current_ || !exchange_)
        return;
    {
        std::lock_guard lock(exchange_->mutex);
        exchange_->replies = std::move(answers);
    }
    exchange_->wake.notify_all();
}

void PamSession::cancel() {
    if (exchange_) {
        {
            std::lock_guard lock(exchange_->mutex);
            exchange_->cancelled = true;
            exchange_->replies.reset();
        }
        exchange_->wake.notify_all();
    }
    // Ids start at 1, so 0 matches no attempt and post() drops whatever is still queued.
    current_ = 0;
}

void PamSession::post(std::uint64_t attempt, std::function<void()> call) {
    // Queued to this object on the GUI thread; the destructor joins the
    // worker first, so `this` is alive whenever the worker posts.
    QMetaObject::invokeMethod(
        this,
        [this, attempt, call = std::move(call)] {
            if (attempt == current_)
                call();
        },
        Qt::QueuedConnection);
}

void PamSession::run(std::uint64_t attempt, std::shared_ptr<Exchange> exchange, QString user) {
    // PAM keeps a pointer to conv, so it must live until pam_end().
    Conversation conv{this, attempt, exchange,
                      [this](std::uint64_t a, std::function<void()> c) { post(a, std::move(c)); }};
    pam_conv pc{converse, &conv};
    pam_handle_t *pamh = nullptr;
    const QByteArray name = user.toLocal8Bit();
    int rc = name.isEmpty() ? PAM_USER_UNKNOWN : pam_start(kService, name.constData(), &pc, &pamh);
    if (rc == PAM_SUCCESS)
        rc = pam_authenticate(pamh, 0);
    // The right password is not enough: the account must also be usable, for instance not expired.
    if (rc == PAM_SUCCESS)
        rc = pam_acct_mgmt(pamh, 0);
    const bool ok = rc == PAM_SUCCESS;
    QString error;
    if (!ok)
        error = QString::fromLocal8Bit(pam_strerror(pamh, rc));
    if (pamh)
        pam_end(pamh, rc);
    post(attempt, [this, attempt, ok, error] {
        // Cleared before the signal, so a listener may call start() from it. The other way round,
        // an attempt 2 begun there would be reset to 0 and its signals dropped.
        current_ = 0;
        emit finished(attempt, ok, error);
    });
}

} // namespace vendrel
