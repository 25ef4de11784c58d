// The settings editor offscreen: the update after one write on the biggest
// cards (Window, Bugs; goal under 16 ms), and a keystroke on the session
// card to disk through the session library among 10,000 sessions, each
// keystroke saving the session (p50 and p99 reported as counters), and a
// drag in the palette's colour dialog saved the same way (changes per
// second).
#include <algorithm>
#include <chrono>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QPushButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

#include "app/library/model/session_library.h"
#include "app/settings/category_editor.h"
#include "app/settings/palette_editor.h"
#include "core/settings/preferences.h"

using namespace vendrel;

namespace {

const SettingCategory &category(const char *id) {
    for (const SettingCategory &c : SettingCategory::all())
        if (c.id == QLatin1String(id))
            return c;
    return SettingCategory::all().front();
}

// One menu or checkbox of the card flipped per iteration, the card's
// refresh of every row included (the write goes to a map in memory).
void BM_CardWrite(benchmark::State &state, const char *id) {
    SettingsMap map;
    SettingsCategoryEditor editor(category(id), {[&] { return map; }, [&](const SettingsMap &m) { map = m; }}, {});
    editor.resize(640, editor.sizeHint().height());
    editor.show();
    QApplication::processEvents();
    QComboBox *menu = editor.findChild<QComboBox *>();
    QCheckBox *box = editor.findChild<QCheckBox *>();
    int i = 0;
    for (auto _ : state) {
        if (menu) {
            const int index = (i++ % 2) ? 0 : 1;
            menu->setCurrentIndex(index);
            emit menu->activated(index);
        } else if (box) {
            box->click();
        }
        QApplication::processEvents(); // the repaint of what changed
    }
}
BENCHMARK_CAPTURE(BM_CardWrite, window, "window")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CardWrite, bugs, "bugs")->Unit(benchmark::kMillisecond);

void BM_KeystrokeToDisk(benchmark::State &state) {
    QTemporaryDir temp;
    SessionStore store(temp.path() + QStringLiteral("/Vendrel"));
    for (int i = 0; i < 10000; ++i)
        (void)store.save(SavedSession(QUuid::createUuid(), QStringLiteral("Server %1").arg(i), QString(),
                                      {{QStringLiteral("HostName"), QStringLiteral("host%1.example.net").arg(i)}}));
    Preferences prefs(temp.path() + QStringLiteral("/Vendrel.conf"));
    SessionLibrary library(store, prefs, temp.path() + QStringLiteral("/zarvo/sessions"));
    const QUuid id = library.sessions().at(5000).id;
    SettingsMapBinding binding{[&] { return library.session(id)->settings; },
                               [&](const SettingsMap &m) {
                                   SavedSession s = *library.session(id);
                                   s.settings = m;
                                   library.save(s);
                               }};
    SettingsCategoryEditor editor(category("session"), binding, library.defaults().settings);
    editor.resize(640, editor.sizeHint().height());
    editor.show();
    QApplication::setActiveWindow(&editor);
    auto *host = qobject_cast<QLineEdit *>(editor.field(QStringLiteral("HostName")));
    host->setFocus();
    QApplication::processEvents();
    std::vector<double> ms;
    int i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Alternately add and remove a character, so the text stays short.
        if (i++ % 2)
            QTest::keyClick(host, Qt::Key_Backspace);
        else
            QTest::keyClick(host, Qt::Key_X);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
}
BENCHMARK(BM_KeystrokeToDisk)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

// A drag in the palette's colour dialog: every colour it reports is one
// write of the session, saved through the library among 10,000 sessions.
void BM_PaletteDragToDisk(benchmark::State &state) {
    QTemporaryDir temp;
    SessionStore store(temp.path() + QStringLiteral("/Vendrel"));
    for (int i = 0; i < 10000; ++i)
        (void)store.save(SavedSession(QUuid::createUuid(), QStringLiteral("Server %1").arg(i), QString(),
                                      {{QStringLiteral("HostName"), QStringLiteral("host%1.example.net").arg(i)}}));
    Preferences prefs(temp.path() + QStringLiteral("/Vendrel.conf"));
    SessionLibrary library(store, prefs, temp.path() + QStringLiteral("/zarvo/sessions"));
    const QUuid id = library.sessions().at(5000).id;
    SettingsMapBinding binding{[&] { return library.session(id)->settings; },
                               [&](const SettingsMap &m) {
                                   SavedSession s = *library.session(id);
                                   s.settings = m;
                                   library.save(s);
                               }};
    SettingsCategoryEditor editor(category("colours"), binding, library.defaults().settings);
    editor.show();
    auto *row = qobject_cast<PaletteButton *>(editor.field(QStringLiteral("Colour")));
    row->editButton()->click();
    PaletteColorWell *well = row->sheet()->well(7);
    well->click();
    QColorDialog *dialog = well->dialog();
    QApplication::processEvents();
    std::vector<double> ms;
    int i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        dialog->setCurrentColor(QColor(i % 256, 255 - i % 256, 40));
        QApplication::processEvents(); // one turn per change, as in a drag
        ++i;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        double total = 0;
        for (double m : ms)
            total += m;
        state.counters["changes_per_s"] = 1000.0 * double(ms.size()) / total;
    }
    dialog->close();
}
BENCHMARK(BM_PaletteDragToDisk)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
