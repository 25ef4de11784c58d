// Settings edited by category: a sidebar of the categories in five groups
// beside the selected category's page. The selection is a stored
// preference under the caller's key, read whenever the layout is shown or
// the preference changes, and written only by choosing an entry (a click,
// or Up/Down in the sidebar). Below 560 pixels wide the sidebar narrows to
// a rail of icons whose tooltips carry the titles.
#pragma once

#include <functional>

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "app/common/settings_blocks.h"
#include "app/settings/model/settings_nav.h"

class QScrollArea;
class QVBoxLayout;

namespace vendrel {

class Preferences;

// One sidebar entry: icon and title (icon only in the rail).
class SettingsSideRow : public QAbstractButton {
    Q_OBJECT
public:
    SettingsSideRow(SettingsNavItem item, bool rail, QWidget *parent = nullptr);
    const SettingsNavItem &item() const { return item_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    bool isRail() const { return rail_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SettingsNavItem item_;
    bool rail_;
    bool selected_ = false;
};

class SettingsNavLayout : public QWidget {
    Q_OBJECT
public:
    using ContentFactory = std::function<QWidget *(const SettingsNavItem &)>;

    static constexpr int kRailBelow = 560;
    static constexpr int kSidebarWidth = 188;
    static constexpr int kRailWidth = 52;

    // `selection` holds the selected entry's id as the caller stores it.
    SettingsNavLayout(StringBinding selection, ContentFactory content, QWidget *parent = nullptr);

    // The preference `key` as a selection binding.
    static StringBinding preferenceSelection(Preferences &preferences, const QString &key);
    // Follows changes of that preference made elsewhere (another page's
    // navigation) while both live.
    void followPreference(Preferences &preferences, const QString &key);

    void setItems(QList<SettingsNavItem> items);
    const QList<SettingsNavItem> &items() const { return items_; }
    // The entry shown as selected; -1 when there are no entries.
    qsizetype selectedIndex() const;
    std::optional<SettingsNavItem> selectedItem() const;
    // Stores `id` as the selection (what a click does).
    void choose(const QString &id);

    bool isRail() const { return rail_; }
    QWidget *sidebar() const;
    QScrollArea *page() const { return page_; }
    // The current page's content (null when there is none).
    QWidget *content() const { return content_; }
    QList<SettingsSideRow *> rows() const { return rows_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuildSidebar();
public:
    // Reads the selection again and shows its page.
    void update();

private:
    void applyTheme();

    StringBinding selection_;
    ContentFactory factory_;
    QList<SettingsNavItem> items_;
    bool rail_ = false;
    QScrollArea *sidebar_;
    QWidget *sidebarBody_ = nullptr;
    QWidget *line_;
    QScrollArea *page_;
    QPointer<QWidget> content_;
    QString contentId_;
    QList<SettingsSideRow *> rows_;
    QList<QWidget *> headers_;
};

} // namespace vendrel
