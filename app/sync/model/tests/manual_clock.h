// A sync clock the test moves by hand: delayed calls fire only as the test
// advances time, and the event loop turns in between so that backend
// callbacks arrive.
#pragma once

#include <algorithm>
#include <map>
#include <vector>

#include <QCoreApplication>

#include "app/sync/model/sync_clock.h"

namespace vendrel::test {

class ManualClock : public SyncClock {
public:
    Timestamp now() const override { return now_; }
    int callAfter(double seconds, std::function<void()> fire) override {
        timers_.emplace(++next_, Timer{now_.unixSeconds() + std::max(0.0, seconds), std::move(fire)});
        return next_;
    }
    void cancel(int id) override { timers_.erase(id); }

    // Turns the event loop and fires what is due until nothing moves.
    void settle() {
        // Each pass answers one backend step; 50 quiet passes is far beyond any run.
        for (int quiet = 0; quiet < 50;) {
            QCoreApplication::processEvents();
            quiet = fireDue(now_.unixSeconds()) ? 0 : quiet + 1;
        }
    }
    void advance(double seconds) {
        const double target = now_.unixSeconds() + seconds;
        settle();
        for (;;) {
            auto earliest = std::min_element(timers_.begin(), timers_.end(), [](const auto &a, const auto &b) {
                return a.second.due < b.second.due;
            });
            if (earliest == timers_.end() || earliest->second.due > target)
                break;
            now_ = Timestamp::fromUnixSeconds(earliest->second.due);
            settle();
        }
        now_ = Timestamp::fromUnixSeconds(target);
        settle();
    }
    // Time passes without the event loop turning.
    void step(double seconds) { now_ = Timestamp::fromUnixSeconds(now_.unixSeconds() + seconds); }
    // Seconds from now to each pending call.
    std::vector<double> pending() const {
        std::vector<double> out;
        for (const auto &[id, t] : timers_)
            out.push_back(t.due - now_.unixSeconds());
        return out;
    }

private:
    struct Timer {
        double due;
        std::function<void()> fire;
    };
    bool fireDue(double at) {
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.due <= at) {
                auto fire = std::move(it->second.fire);
                timers_.erase(it);
                fire();
                return true;
            }
        }
        return false;
    }
    Timestamp now_ = Timestamp::fromUnixSeconds(1'800'000'000);
    int next_ = 0;
    std::map<int, Timer> timers_;
};

} // namespace vendrel::test
