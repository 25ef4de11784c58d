/*
 * Imports and exports snippets through a window-modal file dialog. Each start function gets its
 * dialog from makeDialog, which already handles cancelling, and adds a fileSelected handler that
 * does the file work and passes the outcome to finishWith. There an empty optional means success
 * and calls `done` at once, while a message opens an alert that calls `done` when it closes.
 * Nothing here blocks: the start functions return with the dialog still on screen, and the rest
 * runs from its signals.
 */
#include "app/snippets/snippet_transfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>

#include "app/snippets/model/snippet_files.h"
#include "app/snippets/model/snippet_library.h"

namespace vendrel {

namespace {


QString jsonFilter() { return QCoreApplication::translate("SnippetTransfer", "JSON files (*.json)"); }

// The caller still has to connect fileSelected and then call open(). The dialog deletes itself on
// closing, so the returned pointer must not be used after that.
QFileDialog *makeDialog(QWidget *host, QFileDialog::AcceptMode mode, std::function<void()> done) {
    auto *dialog = new QFileDialog(host);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(mode);
    dialog->setNameFilter(jsonFilter());
    dialog->setDirectory(QDir::homePath());
    // AnyFile lets the user type a name that does not exist yet, and the suffix completes it:
    // "work" is saved as "work.json".
    if (mode == QFileDialog::AcceptSave) {
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix(QStringLiteral("json"));
        dialog->selectFile(QString::fromLatin1(kSnippetExportFileName));
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    // A cancelled dialog ends here; a chosen file ends after its alert.
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [done] {
        if (done)
            done();
    });
    return dialog;
}

void finishWith(QWidget *host, const QString &title, const std::optional<QString> &error,
                const std::function<void()> &done) {
    if (!error) {
        if (done)
            done();
        return;
    }
    showSnippetAlert(host, title, *error, done);
}

} // namespace

std::optional<QString> importSnippetsFile(SnippetLibrary &store, const QString &path) {
    QString why;
    // A failed read returns before the merge is reached; the reason it left in `why` ends the
    // message.
    const auto list = readSnippetsFile(path, &why);
    if (!list)
        return QCoreApplication::translate("SnippetTransfer", "The file is not a Vendrel snippets export: ") + why;
    store.importMerge(*list);
    return std::nullopt;
}

std::optional<QString> exportSnippetsFile(const QList<Snippet> &snippets, const QString &path) {
    return writeSnippetsFile(path, encodeSnippets(snippets));
}

QFileDialog *startSnippetExport(QWidget *host, QList<Snippet> snippets, std::function<void()> done) {
    QFileDialog *dialog = makeDialog(host, QFileDialog::AcceptSave, done);
    dialog->setWindowTitle(QCoreApplication::translate("SnippetTransfer", "Export Snippets"));
    QPointer<QWidget> where(host);
    // The list is captured by value, so the file holds the snippets as they were when the dialog
    // opened, not as they are when a name is chosen.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [where, snippets, done](const QString &path) {
        finishWith(where, QCoreApplication::translate("SnippetTransfer", "Export failed"), exportSnippetsFile(snippets, path), done);
    });
    dialog->open();
    return dialog;
}

QFileDialog *startSnippetImport(QWidget *host, SnippetLibrary &store, std::function<void()> done) {
    QFileDialog *dialog = makeDialog(host, QFileDialog::AcceptOpen, done);
    dialog->setWindowTitle(QCoreApplication::translate("SnippetTransfer", "Import Snippets"));
    QPointer<QWidget> where(host);
    // The handler runs after this function has returned, so the store is held by a QPointer and
    // tested before it is dereferenced.
    QPointer<SnippetLibrary> target(&store);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [where, target, done](const QString &path) {
        if (!target)
            return;
        finishWith(where, QCoreApplication::translate("SnippetTransfer", "Import failed"), importSnippetsFile(*target, path), done);
    });
    dialog->open();
    return dialog;
}

QMessageBox *showSnippetAlert(QWidget *host, const QString &title, const QString &text,
                              std::function<void()> closed) {
    auto *box = new QMessageBox(host);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(title);
    box->setTextFormat(Qt::PlainText);
    // The informative text gets a label of its own, made by this call, so the lookup by object
    // name below has to come after it.
    box->setInformativeText(text);
    // Reasons carry file names: shown as they are, never as markup.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    box->setStandardButtons(QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setText(QCoreApplication::translate("SnippetTransfer", "OK"));
    box->setEscapeButton(QMessageBox::Ok);
    // finished comes for the button, Escape and the window's close control alike, so `closed` runs
    // whichever way the alert goes.
    QObject::connect(box, &QMessageBox::finished, box, [closed](int) {
        if (closed)
            closed();
    });
    box->open();
    return box;
}

} // namespace vendrel
