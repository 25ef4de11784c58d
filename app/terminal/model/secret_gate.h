// The one place that asks the device owner before a saved password or
// passphrase is read. A success is remembered until reset() (the
// application lock locks); callers that arrive while the owner is being
// asked share that one request and its answer. A request that was asking
// when the gate was reset answers false and leaves the gate locked.
//
// GUI thread only. The application uses shared(); tests may make their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

namespace vendrel {

class OwnerAuthenticator;

class SecretGate {
public:
    using Completion = std::function<void(bool)>;

    SecretGate() = default;
    SecretGate(const SecretGate &) = delete;
    SecretGate &operator=(const SecretGate &) = delete;

    // The application's gate, never released.
    static SecretGate &shared();

    // Who asks the owner (not owned). Without one every request fails.
    void setAuthenticator(OwnerAuthenticator *authenticator) { authenticator_ = authenticator; }

    // `completion(true)` when the caller may read saved secrets: at once
    // when already unlocked, else once the owner answered. `reason` is shown
    // only by the request that asks.
    void unlock(const QString &reason, Completion completion);
    // Locks again; a request in progress is orphaned (it answers false).
    void reset();

    bool isUnlocked() const { return unlocked_; }
    bool isAsking() const { return pending_ != nullptr; }
    std::uint64_t generation() const { return generation_; }

private:
    struct Request {
        std::uint64_t generation = 0;
        std::vector<Completion> waiters;
    };
    void finished(const std::shared_ptr<Request> &request, bool ok);

    OwnerAuthenticator *authenticator_ = nullptr;
    bool unlocked_ = false;
    std::shared_ptr<Request> pending_;
    std::uint64_t generation_ = 0;
};

} // namespace vendrel
