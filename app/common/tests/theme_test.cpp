// The theme: the palette's 34 entries against the design's table, the
// appearance choice and its stored form, the older names' aliases against
// the values their areas give, resolution at paint time (a mode change
// repaints the same widgets), a window's own appearance, and the icon map.
#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/theme_aliases.h"
#include "app/common/theme_appearance.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences.h"
#include "tests/support/qt/widget_pictures.h"

#include <set>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vendrel;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

// Each test starts and ends in system mode with a light desktop.
class Theme : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // The instance is shared by all tests in the process, so a mode left behind by one, even one
    // stopped by a failed ASSERT, would leak into the next.
    static void reset() {
        ThemeAppearance::instance().setMode(ThemeMode::system);
        ThemeAppearance::instance().setSystemAppearance(Appearance::light);
    }
};

// rgb holds 24 bits with no alpha byte; the opacity is kept apart, from 0 to 1.
struct Rgba {
    QRgb rgb;
    float alpha;
};

// The design's palette, typed from its table.
struct DesignEntry {
    const char *name;
    Rgba light;
    Rgba dark;
};
const DesignEntry kDesign[] = {
    {"contentBackground", {0xFCFDFC, 1}, {0x0B110E, 1}},  {"sidebarBackground", {0xF3F6F3, 1}, {0x070D0A, 1}},
    {"divider", {0xE2E8E2, 1}, {0x16241C, 1}},            {"toolbarBackground", {0xFBFCFB, 1}, {0x0D1411, 1}},
    {"textPrimary", {0x182620, 1}, {0xDCE9E0, 1}},        {"textSecondary", {0x5B6D61, 1}, {0x8FA89A, 1}},
    {"placeholderText", {0x8CA094, 1}, {0x6B8375, 1}},    {"textTertiary", {0xAEBDB2, 1}, {0x5E7468, 1}},
    {"selectedRowDetail", {0xFFFFFF, 0.72f}, {0xFFFFFF, 0.72f}},
    {"sidebarIcon", {0x5B6D61, 1}, {0xAFC4B8, 1}},        {"folderName", {0x5B6D61, 1}, {0x8FA89A, 1}},
    {"folderCount", {0x8CA094, 1}, {0x4E6758, 1}},        {"rowIcon", {0x8CA094, 1}, {0x6B8375, 1}},
    {"placeholderIcon", {0x8CA094, 1}, {0x4E6758, 1}},    {"indicatorInactive", {0xAEBDB2, 1}, {0x56705F, 1}},
    {"browserIcon", {0x8CA094, 1}, {0x6B8375, 1}},        {"searchFieldBackground", {0xFFFFFF, 1}, {0x0A120D, 1}},
    {"searchFieldBorder", {0xDCE4DC, 1}, {0x1E4030, 1}},  {"chipBackground", {0xE6F4EB, 1}, {0x12291C, 1}},
    {"sectionLabel", {0x8CA094, 1}, {0x4E6758, 1}},       {"rowDetail", {0x8CA094, 1}, {0x6B8375, 1}},
    {"chipText", {0x1E7A46, 1}, {0x7BC89A, 1}},           {"inputBackground", {0xFFFFFF, 1}, {0x0A120D, 1}},
    {"barFieldBackground", {0xFFFFFF, 1}, {0x0A120D, 1}}, {"inputBorder", {0xDCE4DC, 1}, {0x1E4030, 1}},
    {"cardBackground", {0xFFFFFF, 1}, {0x0D1712, 1}},     {"cardBorder", {0xDCE4DC, 1}, {0x16241C, 1}},
    {"hairline", {0xDCE4DC, 1}, {0x14231B, 1}},           {"accent", {0x16A34A, 1}, {0x2FA567, 1}},
    {"accentTint", {0x16A34A, 0.10f}, {0x2FA567, 0.16f}}, {"rowMeta", {0xAEBDB2, 1}, {0x4E6758, 1}},
    {"metricUnavailable", {0x8CA094, 1}, {0x4E6758, 1}},  {"metricNormal", {0x16A34A, 1}, {0x3BFF8A, 1}},
    {"warning", {0xD97706, 1}, {0xFFB454, 1}},
};

