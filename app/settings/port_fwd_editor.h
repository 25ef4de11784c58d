// The forwarded-ports row ("None" or "%n configured", "Edit…") and its
// sheet: the list of forwardings with "Remove" (also Delete), and "Add new
// forwarded port" with Type, IP version, Source port and Destination.
// Every add and remove writes the whole list; opening and closing writes
// nothing.
#pragma once

#include <memory>

#include <QPointer>
#include <QWidget>

#include "app/common/settings_blocks.h"
#include "app/settings/editor_sheet.h"
#include "app/settings/model/port_fwd_edits.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vendrel {

class PortFwdSheet : public EditorSheet {
    Q_OBJECT
public:
    PortFwdSheet(StringBinding encoded, QWidget *parent);

    PortFwdSheetModel &model() { return model_; }
    void load();
    void add();
    void removeSelected();

    QListWidget *list() const { return list_; }
    QPushButton *removeButton() const { return remove_; }
    QPushButton *typeButton(PortForwarding::Kind kind) const;
    QComboBox *familyPicker() const { return family_; }
    QLineEdit *sourceField() const { return source_; }
    QLineEdit *destinationField() const { return destination_; }
    QWidget *destinationRow() const { return destinationRow_; }
    QPushButton *addButton() const { return add_; }

protected:
    void themeChanged() override;

private:
    void showRows();
    void showFields();

    PortFwdSheetModel model_;
    QListWidget *list_;
    QPushButton *remove_;
    QButtonGroup *type_ = nullptr;
    QComboBox *family_;
    QLineEdit *source_;
    QLineEdit *destination_;
    QWidget *destinationRow_;
    QPushButton *add_;
};

class PortFwdButton : public QWidget {
    Q_OBJECT
public:
    PortFwdButton(StringBinding encoded, QWidget *parent = nullptr);
    void refresh();
    ThemedLabel *summary() const { return summary_; }
    QPushButton *editButton() const { return edit_; }
    PortFwdSheet *sheet() const { return sheet_; }
    PortFwdSheet *openSheet();

private:
    StringBinding encoded_;
    ThemedLabel *summary_;
    QPushButton *edit_;
    QPointer<PortFwdSheet> sheet_;
};

// The row text colours: configured, and "None".
const Color &configuredText();
const Color &noneText();

} // namespace vendrel
