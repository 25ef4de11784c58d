// The panes' parts over a real model that is not connected (its published
// state set as a listing would set it): the header and path field, the
// row texts, the icon cache, the selection click table in both panes, the
// keys, the menus and their enabled rules, Open With through GIO with a
// fixture desktop entry in private XDG folders, and pictures of both panes
// light and dark.
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/common/theme_appearance.h"
#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/panes/local_pane.h"
#include "app/sftp/panes/open_with.h"
#include "app/sftp/panes/pane_chrome.h"
#include "app/sftp/panes/pane_dialogs.h"
#include "app/sftp/panes/pane_list_view.h"
#include "app/sftp/panes/pane_rows.h"
#include "app/sftp/panes/remote_pane.h"

namespace vendrel {
namespace {

using namespace Qt::StringLiterals;

// Joins the name to VN_TEST_STATE and creates the folder with its parents, so a caller can write
// into it at once. Whoever starts the test must set the variable: unset, it reads as an empty
// string, and "pictures" would become /pictures at the root of the disk.
QString stateDir(const QString &name) {
    const QString path = qEnvironmentVariable("VN_TEST_STATE") + u'/' + name;
    QDir().mkpath(path);
    return path;
}

// GIO reads these once: the fixture editor is the only application, and
// the shared MIME database stays reachable for type guesses.
class XdgEnvironment : public ::testing::Environment {
public:
    // GoogleTest runs this after main has started and before the first test, so the folders are in
    // place before a test asks GIO for applications. A failed ASSERT here keeps the tests from
    // running at all.
    void SetUp() override {
        const QString dirs = stateDir(u"xdg-dirs"_s);
        // link returns false when the name is already there, as in a second run over the same
        // state folder. The earlier link then stays in use, so the result needs no check.
        QFile::link(u"/usr/share/mime"_s, dirs + u"/mime"_s);
        // Replaces the system data folders instead of adding to them. Otherwise editors installed
        // on the machine would join the list, and the tests that expect exactly one application
        // would depend on the host.
        qputenv("XDG_DATA_DIRS", dirs.toUtf8());
        // XDG_DATA_HOME must be set from outside as well; its applications folder is where
        // per-user desktop entries are looked up.
        const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s;
        QDir().mkpath(apps);
        QFile f(apps + u"/vendrel-fixture-editor.desktop"_s);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Declares text/plain and nothing else, which is why a.txt gets an Open With entry and
        // photo.png gets none. /bin/true accepts the file list and exits, so a launch would have
        // no effect.
        f.write("[Desktop Entry]\nType=Application\nName=Fixture Editor\nExec=/bin/true %F\n"
                "MimeType=text/plain;\n");
        // What update-desktop-database writes; GIO maps types through it.
        QFile cache(apps + u"/mimeinfo.cache"_s);
        ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
        // The right-hand side must equal the file name of the desktop entry above, because that
        // name is its id; the OpenWith test compares the same string.
        cache.write("[MIME Cache]\ntext/plain=vendrel-fixture-editor.desktop;\n");
    }
};
// A namespace-scope initialiser runs before main, so the environment is registered before the
// tests start. GoogleTest takes ownership of the object and deletes it; the pointer must not be
// deleted here.
const auto *const kXdg = ::testing::AddGlobalTestEnvironment(new XdgEnvironment);

// Builds one listed entry as a server would report it. Pass std::nullopt as size for a server that
// sends none. The default long name has the form of a plain file's whatever the type is, so pass
// one where its first letter matters.
SftpEntry remoteEntry(const QString &name, std::uint32_t type, std::optional<std::uint64_t> size = 1234,
                      QString longname = {}) {
    SftpEntry e;
    e.name = name;
    e.longname = longname.isEmpty() ? u"-rw-r--r-- 1 u u 0 Jan 1 00:00 "_s + name : longname;
    // File type and access bits share one number: kDir gives 0040000 | 0644 = 0040644. With type 0
    // the permissions stay untouched.
    if (type)
        e.attrs.permissions = type | 0644;
    e.attrs.size = size;
    // A fixed date in UTC, so the rows do not change with the day of the run.
    e.attrs.mtime = QDateTime(QDate(2026, 3, 14), QTime(9, 26), Qt::UTC);
    return e;
}
// The POSIX file type bits in octal. They lie above the nine access bits, so combining them with
// 0644 cannot disturb either part.
constexpr std::uint32_t kDir = 0040000, kFile = 0100000, kLink = 0120000;

// The tests start no connection; the model just needs settings to be built. The loopback address
// keeps even a stray attempt on this machine.
HelperSettings noServer() {
    return {{u"Protocol"_s, u"ssh"_s}, {u"HostName"_s, u"127.0.0.1"_s}, {u"PortNumber"_s, u"1"_s}};
}

// Declare it before the panes that are built on it. Locals are destroyed in reverse order, so the
// panes go first and do not outlive their model.
struct Model {
    SftpBrowserModel model{noServer(), u"t"_s};
    // Takes the place of a finished listing. The path is set before the entries, so whatever
    // reacts to the new entries already finds the folder they belong to.
    void remote(const QString &path, QList<SftpEntry> entries) {
        model.setRemotePath(path);
        model.setEntries(std::move(entries));
    }
};

// Creates the file, or empties an existing one. A failed ASSERT leaves this helper but not the
// calling test, which carries on with the failure recorded. The size comes from resize, so no data
// has to be written.
void touch(const QString &path, qint64 size = 0) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    if (size)
        f.resize(size);
}

// -- header and path field ---------------------------------------------------------------

TEST(PaneHeader, UpIsDisabledOnlyAtRootAndThePathFieldHandsOnTextAsTyped) {
    SftpPaneHeader header("network");
    // The width matters at the end of the test, where a long path has to be too wide for the
    // label.
    header.resize(400, 32);
    header.show();
    header.setPath(u"/"_s);
    EXPECT_FALSE(header.upButton()->isEnabled());
    EXPECT_EQ(header.upButton()->toolTip(), u"Up"_s);
    header.setPath(u"/srv/data"_s);
    EXPECT_TRUE(header.upButton()->isEnabled());

    SftpPathField *field = header.pathField();
    EXPECT_EQ(field->label()->toolTip(), u"Click to type a path"_s);
    // The spy counts from here to the end of the test, so the sizes checked below are running
    // totals: 1 after the first Return, 2 after the second, and still 2 after Escape.
    QSignalSpy navigated(&header, &SftpPaneHeader::navigate);
    QTest::mouseClick(field->label(), Qt::LeftButton);
    ASSERT_TRUE(field->isEditing());
    // Filled by one queued step, then focused.
    QTRY_COMPARE_WITH_TIMEOUT(field->field()->text(), u"/srv/data"_s, 5000);
    EXPECT_EQ(field->field()->placeholderText(), u"Path"_s);
    // Some test platforms never make a window active, and then no widget can hold the focus. The
    // second half of the condition lets the test pass there.
    QTRY_VERIFY_WITH_TIMEOUT(field->field()->hasFocus() || !QApplication::activeWindow(), 5000);

    // Return without a change hands on the same path.
    QTest::keyClick(field->field(), Qt::Key_Return);
    EXPECT_FALSE(field->isEditing());
    ASSERT_EQ(navigated.size(), 1);
    EXPECT_EQ(navigated.at(0).at(0).toString(), u"/srv/data"_s);

    // Spaces and a tilde arrive untouched.
    QTest::mouseClick(field->label(), Qt::LeftButton);
    // Wait for the queued fill before setting a text. Set earlier, the text would be overwritten
    // when the fill arrives.
    QTRY_COMPARE_WITH_TIMEOUT(field->field()->text(), u"/srv/data"_s, 5000);
    field->field()->setText(u"  ~/x "_s);
    // Losing focus keeps the field open.
    auto *other = new QLineEdit(&header);
    other->setFocus();
    EXPECT_TRUE(field->isEditing());
    QTest::keyClick(field->field(), Qt::Key_Return);
    ASSERT_EQ(navigated.size(), 2);
    EXPECT_EQ(navigated.at(1).at(0).toString(), u"  ~/x "_s);

    // Escape calls nothing and shows the path again.
    QTest::mouseClick(field->label(), Qt::LeftButton);
    // Nothing but the spy listens to navigate, so setPath was not called after the last Return.
    // The field therefore starts from /srv/data again and not from the text typed before.
    QTRY_COMPARE_WITH_TIMEOUT(field->field()->text(), u"/srv/data"_s, 5000);
    field->field()->setText(u"/elsewhere"_s);
    QTest::keyClick(field->field(), Qt::Key_Escape);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(navigated.size(), 2);
    EXPECT_EQ(field->path(), u"/srv/data"_s);

    // A long path keeps its end visible.
    const QString longPath = u"/very"_s + QString(u"/long-folder-name"_s).repeated(20) + u"/the-end"_s;
    header.setPath(longPath);
    // Lets pending layout and resize work finish, since the shortened text depends on the width
    // the label really has.
    QApplication::processEvents();
    // U+2026 is the ellipsis. The path has 5 + 20 × 17 + 8 = 353 characters, far more than 400
    // pixels can show, so it is cut on the left and the last folder stays readable.
    EXPECT_TRUE(field->label()->text().startsWith(QChar(0x2026))) << field->label()->text().toStdString();
    EXPECT_TRUE(field->label()->text().endsWith(u"/the-end"_s));
}

// -- row texts and icons --------------------------------------------------------------------

TEST(PaneRows, NamesAreShownEscapedAndSizesFromTwoToTheSixtyThreeAsExactBytes) {
    const struct {
        QString name;
        QString shown;
    } names[] = {
        {u"plain name.txt"_s, u"plain name.txt"_s},
        {u"a\nb"_s, u"a\\nb"_s},
        {u"tab\there"_s, u"tab\\there"_s},
        {u"bell\x07"_s, u"bell\\u{0007}"_s},
        {u"del\x7f"_s, u"del\\u{007F}"_s},
        {u"c1\u0085"_s, u"c1\\u{0085}"_s},
        {u"evil\u202Etxt.exe"_s, u"evil\\u{202E}txt.exe"_s},
        {u"iso\u2066late\u2069"_s, u"iso\\u{2066}late\\u{2069}"_s},
        {u"mark\u200F"_s, u"mark\\u{200F}"_s},
        {u"ünïcödé 文件"_s, u"ünïcödé 文件"_s},
    };
    for (const auto &c : names)
        EXPECT_EQ(displayFileName(c.name), c.shown) << c.name.toStdString();

    // The expected texts are made with the same default locale as the shown ones, so the test
    // holds whatever decimal sign and unit names the machine uses.
    const QLocale locale;
    EXPECT_EQ(displayFileSize(0), locale.formattedDataSize(0, 1, QLocale::DataSizeSIFormat));
    EXPECT_EQ(displayFileSize(1500), locale.formattedDataSize(1500, 1, QLocale::DataSizeSIFormat));
    // formattedDataSize takes a signed 64-bit count, and this is 2^63 - 1, the largest it can be
    // given. One byte more would wrap to a negative number, so from there on the exact count is
    // written out.
    EXPECT_EQ(displayFileSize(9223372036854775807ull),
              locale.formattedDataSize(std::numeric_limits<qint64>::max(), 1, QLocale::DataSizeSIFormat));
    EXPECT_EQ(displayFileSize(9223372036854775808ull), locale.toString(9223372036854775808ull) + u" bytes"_s);
    EXPECT_EQ(displayFileSize(18446744073709551615ull), locale.toString(18446744073709551615ull) + u" bytes"_s);
}

TEST(PaneRows, TheIconCacheAsksOncePerKeyAndTheEditPencilTellsAConflict) {
    QTemporaryDir dir;
    // These two extensions differ in case alone, so a single lookup for both shows that the key
    // ignores case.
    touch(dir.filePath(u"one.Cache1"_s));
    touch(dir.filePath(u"two.cache1"_s));
    touch(dir.filePath(u"noext-a"_s));
    touch(dir.filePath(u"noext-b"_s));
    // The counter belongs to the whole process, so the test works with differences. They hold as
    // long as nothing has asked for the same keys earlier in the run.
    const qsizetype before = localIconLookups();
    localFileIcon(dir.filePath(u"one.Cache1"_s), false);
    localFileIcon(dir.filePath(u"two.cache1"_s), false);
    EXPECT_EQ(localIconLookups(), before + 1);
    localFileIcon(dir.filePath(u"noext-a"_s), false);
    localFileIcon(dir.filePath(u"noext-b"_s), false);
    localFileIcon(dir.filePath(u"noext-a"_s), false);
    EXPECT_EQ(localIconLookups(), before + 2) << "files without an extension share one icon";
    localFileIcon(dir.path(), true);
    localFileIcon(dir.path(), true);
    // The running total is one lookup for the .cache1 pair, one for the names without an extension
    // and one for the folder, whose second request is answered from the cache.
    EXPECT_EQ(localIconLookups(), before + 3);

    SftpPaneRow row = SftpPaneRow::fromRemote(remoteEntry(u"notes.txt"_s, kFile), RemoteEditInfo{});
    const QRect rect(0, 0, 400, 24);
    // The pencil sits after the name; find it by walking the row.
    auto pencilTip = [&](const SftpPaneRow &r) {
        // The pencil's place depends on the width of the name in the current font, so the scan
        // tries each x from 20 to 199 at half the row's height. Either wording counts as a hit,
        // which lets the same helper serve before and after the conflict; an empty result means no
        // pencil was met.
        for (int x = 20; x < 200; ++x) {
            const QString tip = SftpRowDelegate::toolTipAt(r, rect, QPoint(x, 12), nullptr);
            if (tip.startsWith(u"Open in editor"_s) || tip.startsWith(u"Remote file changed"_s))
                return tip;
        }
        return QString();
    };
    EXPECT_EQ(pencilTip(row), u"Open in editor — uploads on save"_s);
    // Changes the row in place. The tooltip is worked out from the row on each call, so nothing
    // has to be rebuilt.
    row.edit->conflicted = true;
    EXPECT_EQ(pencilTip(row), u"Remote file changed — resolve on next save"_s);
    // Elsewhere the row's tooltip is the server's long name.
    EXPECT_EQ(SftpRowDelegate::toolTipAt(row, rect, QPoint(390, 12), nullptr), row.longname);

    // Folder and link tests without permissions follow the long name.
    SftpEntry bare;
    bare.name = u"x"_s;
    // The entry carries no permissions, so the first letter of the long name decides: d for a
    // folder, l for a link.
    bare.longname = u"drwxr-xr-x 2 u u 0 Jan 1 00:00 x"_s;
    EXPECT_TRUE(SftpPaneRow::fromRemote(bare, {}).isDirectory);
    bare.longname = u"lrwxrwxrwx 1 u u 0 Jan 1 00:00 x"_s;
    EXPECT_TRUE(SftpPaneRow::fromRemote(bare, {}).isSymlink);
}

// -- selection ------------------------------------------------------------------------------

struct Click {
    const char *name;
    Qt::KeyboardModifiers mods;
};
// One row of the click table: clicks applied in order to a new pane, then the expected result.
// Names are bare, without a folder, so the remote test can use them as they are and the local test
// can turn them into paths.
struct SelectionCase {
    const char *what;
    std::vector<Click> clicks;
    // Hides the dot files after the earlier clicks and just before the last one, so that an anchor
    // already set drops out of the list.
    bool hideHiddenBeforeLast = false;
    // Write these in sorted order: both tests sort what the pane returns and then compare item by
    // item.
    QStringList selected;
    // The row from which a following Shift click measures its range. An empty value stands for no
    // anchor.
    std::optional<QString> anchor;
};

const Qt::KeyboardModifiers kNone = Qt::NoModifier, kShift = Qt::ShiftModifier, kCtrl = Qt::ControlModifier,
                            kBoth = Qt::ShiftModifier | Qt::ControlModifier;

// Both pane tests run this table, so the two panes cannot drift apart. For "Ctrl+Shift adds the
// range", the click on e selects it, Ctrl on a adds a and moves the anchor there, and Ctrl+Shift
// on b adds a to b while e stays. For "Shift range shrinks", the second Shift click replaces a to
// d with a to b, because the anchor is still a.
std::vector<SelectionCase> selectionCases() {
    return {
        {"plain click", {{"b", kNone}}, false, {u"b"_s}, u"b"_s},
        {"plain click replaces", {{"b", kNone}, {"d", kNone}}, false, {u"d"_s}, u"d"_s},
        {"Shift range, anchor kept", {{"a", kNone}, {"d", kShift}}, false, {u"a"_s, u"b"_s, u"c"_s, u"d"_s}, u"a"_s},
        {"Shift range shrinks", {{"a", kNone}, {"d", kShift}, {"b", kShift}}, false, {u"a"_s, u"b"_s}, u"a"_s},
        {"Shift range upwards", {{"d", kNone}, {"b", kShift}}, false, {u"b"_s, u"c"_s, u"d"_s}, u"d"_s},
        {"Ctrl+Shift adds the range",
         {{"e", kNone}, {"a", kCtrl}, {"b", kBoth}},
         false,
         {u"a"_s, u"b"_s, u"e"_s},
         u"a"_s},
        {"Ctrl+Shift from A over a range",
         {{"a", kNone}, {"d", kShift}, {"f", kBoth}},
         false,
         {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s},
         u"a"_s},
        {"Ctrl adds and moves the anchor", {{"a", kNone}, {"c", kCtrl}}, false, {u"a"_s, u"c"_s}, u"c"_s},
        {"Ctrl removes and keeps the anchor", {{"a", kNone}, {"c", kCtrl}, {"a", kCtrl}}, false, {u"c"_s}, u"c"_s},
        {"Shift without an anchor is a plain click", {{"c", kShift}}, false, {u"c"_s}, u"c"_s},
        {"Ctrl+Shift without an anchor is a Ctrl click", {{"c", kBoth}}, false, {u"c"_s}, u"c"_s},
        {"the .. row is never selected", {{"a", kNone}, {"..", kNone}}, false, {u"a"_s}, u"a"_s},
        {"Shift from a hidden anchor is a plain click",
         {{".hidden", kNone}, {"c", kShift}},
         true,
         {u"c"_s},
         u"c"_s},
    };
}

// Calls clickEntry directly, without events or a visible window, so it checks the rules alone.
// That mouse and keys arrive at the same rules is checked separately below.
TEST(PaneSelection, TheClickTableHoldsInTheRemotePane) {
    Model m;
    QList<SftpEntry> entries{remoteEntry(u".."_s, kDir), remoteEntry(u".hidden"_s, kFile)};
    for (const char *n : {"a", "b", "c", "d", "e", "f"})
        entries << remoteEntry(QString::fromLatin1(n), kFile);
    m.remote(u"/srv"_s, entries);
    for (const SelectionCase &c : selectionCases()) {
        // A new pane for each case, since cases such as Shift without an anchor must start with
        // nothing selected.
        SftpRemotePane pane(m.model);
        for (size_t i = 0; i < c.clicks.size(); ++i) {
            // In the hidden-anchor case this is true at i = 1: .hidden has become the anchor, then
            // leaves the list, and the Shift click on c finds no visible anchor to measure from.
            if (c.hideHiddenBeforeLast && i + 1 == c.clicks.size())
                pane.setShowHidden(false);
            pane.clickEntry(QString::fromUtf8(c.clicks[i].name), c.clicks[i].mods);
        }
        // The keys come from a set, which has no fixed order, hence the sort before comparing.
        QStringList got = pane.selection().keys().values();
        got.sort();
        EXPECT_EQ(got, c.selected) << c.what;
        EXPECT_EQ(pane.selection().anchor(), c.anchor) << c.what;
    }
}

TEST(PaneSelection, TheClickTableHoldsInTheLocalPane) {
    QTemporaryDir dir;
    for (const char *n : {".hidden", "a", "b", "c", "d", "e", "f"})
        touch(dir.filePath(QString::fromLatin1(n)));
    Model m;
    // Must be on before the count below, which includes .hidden.
    m.model.setShowHiddenLocal(true);
    m.model.openLocalFolder(dir.path());
    // Seven files and no "..": the model does not list the parent, the pane adds that row itself.
    // The check directly after the call also shows that the folder is read before openLocalFolder
    // returns.
    ASSERT_EQ(m.model.localEntries().size(), 7);
    // The local pane identifies rows by full path, not by name. The parent row's key is the
    // cleaned path, so for /tmp/x it is /tmp and not /tmp/x/..
    auto path = [&](const char *n) {
        return QString::fromUtf8(n) == u".."_s ? QDir::cleanPath(dir.path() + u"/.."_s) : dir.filePath(QString::fromUtf8(n));
    };
    for (const SelectionCase &c : selectionCases()) {
        // Here the switch lives in the model that all cases share, so it is put back on each time.
        // Otherwise a case placed after the hiding one would start without .hidden.
        m.model.setShowHiddenLocal(true);
        SftpLocalPane pane(m.model);
        for (size_t i = 0; i < c.clicks.size(); ++i) {
            if (c.hideHiddenBeforeLast && i + 1 == c.clicks.size())
                m.model.setShowHiddenLocal(false);
            pane.clickEntry(path(c.clicks[i].name), c.clicks[i].mods);
        }
        // Every path gets the same folder in front, so the list keeps the sorted order of the
        // table.
        QStringList want;
        for (const QString &n : c.selected)
            want << dir.filePath(n);
        QStringList got = pane.selection().keys().values();
        got.sort();
        EXPECT_EQ(got, want) << c.what;
        EXPECT_EQ(pane.selection().anchor(), c.anchor ? std::optional(dir.filePath(*c.anchor)) : std::nullopt)
            << c.what;
    }
}

TEST(PaneSelection, MouseAndKeysGoThroughTheSameRules) {
    Model m;
    QList<SftpEntry> entries{remoteEntry(u".."_s, kDir), remoteEntry(u"dir"_s, kDir)};
    for (const char *n : {"a", "b", "c"})
        entries << remoteEntry(QString::fromLatin1(n), kFile);
    m.remote(u"/srv"_s, entries);
    SftpRemotePane pane(m.model);
    pane.resize(500, 400);
    pane.show();
    QApplication::processEvents();
    SftpPaneListView *list = pane.list();
    // The rows are 0 "..", 1 dir, 2 a, 3 b and 4 c. Their rectangles are of use only once the pane
    // has been shown and laid out, which is why events are processed first.
    auto rowPoint = [&](int row) { return list->visualRect(pane.rows()->index(row, 0)).center(); };

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(2)); // a
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowPoint(4)); // c
    EXPECT_EQ(pane.selectedEntries().size(), 3);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(0)); // ..
    EXPECT_EQ(pane.selectedEntries().size(), 3) << "a click on .. changes nothing";

    // A plain click brings the three selected rows back to one and sets the keys' starting point
    // to a.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(2)); // a
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(pane.selection().keys(), QSet<QString>{u"b"_s});
    // Down alone moved the selection to b; with Shift it grows from b to c, as a Shift click would
    // make it.
    QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(pane.selection().keys(), (QSet<QString>{u"b"_s, u"c"_s}));

    // The Delete key asks about the selection without "..".
    QTest::keyClick(list, Qt::Key_Delete);
    // The cast gives null both when no dialog is open and when it is of another kind, so the
    // ASSERT must come before the pointer is used.
    auto *alert = qobject_cast<SftpConfirmAlert *>(pane.openDialog());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), u"Delete 2 item(s) from the server? This cannot be undone."_s);
    EXPECT_EQ(alert->actionButton()->text(), u"Delete 2 item(s)"_s);
    EXPECT_TRUE(alert->cancelButton()->isDefault());
    EXPECT_FALSE(alert->actionButton()->isDefault());
    // Return must land on Cancel, because the deletion cannot be undone. With autoDefault on, the
    // action button would become the default as soon as it got the focus.
    EXPECT_FALSE(alert->actionButton()->autoDefault());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    alert->cancelButton()->click();

    // Up three times from c reaches the folder row; the Menu key opens
    // the menu of the row the keys are on.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(pane.selection().keys(), QSet<QString>{u"dir"_s});
    // The keys went from row 4 over 3 and 2 to 1. Row 0 is "..", so the folder is row 1, and the
    // menu signal below carries that same number.
    EXPECT_EQ(list->cursorRow(), 1);
    QSignalSpy menus(list, &SftpPaneListView::rowMenuRequested);
    QTest::keyClick(list, Qt::Key_Menu);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus.at(0).at(0).toInt(), 1);
}