// rgb() reports a top byte of 0xFF whatever the colour's alpha, hence the mask. Alpha may be off
// by half an 8-bit step, about 0.002, which absorbs the rounding of a float stored as an integer
// but still tells 0.10 from 0.16.
void expectColour(const QColor &c, Rgba want, const std::string &what) {
    EXPECT_EQ(c.rgb() & 0xFFFFFF, want.rgb) << what;
    EXPECT_NEAR(c.alphaF(), want.alpha, 0.5 / 255) << what;
}

// Paints itself in the primary text colour and counts its paints.
class Probe : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override {
        paints++;
        // The temporary painter is destroyed at the end of the statement, so painting has finished
        // before the handler returns.
        QPainter(this).fillRect(rect(), Color::textPrimary.resolve(this));
    }
};

// Renders the widget on the spot, so it shows the current colours without waiting for the event
// loop. It also counts as a paint, which is why tests read the paint count before calling it.
QRgb centre(QWidget &w) {
    const QImage image = w.grab().toImage();
    return image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF;
}

} // namespace

TEST_F(Theme, PaletteHoldsTheDesignsEntriesExactly) {
    // Equal sizes, plus a lookup in each direction, tie the two tables together: a missing,
    // renamed or surplus entry fails at least one of the three checks.
    ASSERT_EQ(paletteTable().size(), std::size(kDesign));
    std::set<std::string> names;
    for (const DesignEntry &want : kDesign) {
        const Color *c = paletteColour(QLatin1String(want.name));
        // Stops the test here because the next lines dereference the pointer.
        ASSERT_NE(c, nullptr) << want.name;
        expectColour(c->resolve(Appearance::light), want.light, std::string(want.name) + " light");
        expectColour(c->resolve(Appearance::dark), want.dark, std::string(want.name) + " dark");
        names.insert(want.name);
    }
    for (const PaletteEntry &entry : paletteTable())
        EXPECT_TRUE(names.count(entry.name)) << entry.name;
    // Entries sharing values are still entries of their own.
    EXPECT_NE(&Color::folderName, &Color::textSecondary);
    EXPECT_EQ(paletteColour(u"nonsense"), nullptr);
}

TEST_F(Theme, DynamicColourResolvesByAppearance) {
    // The single alpha argument applies to both appearances.
    const Color c = Color::dynamic(0x102030, 0xA0B0C0, 0.5f);
    expectColour(c.resolve(Appearance::light), {0x102030, 0.5f}, "light");
    expectColour(c.resolve(Appearance::dark), {0xA0B0C0, 0.5f}, "dark");
    // Bits above the 24-bit value are no part of it.
    EXPECT_EQ(Color::dynamic(0xFF123456, 0).lightValue(), 0x123456u);

    // Without an argument the colour follows the application, which reset() left light. The same
    // object gives its dark value after the mode change, so nothing about the appearance is fixed
    // when a Color is made.
    EXPECT_EQ(c.resolve(), c.resolve(Appearance::light));
    ThemeAppearance::instance().setMode(ThemeMode::dark);
    EXPECT_EQ(c.resolve(), c.resolve(Appearance::dark));
    // A null widget has no window to ask, so the application's appearance decides.
    EXPECT_EQ(c.resolve(static_cast<const QWidget *>(nullptr)), c.resolve(Appearance::dark));
}

