/*
 * Lists the hosts of a parsed SSH config as checkable rows and writes the ticked ones to the
 * session library. openForUser parses the user's config and hands the result to the sheet, which
 * records the ticked aliases in selected_. A tick goes through setSelected to updateButton;
 * runImport passes the parsed result and selected_ to importSSHConfigEntries, which does the
 * naming, the jump links and the saving. Setting done_ turns the import button into the one that
 * closes the sheet.
 */
#include "app/library/ssh_config_import.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/library/model/session_library.h"

namespace vendrel {

namespace {

// Settings key under which an entry names its jump host by alias. The import takes it out of each
// session whether or not the alias resolves, so it is not saved to the library.
const QString kJumpAlias = QStringLiteral("Vendrel.JumpHostAlias");

// Fixed to plain text, because QLabel otherwise guesses the format and would render a path, alias
// or directive that looks like HTML.
QLabel *plainLabel(const QString &text, QWidget *parent, qreal size = 11, bool secondary = true) {
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(theme::kitFont(size));
    if (secondary) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Color::textSecondary.resolve(parent));
        l->setPalette(p);
    }
    return l;
}

} // namespace

// Absent parts drop out, except the address, which falls back to a dash. UserName ann, HostName
// db, PortNumber 2222, ProxyMethod 6, ProxyHost gate and some PortForwardings give "ann@db:2222
// via gate forwards"; with PortNumber 22 the port is left out.
QString sshConfigEntrySummary(const SSHConfigEntry &entry) {
    const auto &s = entry.settings;
    QString address = s.contains(QStringLiteral("HostName")) ? s.value(QStringLiteral("HostName"))
                                                             : QStringLiteral("\u2014");
    if (const QString user = s.value(QStringLiteral("UserName")); !user.isEmpty())
        address = user + QLatin1Char('@') + address;
    if (s.contains(QStringLiteral("PortNumber")) && s.value(QStringLiteral("PortNumber")) != QLatin1String("22"))
        address += QLatin1Char(':') + s.value(QStringLiteral("PortNumber"));
    QStringList parts{address};
    if (s.value(QStringLiteral("ProxyMethod")) == QLatin1String("6"))
        parts << QStringLiteral("via ") + s.value(QStringLiteral("ProxyHost"), QStringLiteral("?"));
    if (s.contains(QStringLiteral("PortForwardings")))
        parts << QStringLiteral("forwards");
    return parts.join(QLatin1Char(' '));
}

QStringList sshConfigNotes(const SSHConfigParseResult &r) {
    QStringList notes;
    if (!r.defaultedFrom.isEmpty())
        notes << QCoreApplication::translate("SSHConfigImportSheet", "Wildcard blocks applied as defaults: %1")
                     .arg(r.defaultedFrom.join(QStringLiteral(", ")));
    if (!r.matchBlocks.isEmpty())
        notes << QCoreApplication::translate("SSHConfigImportSheet",
                                             "%n Match block(s) skipped (conditional config is not supported)",
                                             nullptr, int(r.matchBlocks.size()));
    if (!r.includedFiles.isEmpty())
        notes << QCoreApplication::translate("SSHConfigImportSheet", "%n Include file(s) read", nullptr,
                                             int(r.includedFiles.size()));
    if (!r.failedIncludes.isEmpty())
        notes << QCoreApplication::translate("SSHConfigImportSheet", "Include patterns with no matches: %1")
                     .arg(r.failedIncludes.join(QStringLiteral(", ")));
    return notes;
}

// The first pass gives each selected entry a name and an id, the second links the jump hosts, and
// only then is the whole batch saved. Aliases in the selection that no entry has are ignored.
QMap<QString, SavedSession> importSSHConfigEntries(SessionLibrary &library, const SSHConfigParseResult &result,
                                                   const QSet<QString> &selected) {
    const QString folder = QCoreApplication::translate("SSHConfigImportSheet", "Imported SSH Config");
    QSet<QString> names;
    // The first session of a name in library order is the one a jump alias
    // outside the import means.
    QHash<QString, QUuid> existingByName;
    for (const SavedSession &s : library.sessions()) {
        names.insert(s.name);
        if (!existingByName.contains(s.name))
            existingByName.insert(s.name, s.id);
    }

    QMap<QString, SavedSession> made;
    // Keeps the order of the entries for the batch, since a QMap iterates in key order.
    QStringList order;
    for (const SSHConfigEntry &entry : result.entries) {
        if (!selected.contains(entry.alias))
            continue;
        QString name = entry.alias;
        // With a session named web already in the library, the alias web becomes "web (ssh
        // config)"; the existing session is left as it is.
        if (names.contains(entry.alias))
            name = QCoreApplication::translate("SSHConfigImportSheet", "%1 (ssh config)").arg(entry.alias);
        names.insert(name);
        // Keyed by alias rather than by name, because jump settings refer to aliases and must
        // still find a host that was renamed above. The id is made here so that other sessions can
        // link to it before it is stored.
        made.insert(entry.alias, SavedSession(QUuid::createUuid(), name, folder, entry.settings));
        order << entry.alias;
    }
    // Jump hosts resolve among the imported hosts first, then among the
    // library's sessions by name; all ids are known before anything is saved.
    for (SavedSession &s : made) {
        if (!s.settings.contains(kJumpAlias))
            continue;
        // A jump host that is in the config but was not selected is missing from made, so its
        // alias falls through to a library session of that name, if there is one.
        const QString alias = s.settings.take(kJumpAlias);
        std::optional<QUuid> jump;
        if (const auto found = made.constFind(alias); found != made.cend())
            jump = found->id;
        else if (const auto other = existingByName.constFind(alias); other != existingByName.cend())
            jump = *other;
        // The link replaces the proxy settings that came with the entry. If neither lookup found
        // the alias, those four settings stay as parsed.
        if (jump) {
            for (const char *key : {"ProxyMethod", "ProxyHost", "ProxyPort", "ProxyUsername"})
                s.settings.remove(QString::fromLatin1(key));
            s.settings.insert(QStringLiteral("Vendrel.JumpSession"), jump->toString(QUuid::WithoutBraces).toUpper());
        }
    }
    QList<SavedSession> batch;
    batch.reserve(order.size());
    for (const QString &alias : order)
        batch.append(made.value(alias));
    // The result is matched by position: saved[i] has to be the stored form of batch[i], and so
    // belongs to order[i]. The list must not be longer than the batch, or order would be read past
    // its end.
    const QList<SavedSession> saved = library.saveAll(batch);
    QMap<QString, SavedSession> stored;
    for (qsizetype i = 0; i < saved.size(); ++i)
        stored.insert(order[i], saved[i]);
    return stored;
}