// -- menus and the toolbar ----------------------------------------------------------------------

QStringList itemsOf(QMenu *menu) {
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() ? u"-"_s : a->text());
    return out;
}

TEST(PaneMenus, RemoteMenuItemsToolbarRulesAndTheLargeFileAlert) {
    Model m;
    // Three sizes surround the limit for editing: edge.bin has exactly 52,428,800 bytes (50 ×
    // 1,048,576), big.bin one byte more, and nosize.bin reports no size.
    m.remote(u"/srv"_s, {remoteEntry(u".."_s, kDir), remoteEntry(u"dir"_s, kDir), remoteEntry(u"link"_s, kLink),
                         remoteEntry(u"notes.txt"_s, kFile), remoteEntry(u"photo.png"_s, kFile),
                         remoteEntry(u"big.bin"_s, kFile, 52428801ull), remoteEntry(u"edge.bin"_s, kFile, 52428800ull),
                         remoteEntry(u"nosize.bin"_s, kFile, std::nullopt)});
    QStringList opened;
    // Nothing connected: record what editing was asked for through the
    // model's own path instead (it reports not connected in the banner).
    SftpRemotePane pane(m.model);
    // Looks among the rows the pane shows, so a hidden file would not be found. A name without a
    // match gives an empty entry, not a failure.
    auto entry = [&](const QString &name) {
        for (const SftpEntry &e : pane.visibleEntries())
            if (e.name == name)
                return e;
        return SftpEntry{};
    };

    // Each call builds a new menu that belongs to the caller, hence the unique_ptr.
    std::unique_ptr<QMenu> folder(pane.entryMenu(entry(u"dir"_s)));
    EXPECT_EQ(itemsOf(folder.get()), (QStringList{u"Download"_s, u"Rename…"_s, u"-"_s, u"Delete"_s}));
    std::unique_ptr<QMenu> text(pane.entryMenu(entry(u"notes.txt"_s)));
    EXPECT_EQ(itemsOf(text.get()), (QStringList{u"Open in Editor"_s, u"Open With…"_s, u"-"_s, u"Download"_s,
                                                u"Rename…"_s, u"-"_s, u"Delete"_s}));
    // Index 1 is Open With…; separators are actions too and count in these indexes.
    QMenu *with = text->actions().at(1)->menu();
    ASSERT_TRUE(with);
    EXPECT_EQ(itemsOf(with), QStringList{u"Fixture Editor"_s});
    std::unique_ptr<QMenu> image(pane.entryMenu(entry(u"photo.png"_s)));
    EXPECT_FALSE(itemsOf(image.get()).contains(u"Open With…"_s)) << "no application for image/png here";
    std::unique_ptr<QMenu> link(pane.entryMenu(entry(u"link"_s)));
    EXPECT_TRUE(itemsOf(link.get()).contains(u"Open in Editor"_s)) << "a link is a file";

    // Toolbar rules.
    EXPECT_FALSE(pane.copyButton()->isEnabled());
    EXPECT_FALSE(pane.moveButton()->isEnabled());
    EXPECT_FALSE(pane.deleteButton()->isEnabled());
    EXPECT_TRUE(pane.newFolderButton()->isEnabled());
    pane.clickEntry(u"dir"_s, kNone);
    EXPECT_TRUE(pane.copyButton()->isEnabled());
    EXPECT_FALSE(pane.openButton()->isEnabled()) << "a folder does not open in an editor";
    EXPECT_TRUE(pane.renameButton()->isEnabled());
    pane.clickEntry(u"notes.txt"_s, kNone);
    EXPECT_TRUE(pane.openButton()->isEnabled());
    // Ctrl adds a second row. Opening and renaming take a single entry and switch off, while
    // deleting works on several and stays on.
    pane.clickEntry(u"photo.png"_s, kCtrl);
    EXPECT_FALSE(pane.openButton()->isEnabled());
    EXPECT_FALSE(pane.renameButton()->isEnabled());
    EXPECT_TRUE(pane.deleteButton()->isEnabled());

    // The menu of a selected row acts on the selection, else on the row.
    std::unique_ptr<QMenu> selectedMenu(pane.entryMenu(entry(u"notes.txt"_s)));
    // Relies on Delete being the last item of the menu, as the item lists above require.
    selectedMenu->actions().last()->trigger();
    auto *alert = qobject_cast<SftpConfirmAlert *>(pane.openDialog());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->actionButton()->text(), u"Delete 2 item(s)"_s);
    alert->cancelButton()->click();
    // The folder is not among the two selected files, so its menu acts on that one row, and the
    // alert counts 1 instead of 2.
    std::unique_ptr<QMenu> otherMenu(pane.entryMenu(entry(u"dir"_s)));
    otherMenu->actions().last()->trigger();
    alert = qobject_cast<SftpConfirmAlert *>(pane.openDialog());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->actionButton()->text(), u"Delete 1 item(s)"_s);
    alert->cancelButton()->click();
    EXPECT_EQ(pane.selectedEntries().size(), 2) << "the menu changes no selection";

    // Above 52,428,800 bytes only, the large-file alert asks first.
    for (const QString &name : {u"edge.bin"_s, u"nosize.bin"_s}) {
        // Neither file brings up the question: a size exactly at the limit is not above it, and an
        // unknown size does not count as large.
        pane.openInEditor(entry(name));
        EXPECT_FALSE(pane.openDialog()) << name.toStdString();
    }
    pane.openInEditor(entry(u"big.bin"_s));
    alert = qobject_cast<SftpConfirmAlert *>(pane.openDialog());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), u"Edit large file?"_s);
    // The size in the expected text comes from displayFileSize, so the check does not depend on
    // the locale.
    EXPECT_TRUE(alert->message().startsWith(u"big.bin is "_s + displayFileSize(52428801ull) + u". Editing large"_s))
        << alert->message().toStdString();
    EXPECT_EQ(alert->actionButton()->text(), u"Open Anyway"_s);
    alert->cancelButton()->click();

    // The hidden-files switch: its symbol's tooltip and the rows.
    EXPECT_EQ(pane.hiddenButton()->toolTip(), u"Hide hidden files"_s);
    // The tooltip names what the next click will do, not the present state, so it changes from
    // Hide to Show.
    pane.hiddenButton()->click();
    EXPECT_EQ(pane.hiddenButton()->toolTip(), u"Show hidden files"_s);
}