TEST_F(Theme, ModeRawValuesAndTheStoredChoice) {
    // An ASSERT, since the subscripts below would run past the end of a shorter list. The order is
    // checked too, because callers receive the list as it stands.
    ASSERT_EQ(allThemeModes().size(), 3u);
    EXPECT_EQ(allThemeModes()[0], ThemeMode::system);
    EXPECT_EQ(allThemeModes()[1], ThemeMode::light);
    EXPECT_EQ(allThemeModes()[2], ThemeMode::dark);
    // Every mode must survive the trip to its stored text and back; otherwise a saved choice would
    // be lost on the next read.
    for (ThemeMode m : allThemeModes())
        EXPECT_EQ(themeModeFromRaw(themeModeRaw(m)), m);
    // Labels go through translate(), so these texts hold as long as no translator replaces them.
    EXPECT_EQ(themeModeLabel(ThemeMode::system), s("System"));
    EXPECT_EQ(themeModeLabel(ThemeMode::light), s("Light"));
    EXPECT_EQ(themeModeLabel(ThemeMode::dark), s("Dark"));

    // The settings file lives in a temporary folder, away from the user's own, and doesn't exist
    // yet, so the first read meets an absent key.
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(s("Vendrel.conf")));
    EXPECT_EQ(storedThemeMode(prefs), ThemeMode::system); // absent
    // The recognised flag separates two ways of arriving at system: the text "system" is parsed,
    // while "auto" is rejected and falls back. Matching is exact, so "Dark" with a capital and "
    // light" with a leading space are both rejected.
    const struct {
        const char *stored;
        ThemeMode mode;
        bool recognised;
    } cases[] = {
        {"system", ThemeMode::system, true}, {"light", ThemeMode::light, true}, {"dark", ThemeMode::dark, true},
        {"Dark", ThemeMode::system, false},  {"", ThemeMode::system, false},     {" light", ThemeMode::system, false},
        {"auto", ThemeMode::system, false},
    };
    for (const auto &c : cases) {
        // An empty result counts as success. Stopping on anything else keeps a failed write from
        // being judged as a wrong read.
        ASSERT_EQ(prefs.setString(prefs::kThemeMode, s(c.stored)), QString());
        EXPECT_EQ(storedThemeMode(prefs), c.mode) << c.stored;
        EXPECT_EQ(themeModeFromRaw(s(c.stored)).has_value(), c.recognised) << c.stored;
    }
}

