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

inline bool waitUntil(const std::function<bool()> &pred, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

inline void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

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
    void set(const QUuid &id, MonitorStatus s) {
        map.insert(id, std::move(s));
        emit statusChanged();
    }
    MonitorStatusMap map;
};

class WindowFixture : public LibraryFixture {
protected:
    std::unique_ptr<Connections> connections;
    std::unique_ptr<SetMonitor> monitor;
    std::unique_ptr<LibraryLockState> lock;
    std::unique_ptr<LibrarySyncScheduler> sync;
    std::unique_ptr<LibraryWindow> window;
    QList<RecordingBackend *> backends;
    bool syncOn = true;
    QList<double> syncRequests;

    void SetUp() override {
        LibraryFixture::SetUp();
        ThemeAppearance::instance().setMode(ThemeMode::light);
        open();
        connections = std::make_unique<Connections>();
        connections->setLibrary(lib.get());
        connections->setBackendFactory([this] {
            auto b = std::make_unique<RecordingBackend>();
            backends.append(b.get());
            return std::unique_ptr<SessionBackend>(std::move(b));
        });
        monitor = std::make_unique<SetMonitor>();
        lock = std::make_unique<LibraryLockState>();
        sync = std::make_unique<LibrarySyncScheduler>([this] { return syncOn; },
                                                      [this](double s) { syncRequests.append(s); });
    }
    void TearDown() override {
        window.reset();
        connections.reset();
        LibraryFixture::TearDown();
    }

    LibraryWindow &makeWindow(QSize size = QSize(900, 640)) {
        window = std::make_unique<LibraryWindow>(*lib, *connections, monitor.get(), lock.get(), sync.get());
        window->resize(size);
        window->show();
        QApplication::setActiveWindow(window.get());
        settle();
        return *window;
    }

    SidebarList *list() const { return window->findChild<SidebarList *>(QStringLiteral("sidebarList")); }
    const QList<SidebarRow> &rows() const { return list()->rowsModel()->rows(); }
    int rowOf(const QString &key) const { return list()->rowsModel()->indexOfKey(key); }
    static QString sessionKey(const QUuid &id) { return QStringLiteral("session:") + id.toString(); }

    SavedSession add(const char *name, SettingsMap settings = {}, const char *folder = "") {
        return lib->save(make(name, std::move(settings), folder));
    }
};

} // namespace vendrel::test
