// The update windows offscreen over a library-like window, with the real
// checker against the local HTTPS server and releases signed by
// tools/sign-update: the offer and the lock, the progress sheet through a
// real install (pictures light and dark), the "Update failed" alert with
// the tree untouched, and the swap at exit in a separate process.
#include "app/common/theme_appearance.h"
#include "app/shell/update/tests/update_release_fixture.h"
#include "app/shell/update/widgets/update_progress_sheet.h"
#include "app/shell/update/widgets/update_windows.h"
#include "tests/support/qt/widget_pictures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <map>

namespace vendrel {
namespace {

using namespace vendrel::test;
using Phase = UpdateChecker::Phase;

// Used for trace texts, picture names and release names, so a light and a dark run never write
// over each other's files.
QString themeName(bool dark) { return dark ? QStringLiteral("dark") : QStringLiteral("light"); }

// Finds a button by its exact shown text and returns null when no button carries it. Looking it up
// by label means a test presses what the user would read, not whatever button happens to sit in a
// given place.
QAbstractButton *buttonNamed(QMessageBox *box, const QString &text) {
    for (QAbstractButton *b : box->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

// A shown window for the sheets, an installer over its own tree and the
// update windows over both.
struct Scene {
    // The opener is replaced only after UpdateWindows exists, because that constructor installs
    // the one that calls the desktop. Set any earlier, this one would be overwritten, and
    // "Download" would go to the desktop instead of being added to the list.
    explicit Scene(const QString &name, bool locked = false) : in(name) {
        window.resize(640, 400);
        window.show();
        windows = std::make_unique<UpdateWindows>(in.checker.get(), &window, locked);
        in.checker->setUrlOpener([this](const QUrl &url) { opened << url; });
    }
    // The windows go first, while the checker and the parent window they refer to are still alive.
    // The theme is shared by the whole process, so it is put back to light; a test that wants dark
    // has to set it again for each scene.
    ~Scene() {
        windows.reset();
        ThemeAppearance::instance().setMode(ThemeMode::light);
    }
    // Reads the feed and waits for the offer to show.
    QMessageBox *offer() {
        // The check only starts here, and the offer appears once the feed has been read, hence the
        // wait. ASSERT cannot be used in a function that returns a value, so after a timeout the
        // result may be null and callers must test it.
        in.checker->check(true);
        EXPECT_TRUE(waitUntil([&] { return windows->offer() && windows->offer()->isVisible(); }));
        return windows->offer();
    }
    // Members are destroyed in reverse order, so the checker inside this one outlives the window.
    // Keep it declared first.
    Installer in;
    QMainWindow window;
    std::unique_ptr<UpdateWindows> windows;
    QList<QUrl> opened;
};

// Takes one box per policy through its whole life: held back by the lock, shown on unlock,
// pictured in both themes, hidden and brought back by the lock, then answered. "install" is
// answered with Escape and "notify" with its accept button, and both must end snoozed.
TEST(UpdateWindows, OfferByPolicyAndLock) {
    struct Case {
        const char *policy;
        QString message, accept, cancel;
    };
    // The policy changes the question and both labels, but not the versions: 1.4.0 is what gets
    // published below, and 1.3.9 is what the installed tree reports.
    const std::vector<Case> cases = {
        {"install", QStringLiteral("Vendrel 1.4.0 is available — you're on 1.3.9. Update and restart?"),
         QStringLiteral("Do it"), QStringLiteral("Next time")},
        {"notify", QStringLiteral("Vendrel 1.4.0 is available — you're on 1.3.9."), QStringLiteral("Download"),
         QStringLiteral("Later")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.policy);
        // A name for each policy keeps the published releases apart, so one round cannot read the
        // feed of the other.
        const QString name = QStringLiteral("offer-") + QLatin1String(c.policy);
        publish(name, QStringLiteral("vendrel"), QStringLiteral("1.4.0"));
        // Locked at first: the offer waits for the unlock.
        Scene s(name, true);
        s.in.checker->setPolicy(QLatin1String(c.policy));
        s.in.checker->check(true);
        // The wait is on the checker's value and not on a box, because while locked no box is
        // made. Only once the value is there does the null offer below prove that the lock held it
        // back, and not that the feed was still on its way.
        ASSERT_TRUE(waitUntil([&] { return s.in.checker->available().has_value(); }));
        EXPECT_EQ(s.windows->offer(), nullptr);
        // Unlocking builds the box within this call, so the pointer can be read at once; only its
        // becoming visible is waited for.
        s.windows->setLocked(false);
        QMessageBox *box = s.windows->offer();
        ASSERT_TRUE(box);
        ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Update available"));
        EXPECT_EQ(box->informativeText(), c.message);
        ASSERT_EQ(box->buttons().size(), 2);
        QAbstractButton *accept = buttonNamed(box, c.accept);
        QAbstractButton *cancel = buttonNamed(box, c.cancel);
        ASSERT_TRUE(accept && cancel);
        // The reject role and the escape button must both belong to the cancelling button, since
        // the Escape key sent further down counts on it.
        EXPECT_EQ(box->buttonRole(cancel), QMessageBox::RejectRole);
        EXPECT_EQ(box->escapeButton(), cancel);
        for (bool dark : {false, true}) {
            ThemeAppearance::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
            // The palette reaches an open box through posted events.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            const QString picture = saveWidgetPicture(*box, QStringLiteral("offer-%1-%2").arg(QLatin1String(c.policy), themeName(dark)));
            const QImage image(picture);
            // More than two colours tells a painted box from a blank picture. The pixel at (2, 2)
            // lies in the corner, clear of text and buttons; lightness runs from 0 to 255, so a
            // value under 128 counts as dark.
            EXPECT_GT(distinctColours(image), 2);
            // The box's own background follows the theme.
            EXPECT_EQ(image.pixelColor(2, 2).lightness() < 128, dark);
        }
        // Locking hides the offer without answering it.
        s.windows->setLocked(true);
        // The pointer is cleared within setLocked, while the checker keeps its value: the box is
        // disconnected before it is closed, so its closing is not taken for an answer.
        EXPECT_EQ(s.windows->offer(), nullptr);
        EXPECT_TRUE(s.in.checker->available());
        s.windows->setLocked(false);
        // The pointer must be fetched again. The earlier box was closed and deletes itself, and
        // unlocking made a new one.
        box = s.windows->offer();
        ASSERT_TRUE(box);
        ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));

        if (QLatin1String(c.policy) == QLatin1String("notify")) {
            // "Download" opens the archive (this tree installs itself) and snoozes.
            buttonNamed(box, c.accept)->click();
            // Comparing whole lists also checks that the address was opened exactly once.
            EXPECT_EQ(s.opened, QList<QUrl>{s.in.checker->archiveUrl()});
            EXPECT_FALSE(s.in.checker->busy());
        } else {
            // Escape is "Next time": snoozed, nothing installed.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // QMessageBox turns Escape into a click on its escape button, so this takes the same
            // path as pressing "Next time".
            QApplication::sendEvent(box, &escape);
            EXPECT_TRUE(s.opened.isEmpty());
            EXPECT_FALSE(s.in.checker->busy());
        }
        // Both answers end the same way: the version is remembered as snoozed and the checker no
        // longer holds an offer.
        EXPECT_EQ(s.in.checker->snoozed(), QStringLiteral("1.4.0"));
        EXPECT_FALSE(s.in.checker->available());
        EXPECT_TRUE(waitUntil([&] { return s.windows->offer() == nullptr; }));
        EXPECT_EQ(s.windows->progress(), nullptr);
    }
}

// What the sheet showed in one phase.
struct Seen {
    // Filled from the sheet itself and not from the checker, so the tests compare what a user
    // would have seen. The byte line is empty while its label is hidden.
    bool visible = false;
    QString headline, phase, bytes;
    bool indeterminate = false;
};

// "Do it" through to the end, with the sheet recorded in every phase and
// pictured once per phase.
std::map<Phase, Seen> acceptAndWatch(Scene &s, bool dark) {
    // Works by listening to the checker's phase signal while the install runs, then returns a map
    // with one entry for each phase in which a sheet existed. A phase that was skipped has no
    // entry, so look it up with count() before at().
    std::map<Phase, Seen> seen;
    bool downloadPictured = false;
    // The handler refers to locals of this function, so it must be disconnected on both ways out;
    // a later phase change would otherwise write into variables that are gone.
    const auto watch = QObject::connect(s.in.checker.get(), &UpdateChecker::installPhaseChanged, &s.window, [&, dark] {
        const Phase phase = s.in.checker->installPhase().phase;
        UpdateProgressSheet *sheet = s.windows->progress();
        if (phase == Phase::Idle || !sheet)
            return;
        // Slots run in the order they were connected. UpdateWindows connected before this handler,
        // so the sheet already exists here, but the sheet connected after it and still shows the
        // previous phase. Without this call each record would be one step behind.
        sheet->refresh();
        Seen now{sheet->isVisible(), sheet->headlineText(), sheet->phaseLabelText(), sheet->byteLineText(),
                 sheet->bar()->maximum() == 0};
        const bool first = !seen.count(phase);
        // The download's last report, with its total.
        if (first || phase == Phase::Downloading)
            seen[phase] = now;
        // The download is pictured once its total has arrived.
        const auto &p = s.in.checker->installPhase();
        // With a total of 1000, a report of 400 takes no picture and the report of 1000 does. The
        // flag keeps a repeated final report from taking a second one, and an unknown total never
        // counts as done.
        const bool downloadDone = phase == Phase::Downloading && p.total && p.received == *p.total && !downloadPictured;
        if ((first && phase != Phase::Downloading) || downloadDone) {
            downloadPictured |= downloadDone;
            // Indexed by the number of the phase, so the order must match the enum. The idle name
            // only fills its place, as the handler returns early in that phase.
            static const char *names[] = {"idle", "downloading", "verifying", "installing", "restarting"};
            saveWidgetPicture(*sheet, QStringLiteral("progress-%1-%2").arg(QLatin1String(names[int(phase)]), themeName(dark)));
        }
    });
    QMessageBox *box = s.offer();
    EXPECT_TRUE(box);
    if (!box) {
        QObject::disconnect(watch);
        return seen;
    }
    buttonNamed(box, QStringLiteral("Do it"))->click();
    EXPECT_FALSE(s.in.checker->available());
    // There are two ways to finish: a failed install stops being busy without asking for a quit,
    // while a good one asks for the quit. Waiting for only one of them would run into the timeout
    // in the other case.
    EXPECT_TRUE(waitUntil([&] { return !s.in.checker->busy() || s.in.quit.asked > 0; }));
    QObject::disconnect(watch);
    return seen;
}

// Runs a real install once per theme, then checks in turn the outcome, the texts recorded on the
// way, the sheet's refusal to be dismissed, and the swap itself.
TEST(UpdateWindows, GoodInstallShowsProgressAndAsksToRestart) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(themeName(dark).toStdString());
        // Set inside the loop and before the scene, because the previous scene put the theme back
        // to light when it went.
        ThemeAppearance::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
        const QString name = QStringLiteral("good-") + themeName(dark);
        publish(name, QStringLiteral("vendrel"), QStringLiteral("1.4.0"));
        Scene s(name);
        s.in.checker->setPolicy(QStringLiteral("install"));
        const auto seen = acceptAndWatch(s, dark);