TEST_F(Theme, AliasesResolveToTheValuesTheirAreasGive) {
    // Each area's own table of the older names, as those areas give them.
    const struct {
        const char *name;
        ThemeArea area;
        Rgba light;
        Rgba dark;
    } cases[] = {
        // The library window's pages and the settings editor.
        {"Theme.textPrimary", ThemeArea::library, {0x182620, 1}, {0xDCE9E0, 1}},
        {"Theme.textSecondary", ThemeArea::library, {0x5B6D61, 1}, {0x8FA89A, 1}},
        {"Theme.textFaint", ThemeArea::library, {0xAEBDB2, 1}, {0x56705F, 1}},
        {"Theme.sectionTitle", ThemeArea::library, {0x5B6D61, 1}, {0xAFC4B8, 1}},
        {"Theme.sidebarHeader", ThemeArea::library, {0xAEBDB2, 1}, {0x5E7468, 1}},
        {"Theme.cardFill", ThemeArea::library, {0xFFFFFF, 1}, {0x0D1712, 1}},
        {"Theme.cardStroke", ThemeArea::library, {0xDCE4DC, 1}, {0x16241C, 1}},
        {"Theme.separator", ThemeArea::library, {0xDCE4DC, 1}, {0x14231B, 1}},
        {"Theme.fieldFill", ThemeArea::library, {0xFFFFFF, 1}, {0x0A120D, 1}},
        {"Theme.controlStroke", ThemeArea::library, {0xDCE4DC, 1}, {0x1E4030, 1}},
        {"Theme.buttonFill", ThemeArea::library, {0xFFFFFF, 1}, {0x0A120D, 1}},
        {"Theme.accent", ThemeArea::library, {0x16A34A, 1}, {0x2FA567, 1}},
        {"Theme.selectionFill", ThemeArea::library, {0x16A34A, 0.10f}, {0x2FA567, 0.16f}},
        {"Theme.windowBackground", ThemeArea::library, {0xFCFDFC, 1}, {0x0B110E, 1}},
        // The Files tab.
        {"Theme.separator", ThemeArea::files, {0xE2E8E2, 1}, {0x16241C, 1}},
        {"Theme.secondaryText", ThemeArea::files, {0x5B6D61, 1}, {0x8FA89A, 1}},
        {"Theme.mutedIcon", ThemeArea::files, {0x8CA094, 1}, {0x6B8375, 1}},
        {"Theme.accent", ThemeArea::files, {0x16A34A, 1}, {0x2FA567, 1}},
        {"Theme.primaryText", ThemeArea::files, {0x182620, 1}, {0xDCE9E0, 1}},
        {"Theme.mutedText", ThemeArea::files, {0xAEBDB2, 1}, {0x5E7468, 1}},
        {"Theme.faintIcon", ThemeArea::files, {0xAEBDB2, 1}, {0x56705F, 1}},
        {"Theme.dimIcon", ThemeArea::files, {0x8CA094, 1}, {0x4E6758, 1}},
        // Key manager, snippets, monitor and sync; their green tint is the
        // accent tint with its alphas.
        {"Theme.primaryText", ThemeArea::tools, {0x182620, 1}, {0xDCE9E0, 1}},
        {"Theme.mutedText", ThemeArea::tools, {0x5B6D61, 1}, {0x8FA89A, 1}},
        {"Theme.faintText", ThemeArea::tools, {0xAEBDB2, 1}, {0x5E7468, 1}},
        {"Theme.placeholderText", ThemeArea::tools, {0x8CA094, 1}, {0x6B8375, 1}},
        {"Theme.fieldBackground", ThemeArea::tools, {0xFFFFFF, 1}, {0x0A120D, 1}},
        {"Theme.greenTint", ThemeArea::tools, {0x16A34A, 0.10f}, {0x2FA567, 0.16f}},
    };
    for (const auto &c : cases) {
        const Color *colour = themeAlias(QLatin1String(c.name), c.area);
        ASSERT_NE(colour, nullptr) << c.name;
        expectColour(colour->resolve(Appearance::light), c.light, std::string(c.name) + " light");
        expectColour(colour->resolve(Appearance::dark), c.dark, std::string(c.name) + " dark");
    }
    // Every row names a palette entry; a name with area rows only has no
    // general meaning.
    for (const ThemeAlias &alias : themeAliases())
        EXPECT_NE(paletteColour(QLatin1String(alias.paletteName)), nullptr) << alias.name;
    // The Files tab and the tools disagree on this name, so a lookup without an area returns null
    // instead of picking one of them.
    EXPECT_EQ(themeAlias(u"Theme.mutedText"), nullptr);
    // Naming an area doesn't rescue an unknown name.
    EXPECT_EQ(themeAlias(u"Theme.nonsense", ThemeArea::files), nullptr);
}

TEST_F(Theme, OffscreenIsLightAndForcedModesSetOneApplicationPalette) {
    ThemeAppearance &theme = ThemeAppearance::instance();
    EXPECT_EQ(theme.appearance(), Appearance::light);
    // The two middle rows set the desktop against the forced mode, and the mode must win; the
    // outer two show system mode passing the desktop's value through.
    const struct {
        ThemeMode mode;
        Appearance system;
        Appearance want;
    } cases[] = {
        {ThemeMode::system, Appearance::dark, Appearance::dark},  {ThemeMode::light, Appearance::dark, Appearance::light},
        {ThemeMode::dark, Appearance::light, Appearance::dark},   {ThemeMode::system, Appearance::light, Appearance::light},
    };
    for (const auto &c : cases) {
        theme.setSystemAppearance(c.system);
        theme.setMode(c.mode);
        EXPECT_EQ(theme.appearance(), c.want);
        // The application palette must change along with the mode, because standard widgets paint
        // from it and not from Color.
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), Color::contentBackground.resolve(c.want));
        EXPECT_EQ(QApplication::palette().color(QPalette::Text), Color::textPrimary.resolve(c.want));
    }
}

