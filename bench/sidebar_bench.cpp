// The library window's sidebar with 1,000 saved sessions (three tags each,
// in 20 folders) and 20 live connections: the rows built again after a
// save (the library's change signal) and after a search keystroke, each
// through the pure row builder and the list model's reset, as the window
// does it. Goal: each under 16 ms (one frame).
#include <memory>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/library/library_window.h"
#include "app/library/model/session_library.h"
#include "app/library/sidebar_fields.h"
#include "app/library/sidebar_rows.h"
#include "app/terminal/connections.h"
#include "core/client/session_backend.h"
#include "core/settings/preferences.h"

using namespace vendrel;

namespace {

// Drops what it is given and starts nothing, so the live connections add no process or network
// work to the timings.
class IdleBackend final : public SessionBackend {
public:
    void send(QByteArrayView) override {}
    void resize(qint64, qint64) override {}
    void close() override {}
    void terminate() override {}
};

// One library, its connections and the window over them. Members are destroyed in reverse order,
// so the window goes before the connections and library it was given by reference, and the
// temporary folder goes last.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SessionLibrary> library;
    std::unique_ptr<Connections> connections;
    std::unique_ptr<LibraryWindow> window;

    World() {
        // Set before the store is constructed, so that a data folder looked up from the
        // environment lies in the temporary folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
        store = std::make_unique<SessionStore>();
        prefs = std::make_unique<Preferences>(dir.path() + QStringLiteral("/Vendrel.conf"));
        library = std::make_unique<SessionLibrary>(*store, *prefs);
        for (int i = 0; i < 1000; ++i) {
            SessionAppSettings app;
            // The moduli 7, 11 and 3 share no factor, so a combination of tags returns only after
            // 231 sessions. Session 10 gets tag3, team10 and dc1.
            app.tags = {QStringLiteral("tag%1").arg(i % 7), QStringLiteral("team%1").arg(i % 11),
                        QStringLiteral("dc%1").arg(i % 3)};
            library->save(SavedSession(QUuid::createUuid(), QStringLiteral("Server %1").arg(i),
                                       QStringLiteral("Folder %1").arg(i % 20),
                                       {{QStringLiteral("HostName"), QStringLiteral("host%1.example.net").arg(i)}},
                                       std::nullopt, std::nullopt, app));
        }
        connections = std::make_unique<Connections>();
        connections->setLibrary(library.get());
        connections->setBackendFactory([] { return std::unique_ptr<SessionBackend>(new IdleBackend); });
        window = std::make_unique<LibraryWindow>(*library, *connections, nullptr, nullptr, nullptr);
        for (int i = 0; i < 20; ++i) {
            // Takes indices 0, 50 and so on up to 950, so the loop above must have saved at least
            // 951 sessions.
            const SavedSession &s = library->sessions()[i * 50];
            connections->open({QUuid::createUuid(), s.id, s.name, s.settings}, std::nullopt, true);
        }
        window->resize(1000, 800);
        window->show();
    }
};

World &world() {
    // Built on first use, which must come after main has made the QApplication, and then shared:
    // changes one benchmark makes are seen by the next.
    static World w;
    return w;
}

void BM_BuildRows(benchmark::State &state) {
    World &w = world();
    SidebarInputs in;
    in.sessions = &w.library->sessions();
    in.hosts = &w.library->hosts();
    for (TerminalController *c : w.connections->items())
        in.connections.append(SidebarConnection::of(*c));
    // Argument 0 builds without a search; argument 1 uses a tag that 91 of the 1,000 sessions
    // carry (3, 14, up to 993).
    in.search = state.range(0) ? QStringLiteral("team3") : QString();
    for (auto _ : state)
        benchmark::DoNotOptimize(sidebar::build(in));
}
BENCHMARK(BM_BuildRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State &state) {
    World &w = world();
    QLineEdit *search = w.window->findChild<SidebarSearchField *>()->edit();
    int i = 0;
    // The text has to differ each time, since QLineEdit emits no textChanged when set to what it
    // already holds.
    for (auto _ : state) {
        // "team1" and "team" in turn: each keystroke rebuilds the rows.
        search->setText((i++ % 2) ? QStringLiteral("team1") : QStringLiteral("team"));
    }
    // Leaves the shared window unfiltered for the benchmark that follows.
    search->clear();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RebuildAfterSave(benchmark::State &state) {
    World &w = world();
    for (auto _ : state) {
        state.PauseTiming();
        SavedSession s = w.library->sessions()[7];
        // The copy keeps its id while its name grows, so each save carries a real change.
        s.name += QLatin1Char('x');
        state.ResumeTiming();
        // The save writes the file and announces the change; the window
        // rebuilds in the announcement.
        w.library->save(s);
    }
}
// The fixed count limits the growth to 50 added letters a run.
BENCHMARK(BM_RebuildAfterSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

} // namespace

int main(int argc, char **argv) {
    // Must precede the QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
