// The snippet store over a real preferences file: first launch, the stored
// form, an unreadable value, and every change as a table of cases (what the
// list becomes and whether the value was rewritten).
#include "app/snippets/model/snippet_library.h"

#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/snippets/model/snippet_files.h"
#include "core/base/xdg_paths.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences.h"

using namespace vendrel;

namespace {

// The letter's code becomes the last two hex digits, so 'A' (65) gives an id ending in 41 and 'x'
// one ending in 78. The same letter gives the same id each time, which lets cases refer to a
// snippet by its letter.
QUuid idOf(char letter) {
    return QUuid(QStringLiteral("00000000-0000-0000-0000-0000000000%1").arg(int(letter), 2, 16, QLatin1Char('0')));
}

// The fixed time of 100 differs from the clocks the tests install, so a changed savedAt shows that
// the store stamped the snippet.
Snippet snip(char letter, std::optional<QList<QUuid>> sessions = std::nullopt) {
    Snippet s;
    s.id = idOf(letter);
    s.name = QString(QLatin1Char(letter));
    s.text = QStringLiteral("echo ") + QLatin1Char(letter);
    s.sessionIDs = std::move(sessions);
    s.savedAt = Timestamp::fromSecondsSince2001(100);
    return s;
}

// The names in order ("ABC").
QString names(const QList<Snippet> &list) {
    QString out;
    for (const Snippet &s : list)
        out += s.name;
    return out;
}

// Each test starts with a preferences file of its own in a new directory. The Preferences object
// is made in SetUp, after the directory is known to be valid.
class SnippetStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("Vendrel.conf")));
    }
    QTemporaryDir dir{QString::fromLocal8Bit(qgetenv("VN_TEST_STATE")) + QStringLiteral("/store-XXXXXX")};
    // Declared after dir and so destroyed before it, while the directory still exists. The name
    // does not hide the namespace of the same name: a lookup in front of :: ignores variables, so
    // prefs::kSnippets still works inside the tests.
    std::unique_ptr<Preferences> prefs;
};

// Spelled out again instead of taken from the store, so a change to the built-in set has to be
// made here too. The names are the untranslated ones, which assumes that no translator is
// installed. A null command means that just its beginning is checked.
const char *kBuiltIns[][2] = {
    {"System overview", "uname -a && uptime && whoami"},
    {"Memory", "free -h"},
    {"Top processes by CPU", "ps aux --sort=-%cpu | head -11"},
    {"Disk usage", "df -h"},
    {"Largest directories", "du -sh * 2>/dev/null | sort -rh | head -10"},
    {"Public IP", nullptr},
    {"Listening ports", "ss -tulpn 2>/dev/null || netstat -tulpn"},
    {"Ping host", "ping -c 4 {{host}}"},
    {"Service status", "systemctl status {{service}}"},
    {"Failed units", "systemctl list-units --failed"},
    {"Follow journal", "journalctl -f -n 50"},
    {"Failed SSH logins", R"(sudo grep -h "Failed password" /var/log/auth.log /var/log/secure 2>/dev/null | tail -10)"},
};

// A failed ASSERT here leaves this helper alone, not the test that called it; the size check
// protects the indexing below.
void expectBuiltIns(const QList<Snippet> &list) {
    ASSERT_EQ(list.size(), 12);
    QSet<QUuid> ids;
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(list[i].name, QString::fromUtf8(kBuiltIns[i][0]));
        if (kBuiltIns[i][1])
            EXPECT_EQ(list[i].text, QString::fromUtf8(kBuiltIns[i][1]));
        else
            EXPECT_TRUE(list[i].text.startsWith(QStringLiteral("curl -s "))) << list[i].text.toStdString();
        EXPECT_FALSE(list[i].sessionIDs.has_value());
        // A set drops repeats, so twelve entries at the end mean twelve different ids.
        ids.insert(list[i].id);
    }
    EXPECT_EQ(ids.size(), 12);
}