TEST_F(Theme, StoredModeIsFollowedAndWidgetsRepaintWithoutRebuilding) {
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(s("Vendrel.conf")));
    ThemeAppearance &theme = ThemeAppearance::instance();
    theme.followPreferences(prefs);

    Probe probe;
    probe.resize(40, 40);
    probe.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe));
    // Nothing is stored yet, so this is the light value of textPrimary.
    EXPECT_EQ(centre(probe), 0x182620u);

    // The values alternate so that each step changes the result and there is a repaint to wait
    // for. "bogus" isn't a mode, so it falls back to system and, with a light desktop, goes from
    // dark to light.
    const struct {
        const char *stored;
        QRgb painted;
    } steps[] = {{"dark", 0xDCE9E0}, {"light", 0x182620}, {"dark", 0xDCE9E0}, {"bogus", 0x182620}};
    for (const auto &step : steps) {
        // Taken anew in every round, since the centre() call of the previous round has raised the
        // count.
        const int before = probe.paints;
        prefs.setString(prefs::kThemeMode, s(step.stored));
        // The change alone repaints the window (no update() from here).
        EXPECT_TRUE(QTest::qWaitFor([&] { return probe.paints > before; }, 5000)) << step.stored;
        EXPECT_EQ(centre(probe), step.painted) << step.stored;
    }
    // Removing the choice means system again; the light desktop stays.
    prefs.setString(prefs::kThemeMode, s("dark"));
    // Dark was stored first so that the removal has something to undo; after "bogus" the window
    // was already light.
    prefs.remove(prefs::kThemeMode);
    EXPECT_EQ(theme.mode(), ThemeMode::system);
    EXPECT_EQ(centre(probe), 0x182620u);
}

TEST_F(Theme, WindowWithItsOwnAppearanceKeepsItAcrossModeChanges) {
    QWidget panel;
    // Adding the probe to the layout makes it a child of the panel, which deletes it. The panel is
    // never shown: grab() lays out and paints a hidden widget too.
    auto *probe = new Probe;
    auto *layout = new QGridLayout(&panel);
    layout->addWidget(probe);
    panel.resize(60, 60);
    // The appearance is set on the window, yet it is the child that gets sampled: a widget's
    // colours depend on the window it sits in.
    ThemeAppearance::setWindowAppearance(&panel, Appearance::dark);
    EXPECT_EQ(centre(*probe), 0xDCE9E0u);
    ThemeAppearance::instance().setMode(ThemeMode::light);
    EXPECT_EQ(centre(*probe), 0xDCE9E0u);
    // The window's palette has to stay dark as well, or parts painted from the palette would clash
    // with those painted through Color.
    EXPECT_EQ(panel.palette().color(QPalette::Window), Color::contentBackground.resolve(Appearance::dark));
    // Clearing the window's own choice hands it back to the application, which is light by now,
    // and the child follows without being rebuilt.
    ThemeAppearance::setWindowAppearance(&panel, std::nullopt);
    EXPECT_EQ(centre(*probe), 0x182620u);
    EXPECT_EQ(drawingAppearance(probe), Appearance::light);
}

