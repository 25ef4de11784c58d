// What the program entry, the connection page and the library window use
// of the snippets area, each member named once, so a change of any of them
// fails to compile here before it fails there.
#include <gtest/gtest.h>

#include "app/library/model/session_library.h"
#include "app/snippets/model/snippet_library.h"
#include "app/snippets/snippet_picker_view.h"
#include "app/snippets/snippets_manager_view.h"
#include "app/snippets/tests/snippets_test_support.h"

using namespace vendrel;

namespace {

[[maybe_unused]] void entryUses(Preferences &prefs, std::function<void(const QByteArray &)> seedPrefIfMissing) {
    // The entry's store, its seeding hook through sync, and sync's reload.
    SnippetLibrary store(prefs, seedPrefIfMissing);
    [[maybe_unused]] const QList<Snippet> &list = store.snippets();
    [[maybe_unused]] Preferences &defaults = store.defaults();
    store.seedStorage = seedPrefIfMissing;
    store.load();
    QObject::connect(&store, &SnippetLibrary::snippetsChanged, [] {});
}

[[maybe_unused]] void pageUses(SnippetLibrary &store, const SessionLibrary *sessions, TerminalController *pane,
                               QWidget *host) {
    // The connection page's picker: the store, the sessions, the pane's
    // session id, title, settings, whether it can send, and the send action.
    SnippetPickerContext context;
    context.sessionID = pane->request().sessionID;
    context.sessionTitle = pane->request().title;
    context.settings = pane->settings();
    context.canSend = !pane->ended();
    context.onSend = [pane](const QString &text, bool execute) { pane->sendText(text, execute); };
    auto *picker = new SnippetPickerView(store, sessions->sessions(), context, host);
    picker->popUpBelow(host);
    SnippetPickerView::forPane(store, sessions, pane, host)->popUp(QPoint());
    // The library window's snippets page.
    new SnippetsManagerView(store, sessions, host);
}

} // namespace

TEST(SnippetsServices, Compile) {
    SUCCEED();
}
