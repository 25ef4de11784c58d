// A library window over a real library (private data folder), a real
// connections registry whose controllers run over recording backends (no
// network), a monitor status source the test sets, and the window's lock
// and sync views.
#pragma once

#include <memory>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>

#include "app/common/theme_appearance.h"
#include "app/library/library_services.h"
#include "app/library/library_window.h"
#include "app/library/model/tests/library_fixture.h"
#include "app/library/sidebar_list.h"
#include "app/monitor/model/monitor_status.h"
#include "app/terminal/connections.h"
#include "core/client/session_backend.h"

namespace vendrel::test {

// pred is tested before the deadline, so a condition that already holds succeeds even with ms at
// 0, and it gets one more test after the last pump before the wait gives up with false.
inline bool waitUntil(const std::function<bool()> &pred, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        // Qt holds back deleteLater() when no event loop runs around this call, so deletions are
        // delivered by hand; a condition that waits for an object to go away depends on it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

inline void settle() {
    // Handling one event can post others or schedule deletions, hence several rounds. The count is
    // fixed and no time is waited for, so anything that depends on a timer needs waitUntil().
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// What a controller sends is dropped by the empty overrides; a test plays the remote end by
// calling emitEvent().
class RecordingBackend final : public SessionBackend {
public:
    void send(QByteArrayView) override {}
    void resize(qint64, qint64) override {}
    void close() override {}
    void terminate() override {}
    void emitEvent(const SessionEvent &e) { emit sessionEvent(e); }
};

class SetMonitor final : public MonitorStatusSource {
public:
    const MonitorStatusMap &status() const override { return map; }
    // Replaces an earlier status of the same id. The map changes before the signal, so a slot that
    // reads status() sees the new value.
    void set(const QUuid &id, MonitorStatus s) {
        map.insert(id, std::move(s));
        emit statusChanged();
    }
    MonitorStatusMap map;
};

inline SettingsMap ssh(const char *host) {
    return {{QStringLiteral("Protocol"), QStringLiteral("ssh")}, {QStringLiteral("HostName"), qs(host)}};
}

class WindowFixture : public LibraryFixture {
protected:
    std::unique_ptr<Connections> connections;
    std::unique_ptr<SetMonitor> monitor;
    std::unique_ptr<LibraryLockState> lock;
    std::unique_ptr<LibrarySyncScheduler> sync;
    std::unique_ptr<LibraryWindow> window;
    // Borrowed pointers in order of creation. The factory hands ownership to its caller, so an
    // entry may be used only while that owner keeps its backend.
    QList<RecordingBackend *> backends;
    // Read by the scheduler's callback at each call, so a test can switch it after SetUp().
    bool syncOn = true;
    QList<double> syncRequests;

    void SetUp() override {
        // The base fixture and open() come first because the registry below is given the library
        // pointer. The theme mode is set here since the appearance object is shared between tests.
        LibraryFixture::SetUp();
        ThemeAppearance::instance().setMode(ThemeMode::light);
        open();
        connections = std::make_unique<Connections>();
        connections->setLibrary(lib.get());
        connections->setBackendFactory([this] {
            auto b = std::make_unique<RecordingBackend>();
            // The pointer is noted before the move, which leaves b empty.
            backends.append(b.get());
            return std::unique_ptr<SessionBackend>(std::move(b));
        });
        monitor = std::make_unique<SetMonitor>();
        lock = std::make_unique<LibraryLockState>();
        sync = std::make_unique<LibrarySyncScheduler>([this] { return syncOn; },
                                                      [this](double s) { syncRequests.append(s); });
    }
    void TearDown() override {
        // The window refers to both the registry and the library, and the registry to the library,
        // so they go in that order.
        window.reset();
        connections.reset();
        LibraryFixture::TearDown();
    }

    LibraryWindow &makeWindow(QSize size = QSize(900, 640)) {
        // A second call builds the new window before the assignment destroys the old one, so both
        // exist for a moment.
        window = std::make_unique<LibraryWindow>(*lib, *connections, monitor.get(), lock.get(), sync.get());
        window->resize(size);
        window->show();
        QApplication::setActiveWindow(window.get());
        settle();
        return *window;
    }

    // Needs makeWindow() first. The list is found by its object name, and rows() and rowOf() use
    // the result without a null check.
    SidebarList *list() const { return window->findChild<SidebarList *>(QStringLiteral("sidebarList")); }
    const QList<SidebarRow> &rows() const { return list()->rowsModel()->rows(); }
    int rowOf(const QString &key) const { return list()->rowsModel()->indexOfKey(key); }
    // QUuid::toString() keeps the braces, so a key reads "session:{...}".
    static QString sessionKey(const QUuid &id) { return QStringLiteral("session:") + id.toString(); }

    // Two folders with sessions (and a collapsed third), a "+2" chip, live
    // sessions, a second connection with an open prompt under
    // "CONNECTIONS", monitor lines live, queued and unreachable; the
    // tagged session shown.
    struct Scene {
        SavedSession web, tagged;
        TerminalController *second = nullptr;
    };
    Scene buildPictureScene() {
        const SavedSession web = add("web-frontend", ssh("web.example.net"), "Production");
        SavedSession tagged = make("database", ssh("db.example.net"), "Production");
        SessionAppSettings app;
        app.tags = {qs("postgres"), qs("prod"), qs("eu"), qs("backup"), qs("critical")};
        app.monitor.enabled = true;
        tagged.appSettings = app;
        // The copy that save() returns replaces the local one, so the ids used below are those of
        // the stored session.
        tagged = lib->save(tagged);
        SavedSession queued = make("<b>queued</b>", ssh("q.example"), "Staging");
        queued.appSettings = SessionAppSettings{};
        queued.appSettings->monitor.enabled = true;
        queued = lib->save(queued);
        const SavedSession down = add("down-host", ssh("10.0.0.9"), "Staging");
        const SavedSession loose = add("scratch", ssh("scratch.lan"));
        add("hidden", ssh("h.example"), "Archive");

        ServerMetrics live;
        live.cpuPercent = 78.4;
        live.memoryPercent = 42.5;
        live.diskPercent = 91.0;
        monitor->set(tagged.id, {MonitorState::of(MonitorState::Kind::live), live});
        monitor->set(web.id, {MonitorState::of(MonitorState::Kind::live), live});
        monitor->set(queued.id, {MonitorState::of(MonitorState::Kind::queued), {}});
        monitor->set(down.id, {MonitorState::unreachable(qs("Connection refused")), {}});

        LibraryWindow &w = makeWindow(QSize(1000, 760));
        w.toggleFolder(qs("Archive"));
        w.openSession(web.id);
        w.openSession(loose.id);
        // A second connection of web: listed under CONNECTIONS, with an open prompt.
        TerminalController *second = connections->open({QUuid::createUuid(), web.id, qs("web-frontend (2)"), ssh("web.example.net")});
        PromptRequest prompt;
        prompt.id = 1;
        prompt.fields = {{qs("Password: "), false}};
        // last() is the backend of the second connection only because nothing else was opened
        // since; another open() in between would send the prompt elsewhere.
        backends.last()->emitEvent(PromptEvent{prompt});
        settle();
        EXPECT_TRUE(second->prompt().has_value());
        // The tagged session was not opened in this scene, so it is shown without a connection
        // made for it here.
        connections->show(SidebarItem::session(tagged.id));
        settle();

        return {web, tagged, second};
    }

    SavedSession add(const char *name, SettingsMap settings = {}, const char *folder = "") {
        return lib->save(make(name, std::move(settings), folder));
    }
};

} // namespace vendrel::test
