// The history strip over a real browser model: every row kind and state,
// the title table, Clear, the count, scrolling, folding shared through
// the preferences and kept over a restart, and folded updates.
#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/common/icons.h"
#include "app/common/theme_appearance.h"
#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/model/tests/sftp_test_support.h"
#include "app/sftp/views/busy_spinner.h"
#include "app/sftp/views/history_titles.h"
#include "app/sftp/views/transfer_strip.h"
#include "core/settings/preferences.h"
#include "tests/support/qt/widget_pictures.h"

namespace vendrel::test {
namespace {

using Op = SftpHistoryEntry::Op;
using Kind = SftpHistoryEntry::State::Kind;

// A file of its own, apart from the one the browser view tests use, so that a fold stored here
// does not reach them.
QString prefsFile() { return QDir(qEnvironmentVariable("VN_TEST_STATE")).filePath(QStringLiteral("strip-prefs.conf")); }

// A strip over an idle model, on show from the start because isVisible() is false for the parts of
// a hidden widget. The members are declared so that the strip is destroyed before the model and
// the preferences it refers to.
struct Strip : ::testing::Test {
    void SetUp() override {
        // Folding is stored in this file, so a fold left by an earlier test would start the next
        // one collapsed.
        QFile::remove(prefsFile());
        prefs = std::make_unique<Preferences>(prefsFile());
        model = std::make_unique<SftpBrowserModel>(sshSettings(), QStringLiteral("t"));
        strip = std::make_unique<TransferStrip>(*model, *prefs);
        strip->resize(760, 160);
        strip->show();
    }
    // The returned entry is a copy. Its id stays good for finding the row or finishing the
    // transfer, but its state does not follow the model's entry.
    SftpHistoryEntry add(QString name, Op op, std::uint64_t done = 0, std::uint64_t total = 0,
                         std::optional<QString> detail = {}) {
        SftpHistoryEntry e = SftpHistoryEntry::make(std::move(name), op, std::move(detail), total);
        e.done = done;
        model->appendHistory(e);
        return e;
    }
    // Updates are normally gathered and drawn later; syncNow() draws the pending one so that the
    // row matches the model at once. Rows follow the order in which entries were added, and an
    // index past the end gives null.
    HistoryRow *row(int i) {
        strip->syncNow();
        const auto rows = strip->rows();
        return i < rows.size() ? rows.at(i) : nullptr;
    }
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SftpBrowserModel> model;
    std::unique_ptr<TransferStrip> strip;
};

// The titles as the browser names them, and each operation's symbol.
TEST(StripTitles, FifteenOperationsInThreeStates) {
    struct Case {
        Op op;
        const char *running, *done, *failed, *symbol;
    } const cases[] = {
        {Op::download, "Downloading", "Downloaded", "Download failed", "arrow.down.doc"},
        {Op::upload, "Uploading", "Uploaded", "Upload failed", "arrow.up.doc"},
        {Op::moveToLocal, "Moving to Local", "Moved to Local", "Move to Local failed", "tray.and.arrow.down"},
        {Op::moveToRemote, "Moving to Remote", "Moved to Remote", "Move to Remote failed", "tray.and.arrow.up"},
        {Op::editOpen, "Opening for Edit", "Opened for Edit", "Open for Edit failed", "square.and.pencil"},
        {Op::editSave, "Saving to Remote", "Saved to Remote", "Save to Remote failed", "square.and.arrow.down"},
        {Op::editReload, "Reloading Remote Copy", "Reloaded Remote Copy", "Reload failed", "arrow.clockwise"},
        {Op::deleteRemote, "Deleting (remote)", "Deleted (remote)", "Remote delete failed", "trash"},
        {Op::deleteLocal, "Deleting (local)", "Deleted (local)", "Local delete failed", "trash"},
        {Op::renameRemote, "Renaming (remote)", "Renamed (remote)", "Remote rename failed", "pencil"},
        {Op::renameLocal, "Renaming (local)", "Renamed (local)", "Local rename failed", "pencil"},
        {Op::mkdirRemote, "Creating Folder (remote)", "New Folder (remote)", "Remote mkdir failed",
         "folder.badge.plus"},
        {Op::mkdirLocal, "Creating Folder (local)", "New Folder (local)", "Local mkdir failed", "folder.badge.plus"},
        {Op::createRemote, "Creating File (remote)", "New File (remote)", "Remote create failed", "doc.badge.plus"},
        {Op::createLocal, "Creating File (local)", "New File (local)", "Local create failed", "doc.badge.plus"},
    };
    // A new entry is running, so the first check needs no state set. The same entry is then marked
    // done and failed in turn. The failure text \"no\" is not part of the expected title, which
    // depends on the operation and the state alone.
    for (const Case &c : cases) {
        SftpHistoryEntry e = SftpHistoryEntry::make(QStringLiteral("x"), c.op);
        EXPECT_EQ(sftpHistoryTitle(e), QLatin1String(c.running)) << sftpHistoryOpName(c.op);
        e.state = SftpHistoryEntry::State::done();
        EXPECT_EQ(sftpHistoryTitle(e), QLatin1String(c.done)) << sftpHistoryOpName(c.op);
        e.state = SftpHistoryEntry::State::failed(QStringLiteral("no"));
        EXPECT_EQ(sftpHistoryTitle(e), QLatin1String(c.failed)) << sftpHistoryOpName(c.op);
        EXPECT_STREQ(sftpHistorySymbolName(c.op), c.symbol);
        // A symbol name with a spelling error would still match a table with the same error;
        // looking it up in the icon set shows that there is something to draw.
        EXPECT_TRUE(icons::contains(QLatin1String(c.symbol))) << c.symbol;
    }
}

TEST_F(Strip, EachRowKindShowsItsStatePart) {
    struct Case {
        const char *what;
        Op op;
        std::uint64_t done, total;
        std::optional<QString> detail;
        // In the table below, {} leaves the outer optional empty and the entry running, while
        // std::optional<QString>() fills it with an empty inner one and finishes the entry without
        // an error.
        std::optional<std::optional<QString>> finish; // none: running; inner none: done
        // Expected.
        bool bar, bytes, cancel, spinner, check, doneSize, error;
        const char *text; // bytes, doneSize or error text; detail for renames
        int barValue;
    };
    // The bar counts in thousandths: 512 of 2048 gives 250 and 3 of 4 gives 750. Sizes use decimal
    // units, so 2048 bytes read 2.05 kB. A total of 0 means that the size is unknown: the bar is
    // shown, but no byte text. Operations without progress have a spinner in place of the bar and
    // cannot be cancelled.
    const Case cases[] = {
        {"download under way", Op::download, 512, 2048, {}, {}, true, true, true, false, false, false, false,
         "512 bytes / 2.05 kB", 250},
        {"download of unknown size", Op::download, 0, 0, {}, {}, true, false, true, false, false, false, false, "",
         0},
        {"edit save under way", Op::editSave, 3, 4, {}, {}, true, true, true, false, false, false, false,
         "3 bytes / 4 bytes", 750},
        {"remote rename", Op::renameRemote, 0, 0, QStringLiteral("new.txt"), {}, false, false, false, true, false,
         false, false, "\u2192 new.txt", 0},
        {"local delete", Op::deleteLocal, 0, 0, {}, {}, false, false, false, true, false, false, false, "", 0},
        {"finished folder", Op::mkdirRemote, 0, 0, {}, std::optional<QString>(), false, false, false, false, true,
         false, false, "", 0},
        {"finished upload", Op::upload, 2048, 2048, {}, std::optional<QString>(), false, false, false, false, true,
         true, false, "2.05 kB", 0},
        {"failed move", Op::moveToRemote, 10, 100, {}, QStringLiteral("Permission denied"), false, false, false,
         false, false, false, true, "Permission denied", 0},
    };
    for (const Case &c : cases) {
        // Each case needs an empty history, because row(0) and history().first() must both be the
        // entry it adds.
        model->clearHistory();
        const SftpHistoryEntry e = add(QStringLiteral("report.txt"), c.op, c.done, c.total, c.detail);
        // The entry is finished before row(0) draws it, so the row goes straight to its final
        // state.
        if (c.finish)
            model->finishHistory(e.id, *c.finish);
        HistoryRow *r = row(0);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->title()->text(), sftpHistoryTitle(model->history().first())) << c.what;
        EXPECT_EQ(r->name()->fullText(), QStringLiteral("report.txt")) << c.what;
        EXPECT_EQ(r->name()->toolTip(), QStringLiteral("report.txt")) << c.what;
        EXPECT_EQ(r->bar()->isVisible(), c.bar) << c.what;
        EXPECT_EQ(r->bytes()->isVisible(), c.bytes) << c.what;
        EXPECT_EQ(r->cancelButton()->isVisible(), c.cancel) << c.what;
        EXPECT_EQ(r->spinner()->isVisible(), c.spinner) << c.what;
        EXPECT_EQ(r->check()->isVisible(), c.check) << c.what;
        EXPECT_EQ(r->doneSize()->isVisible(), c.doneSize) << c.what;
        EXPECT_EQ(r->error()->isVisible(), c.error) << c.what;
        EXPECT_EQ(r->detail()->isVisible(), c.detail.has_value()) << c.what;
        // Value and texts are compared only for the parts on show; what a hidden part holds is
        // left open.
        if (c.bar) {
            EXPECT_EQ(r->bar()->value(), c.barValue) << c.what;
        }
        if (c.bytes) {
            EXPECT_EQ(r->bytes()->text(), QString::fromUtf8(c.text)) << c.what;
        }
        if (c.doneSize) {
            EXPECT_EQ(r->doneSize()->text(), QString::fromUtf8(c.text)) << c.what;
        }
        if (c.error) {
            EXPECT_EQ(r->error()->toolTip(), QString::fromUtf8(c.text)) << c.what;
        }
        if (c.detail) {
            EXPECT_EQ(r->detail()->fullText(), QString::fromUtf8(c.text)) << c.what;
            EXPECT_EQ(r->detail()->toolTip(), *c.detail) << c.what << ": the help is the new name alone";
        }
        EXPECT_EQ(r->symbolName(), QLatin1String(sftpHistorySymbolName(c.op))) << c.what;
    }
}

TEST_F(Strip, CancelGoesToTheModelWithTheRowsId) {
    // Nothing runs on the idle model: cancelling an unknown transfer is
    // ignored, and the row stays as it is.
    const SftpHistoryEntry e = add(QStringLiteral("big.iso"), Op::download, 1, 10);
    HistoryRow *r = row(0);
    ASSERT_TRUE(r);
    // The row carries the id of the entry, by which the model can tell which transfer a click on
    // Cancel is for.
    EXPECT_EQ(r->id(), e.id);
    r->cancelButton()->click();
    EXPECT_TRUE(model->history().first().isRunning());
}

TEST_F(Strip, TimesAreTheEndOnceFinishedElseTheStart) {
    SftpHistoryEntry e = SftpHistoryEntry::make(QStringLiteral("a"), Op::upload);
    // A fixed start makes the expected text exact. The entry is still running, so this is the time
    // its row shows.
    e.startedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    model->appendHistory(e);
    EXPECT_EQ(row(0)->time()->text(), QStringLiteral("03:04:05"));
    SftpHistoryEntry f = e;
    // The copy needs an id of its own, or two entries would claim to be the same one. It keeps the
    // start of 03:04:05, so 13:14:15 in its row can only come from the end time.
    f.id = QUuid::createUuid();
    f.state = SftpHistoryEntry::State::done();
    f.endedAt = QDateTime(QDate(2026, 1, 2), QTime(13, 14, 15));
    model->appendHistory(f);
    EXPECT_EQ(row(1)->time()->text(), QStringLiteral("13:14:15"));
}

// Two running entries, of which one is finished: the button goes from disabled to enabled, and the
// click removes a while b stays. The count covers running entries too, so it reads 2 and then 1.
TEST_F(Strip, ClearIsForFinishedEntriesAndTheCountShowsAll) {
    const SftpHistoryEntry a = add(QStringLiteral("a"), Op::download, 0, 10);
    const SftpHistoryEntry b = add(QStringLiteral("b"), Op::upload, 0, 10);
    strip->syncNow();
    EXPECT_EQ(strip->countLabel()->text(), QStringLiteral("2"));
    EXPECT_FALSE(strip->clearButton()->isEnabled()) << "every entry runs";
    model->finishHistory(a.id, std::nullopt);
    strip->syncNow();
    EXPECT_TRUE(strip->clearButton()->isEnabled());
    strip->clearButton()->click();
    strip->syncNow();
    ASSERT_EQ(model->history().size(), 1);
    EXPECT_EQ(model->history().first().id, b.id);
    EXPECT_EQ(strip->countLabel()->text(), QStringLiteral("1"));
    EXPECT_EQ(strip->rows().size(), 1);
}

TEST_F(Strip, AFailureTextIsCutAt260WithTheWholeTextAsTooltip) {
    // 239 characters, the last 200 of them without a space, are far more than fits in the error
    // column.
    const QString longText = QStringLiteral("The server refused the request because ") + QString(200, QLatin1Char('x'));
    const SftpHistoryEntry e = add(QStringLiteral("a"), Op::upload, 0, 10);
    model->finishHistory(e.id, longText);
    HistoryRow *r = row(0);
    // The strip is made wide enough that room is not what cuts the text; the limit of kErrorWidth
    // is.
    strip->resize(1400, 160);
    // The text is cut to the width that the layout gives it, so the check has to wait until that
    // layout has been done.
    ASSERT_TRUE(waitUntil([&] { return r->error()->width() > 0 && r->error()->shownText() != longText; }));
    EXPECT_LE(r->error()->width(), HistoryRow::kErrorWidth);
    EXPECT_TRUE(r->error()->shownText().endsWith(QChar(0x2026))) << "cut at the end";
    EXPECT_EQ(r->error()->toolTip(), longText);
}

// scrolls() counts how often the strip went to its end. The test compares it before and after a
// new entry, a finished one and an entry added while folded.
TEST_F(Strip, OnlyANewCountScrollsAndOnlyWhileExpanded) {
    strip->syncNow();
    const int start = strip->scrolls();
    std::vector<SftpHistoryEntry> entries;
    for (int i = 0; i < 8; ++i) {
        entries.push_back(add(QStringLiteral("file-%1").arg(i), Op::download, 0, 10));
        // Drawn after each entry on purpose: eight additions gathered into one update would not
        // show that each new count scrolls.
        strip->syncNow();
    }
    EXPECT_EQ(strip->scrolls(), start + 8);
    QScrollBar *bar = strip->list()->verticalScrollBar();
    // The range of the scroll bar is known only after the rows are laid out, so the position is
    // waited for. A maximum above 0 makes sure that there is something to scroll.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }))
        << "the last row touches the bottom";
    EXPECT_LE(strip->list()->height(), TransferStrip::kMaxListHeight);

    model->finishHistory(entries.front().id, std::nullopt);
    strip->syncNow();
    EXPECT_EQ(strip->scrolls(), start + 8) << "finishing keeps the count";

    strip->foldButton()->click();
    ASSERT_TRUE(strip->collapsed());
    EXPECT_FALSE(strip->list()->isVisible());
    // The count does go up here, from 8 to 9, so it is the fold alone that keeps the list from
    // scrolling.
    add(QStringLiteral("while folded"), Op::upload, 0, 1);
    strip->syncNow();
    EXPECT_EQ(strip->scrolls(), start + 8) << "nothing scrolls while folded";
}

TEST_F(Strip, FoldingIsSharedLiveAndKeptOverARestart) {
    add(QStringLiteral("a"), Op::download, 0, 10);
    // Two strips over different models have nothing in common but the preferences object, so that
    // is the way a fold travels from one to the other.
    SftpBrowserModel other(sshSettings(), QStringLiteral("other"));
    other.appendHistory(SftpHistoryEntry::make(QStringLiteral("b"), Op::upload));
    TransferStrip second(other, *prefs);
    EXPECT_FALSE(strip->collapsed());
    EXPECT_FALSE(second.collapsed());
    strip->foldButton()->click();
    EXPECT_TRUE(strip->collapsed());
    EXPECT_TRUE(second.collapsed()) << "one fold folds every browser";
    // The second strip was never shown, so isVisible() would be false even unfolded. isHidden()
    // tells whether the list itself was put away.
    EXPECT_TRUE(second.list()->isHidden());

    // A new process reads the same file.
    Preferences again(prefsFile());
    TransferStrip restarted(*model, again);
    EXPECT_TRUE(restarted.collapsed());
    restarted.foldButton()->click();
    EXPECT_FALSE(restarted.collapsed());
    // One more fresh reader, this time to see that unfolding is written as well and not just
    // applied to the strip.
    EXPECT_FALSE(Preferences(prefsFile()).boolValue(prefs::kSftpHistoryCollapsed));
}

// syncs() counts redraws. Without a turn of the event loop 200 signals add none; once the loop
// runs they add a single one.
TEST_F(Strip, ABurstOfProgressIsOneUpdate) {
    const SftpHistoryEntry e = add(QStringLiteral("a"), Op::download, 0, 1000);
    strip->syncNow();
    const int before = strip->syncs();
    for (int i = 0; i < 200; ++i)
        emit model->historyChanged();
    EXPECT_EQ(strip->syncs(), before) << "nothing is redrawn per signal";
    ASSERT_TRUE(waitUntil([&] { return strip->syncs() > before; }));
    // One more turn gives a second redraw the chance to show itself, so that the exact count below
    // means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(strip->syncs(), before + 1);
}

TEST_F(Strip, Pictures) {
    for (bool dark : {false, true}) {
        ThemeAppearance::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
        QApplication::setPalette(ThemeAppearance::paletteFor(dark ? Appearance::dark : Appearance::light));
        // A new model for each tone, so the second picture does not hold the rows of the first
        // twice.
        SftpBrowserModel m(sshSettings(), QStringLiteral("pictures"));
        // Returns the new entry's id, so that an entry can be added and finished in one statement.
        // Entries not passed to finishHistory() stay running, so the picture has finished, running
        // and failed rows together.
        auto put = [&](const char *name, Op op, std::uint64_t done, std::uint64_t total,
                       std::optional<QString> detail = {}) {
            SftpHistoryEntry e = SftpHistoryEntry::make(QString::fromUtf8(name), op, std::move(detail), total);
            e.done = done;
            m.appendHistory(e);
            return e.id;
        };
        m.finishHistory(put("photos", Op::mkdirRemote, 0, 0), std::nullopt);
        m.finishHistory(put("report.pdf", Op::upload, 2048, 2048), std::nullopt);
        // 400 of 650 million bytes, a bar a little over three fifths full.
        put("debian-12.iso", Op::download, 400'000'000, 650'000'000);
        put("old-name.txt", Op::renameRemote, 0, 0, QStringLiteral("new-name.txt"));
        // The text is longer than the error column, so the picture also shows a failure that is
        // cut.
        m.finishHistory(put("secret.key", Op::moveToLocal, 0, 10),
                        QStringLiteral("secret.key: Permission denied while opening the file for reading on the "
                                       "server, which keeps it for root alone"));
        TransferStrip s(m, *prefs);
        s.show();
        s.syncNow();
        QCoreApplication::processEvents();
        // The height comes from the size hint, which follows the rows, so they are drawn and laid
        // out first and the picture takes in the strip at its natural height.
        s.resize(820, s.sizeHint().height());
        QCoreApplication::processEvents();
        const QString path = saveWidgetPicture(s, dark ? QStringLiteral("strip-dark") : QStringLiteral("strip-light"));
        ASSERT_FALSE(path.isEmpty());
        // More than eight colours means that rows, symbols and text were drawn and not just the
        // background.
        EXPECT_GT(distinctColours(QImage(path)), 8);
    }
    // Put back because the appearance outlives the test and later ones expect the light mode.
    ThemeAppearance::instance().setMode(ThemeMode::light);
}

} // namespace
} // namespace vendrel::test