        // The sheet closed and its closing asked for the quit, once.
        EXPECT_EQ(s.in.quit.asked, 1);
        EXPECT_EQ(s.windows->progress(), nullptr);
        EXPECT_EQ(s.windows->failure(), nullptr);
        EXPECT_FALSE(s.in.checker->installError());
        ASSERT_TRUE(PendingUpdateSwap::current);
        // The pending swap is static and outlives the scene. It is copied for the probe below and
        // then cleared, so that the next round and the failure test, which expects none, start
        // without it.
        const PendingUpdateSwap swap = *PendingUpdateSwap::current;
        PendingUpdateSwap::current.reset();

        const std::map<Phase, QString> texts = {{Phase::Downloading, QStringLiteral("Downloading update…")},
                                                {Phase::Verifying, QStringLiteral("Verifying download…")},
                                                {Phase::Installing, QStringLiteral("Installing update…")},
                                                {Phase::Restarting, QStringLiteral("Restarting…")}};
        // Presence is asserted first because at() throws for a phase that was never recorded.
        for (const auto &[phase, text] : texts) {
            ASSERT_TRUE(seen.count(phase)) << text.toStdString();
            const Seen &v = seen.at(phase);
            EXPECT_TRUE(v.visible) << text.toStdString();
            EXPECT_EQ(v.headline, QStringLiteral("Updating Vendrel"));
            EXPECT_EQ(v.phase, text);
            // Only the download has a measurable share. Its record is the last report, when the
            // total is known, so the bar has a range and the byte line is filled; the other phases
            // show a busy bar and no bytes.
            EXPECT_EQ(v.indeterminate, phase != Phase::Downloading) << text.toStdString();
            EXPECT_EQ(v.bytes.isEmpty(), phase != Phase::Downloading) << text.toStdString();
        }
        const QLocale locale;
        // The expected text comes from the served file. At the last report received equals total,
        // so both halves are the same: 2048 bytes read "2.00 KiB / 2.00 KiB" in an English locale.
        const qint64 size = QFileInfo(httpsRoot() + QStringLiteral("/rel-") + name + QLatin1Char('/') + kArchive).size();
        EXPECT_EQ(seen.at(Phase::Downloading).bytes,
                  locale.formattedDataSize(size) + QStringLiteral(" / ") + locale.formattedDataSize(size));

