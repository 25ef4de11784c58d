/*
 * Reaps children on one detached background thread. adoptChild queues the pid and pidfd under the
 * mutex and signals an eventfd; the thread moves the queue into its own list, tries waitpid on
 * each entry, sends SIGKILL once the grace time is over, then sleeps in poll until a child ends, a
 * deadline passes or a new child is queued. The reaper owns an adopted pidfd and closes it once
 * the child is gone.
 */
#include "core/client/child_reaper.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/client/helper_spawn.h"

namespace vendrel {

namespace {

using Clock = std::chrono::steady_clock;

struct Orphan {
    pid_t pid;
    int pidfd;
    Clock::time_point killAt;
    bool killed = false;
};

// Children without a pidfd are polled this often.
constexpr std::chrono::milliseconds kPollStep{50};

class Reaper {
public:
    // The thread starts in the body, when all members are initialised. If eventfd fails, wake_ is
    // -1 and run() falls back to a timer.
    Reaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        std::thread([this] { run(); }).detach();
    }

    void adopt(pid_t pid, int pidfd, std::chrono::milliseconds grace) {
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back({pid, pidfd, Clock::now() + grace});
            ++count_;
        }
        const std::uint64_t one = 1;
        if (wake_ >= 0)
            (void)!::write(wake_, &one, sizeof one);
    }

    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    void run() {
        std::vector<Orphan> orphans;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                orphans.insert(orphans.end(), incoming_.begin(), incoming_.end());
                incoming_.clear();
            }
            // Reap what has ended; kill what outlived its grace time.
            const auto now = Clock::now();
            for (auto it = orphans.begin(); it != orphans.end();) {
                int status = 0;
                // Waits for this pid only, so the exit statuses of other children are not taken.
                // ECHILD means there is no such child left to wait for, so the entry is dropped
                // too.
                const pid_t r = ::waitpid(it->pid, &status, WNOHANG);
                if (r == it->pid || (r < 0 && errno == ECHILD)) {
                    if (it->pidfd >= 0)
                        ::close(it->pidfd);
                    it = orphans.erase(it);
                    std::lock_guard lock(mutex_);
                    --count_;
                    continue;
                }
                if (!it->killed && now >= it->killAt) {
                    signalChild(it->pid, it->pidfd, SIGKILL);
                    it->killed = true;
                }
                ++it;
            }

            std::vector<pollfd> fds;
            fds.push_back({wake_, POLLIN, 0});
            int timeout = -1;
            for (const Orphan &o : orphans) {
                if (o.pidfd >= 0)
                    fds.push_back({o.pidfd, POLLIN, 0});
                else
                    timeout = int(kPollStep.count());
                if (!o.killed) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        o.killAt - now);
                    // Rounds up, since the cast cuts fractions: 0.4 ms left would give 0 and make
                    // poll spin until the deadline.
                    const int ms = left.count() < 0 ? 0 : int(left.count()) + 1;
                    timeout = timeout < 0 ? ms : std::min(timeout, ms);
                }
            }
            // Without the eventfd nothing interrupts poll for a new child, so the queue is looked
            // at every 50 ms.
            if (wake_ < 0 && timeout < 0)
                timeout = int(kPollStep.count());
            ::poll(fds.data(), fds.size(), timeout);
            // Resets the eventfd's counter; left set, it would make each later poll return at
            // once. One read covers several adoptions.
            std::uint64_t drained;
            if (wake_ >= 0)
                (void)!::read(wake_, &drained, sizeof drained);
        }
    }

    std::mutex mutex_;
    std::vector<Orphan> incoming_;
    int count_ = 0;
    int wake_;
};

Reaper &reaper() {
    // Never destroyed: its thread runs until the process ends.
    static Reaper *instance = new Reaper;
    return *instance;
}

} // namespace

void adoptChild(pid_t pid, int pidfd, std::chrono::milliseconds grace) {
    reaper().adopt(pid, pidfd, grace);
}

int adoptedChildCount() { return reaper().count(); }

} // namespace vendrel
