/*
 * Lets callers read saved secrets after one owner check that everyone waiting at the time shares.
 * unlock() answers at once when open, joins the pending request, or starts a new one; finished()
 * settles that request, and reset() cuts it loose by raising the generation.
 */
#include "app/terminal/model/secret_gate.h"

#include "app/auth/model/owner_authenticator.h"

namespace vendrel {

SecretGate &SecretGate::shared() {
    static SecretGate *gate = new SecretGate; // never released
    return *gate;
}

void SecretGate::unlock(const QString &reason, Completion completion) {
    if (unlocked_) {
        if (completion)
            completion(true);
        return;
    }
    if (pending_) {
        pending_->waiters.push_back(std::move(completion));
        return;
    }
    auto request = std::make_shared<Request>();
    request->generation = generation_;
    request->waiters.push_back(std::move(completion));
    pending_ = request;
    if (!authenticator_) {
        finished(request, false);
        return;
    }
    // The authenticator may answer at once; `pending_` is set before.
    authenticator_->authenticate(reason, [this, request](bool ok) { finished(request, ok); });
}

void SecretGate::finished(const std::shared_ptr<Request> &request, bool ok) {
    bool answer = false;
    // A request begun at generation 0 and answered after a reset to 1 fails this test: its waiters
    // get false, and any newer pending request stays untouched.
    if (request->generation == generation_ && pending_ == request) {
        unlocked_ = ok;
        pending_.reset();
        answer = ok;
    }
    // A waiter may call unlock() again (a new request) from its completion.
    std::vector<Completion> waiters = std::move(request->waiters);
    request->waiters.clear();
    for (Completion &w : waiters)
        if (w)
            w(answer);
}

void SecretGate::reset() {
    unlocked_ = false;
    pending_.reset();
    ++generation_;
}

} // namespace vendrel