SSHConfigImportSheet::SSHConfigImportSheet(SessionLibrary &library, QString path, SSHConfigParseResult result,
                                           QWidget *parent)
    : QDialog(parent), library_(library), path_(std::move(path)), result_(std::move(result)) {
    setObjectName(QStringLiteral("sshConfigImportSheet"));
    setWindowTitle(QCoreApplication::translate("SSHConfigImportSheet", "Import Sessions from SSH Config"));
    setMinimumSize(520, 380);
    for (const SSHConfigEntry &e : result_.entries)
        selected_.insert(e.alias);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *h = new QVBoxLayout(header);
    h->setContentsMargins(16, 14, 16, 12);
    h->setSpacing(4);
    title_ = new QLabel(windowTitle(), header);
    title_->setObjectName(QStringLiteral("importTitle"));
    title_->setFont(theme::kitFont(13, QFont::DemiBold));
    h->addWidget(title_);
    h->addWidget(plainLabel(path_, header));
    for (const QString &note : sshConfigNotes(result_)) {
        auto *line = new QWidget(header);
        auto *r = new QHBoxLayout(line);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(4);
        auto *icon = new QLabel(line);
        icon->setPixmap(icons::pixmap("info.circle", Color::textSecondary.resolve(this), 11, devicePixelRatioF()));
        r->addWidget(icon);
        QLabel *l = plainLabel(note, line);
        l->setObjectName(QStringLiteral("importNote"));
        l->setWordWrap(true);
        r->addWidget(l, 1);
        h->addWidget(line);
    }
    column->addWidget(header);
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    column->addWidget(rule);

    // list_ stays null in this branch, which is why setSelected tests it. selected_ is empty too,
    // so the import button stays disabled.
    if (result_.entries.isEmpty()) {
        auto *empty = new QWidget(this);
        empty->setObjectName(QStringLiteral("noHosts"));
        auto *e = new QVBoxLayout(empty);
        e->addStretch(1);
        auto *icon = new QLabel(empty);
        icon->setPixmap(icons::pixmap("doc.text.magnifyingglass", Color::textSecondary.resolve(this), 30,
                                      devicePixelRatioF()));
        e->addWidget(icon, 0, Qt::AlignHCenter);
        QLabel *t = plainLabel(QCoreApplication::translate("SSHConfigImportSheet", "No Hosts Found"), empty, 15, false);
        t->setFont(theme::kitFont(15, QFont::DemiBold));
        e->addWidget(t, 0, Qt::AlignHCenter);
        QLabel *d = plainLabel(
            QCoreApplication::translate("SSHConfigImportSheet", "No concrete `Host` entries were found in %1.").arg(path_),
            empty);
        d->setWordWrap(true);
        d->setAlignment(Qt::AlignCenter);
        e->addWidget(d);
        e->addStretch(1);
        column->addWidget(empty, 1);
    } else {
        list_ = new QTreeWidget(this);
        list_->setObjectName(QStringLiteral("importList"));
        list_->setHeaderHidden(true);
        list_->setFrameShape(QFrame::NoFrame);
        list_->setRootIsDecorated(true);
        for (const SSHConfigEntry &entry : result_.entries) {
            auto *item = new QTreeWidgetItem(list_);
            // The item has no text of its own because a widget draws the row; the alias stored
            // here is what ties the item to selected_.
            item->setData(0, Qt::UserRole, entry.alias);
            item->setCheckState(0, Qt::Checked);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // Alias above its summary, shown as typed.
            auto *label = new QWidget;
            auto *v = new QVBoxLayout(label);
            v->setContentsMargins(0, 2, 0, 2);
            v->setSpacing(0);
            QLabel *alias = plainLabel(entry.alias, label, 12.5, false);
            alias->setObjectName(QStringLiteral("importAlias"));
            v->addWidget(alias);
            v->addWidget(plainLabel(sshConfigEntrySummary(entry), label));
            list_->setItemWidget(item, 0, label);
            auto *detail = new QTreeWidgetItem(item);
            // Replaces the default flags, so a detail row can be neither selected nor ticked. It
            // also carries no alias, which the itemChanged handler relies on.
            detail->setFlags(Qt::ItemIsEnabled);
            auto *box = new QWidget;
            auto *d = new QVBoxLayout(box);
            d->setContentsMargins(0, 0, 0, 4);
            d->setSpacing(2);
            if (entry.unsupported.isEmpty()) {
                d->addWidget(plainLabel(QCoreApplication::translate("SSHConfigImportSheet", "All directives mapped."), box));
            } else {
                d->addWidget(plainLabel(QCoreApplication::translate("SSHConfigImportSheet", "Unsupported directives:"), box));
                for (const QString &u : entry.unsupported) {
                    QLabel *l = plainLabel(u, box, 11, false);
                    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
                    mono.setPointSizeF(9);
                    l->setFont(mono);
                    QPalette p = l->palette();
                    p.setColor(QPalette::WindowText, QColor(0xE8, 0x7B, 0x00));
                    l->setPalette(p);
                    d->addWidget(l);
                }
            }
            list_->setItemWidget(detail, 0, box);
        }
        // Connected after the rows are built, so their first check states do not call setSelected.
        // The signal reports any change to an item; a detail row's missing alias reads as a null
        // string and is passed over.
        connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) {
            const QString alias = item->data(0, Qt::UserRole).toString();
            if (!alias.isNull())
                setSelected(alias, item->checkState(0) == Qt::Checked);
        });
        column->addWidget(list_, 1);
    }
    auto *rule2 = new QFrame(this);
    rule2->setFrameShape(QFrame::HLine);
    column->addWidget(rule2);

    auto *footer = new QWidget(this);
    auto *f = new QHBoxLayout(footer);
    f->setContentsMargins(16, 10, 16, 12);
    f->addStretch(1);
    cancel_ = new QPushButton(QCoreApplication::translate("SSHConfigImportSheet", "Cancel"), footer);
    cancel_->setObjectName(QStringLiteral("importCancel"));
    // A focused auto-default button takes over the Enter key in a dialog; turning this off leaves
    // Enter with the import button.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    import_ = new QPushButton(footer);
    import_->setObjectName(QStringLiteral("importButton"));
    import_->setDefault(true);
    connect(import_, &QPushButton::clicked, this, [this] {
        if (done_)
            accept();
        else
            runImport();
    });
    f->addWidget(cancel_);
    f->addWidget(import_);
    column->addWidget(footer);
    updateButton();
    resize(560, 440);
}

