// "Import from SSH Config…": the sheet over the parsed OpenSSH client
// configuration (one checkable row per host alias, its summary and the
// directives that were not carried over), and the import itself: one saved
// session per selected alias in the folder "Imported SSH Config", then a
// second pass that turns each ProxyJump alias into a link to the jump
// session.
#pragma once

#include <QDialog>
#include <QMap>
#include <QSet>

#include "core/sessions/saved_session.h"
#include "core/sshconfig/ssh_config_reader.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace vendrel {

class SessionLibrary;

// "user@host:port via J forwards", the parts that apply.
QString sshConfigEntrySummary(const SSHConfigEntry &entry);
// The header's notes, in their order, only those that apply.
QStringList sshConfigNotes(const SSHConfigParseResult &result);
// Imports the entries whose alias is in `selected`; returns the stored
// sessions by alias.
QMap<QString, SavedSession> importSSHConfigEntries(SessionLibrary &library, const SSHConfigParseResult &result,
                                                   const QSet<QString> &selected);

class SSHConfigImportSheet : public QDialog {
    Q_OBJECT

public:
    SSHConfigImportSheet(SessionLibrary &library, QString path, SSHConfigParseResult result,
                         QWidget *parent = nullptr);

    // Reads $HOME/.ssh/config and opens the sheet window-modal over `parent`.
    static SSHConfigImportSheet *openForUser(SessionLibrary &library, QWidget *parent);

    const QSet<QString> &selected() const { return selected_; }
    void setSelected(const QString &alias, bool on);
    bool imported() const { return done_; }
    QPushButton *importButton() const { return import_; }
    QPushButton *cancelButton() const { return cancel_; }
    QTreeWidget *list() const { return list_; }
    QLabel *titleLabel() const { return title_; }
    // The import button's action.
    void runImport();

private:
    void updateButton();

    SessionLibrary &library_;
    QString path_;
    SSHConfigParseResult result_;
    QSet<QString> selected_;
    bool done_ = false;
    QLabel *title_ = nullptr;
    QTreeWidget *list_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *import_ = nullptr;
};

} // namespace vendrel
