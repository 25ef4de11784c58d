// Building blocks the key sheets share: the label-less pop-up menu
// (MenuPick), the "Key" row of the install and removal sheets' grid
// (keyGridRow) with its middle-elided text, and KeySheet, the frame of every
// key sheet (window-modal, 450 wide, 18 margins, 12 spacing, Escape =
// Cancel, Return = the default button).
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QList>
#include <QString>

class QProgressBar;

#include "app/keys/model/managed_key.h"

class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace vendrel {

// A pop-up menu with no label of its own, its items each carrying a value.
// With a width it never grows beyond it; without one it takes the width
// offered.
class MenuPick : public QComboBox {
    Q_OBJECT

public:
    struct Item {
        QString label;
        int value;
    };
    MenuPick(QList<Item> items, int selection, std::function<void(int)> onChosen, std::optional<int> width,
             QWidget *parent = nullptr);

    int selection() const;
    void setSelection(int value);

    // The widths the key sheets use.
    static constexpr int kNarrow = 170;
    static constexpr int kWide = 240;

private:
    std::function<void(int)> onChosen_;
};

// A MenuPick over an enum.
template <typename E>
MenuPick *makeMenuPick(const QList<std::pair<QString, E>> &items, E selection, std::function<void(E)> onChosen,
                       std::optional<int> width, QWidget *parent = nullptr) {
    QList<MenuPick::Item> raw;
    for (const auto &[label, value] : items)
        raw.append({label, int(value)});
    return new MenuPick(raw, int(selection), [onChosen](int v) { onChosen(E(v)); }, width, parent);
}

// One line of text cut in the middle ("id_ed25…work (Ed25519)") when it
// does not fit; the full text stays in text() and the tooltip.
class MiddleElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit MiddleElidedLabel(const QString &text, QWidget *parent = nullptr);
    void setFullText(const QString &text);
    const QString &fullText() const { return full_; }
    // What is shown at the current width.
    QString shownText() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString full_;
};

// Adds the "Key" row at `row`: the label, then "<file name> (<type>)" in
// 12.5 muted text on one line. Returns the text's label.
MiddleElidedLabel *keyGridRow(QGridLayout *grid, int row, const ManagedKey &key);

// The frame of a key sheet: the content on top, a row of buttons pushed to
// the trailing edge below; the height follows the content.
class KeySheet : public QDialog {
    Q_OBJECT

public:
    explicit KeySheet(QWidget *parent);

    static constexpr int kWidth = 450;
    static constexpr int kMargin = 18;
    static constexpr int kSpacing = 12;

    QVBoxLayout *content() const { return content_; }
    QHBoxLayout *buttonRow() const { return buttons_; }
    // A button of the row (right of those added before).
    QPushButton *addButton(const QString &text);
    // Makes `button` the one Return presses (none: no default).
    void setDefaultButton(QPushButton *button);
    // Fits the height to what is shown now.
    void fitHeight();
    // An empty page for content(): a column without margins.
    QWidget *newPage();

    // The steps of a sheet that runs one job on a server: choosing, running,
    // and its two ends.
    enum class JobPhase { pick, working, done, failed };
    // The parts of such a sheet that change with its phase.
    struct JobParts {
        QLabel *icon = nullptr;
        QLabel *resultTitle = nullptr;
        QLabel *message = nullptr;
        QPushButton *cancel = nullptr;
        QPushButton *action = nullptr;
        QPushButton *done = nullptr;
    };
    // The two panes after choosing, added to content(): while the job runs
    // its title, the login note and a busy bar; at its end an icon, the
    // result's title and a message.
    struct JobPanes {
        QWidget *work = nullptr;
        QLabel *workTitle = nullptr;
        QProgressBar *progress = nullptr;
        QWidget *result = nullptr;
        QLabel *icon = nullptr;
        QLabel *resultTitle = nullptr;
        QLabel *message = nullptr;
    };
    JobPanes addJobPanes();
    // Shows `phase`: a green check and `resultTitle` in the success colour
    // when done, the plain title when failed, `message` below either; the
    // buttons each phase has, the action enabled by `canAct`. Fits the height.
    void showJobPhase(JobPhase phase, const JobParts &parts, bool canAct, const QString &resultTitle,
                      const QString &message);

protected:
    // A change of appearance colours the texts again.
    void changeEvent(QEvent *event) override;

private:
    QVBoxLayout *content_;
    QHBoxLayout *buttons_;
    bool recolouring_ = false;
};

} // namespace vendrel