TEST(PaneMenus, LocalMenuItemsAndToolbarRules) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(u"sub"_s);
    touch(dir.filePath(u"notes.txt"_s));
    touch(dir.filePath(u"photo.png"_s));
    Model m;
    m.model.openLocalFolder(dir.path());
    SftpLocalPane pane(m.model);
    auto entry = [&](const QString &name) {
        for (const LocalEntry &e : m.model.localEntries())
            if (e.name == name)
                return e;
        return LocalEntry{};
    };
    EXPECT_TRUE(pane.rows()->rows().first().isParent);
    std::unique_ptr<QMenu> folder(pane.entryMenu(entry(u"sub"_s)));
    EXPECT_EQ(itemsOf(folder.get()),
              (QStringList{u"Open"_s, u"Show in File Manager"_s, u"Copy Path"_s, u"-"_s, u"Upload"_s,
                           u"Move to Remote"_s, u"Rename…"_s, u"-"_s, u"Move to Trash"_s}));
    std::unique_ptr<QMenu> text(pane.entryMenu(entry(u"notes.txt"_s)));
    // Compares the first three items alone, to see that Open With… comes directly after Open when
    // an application is found for the type.
    EXPECT_EQ(itemsOf(text.get()).mid(0, 3), (QStringList{u"Open"_s, u"Open With…"_s, u"Show in File Manager"_s}));
    std::unique_ptr<QMenu> image(pane.entryMenu(entry(u"photo.png"_s)));
    EXPECT_FALSE(itemsOf(image.get()).contains(u"Open With…"_s));
    for (QAction *a : text->actions())
        EXPECT_TRUE(a->isEnabled());

    // Copy Path puts the path on the clipboard.
    text->actions().at(3)->trigger();
    // The action just triggered is index 3 here but would be 2 in the folder's menu, which has no
    // Open With… item.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dir.filePath(u"notes.txt"_s));

    EXPECT_FALSE(pane.copyButton()->isEnabled());
    EXPECT_FALSE(pane.renameButton()->isEnabled());
    EXPECT_FALSE(pane.trashButton()->isEnabled());
    pane.clickEntry(dir.filePath(u"notes.txt"_s), kNone);
    EXPECT_TRUE(pane.renameButton()->isEnabled());
    EXPECT_TRUE(pane.trashButton()->isEnabled());
    pane.clickEntry(dir.filePath(u"photo.png"_s), kCtrl);
    EXPECT_FALSE(pane.renameButton()->isEnabled());
    EXPECT_TRUE(pane.moveButton()->isEnabled());
    // In another folder nothing listed is selected; back again, it is.
    m.model.openLocalFolder(dir.filePath(u"sub"_s));
    // The two selected paths are not in this folder. The toolbar goes by the selected entries that
    // are listed, so Copy is off although the selection has not been cleared.
    EXPECT_FALSE(pane.copyButton()->isEnabled());
    m.model.openLocalFolder(dir.path());
    // The selection is kept by full path, which is why both files count again without a new click.
    EXPECT_EQ(pane.selectedPaths().size(), 2);

    // An unavailable entry's double click sets the banner and stays.
    LocalEntry gone = entry(u"sub"_s);
    // The flag is set on a copy, and the folder itself exists on disk. The refusal can therefore
    // come from the flag alone.
    gone.isUnavailable = true;
    pane.openEntry(gone);
    EXPECT_EQ(m.model.errorBanner(), u"Folder is unavailable — it may be on a disconnected volume"_s);
    EXPECT_EQ(m.model.localPath(), dir.path());

    // The name prompts pass the name as typed and open empty next time.
    pane.newFolderButton()->click();
    auto *prompt = qobject_cast<SftpNamePrompt *>(pane.openDialog());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->field()->placeholderText(), u"Folder name"_s);
    // The blanks at both ends would be lost if the prompt trimmed its text, and the folder looked
    // for below would not exist.
    prompt->field()->setText(u" spaced "_s);
    prompt->actionButton()->click();
    // Checked straight after the click, so the folder has to be created before click returns.
    EXPECT_TRUE(QFileInfo(dir.filePath(u" spaced "_s)).isDir());
    pane.newFolderButton()->click();
    prompt = qobject_cast<SftpNamePrompt *>(pane.openDialog());
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->field()->text().isEmpty());
    prompt->cancelButton()->click();

    // At "/" there is no ".." row and Up is disabled.
    m.model.openLocalFolder(u"/"_s);
    EXPECT_FALSE(pane.header()->upButton()->isEnabled());
    // first() needs a list that is not empty, so this must stop the test before the next line.
    ASSERT_FALSE(pane.rows()->rows().isEmpty());
    EXPECT_FALSE(pane.rows()->rows().first().isParent);
}

