// The shared controls, the ready panel and the sheets' pure rules: MenuPick
// widths, the middle-elided key row, the sheet frame, the panel's copy
// reset on a test clock, its three-line public line, "Used by", Return;
// the rule tables of the three sheets.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "app/keys/key_sheet_openers.h"
#include "app/keys/key_success_panel.h"
#include "app/keys/model/key_export_model.h"
#include "app/keys/model/key_generator_model.h"
#include "app/keys/model/key_import_model.h"
#include "app/keys/tests/sheets_test_support.h"

namespace vendrel {
namespace {

using namespace vendrel::test;

// Builds a key from values alone, with no file behind path. The type is Ed25519 whatever
// publicLine holds, so a sample with an ssh-rsa line still has that keyType.
ManagedKey sampleKey(const QString &path, const QString &publicLine) {
    ManagedKey k;
    k.path = path;
    k.keyType = QStringLiteral("ssh-ed25519");
    k.comment = QStringLiteral("alice@example");
    k.fingerprint = QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
    k.publicLine = publicLine;
    return k;
}

const QString kShortLine =
    QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl alice@example");

// A test clock for the "Copied" reset: calls wait until advanced past.
struct ManualClock {
    // One postponed call; due is a point on the clock in milliseconds, not a delay.
    struct Pending {
        qint64 due;
        std::function<void()> call;
    };
    qint64 now = 0;
    QList<Pending> pending;
    // Moves the time first and then runs what is due, including a call due exactly now. With calls
    // due at 1400 and 2400, going from 1399 by 1 runs the first and leaves the second.
    void advance(qint64 ms) {
        now += ms;
        // The stable sort keeps calls with the same due time in the order in which they were
        // added.
        std::stable_sort(pending.begin(), pending.end(), [](auto &a, auto &b) { return a.due < b.due; });
        // takeFirst() removes an entry before its call runs, so a call may add new entries to the
        // list.
        while (!pending.isEmpty() && pending.first().due <= now)
            pending.takeFirst().call();
    }
};

TEST(MenuPick, CappedWidthAndGrowth) {
    // Without a cap the control fills the row inside its margins; with 170 or 240 it keeps exactly
    // that width in a box 400 wide.
    for (const std::optional<int> cap : {std::optional<int>(), std::optional<int>(170), std::optional<int>(240)}) {
        QWidget box;
        auto *row = new QHBoxLayout(&box);
        int chosen = -1;
        // The 2 is the value of the entry chosen at the start, not its index: "Two" is at index 1.
        auto *pick = new MenuPick({{QStringLiteral("One"), 1}, {QStringLiteral("Two"), 2}}, 2,
                                  [&](int v) { chosen = v; }, cap, &box);
        row->addWidget(pick);
        box.resize(400, 40);
        box.show();
        // Lays the row out at once, so the width can be read without waiting for events.
        row->activate();
        if (cap)
            EXPECT_EQ(pick->width(), *cap);
        else
            EXPECT_EQ(pick->width(), box.width() - row->contentsMargins().left() - row->contentsMargins().right());
        EXPECT_EQ(pick->selection(), 2);
        EXPECT_EQ(pick->currentText(), QStringLiteral("Two"));
        // Stands in for a user's choice. The signal carries the index 0, and the callback must
        // receive the value of that entry, 1.
        emit pick->activated(0);
        EXPECT_EQ(chosen, 1);
    }
}

TEST(KeyGridRow, LongNameElidedInTheMiddleWithTheType) {
    QWidget box;
    auto *grid = new QGridLayout(&box);
    // 11 + 80 + 8 = 99 characters, far more than fits into a box 300 wide.
    const QString name = QStringLiteral("id_ed25519_") + QString(80, QLatin1Char('x')) + QStringLiteral("_the_end");
    MiddleElidedLabel *text = keyGridRow(grid, 0, sampleKey(QStringLiteral("/k/") + name, kShortLine));
    box.setFixedWidth(300);
    box.show();
    // The elided text depends on the final width, so the layout has to settle before it is read.
    QApplication::processEvents();
    EXPECT_EQ(qobject_cast<QLabel *>(grid->itemAtPosition(0, 0)->widget())->text(), QStringLiteral("Key"));
    EXPECT_EQ(text->fullText(), name + QStringLiteral(" (Ed25519)"));
    const QString shown = text->shownText();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // The start and the end must both survive, the end with the type after the name, which leaves
    // only the middle for the ellipsis.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("id_ed25519_"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("end (Ed25519)"))) << shown.toStdString();
    EXPECT_LE(text->fontMetrics().horizontalAdvance(shown), text->contentsRect().width());
}

TEST(KeySuccessPanel, CopyResetFirstWinsOnTheTestClock) {
    ManualClock clock;
    // Replaces the panel's timer with one that turns a delay into a due time on the clock. It has
    // to be in place before the first press, and it refers to the local clock.
    KeySuccessPanel::setDelayedCall(
        [&](int ms, std::function<void()> call) { clock.pending.append({clock.now + ms, std::move(call)}); });
    KeySuccessPanel panel(sampleKey(QStringLiteral("/k/id_ed25519_a"), kShortLine), QStringLiteral("Key ready"),
                          std::nullopt);
    panel.copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), kShortLine);
    EXPECT_EQ(panel.copyButton()->text(), QStringLiteral("Copied"));
    // The button stays enabled while it says "Copied", which is what allows the second press at
    // 1000.
    EXPECT_TRUE(panel.copyButton()->isEnabled());
    clock.advance(1000);
    // This press adds a reset due at 2400 but does not push back the first one, due at 1400.
    panel.copyButton()->click();
    // The clock is now at 1399, one millisecond before the first reset.
    clock.advance(399);
    EXPECT_EQ(panel.copyButton()->text(), QStringLiteral("Copied"));
    clock.advance(1); // 1.4 s after the first press
    EXPECT_EQ(panel.copyButton()->text(), QStringLiteral("Copy Public Key"));
    EXPECT_FALSE(panel.copied());
    clock.advance(1000); // the second reset finds nothing to do
    EXPECT_EQ(panel.copyButton()->text(), QStringLiteral("Copy Public Key"));
    // The hook is static and refers to the local clock, so it has to be cleared before the test
    // returns.
    KeySuccessPanel::setDelayedCall({});
}

