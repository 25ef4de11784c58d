// The file row of a `file` setting: the chosen file's name (middle-elided,
// the full path as its tooltip) or "None", "Remove", and "Choose…" — or,
// for the private key, the "Keys…" menu over the key library: use a saved
// key, choose a key file, install a key on a server and then use it, or
// generate a new one. A key file chosen from disk is checked first, and its
// public half is refused with the "Not a private key" alert.
#pragma once

#include <functional>
#include <optional>

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "app/keys/key_generator_sheet.h"

#include "app/common/settings_blocks.h"
#include "app/keys/model/managed_key.h"
#include "core/sessions/saved_session.h"

class QMenu;
class QPushButton;
class QToolButton;

namespace vendrel {

class KeyLibrary;
class ThemedLabel;

namespace keyfield {
// Where the key menu finds the key library (the application's one); until
// set, one over the default key folder is made on first use.
void setLibraryProvider(std::function<KeyLibrary *()> provider);
KeyLibrary *library();
} // namespace keyfield

class FileField : public QWidget {
    Q_OBJECT
public:
    FileField(QString key, StringBinding value, std::function<std::optional<SavedSession>()> installTarget,
              QWidget *parent = nullptr);

    void refresh();
    // Stores `path` for this setting, after the private-key check for the
    // private key (a refused file opens the alert and stores nothing).
    void acceptFile(const QString &path);

    ThemedLabel *nameLabel() const { return name_; }
    QPushButton *removeButton() const { return remove_; }
    QPushButton *chooseButton() const { return choose_; }   // null for the private key
    QToolButton *keysButton() const { return keys_; }       // null for other files
    QMenu *keyMenu() const { return menu_; }
    QFileDialog *fileDialog() const { return chooser_; }
    QMessageBox *alert() const { return alert_; }
    KeyGeneratorSheet *generator() const { return generator_; }

    void chooseFile();
    void generateKey();
    // Fills the key menu from the library (done each time it opens).
    void fillKeyMenu();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool isPrivateKey() const;

    QString key_;
    StringBinding value_;
    std::function<std::optional<SavedSession>()> installTarget_;
    ThemedLabel *name_;
    QPushButton *remove_;
    QPushButton *choose_ = nullptr;
    QToolButton *keys_ = nullptr;
    QMenu *menu_ = nullptr;
    QPointer<QFileDialog> chooser_;
    QPointer<QMessageBox> alert_;
    QPointer<KeyGeneratorSheet> generator_;
    std::optional<ManagedKey> pendingGeneratedKey_;
};

} // namespace vendrel