// Serves both a click on a box and a direct call, so it brings set and boxes into line. For a
// direct setSelected("web", false) on a ticked row, setCheckState emits itemChanged, which calls
// this again with the same values; the box now matches, so the recursion ends there.
void SSHConfigImportSheet::setSelected(const QString &alias, bool on) {
    if (on)
        selected_.insert(alias);
    else
        selected_.remove(alias);
    if (list_)
        for (int i = 0; i < list_->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = list_->topLevelItem(i);
            if (item->data(0, Qt::UserRole).toString() == alias &&
                (item->checkState(0) == Qt::Checked) != on)
                item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
        }
    updateButton();
}

// Running twice would add the same hosts again under suffixed names, so done_ blocks it. It has to
// be set before updateButton, which reads it.
void SSHConfigImportSheet::runImport() {
    if (done_ || selected_.isEmpty())
        return;
    importSSHConfigEntries(library_, result_, selected_);
    done_ = true;
    title_->setText(QCoreApplication::translate("SSHConfigImportSheet", "Import Complete"));
    updateButton();
}

// Once done_ is set the selection no longer affects the button. Before that, an empty selection
// disables it, and three ticked hosts read "Import 3 Sessions".
void SSHConfigImportSheet::updateButton() {
    if (done_) {
        import_->setText(QCoreApplication::translate("SSHConfigImportSheet", "Done"));
        import_->setEnabled(true);
        return;
    }
    import_->setText(
        QCoreApplication::translate("SSHConfigImportSheet", "Import %n Sessions", nullptr, int(selected_.size())));
    import_->setEnabled(!selected_.isEmpty());
}

// open() returns at once and the sheet deletes itself when closed, so the returned pointer is good
// only until then. The sheet keeps a reference to the library, which must outlive it.
SSHConfigImportSheet *SSHConfigImportSheet::openForUser(SessionLibrary &library, QWidget *parent) {
    const LocalSSHConfigFileSystem fs;
    const QString path = SSHConfigImport::userConfigPath(fs);
    auto *sheet = new SSHConfigImportSheet(library, path, SSHConfigImport::parseFile(path, fs), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

} // namespace vendrel
