// What the browser model's tests share: waiting with a deadline, a helper
// folder whose vendrel-session is the scripted helper, a hand-moved clock
// and a saved-secrets service the test answers itself.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include "app/sftp/model/sftp_browser_model.h"
#include "tests/support/qt/wait_until.h"

namespace vendrel::test {

// VENDREL_HELPER_DIR pointing at a folder whose vendrel-session plays
// `steps` (tests/support/scripted_helper.py) and logs the frames it reads.
struct ScriptedHelper {
    // The environment belongs to the whole process, so build this before the model starts its
    // helper and keep it alive while the helper is in use. Nested instances must end in reverse
    // order.
    explicit ScriptedHelper(const QByteArray &steps) {
        QFile::link(QStringLiteral(VN_SOURCE_DIR "/tests/support/scripted_helper.py"),
                    dir.filePath(QStringLiteral("vendrel-session")));
        QFile f(dir.filePath(QStringLiteral("script.json")));
        f.open(QIODevice::WriteOnly);
        f.write(steps);
        // Closing flushes the script to disk before another process can read it.
        f.close();
        saved = qgetenv("VENDREL_HELPER_DIR");
        qputenv("VENDREL_HELPER_DIR", dir.path().toUtf8());
        qputenv("VN_SCRIPT", dir.filePath(QStringLiteral("script.json")).toUtf8());
        qputenv("VN_SCRIPT_LOG", dir.filePath(QStringLiteral("frames.jsonl")).toUtf8());
    }
    ~ScriptedHelper() {
        qputenv("VENDREL_HELPER_DIR", saved);
        qunsetenv("VN_SCRIPT");
        qunsetenv("VN_SCRIPT_LOG");
    }
    QList<QJsonObject> frames(int type) const {
        QList<QJsonObject> out;
        QFile f(dir.filePath(QStringLiteral("frames.jsonl")));
        // No log yet means no frames, so this can be polled while the helper is still starting.
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            // Skips the empty piece after the last newline and any half-written line, as neither
            // parses. A frame without a numeric type counts as type 0.
            if (!o.isEmpty() && o.value(QStringLiteral("type")).toInt() == type)
                out.append(o);
        }
        return out;
    }
    QTemporaryDir dir;
    QByteArray saved;
};

// A clock the test moves; it counts the delayed calls made.
class HandClock final : public SftpClock {
public:
    Duration now() const override { return now_; }
    int callAfter(std::chrono::milliseconds delay, std::function<void()> fire) override {
        // Counts every call ever made and never goes down, unlike armed(), which drops when a
        // timer fires or is cancelled.
        ++calls;
        // Ids start at 1 and are not reused, so cancelling one that has already fired does
        // nothing.
        const int id = ++nextId_;
        timers_.emplace(id, Timer{now_ + delay, std::move(fire)});
        return id;
    }
    void cancel(int id) override { timers_.erase(id); }
    // Moves time on, firing what falls due in time order.
    void advance(Duration by) {
        // With timers due in 100 and 300 ms, advance(250 ms) fires the first with now() at +100.
        // If that one arms another for 100 ms, it fires too, at +200; the clock then stops at
        // +250.
        const Duration until = now_ + by;
        for (;;) {
            // Searches afresh each turn because a callback may add or cancel timers. On equal due
            // times the strict comparison keeps the lower id, the one armed first.
            auto next = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->second.due <= until &&
                    (next == timers_.end() || it->second.due < next->second.due))
                    next = it;
            if (next == timers_.end())
                break;
            now_ = next->second.due;
            // Taken out of the map before it runs, so the callback can arm or cancel timers
            // without touching its own entry.
            auto fire = std::move(next->second.fire);
            timers_.erase(next);
            fire();
        }
        now_ = until;
    }
    std::size_t armed() const { return timers_.size(); }
    int calls = 0;

private:
    struct Timer {
        Duration due;
        std::function<void()> fire;
    };
    Duration now_ = std::chrono::hours(1);
    int nextId_ = 0;
    std::map<int, Timer> timers_;
};

// Saved secrets the test answers by hand.
class HandSecrets final : public SftpSavedSecrets {
public:
    struct Fetch {
        QString account;
        QString reason;
        std::function<void(std::optional<Secret>)> done;
    };
    void fetch(const QString &account, const QString &reason, const QObject *,
               std::function<void(std::optional<Secret>)> done) override {
        // Nothing is answered here: the request stays pending until the test calls its done, with
        // nullopt for no secret. The context object is ignored, so the test must answer while the
        // requester still exists.
        fetches.push_back({account, reason, std::move(done)});
    }
    void save(const QString &account, const Secret &, const QObject *,
              std::function<void(bool)> done) override {
        // Records the account even when saveWorks is false, and answers before returning, so set
        // saveWorks beforehand. The secret itself is not kept.
        saved.append(account);
        done(saveWorks);
    }
    std::vector<Fetch> fetches;
    QStringList saved;
    bool saveWorks = true;
};

inline HelperSettings sshSettings(const QString &host = QStringLiteral("files.example"),
                                  const QString &user = QStringLiteral("ann")) {
    return {{QStringLiteral("Protocol"), QStringLiteral("ssh")},
            {QStringLiteral("HostName"), host},
            {QStringLiteral("PortNumber"), QStringLiteral("22")},
            {QStringLiteral("UserName"), user}};
}

} // namespace vendrel::test