TEST(OpenWith, TheFixtureEditorIsOfferedForTextAndNothingForAnUnhandledType) {
    EXPECT_EQ(openWithContentType(u"a.txt"_s), u"text/plain"_s);
    EXPECT_EQ(openWithContentType(u"Makefile"_s), u"text/plain"_s);
    EXPECT_EQ(openWithContentType(u".bashrc"_s), u"text/plain"_s) << "a leading dot starts no extension";
    EXPECT_EQ(openWithContentType(u"x.vendrel-unknown-type"_s), u"text/plain"_s);
    EXPECT_EQ(openWithContentType(u"p.png"_s), u"image/png"_s);
    const auto apps = openWithApplications(u"a.txt"_s);
    // Exactly one is possible because the environment hides the system's own applications. The
    // ASSERT also protects the calls to first() below.
    ASSERT_EQ(apps.size(), 1);
    EXPECT_EQ(apps.first().id, u"vendrel-fixture-editor.desktop"_s);
    EXPECT_EQ(apps.first().name, u"Fixture Editor"_s);
    EXPECT_TRUE(openWithApplications(u"p.png"_s).isEmpty());
}

// -- pictures ------------------------------------------------------------------------------------

TEST(PanePictures, BothPanesLightAndDark) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(u"Documents"_s);
    touch(dir.filePath(u"report.pdf"_s), 48213);
    touch(dir.filePath(u"notes.txt"_s), 0);
    touch(dir.filePath(u"evil\u202Etxt.exe"_s), 12);
    QFile::link(dir.filePath(u"notes.txt"_s), dir.filePath(u"notes-link.txt"_s));
    Model m;
    m.model.openLocalFolder(dir.path());
    // 2^64 - 1 bytes, so the picture includes a row whose size is written as an exact count.
    SftpEntry huge = remoteEntry(u"sparse.img"_s, kFile, 18446744073709551615ull);
    SftpEntry nodate = remoteEntry(u"no-date.log"_s, kFile, 2048);
    // Gives one row without a date, to show how the column looks when the server sends none.
    nodate.attrs.mtime.reset();
    m.remote(u"/home/user/projects/a-rather-long-folder-name/src"_s,
             {remoteEntry(u".."_s, kDir), remoteEntry(u"build"_s, kDir, 4096), remoteEntry(u"current"_s, kLink, 7),
              remoteEntry(u".profile"_s, kFile, 807), remoteEntry(u"main.cpp"_s, kFile, 13337),
              remoteEntry(u"conflict.txt"_s, kFile, 99), remoteEntry(u"line\nbreak"_s, kFile, 5), huge, nodate});
    // Edits are keyed by full remote path. The folder part must equal the path given to remote
    // above, or the rows would not be matched with their edits.
    QMap<QString, RemoteEditInfo> edits;
    edits.insert(u"/home/user/projects/a-rather-long-folder-name/src/main.cpp"_s, RemoteEditInfo{});
    edits.insert(u"/home/user/projects/a-rather-long-folder-name/src/conflict.txt"_s, RemoteEditInfo{true, {}});
    m.model.setEdits(edits);
    m.model.setErrorBanner(u"Permission denied: /root"_s);

    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        // The mode is set before the widgets are made, so each picture shows panes built under
        // that theme and not ones switched over while visible.
        ThemeAppearance::instance().setMode(mode);
        // Lives for one pass of the loop. The panes are its children and are deleted with it,
        // before the model they show.
        QWidget window;
        window.setAutoFillBackground(true);
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *local = new SftpLocalPane(m.model, &window);
        auto *remote = new SftpRemotePane(m.model, &window);
        layout->addWidget(local);
        layout->addWidget(remote);
        window.resize(1000, 420);
        window.show();
        // One row is selected on the left and two on the right, among them main.cpp, so the pencil
        // is also drawn on a selected row.
        local->clickEntry(dir.filePath(u"report.pdf"_s), kNone);
        remote->clickEntry(u"main.cpp"_s, kNone);
        remote->clickEntry(u"build"_s, kCtrl);
        // Layout and selection changes have to be carried out before the window is grabbed.
        QApplication::processEvents();
        const QString name = mode == ThemeMode::light ? u"panes-light.png"_s : u"panes-dark.png"_s;
        // Checks that the picture could be saved and compares it with nothing; it is there to be
        // looked at.
        EXPECT_TRUE(window.grab().save(stateDir(u"pictures"_s) + u'/' + name));

        // The empty folder note, and the spinner while loading.
        Model empty;
        // A model of its own, so the entries prepared for the pictures are still there in the
        // second pass. At the root an empty listing has no ".." row either.
        empty.remote(u"/"_s, {});
        SftpRemotePane bare(empty.model);
        bare.resize(420, 240);
        bare.show();
        QApplication::processEvents();
        EXPECT_TRUE(bare.emptyLabel()->isVisible());
        EXPECT_EQ(bare.emptyLabel()->text(), u"Empty folder"_s);
        EXPECT_FALSE(bare.header()->upButton()->isEnabled());
        // The two checks after this run without processing events, so the pane has to react within
        // the call.
        empty.model.setLoading(true);
        EXPECT_FALSE(bare.emptyLabel()->isVisible());
        EXPECT_TRUE(bare.spinner()->isVisible());
        // Only ".." listed: no note.
        empty.model.setLoading(false);
        empty.remote(u"/x"_s, {remoteEntry(u".."_s, kDir)});
        EXPECT_FALSE(bare.emptyLabel()->isVisible());
    }
    // The appearance object is shared by the whole process; without this, tests that run later
    // would start in dark mode.
    ThemeAppearance::instance().setMode(ThemeMode::system);
}

} // namespace
} // namespace vendrel