        // Escape and closing leave the sheet up.
        {
            // A separate sheet on which finish() is never called. The key, the window's close and
            // a direct reject() are three different entries into the dialog, and each has its own
            // guard.
            UpdateProgressSheet sheet(s.in.checker.get(), &s.window);
            sheet.show();
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&sheet, &escape);
            sheet.close();
            sheet.reject();
            EXPECT_TRUE(sheet.isVisible());
        }

        // Until the quit the tree is the old one; then the exit hook of a
        // separate program swaps it and runs the new one.
        EXPECT_EQ(readFile(s.in.root + QStringLiteral("/bin/vendrel")), kOldProgram);
        QProcess probe;
        // The swap happens as a process exits, so it needs a process of its own; this one has to
        // live on to look at the result. The arguments are the new tree, the place it goes to and
        // the staging folder.
        probe.start(QStringLiteral(VN_SWAP_AT_EXIT), {swap.staged, swap.target, swap.staging});
        ASSERT_TRUE(probe.waitForFinished(30000));
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        // The exact output shows that the new program was started after the swap, not merely
        // copied into place.
        EXPECT_EQ(probe.readAllStandardOutput(), QByteArray("new vendrel 1.4.0\n"));
        EXPECT_TRUE(readFile(s.in.root + QStringLiteral("/bin/vendrel")).contains("new vendrel 1.4.0"));
        EXPECT_TRUE(stagingLeft(s.in.parent).isEmpty());
        // Hidden entries are listed too, so a leftover staging folder or backup beside the tree
        // would show up here.
        EXPECT_EQ(QDir(s.in.parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Vendrel")});
    }
}

// Each case breaks the release at a different step: the signature, the checksum, then the
// unpacking. Whatever the step, the alert must show the reason and the installed tree must stay as
// it was.
TEST(UpdateWindows, FailedInstallShowsTheTextAndChangesNothing) {
    struct Case {
        const char *name;
        std::function<void(const QString &name)> publishRelease;
        QString error; // empty: tar's own words
    };
    const auto archivePath = [](const QString &n) {
        return httpsRoot() + QStringLiteral("/rel-") + n + QLatin1Char('/') + kArchive;
    };
    const std::vector<Case> cases = {
        {"bad-signature",
         [](const QString &n) { publish(n, QStringLiteral("vendrel"), QStringLiteral("1.4.0"), {}, keys().other); },
         QStringLiteral("Downloaded archive isn't signed by the Vendrel release key — refusing to install")},
        {"truncated",
         [&](const QString &n) {
             publish(n, QStringLiteral("vendrel"), QStringLiteral("1.4.0"));
             // Cut after publishing, so the release still describes the full file while the server
             // hands out only its first half.
             QFile::resize(archivePath(n), QFileInfo(archivePath(n)).size() / 2);
         },
         QStringLiteral("SHA-256 of the downloaded archive doesn't match the release")},
        // Signed as published, but no xz archive inside.
        {"not-an-archive",
         [&](const QString &n) {
             publish(n, QStringLiteral("vendrel"), QStringLiteral("1.4.0"));
             // The overwritten file has to be signed again with the release key. Otherwise the
             // case would already stop at a check before the unpacking, which is the step it is
             // there to reach.
             writeFile(archivePath(n), QByteArray("this is no archive\n").repeated(50));
             run(signTool(), {QStringLiteral("sign"), QStringLiteral("--key"), keys().release,
                              QStringLiteral("--version"), QStringLiteral("1.4.0"), archivePath(n)});
         },
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        c.publishRelease(name);
        Scene s(name);
        s.in.checker->setPolicy(QStringLiteral("install"));
        // The recorded phases are not needed here; the call serves to accept the offer and wait
        // for the install to end.
        acceptAndWatch(s, false);
        // The alert is opened from a timer after the progress sheet has gone, so it may not be
        // visible yet when the install ends.
        ASSERT_TRUE(waitUntil([&] { return s.windows->failure() && s.windows->failure()->isVisible(); }));
        QMessageBox *box = s.windows->failure();
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Update failed"));
        // The wording of tar differs between systems, so only the presence of some text is
        // checked.
        if (c.error.isEmpty())
            EXPECT_FALSE(box->informativeText().isEmpty());
        else
            EXPECT_EQ(box->informativeText(), c.error);
        EXPECT_EQ(s.windows->progress(), nullptr);
        saveWidgetPicture(*box, QStringLiteral("failed-%1").arg(name));
        // Nothing changed: the old tree, no staging, no quit, no swap.
        EXPECT_EQ(readFile(s.in.root + QStringLiteral("/bin/vendrel")), kOldProgram);
        EXPECT_TRUE(stagingLeft(s.in.parent).isEmpty());
        EXPECT_EQ(s.in.quit.asked, 0);
        EXPECT_FALSE(PendingUpdateSwap::current);
        EXPECT_FALSE(s.in.checker->busy());
        // "OK" clears the error.
        box->button(QMessageBox::Ok)->click();
        // The click clears the error before it returns, so this can be checked at once. The
        // pointer turns null only when the closed box is really deleted, which takes the event
        // loop, hence the wait below.
        EXPECT_FALSE(s.in.checker->installError());
        EXPECT_TRUE(waitUntil([&] { return s.windows->failure() == nullptr; }));
    }
    // The alert in dark, over the last scene's text.
    ThemeAppearance::instance().setMode(ThemeMode::dark);
    {
        // A release name of its own, so the light picture and the first case's files are left
        // alone.
        const QString name = QStringLiteral("bad-signature-dark");
        publish(name, QStringLiteral("vendrel"), QStringLiteral("1.4.0"), {}, keys().other);
        Scene s(name);
        s.in.checker->setPolicy(QStringLiteral("install"));
        acceptAndWatch(s, true);
        ASSERT_TRUE(waitUntil([&] { return s.windows->failure() && s.windows->failure()->isVisible(); }));
        saveWidgetPicture(*s.windows->failure(), QStringLiteral("failed-bad-signature-dark"));
    }
}

} // namespace
} // namespace vendrel