TEST_F(Theme, EveryIconDrawsInItsColourAndFollowsTheAppearance) {
    const QStringList names = icons::names();
    EXPECT_GE(names.size(), 50);
    // A set drops duplicates, so equal sizes mean that no icon name occurs twice.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    for (const char *needed : {"exclamationmark.triangle.fill", "exclamationmark.triangle", "network", "terminal",
                               "key", "lock", "gearshape", "folder", "xmark", "checkmark"})
        EXPECT_TRUE(icons::contains(QLatin1String(needed))) << needed;

    // The same colour is checked in two forms: as the text "#e01010" inside the SVG and as pixels
    // in the rendered picture.
    const QColor red(0xE0, 0x10, 0x10);
    for (const QString &name : names) {
        EXPECT_TRUE(icons::svg(name, red).contains("#e01010")) << name.toStdString();
        const QImage image = icons::pixmap(name, red, 16).toImage();
        // inked counts the nearly solid pixels, and foreign those among them in another colour. A
        // blank picture would have no foreign pixels either, so inked needs a minimum of its own.
        int inked = 0, foreign = 0;
        for (int y = 0; y < image.height(); y++)
            for (int x = 0; x < image.width(); x++) {
                const QColor px = image.pixelColor(x, y);
                // Soft edge pixels are left out: at low alpha, premultiplied storage keeps too
                // little of the colour to compare.
                if (px.alpha() < 200)
                    continue;
                inked++;
                // Allows for small rendering differences: red may lie between 0xD8 and 0xE8, and
                // green and blue may reach 0x20 where 0x10 was asked for.
                if (std::abs(px.red() - 0xE0) > 8 || px.green() > 0x20 || px.blue() > 0x20)
                    foreign++;
            }
        // Drawn, and in the one colour it was given.
        EXPECT_GT(inked, 20) << name.toStdString();
        EXPECT_EQ(foreign, 0) << name.toStdString();
    }
    // An unknown name has no SVG text, yet its pixmap still holds more than one colour, so a
    // mistyped name shows up as a picture and not as an empty space.
    EXPECT_TRUE(icons::svg(u"no.such.symbol", red).isEmpty());
    EXPECT_GT(test::distinctColours(icons::pixmap(u"no.such.symbol", red, 16).toImage()), 1);

    // A palette icon takes the colour of the appearance it is painted in.
    const QIcon warning = icons::icon(u"exclamationmark.triangle.fill", Color::warning);
    // Requests a new pixmap on each call, so it sees the colour as resolved at that moment. The
    // sample point is valid only for this icon at 32 by 32.
    auto inkOf = [](const QIcon &icon) {
        const QImage image = icon.pixmap(QSize(32, 32)).toImage();
        return image.pixel(8, 26) & 0xFFFFFF; // inside the triangle, left of the mark
    };
    EXPECT_EQ(inkOf(warning), 0xD97706u);
    // The icon isn't created again after the switch: the same QIcon has to deliver the dark
    // colour, so it must hold the palette entry and not a finished picture.
    ThemeAppearance::instance().setMode(ThemeMode::dark);
    EXPECT_EQ(inkOf(warning), 0xFFB454u);
    // The disabled form is faded: the same inked spot must be less than half opaque.
    const QImage disabled = warning.pixmap(QSize(32, 32), QIcon::Disabled).toImage();
    EXPECT_LT(disabled.pixelColor(8, 26).alpha(), 128);
}

TEST_F(Theme, PicturesOfThePaletteAndTheIconsInBothAppearances) {
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        // The mode is set before the sheet is built, so its widgets start out with the matching
        // application palette.
        ThemeAppearance::instance().setMode(appearance == Appearance::dark ? ThemeMode::dark : ThemeMode::light);
        QWidget sheet;
        sheet.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&sheet);
        auto *grid = new QGridLayout;
        auto *iconGrid = new QGridLayout;
        layout->addLayout(grid);
        layout->addLayout(iconGrid);
        int i = 0;
        for (const PaletteEntry &entry : paletteTable()) {
            auto *swatch = new QLabel(QLatin1String(entry.name));
            swatch->setAutoFillBackground(true);
            QPalette p = swatch->palette();
            p.setColor(QPalette::Window, entry.colour->resolve(appearance));
            // Keeps the name readable on its own swatch. Lightness is the mean of the largest and
            // smallest channel: 0x0B110E gives 14 and gets white text, 0xFCFDFC gives 252 and gets
            // dark text.
            p.setColor(QPalette::WindowText,
                       entry.colour->resolve(appearance).lightness() < 128 ? QColor(Qt::white) : QColor(0x182620));
            swatch->setPalette(p);
            // Four swatches to a row: with 34 entries the last, index 33, lands in row 8, column
            // 1.
            grid->addWidget(swatch, i / 4, i % 4);
            i++;
        }
        // The counter starts again for the icon grid, which is 16 columns wide.
        i = 0;
        for (const QString &name : icons::names()) {
            auto *button = new QToolButton;
            button->setAutoRaise(true);
            button->setIcon(icons::icon(name, Color::textPrimary));
            button->setIconSize(QSize(16, 16));
            button->setToolTip(name);
            iconGrid->addWidget(button, i / 16, i % 16);
            i++;
        }
        // Each appearance has its own file name, so the second picture doesn't replace the first.
        // An empty path is treated as a failed save.
        const QString path = test::saveWidgetPicture(
            sheet, appearance == Appearance::dark ? s("theme-dark") : s("theme-light"));
        EXPECT_FALSE(path.isEmpty());
    }
}