TEST_F(SnippetStoreTest, FirstLaunchSeedsTheBuiltInsOnceOrHandsThemToTheHook) {
    {
        SnippetLibrary store(*prefs);
        // Counts writes to the preferences from here on; it watches the shared object, so it sees
        // those of the second store as well.
        QSignalSpy writes(prefs.get(), &Preferences::changed);
        store.load();
        expectBuiltIns(store.snippets());
        EXPECT_EQ(writes.count(), 1);
        // What was written decodes to the same list.
        EXPECT_EQ(decodeSnippets(prefs->bytesValue(prefs::kSnippets)), store.snippets());
        // A second load reads it back and writes nothing.
        SnippetLibrary again(*prefs);
        again.load();
        EXPECT_EQ(again.snippets(), store.snippets());
        EXPECT_EQ(writes.count(), 1);
    }
    // Takes the stored value away again, so that the store with the hook also finds nothing and
    // has to seed. An empty string is the success result.
    ASSERT_EQ(prefs->remove(prefs::kSnippets), QString());
    QByteArray handed;
    int calls = 0;
    SnippetLibrary hooked(*prefs, [&](const QByteArray &bytes) {
        handed = bytes;
        ++calls;
    });
    hooked.load();
    expectBuiltIns(hooked.snippets());
    EXPECT_EQ(calls, 1);
    // The hook gets the same encoding that would otherwise have been stored, and the next check
    // shows that the store wrote nothing itself.
    EXPECT_EQ(decodeSnippets(handed), hooked.snippets());
    EXPECT_FALSE(prefs->contains(prefs::kSnippets));
    // A later save goes to the preference, never through the hook.
    hooked.moveBy(hooked.snippets().first().id, 1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(prefs->contains(prefs::kSnippets));
}

TEST_F(SnippetStoreTest, AValueOfAnotherTypeCountsAsAbsent) {
    ASSERT_EQ(prefs->remove(prefs::kSnippets), QString());
    // Written by hand as text, not bytes.
    {
        // The inner scope matters: QSettings writes its pending changes when it is destroyed, so
        // the text is in the file before it is read again.
        QSettings raw(prefs->filePath(), QSettings::IniFormat);
        raw.setValue(QStringLiteral("snippets"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    }
    // A new object, so that the value is read from the file and does not depend on what the
    // fixture's own object holds.
    Preferences reread(prefs->filePath());
    SnippetLibrary store(reread);
    store.load();
    expectBuiltIns(store.snippets());
}

TEST_F(SnippetStoreTest, StoredBytesAreTheListsCompactJson) {
    SnippetLibrary store(*prefs);
    // add() replaces the 100 set by snip() with this time, which is why 12.5 appears in the
    // expected bytes.
    store.setClock([] { return Timestamp::fromSecondsSince2001(12.5); });
    // The store has not been loaded, so its list is empty and no built-ins get in. Merging nothing
    // still saves, and the two adds then rewrite that value.
    store.importMerge({});
    store.add(snip('A'));
    store.add(snip('B', QList<QUuid>{idOf('x')}));
    // Keys come out in alphabetical order, as QJsonObject keeps them. A has no scope and therefore
    // no sessionIDs key. The id endings 41, 42 and 78 are the codes of 'A', 'B' and 'x'.
    EXPECT_EQ(prefs->bytesValue(prefs::kSnippets),
              QByteArray(R"([{"id":"00000000-0000-0000-0000-000000000041","name":"A","savedAt":12.5,"text":"echo A"},)"
                         R"({"id":"00000000-0000-0000-0000-000000000042","name":"B","savedAt":12.5,)"
                         R"("sessionIDs":["00000000-0000-0000-0000-000000000078"],"text":"echo B"}])"));
}

TEST_F(SnippetStoreTest, AnUnreadableValueIsCopiedAsideAndReplacedByTheNextChange) {
    // Breaks off in the middle of the array, so it fails as JSON before any element is looked at.
    const QByteArray damaged("[{\"id\": \"not a snippet\"");
    ASSERT_EQ(prefs->setBytes(prefs::kSnippets, damaged), QString());
    SnippetLibrary store(*prefs);
    QSignalSpy copies(&store, &SnippetLibrary::unreadableCopyChanged);
    store.load();
    EXPECT_TRUE(store.snippets().isEmpty());
    // Loading alone must not touch the damaged value; it stays stored until a change replaces it.
    EXPECT_EQ(prefs->bytesValue(prefs::kSnippets), damaged);
    ASSERT_TRUE(store.unreadableCopy().has_value());
    const QString copy = *store.unreadableCopy();
    EXPECT_EQ(QFileInfo(copy).absolutePath(), dataRoot());
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(QStringLiteral("snippets.unreadable-")));
    EXPECT_TRUE(copy.endsWith(QStringLiteral(".json")));
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), damaged);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
    // The copy is private to the user, unlike an export, which gets 0644.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Loading the same value again makes no second copy.
    store.load();
    EXPECT_EQ(copies.count(), 1);
    // A good list already in memory stays when a remote value is damaged.
    store.add(snip('A'));
    EXPECT_FALSE(store.unreadableCopy().has_value());
    EXPECT_EQ(decodeSnippets(prefs->bytesValue(prefs::kSnippets)).value_or(QList<Snippet>{}).size(), 1);
    // Valid JSON this time, but an object and not a list, which must be treated as unreadable too.
    // It differs from the bytes remembered earlier, so it gets a copy of its own.
    ASSERT_EQ(prefs->setBytes(prefs::kSnippets, QByteArray("{}")), QString());
    store.load();
    EXPECT_EQ(names(store.snippets()), QStringLiteral("A"));
    EXPECT_TRUE(store.unreadableCopy().has_value());
}

