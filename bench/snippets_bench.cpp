// Snippets with 1,000 entries, offscreen: one save (the whole list encoded
// and written to the preferences file), and one search keystroke on the
// snippets page and in the picker, each up to the repaint (goal: under
// 16 ms each).
#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

#include "app/snippets/model/snippet_library.h"
#include "app/snippets/snippet_picker_view.h"
#include "app/snippets/snippets_manager_view.h"
#include "core/settings/preferences.h"

using namespace vendrel;

namespace {

struct Fixture {
    Fixture() {
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("Vendrel.conf")));
        store = std::make_unique<SnippetLibrary>(*prefs);
        QList<Snippet> list;
        for (int i = 0; i < 1000; ++i) {
            Snippet s;
            s.id = QUuid::createUuid();
            s.name = QStringLiteral("Snippet %1 on the web tier").arg(i);
            s.text = QStringLiteral("ssh {user}@{host} -p {port} 'journalctl -u svc-%1 -n 200 | grep {{pattern}}'").arg(i);
            s.savedAt = Timestamp::now();
            list.append(s);
        }
        store->importMerge(list);
    }
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SnippetLibrary> store;
};

void BM_Save(benchmark::State &state) {
    Fixture f;
    for (auto _ : state)
        f.store->save();
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

// Alternates between a text that keeps every row and one that keeps a few.
void keystrokes(benchmark::State &state, QWidget &window, QLineEdit *search) {
    window.show();
    QApplication::processEvents();
    bool narrow = false;
    for (auto _ : state) {
        search->setText(narrow ? QStringLiteral("svc-12") : QStringLiteral("svc-1"));
        narrow = !narrow;
        QApplication::processEvents();
    }
}

void BM_PageKeystroke(benchmark::State &state) {
    Fixture f;
    SnippetsManagerView page(*f.store, nullptr);
    page.resize(900, 700);
    keystrokes(state, page, page.searchField());
}
BENCHMARK(BM_PageKeystroke)->Unit(benchmark::kMillisecond);

void BM_PickerKeystroke(benchmark::State &state) {
    Fixture f;
    QWidget host;
    host.resize(900, 700);
    host.show();
    auto *picker = new SnippetPickerView(*f.store, {}, SnippetPickerContext{}, &host);
    picker->popUp(QPoint(10, 10));
    keystrokes(state, *picker, picker->searchField());
}
BENCHMARK(BM_PickerKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
