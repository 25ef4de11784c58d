// What the monitor's tests share: a clock driven by hand, waiting with a
// deadline, a session library over private folders, monitored sessions,
// and a counting secret gate.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <ostream>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/library/model/session_library.h"
#include "app/monitor/model/monitor_service.h"
#include "core/settings/preferences.h"
#include "tests/support/qt/wait_until.h"

// GoogleTest finds PrintTo() by argument-dependent lookup, so each overload must sit in the
// namespace of its argument: the global one for QString, vendrel for MonitorState. Moved
// elsewhere, a failed comparison would no longer print the text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace vendrel {
inline void PrintTo(const MonitorState &s, std::ostream *os) {
    *os << monitorStateName(s.kind);
    if (!s.text.isEmpty())
        *os << " \"" << s.text.toStdString() << '"';
}
} // namespace vendrel

namespace vendrel::test {

// Time moves only when a test advances it; due calls run in time order.
class ManualClock final : public MonitorClock {
public:
    qint64 nowMs() const override { return now_; }
    int callAfter(qint64 ms, std::function<void()> fire) override {
        const int id = ++next_;
        // A negative delay counts as zero. Otherwise advance(), which sets the clock to each
        // call's due time, could turn it back.
        calls_[id] = {now_ + std::max<qint64>(ms, 0), std::move(fire)};
        return id;
    }
    // Erasing an id that has already fired or was never given out does nothing, so a late cancel
    // is harmless; ids count up and are not reused.
    void cancel(int id) override { calls_.erase(id); }

    // Steps from one due call to the next instead of jumping, so calls scheduled on the way also
    // run if they fall within the target. A call that re-arms itself every 2000 ms, started at
    // 1,000,000, fires at 1,002,000 and 1,004,000 during advance(5000), and the clock ends at
    // 1,005,000.
    void advance(qint64 ms) {
        const qint64 target = now_ + ms;
        for (;;) {
            auto due = calls_.end();
            // The strict comparison keeps the first match, and the map is ordered by id, so calls
            // due at the same moment run in the order they were scheduled.
            for (auto it = calls_.begin(); it != calls_.end(); ++it)
                if (it->second.first <= target && (due == calls_.end() || it->second.first < due->second.first))
                    due = it;
            if (due == calls_.end())
                break;
            // Set before the call runs, so that nowMs() and a new callAfter() inside it count from
            // its own due time.
            now_ = due->second.first;
            // Taken out of the map before it runs, because the call may itself add or cancel
            // entries.
            std::function<void()> fire = std::move(due->second.second);
            calls_.erase(due);
            fire();
        }
        now_ = target;
    }

private:
    qint64 now_ = 1'000'000;
    int next_ = 0;
    std::map<int, std::pair<qint64, std::function<void()>>> calls_;
};

// The unlock answers, counted; `hold` keeps them waiting until release().
struct CountingGate {
    int asked = 0;
    bool allow = true;
    bool hold = false;
    QStringList reasons;
    std::vector<std::function<void(bool)>> waiting;

    // The returned function points back at this gate, so the gate must outlive the service holding
    // it. `hold` and `allow` are read at each request and may change between requests.
    MonitorService::UnlockSecrets function() {
        return [this](const QString &reason, std::function<void(bool)> done) {
            ++asked;
            reasons << reason;
            if (hold)
                waiting.push_back(std::move(done));
            else
                done(allow);
        };
    }
    void release(bool answer) {
        // The list is emptied first: an answer may lead to a new request, which then queues in the
        // fresh list rather than growing the one being walked.
        auto w = std::exchange(waiting, {});
        for (auto &done : w)
            done(answer);
    }
};

// A library over a private store, preferences and jump folder per test.
class MonitorFixture : public ::testing::Test {
protected:
    QTemporaryDir temp;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SessionLibrary> library;
    ManualClock clock;
    CountingGate gate;
    std::unique_ptr<MonitorService> service;

    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        store = std::make_unique<SessionStore>(temp.path() + QStringLiteral("/store"));
        prefs = std::make_unique<Preferences>(temp.path() + QStringLiteral("/Vendrel.conf"));
        library = std::make_unique<SessionLibrary>(*store, *prefs, temp.path() + QStringLiteral("/jump"));
    }
    void TearDown() override {
        service.reset();
        library.reset();
    }

    MonitorService &makeService(MonitorService::Options options = {}) {
        // Replaces whatever clock the caller put in the options, so the service runs on the
        // fixture's.
        options.clock = &clock;
        // The new service is built before an earlier one is destroyed, and references to the
        // earlier one are then invalid.
        service = std::make_unique<MonitorService>(*library, gate.function(), options);
        return *service;
    }

    static SavedSession monitored(const QString &name, SettingsMap settings, qint64 interval = 2) {
        SavedSession s(QUuid::createUuid(), name, QString(), std::move(settings));
        SessionAppSettings app;
        app.monitor.enabled = true;
        app.monitor.intervalSecs = interval;
        s.appSettings = app;
        return s;
    }

    std::optional<MonitorState> stateOf(const QUuid &id) const {
        const auto it = service->status().constFind(id);
        if (it == service->status().cend())
            return std::nullopt;
        return it->state;
    }
    bool waitForState(const QUuid &id, MonitorState::Kind kind, int ms = 30000) {
        return waitUntil([&] { return stateOf(id) && stateOf(id)->kind == kind; }, ms);
    }
};

} // namespace vendrel::test