// Each change, from a list the case gives, with the preference set to a
// marker first so that a case can tell whether it was rewritten.
TEST_F(SnippetStoreTest, Changes) {
    const QUuid s1 = idOf('1');
    // Passes A and C, so in a list A B C D the rows B and D are hidden and the filtered positions
    // are 0 for A and 1 for C.
    const auto startsWithA = [](const Snippet &s) { return s.name == QStringLiteral("A") || s.name == QStringLiteral("C"); };
    // expect is the names of the resulting list joined together; saves says whether the preference
    // must have been rewritten, which for some operations is true even when the list stays the
    // same.
    struct Case {
        const char *what;
        QList<Snippet> start;
        std::function<void(SnippetLibrary &)> op;
        const char *expect;
        bool saves;
    };
    Snippet xNew = snip('X');
    xNew.text = QStringLiteral("new text");
    // Neither the 100 of snip() nor the 999 of the clock, so the comparison in the merge case
    // shows that an import keeps the incoming time.
    xNew.savedAt = Timestamp::fromSecondsSince2001(7);
    Snippet y = snip('Y');
    // Shares its id with y and differs in the text, which shows which of the two entries survives
    // a merge.
    Snippet yLater = snip('Y');
    yLater.text = QStringLiteral("later");
    const Case cases[] = {
        {"update of an unknown id", {snip('A')}, [](SnippetLibrary &l) { l.update(snip('Q')); }, "A", false},
        {"duplicate of an unknown id", {snip('A')}, [](SnippetLibrary &l) { EXPECT_FALSE(l.duplicate(idOf('Q'))); }, "A", false},
        {"delete of an unknown id still saves", {snip('A')}, [](SnippetLibrary &l) { l.remove(idOf('Q')); }, "A", true},
        {"delete", {snip('A'), snip('B')}, [](SnippetLibrary &l) { l.remove(idOf('A')); }, "B", true},
        {"moveBy -1 on the first", {snip('A'), snip('B')}, [](SnippetLibrary &l) { l.moveBy(idOf('A'), -1); }, "AB", false},
        {"moveBy +1 on the last", {snip('A'), snip('B')}, [](SnippetLibrary &l) { l.moveBy(idOf('B'), 1); }, "AB", false},
        {"moveBy of an unknown id", {snip('A'), snip('B')}, [](SnippetLibrary &l) { l.moveBy(idOf('Q'), 1); }, "AB", false},
        {"moveBy +1 swaps in the full list", {snip('A'), snip('B'), snip('C')}, [](SnippetLibrary &l) { l.moveBy(idOf('A'), 1); }, "BAC", true},
        {"move under a filter keeps hidden ones in place", {snip('A'), snip('B'), snip('C'), snip('D')},
         [&](SnippetLibrary &l) { l.move({1}, 0, startsWithA); }, "CBAD", true},
        {"move to the end of the shown rows", {snip('A'), snip('B'), snip('C'), snip('D')},
         [&](SnippetLibrary &l) { l.move({0}, 2, startsWithA); }, "CBAD", true},
        {"move two rows down", {snip('A'), snip('B'), snip('C'), snip('D')},
         [](SnippetLibrary &l) { l.move({0, 1}, 4, [](const Snippet &) { return true; }); }, "CDAB", true},
        {"reorder with an id twice: the first place wins", {snip('A'), snip('B'), snip('C')},
         [](SnippetLibrary &l) { l.reorder({idOf('C'), idOf('A'), idOf('C'), idOf('B')}); }, "CAB", true},
        {"reorder of a list holding an id twice", {snip('A'), snip('B'), snip('A')},
         [](SnippetLibrary &l) { l.reorder({idOf('B'), idOf('A')}); }, "BAA", true},
        {"reorder: unlisted ids last in their order", {snip('A'), snip('B'), snip('C')},
         [](SnippetLibrary &l) { l.reorder({idOf('C')}); }, "CAB", true},
        {"reorder with nothing saves", {snip('B'), snip('A')}, [](SnippetLibrary &l) { l.reorder({}); }, "BA", true},
        {"importMerge replaces in place and appends", {snip('W'), snip('X'), snip('Z')},
         [&](SnippetLibrary &l) {
             // X is known and is replaced at index 1, Y is new and goes to the end, so W X Z
             // becomes W X Z Y.
             l.importMerge({xNew, y});
             EXPECT_EQ(l.snippets().at(1), xNew); // the file's text and savedAt
         },
         "WXZY", true},
        {"importMerge of one new id twice keeps the later", {snip('A')},
         [&](SnippetLibrary &l) {
             // The first entry is appended, and the second then finds it by id and replaces it, so
             // the list grows by one.
             l.importMerge({y, yLater});
             EXPECT_EQ(l.snippets().last().text, QStringLiteral("later"));
         },
         "AY", true},
        {"importMerge of nothing saves", {snip('A')}, [](SnippetLibrary &l) { l.importMerge({}); }, "A", true},
        {"duplicate the third of five", {snip('A'), snip('B'), snip('C', QList<QUuid>{s1}), snip('D'), snip('E')},
         [&](SnippetLibrary &l) {
             // The copy lands at index 5, behind all five originals and not beside its source. It
             // keeps the text and the session scope but has a new id and the time of the clock.
             const auto copy = l.duplicate(idOf('C'));
             ASSERT_TRUE(copy);
             EXPECT_EQ(l.snippets().size(), 6);
             EXPECT_EQ(l.snippets().at(5), *copy);
             EXPECT_NE(copy->id, idOf('C'));
             EXPECT_EQ(copy->text, QStringLiteral("echo C"));
             EXPECT_EQ(copy->sessionIDs, QList<QUuid>{s1});
             EXPECT_EQ(copy->savedAt, Timestamp::fromSecondsSince2001(999));
         },
         "ABCDEC copy", true},
        {"update keeps the place and stamps the time", {snip('A'), snip('B'), snip('C')},
         [](SnippetLibrary &l) {
             Snippet b = snip('B');
             b.text = QStringLiteral("edited");
             l.update(b);
             EXPECT_EQ(l.snippets().at(1).text, QStringLiteral("edited"));
             // snip('B') came in with 100, so 999 proves that update() sets the time itself and
             // ignores the caller's.
             EXPECT_EQ(l.snippets().at(1).savedAt, Timestamp::fromSecondsSince2001(999));
         },
         "ABC", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new store for each case, while the preferences object is shared; setting the value
        // again below keeps the cases independent of one another.
        SnippetLibrary store(*prefs);
        store.setClock([] { return Timestamp::fromSecondsSince2001(999); });
        ASSERT_EQ(prefs->setBytes(prefs::kSnippets, encodeSnippets(c.start)), QString());
        store.load();
        // Makes sure that the case begins from its own list, so a failure further down is due to
        // the operation.
        ASSERT_EQ(store.snippets(), c.start);
        // Put in place after load(), so the store never has to decode it. If it is still there
        // after the operation, nothing was saved.
        const QByteArray marker("marker");
        ASSERT_EQ(prefs->setBytes(prefs::kSnippets, marker), QString());
        c.op(store);
        EXPECT_EQ(names(store.snippets()), QString::fromUtf8(c.expect));
        const QByteArray stored = prefs->bytesValue(prefs::kSnippets);
        // A saving operation must leave exactly the encoding of the list in memory, not merely
        // something other than the marker.
        if (c.saves)
            EXPECT_EQ(stored, encodeSnippets(store.snippets()));
        else
            EXPECT_EQ(stored, marker);
    }
}

TEST_F(SnippetStoreTest, SnippetsForASession) {
    const QUuid s1 = idOf('1');
    const QUuid s2 = idOf('2');
    SnippetLibrary store(*prefs);
    // Covers the kinds of scope: A and E have none, B has one session, D has two, and C has an
    // empty list. The merge fills the store without loading, so the built-ins stay out.
    store.importMerge({snip('A'), snip('B', QList<QUuid>{s1}), snip('C', QList<QUuid>{}),
                       snip('D', QList<QUuid>{s2, s1}), snip('E')});
    const struct {
        std::optional<QUuid> session;
        // Unscoped snippets are offered for any session and also without one. C appears in no row,
        // since an empty scope is not the same as none. The last session is named by no snippet
        // and gets the same two as no session at all.
        const char *expect;
    } cases[] = {{std::nullopt, "AE"}, {s1, "ABDE"}, {s2, "ADE"}, {idOf('9'), "AE"}};
    for (const auto &c : cases)
        EXPECT_EQ(names(store.snippets(c.session)), QString::fromUtf8(c.expect))
            << (c.session ? c.session->toString().toStdString() : "none");
}

} // namespace
