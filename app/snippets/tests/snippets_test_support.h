// Shared bits of the snippet widget tests: a store over a private
// preferences file and snippets made by letter (waiting, panes and the
// appearance come from the pane tests' support).
#pragma once

#include <functional>
#include <memory>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include "app/common/theme_appearance.h"
#include "app/terminal/tests/pane_test_support.h"
#include "app/snippets/model/snippet_library.h"
#include "core/settings/preferences.h"

namespace vendrel::test {

inline QUuid letterId(char letter) {
    return QUuid(QStringLiteral("00000000-0000-4000-8000-0000000000%1").arg(int(letter), 2, 16, QLatin1Char('0')));
}

inline Snippet letterSnippet(char letter, const QString &name, const QString &text,
                             std::optional<QList<QUuid>> sessions = std::nullopt) {
    Snippet s;
    s.id = letterId(letter);
    s.name = name;
    s.text = text;
    s.sessionIDs = std::move(sessions);
    s.savedAt = Timestamp::fromSecondsSince2001(1000);
    return s;
}

// A store over its own preferences file holding `start`, or loaded the
// first time (the built-ins).
struct TestStore {
    struct BuiltIns {};
    TestStore() : TestStore(QList<Snippet>{}) {}
    explicit TestStore(const QList<Snippet> &start) {
        open();
        store->importMerge(start);
    }
    explicit TestStore(BuiltIns) {
        open();
        store->load();
    }
    void open() {
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("Vendrel.conf")));
        store = std::make_unique<SnippetLibrary>(*prefs);
    }
    QTemporaryDir dir{QString::fromLocal8Bit(qgetenv("VN_TEST_STATE")) + QStringLiteral("/store-XXXXXX")};
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SnippetLibrary> store;
};

} // namespace vendrel::test