TEST(KeySuccessPanel, LongPublicLineShowsThreeLinesAndCopiesWhole) {
    // 8 + 2000 + 9 = 2017 characters, enough to need many more than three lines.
    const QString longLine = QStringLiteral("ssh-rsa ") + QString(2000, QLatin1Char('A')) + QStringLiteral(" bob@host");
    KeyReadySheet sheet(sampleKey(QStringLiteral("/k/id_rsa_b"), longLine), {}, nullptr);
    sheet.show();
    QApplication::processEvents();
    KeySuccessPanel *panel = sheet.panel();
    EXPECT_EQ(panel->shownPublicLines(), 3);
    const int line = QFontMetrics(panel->publicLineView()->font()).lineSpacing();
    // The limit follows the font: with a line spacing of 17 the view must be lower than 4 * 17 +
    // 14 = 82 pixels.
    EXPECT_LT(panel->publicLineView()->height(), 4 * line + 12 + 2);
    EXPECT_TRUE(panel->publicLineView()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(panel->publicLineView()->isReadOnly());
    // QFont tells only what was asked for and QFontInfo which font was really found, so either one
    // is accepted.
    EXPECT_TRUE(panel->publicLineView()->font().fixedPitch() ||
                QFontInfo(panel->publicLineView()->font()).fixedPitch());
    panel->copyPublicKey();
    EXPECT_EQ(QApplication::clipboard()->text(), longLine);

    KeyReadySheet shortSheet(sampleKey(QStringLiteral("/k/id_ed25519_a"), kShortLine), {}, nullptr);
    shortSheet.show();
    QApplication::processEvents();
    // A short line must not be padded to the three-line limit.
    EXPECT_LE(shortSheet.panel()->shownPublicLines(), 2);
}

TEST(KeyReadySheet, UsedByLineFrameAndReturn) {
    {
        // With no names there is no label at all, rather than an empty one.
        KeyReadySheet sheet(sampleKey(QStringLiteral("/k/id_ed25519_a"), kShortLine), {}, nullptr);
        EXPECT_EQ(sheet.usedByLabel(), nullptr);
    }
    KeyReadySheet sheet(sampleKey(QStringLiteral("/k/id_ed25519_a"), kShortLine),
                        {QStringLiteral("web"), QStringLiteral("db"), QStringLiteral("Default Settings")}, nullptr);
    ASSERT_NE(sheet.usedByLabel(), nullptr);
    EXPECT_EQ(sheet.usedByLabel()->text(), QStringLiteral("Used by web, db, Default Settings"));
    EXPECT_EQ(sheet.width(), KeySheet::kWidth);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    const QMargins m = sheet.layout()->contentsMargins();
    EXPECT_EQ(m, QMargins(18, 18, 18, 18));
    EXPECT_EQ(sheet.layout()->spacing(), 12);
    EXPECT_TRUE(sheet.doneButton()->isDefault());
    // open() returns at once, unlike exec(), so the test can go on and send the key.
    sheet.open();
    ASSERT_TRUE(sheet.isVisible());
    // QDialog passes Return to its default button, here Done, so the sheet closes as accepted.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST(KeySuccessPanel, InstallGoesToTheRegisteredOpenerAndExportOpensOverThePanel) {
    // The list of requests is shared between tests, so it is emptied for the count below to hold.
    clearRecordedInstallRequests();
    KeyReadySheet sheet(sampleKey(QStringLiteral("/k/id_ed25519_a"), kShortLine), {}, nullptr);
    sheet.open();
    sheet.panel()->installButton()->click();
    ASSERT_EQ(recordedInstallRequests().size(), 1);
    EXPECT_EQ(recordedInstallRequests()[0].over, &sheet);
    EXPECT_EQ(recordedInstallRequests()[0].key.path, QStringLiteral("/k/id_ed25519_a"));
    EXPECT_FALSE(recordedInstallRequests()[0].initialTarget.has_value());

    int opened = 0;
    // From here on the request goes to this opener. The recorded list staying at 1 shows that only
    // one of the two receives a press.
    setInstallSheetOpener([&](const InstallSheetRequest &) { ++opened; });
    sheet.panel()->installButton()->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(recordedInstallRequests().size(), 1);
    // The opener refers to the local counter and must not stay registered after the test.
    setInstallSheetOpener({});

    // Export does not go through an opener: the panel makes the sheet itself, as a child of the
    // ready sheet.
    sheet.panel()->exportButton()->click();
    ExportKeySheet *over = sheet.panel()->exportSheet();
    ASSERT_NE(over, nullptr);
    EXPECT_TRUE(over->isVisible());
    EXPECT_EQ(over->parentWidget(), &sheet);
    EXPECT_TRUE(sheet.isVisible());
    over->reject();
    // reject() hides the sheet at once, but the panel's pointer to it may be cleared only later,
    // hence the wait.
    EXPECT_TRUE(waitFor([&] { return sheet.panel()->exportSheet() == nullptr; }, 5000));
    EXPECT_TRUE(sheet.isVisible());
}

TEST(KeySheetRules, PassphrasesMatchTable) {
    // Two empty fields match, which stands for a key without a passphrase. The comparison is
    // exact, so the trailing blank in "abc " counts.
    const struct {
        const char *passphrase, *confirm;
        bool match;
    } cases[] = {
        {"", "", true}, {"", "x", false}, {"abc", "", false}, {"abc", "abc", true}, {"abc", "abd", false},
        {"abc", "abc ", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KeyGeneratorModel::passphrasesMatch(Secret(c.passphrase), Secret(c.confirm)), c.match)
            << c.passphrase << "/" << c.confirm;
}

TEST(KeySheetRules, VariantLabelsInMenuOrder) {
    QStringList labels;
    // The whole list is compared, so a new variant or a changed order has to be followed here.
    for (KeygenService::Variant v : KeygenService::allVariants())
        labels << KeyGeneratorModel::variantLabel(v);
    EXPECT_EQ(labels, QStringList({QStringLiteral("Ed25519"), QStringLiteral("Ed448"), QStringLiteral("ECDSA P-256"),
                                   QStringLiteral("ECDSA P-384"), QStringLiteral("ECDSA P-521"),
                                   QStringLiteral("RSA 2048"), QStringLiteral("RSA 3072"), QStringLiteral("RSA 4096")}));
}

TEST(KeySheetRules, ImportNamingHints) {
    // Upper and lower case make no difference to what is cut. "ID_Work.Zvk.zvk" loses both endings
    // and the "ID_" to give "Work", and "my_id_key" shows that "id_" also goes from the middle.
    const struct {
        const char *file, *hint;
    } cases[] = {
        {"id_ed25519.ZVK", "ed25519"}, {"my_id_key", "my_key"}, {"work.zvk", "work"},
        {"id_rsa", "rsa"},             {"ID_Work.Zvk.zvk", "Work"}, {"plain", "plain"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KeyImportModel::namingHint(QLatin1String(c.file)), QLatin1String(c.hint)) << c.file;
}

TEST(KeySheetRules, ExportLabelsConversionAndNames) {
    using F = KeyExportModel::Format;
    // A private format needs converting only when it differs from the stored one, and then loses
    // "as stored" in its label. The public format never does, whichever way the key is stored.
    const struct {
        F format;
        KeyStoreFormat stored;
        const char *label;
        bool convert;
    } cases[] = {
        {F::openSSH, KeyStoreFormat::openSSH, "OpenSSH (private, as stored)", false},
        {F::openSSH, KeyStoreFormat::zvk, "OpenSSH (private)", true},
        {F::zvk, KeyStoreFormat::zvk, "ZVK (private, as stored)", false},
        {F::zvk, KeyStoreFormat::openSSH, "ZVK (private)", true},
        {F::rfc4716, KeyStoreFormat::openSSH, "RFC4716 (public)", false},
        {F::rfc4716, KeyStoreFormat::zvk, "RFC4716 (public)", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KeyExportModel::label(c.format, c.stored), QLatin1String(c.label));
        EXPECT_EQ(KeyExportModel::needsConversion(c.format, c.stored), c.convert) << c.label;
    }
    // The stored ending is dropped before the new one is added, so the public file is work.pub and
    // not work.zvk.pub.
    ManagedKey work = sampleKey(QStringLiteral("/k/work.zvk"), kShortLine);
    EXPECT_EQ(KeyExportModel::suggestedName(work, F::zvk), QStringLiteral("work.zvk"));
    EXPECT_EQ(KeyExportModel::suggestedName(work, F::openSSH), QStringLiteral("work"));
    EXPECT_EQ(KeyExportModel::suggestedName(work, F::rfc4716), QStringLiteral("work.pub"));
    work.path = QStringLiteral("/k/id_ed25519_laptop");
    EXPECT_EQ(KeyExportModel::suggestedName(work, F::openSSH), QStringLiteral("id_ed25519_laptop"));
}

TEST(Rfc4716Text, ShapeOfTheFile) {
    // 73 base64 characters: a line of 72 and a line of 1.
    const QString blob73 = QString(72, QLatin1Char('A')) + QLatin1Char('B');
    // An empty comment leaves out the Comment header altogether.
    EXPECT_EQ(KeyExportModel::rfc4716Text(QStringLiteral("ssh-ed25519 ") + blob73, QString()),
              QStringLiteral("---- BEGIN SSH2 PUBLIC KEY ----\n") + QString(72, QLatin1Char('A')) +
                  QStringLiteral("\nB\n---- END SSH2 PUBLIC KEY ----\n"));
    // A blob of exactly 72 characters must give one line, with no empty line before the end
    // marker.
    const QString exactly72 = KeyExportModel::rfc4716Text(QStringLiteral("t ") + QString(72, QLatin1Char('A')),
                                                          QStringLiteral("c"));
    EXPECT_EQ(exactly72, QStringLiteral("---- BEGIN SSH2 PUBLIC KEY ----\nComment: \"c\"\n") +
                             QString(72, QLatin1Char('A')) + QStringLiteral("\n---- END SSH2 PUBLIC KEY ----\n"));
    // Without a blank there is no blob to take out, so the text comes back as it is with a line
    // end, and the comment is not used.
    EXPECT_EQ(KeyExportModel::rfc4716Text(QStringLiteral("nospace"), QStringLiteral("c")), QStringLiteral("nospace\n"));
    // Escapes, control characters as blanks, folds between UTF-8 sequences.
    const QString comment = QStringLiteral("a\"b\\c\td") + QString(40, QChar(0x00E9)) + QString(30, QLatin1Char('\\'));
    // The limit counts UTF-8 bytes. The 40 accented letters take 80 bytes and the 30 backslashes
    // become 60 when escaped, so the header has to be folded several times.
    const QByteArray text = KeyExportModel::rfc4716Text(QStringLiteral("t AAAA"), comment).toUtf8();
    for (const QByteArray &line : text.split('\n')) {
        EXPECT_LE(line.size(), 72) << line.constData();
        // A fold inside a two-byte letter would leave halves that decode to the replacement
        // character.
        EXPECT_FALSE(QString::fromUtf8(line).contains(QChar(QChar::ReplacementCharacter))) << line.constData();
    }
    QByteArray joined = text;
    // Undoes the folds, each a backslash at the end of a line, so the header can be compared in
    // one piece.
    joined.replace("\\\n", "");
    EXPECT_TRUE(joined.contains(QByteArray("Comment: \"a\\\"b\\\\c d") + QString(40, QChar(0x00E9)).toUtf8() +
                                QByteArray(60, '\\') + "\"\n"))
        << text.constData();
}

} // namespace
} // namespace vendrel
