#include "app/shell/app_shell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QTimer>

#include "app/keys/install_key_sheet.h"
#include "app/keys/keys_manager_view.h"
#include "app/library/library_services.h"
#include "app/library/library_window.h"
#include "app/library/pane_detail.h"
#include "app/library/model/session_library.h"
#include "app/monitor/model/monitor_service.h"
#include "app/settings/file_field.h"
#include "app/shell/app_lock.h"
#include "app/shell/app_commands.h"
#include "app/shell/command_line_launcher.h"
#include "app/shell/object_graph.h"
#include "app/shell/quit_handling.h"
#include "app/shell/settings_window.h"
#include "app/shell/update/update_checker.h"
#include "app/shell/update/widgets/update_windows.h"
#include "app/snippets/snippet_picker_view.h"
#include "app/snippets/snippets_manager_view.h"
#include "app/sync/model/sync_engine.h"
#include "app/terminal/connections.h"

Q_LOGGING_CATEGORY(lcShell, "vendrel.shell", QtWarningMsg)

namespace vendrel {

AppShell::AppShell(ObjectGraph &graph, QuitHandling &quit, QObject *parent)
    : QObject(parent), graph_(graph), quit_(quit) {
    // Only the quit rule ends the application, never the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    // The scenes' services exist once the windows are built.
    graph_.keys();
    // The key sheets and the settings editor's key menu work over the
    // application's one key library.
    registerInstallKeySheet(KeyManagerEnvironment{&graph_.library(), &graph_.connections(), &graph_.keys()});
    keyfield::setLibraryProvider([this] { return &graph_.keys(); });
    graph_.appLock();
    graph_.updater().setQuitHost(&quit_);
    graph_.monitors();
    commands_ = std::make_unique<AppCommands>(
        &graph_.appLock(), graph_.connections(), graph_.library(),
        AppCommands::Hooks{[this] { showLibrary(); }, [this] { showSettings(); }, [this] { quit_.requestQuit(); }});
    launcher_ = std::make_unique<CommandLineLauncher>(graph_.library(), graph_.connections(),
                                                      [this] { showLibrary(); });
    buildLibraryWindow();
    quit_.setAlertParent(library_.get());
    // The offer, the failure alert and the progress sheet over the library
    // window; the offer waits while the application is locked.
    updateWindows_ = std::make_unique<UpdateWindows>(&graph_.updater(), library_.get(), graph_.appLock().isLocked());
    connect(&graph_.appLock(), &AppLock::lockedChanged, updateWindows_.get(), &UpdateWindows::setLocked);

    Connections &connections = graph_.connections();
    connect(&connections, &Connections::itemsChanged, this, [&connections] {
        QStringList titles;
        for (TerminalController *c : connections.items())
            titles << c->request().title;
        qCDebug(lcShell).noquote() << "connections:" << titles.size() << titles.join(QStringLiteral(", "));
    });
    SessionLibrary &library = graph_.library();
    connect(&library, &SessionLibrary::lastErrorChanged, this, [&library] {
        if (library.lastError())
            qCDebug(lcShell).noquote() << "library error:" << *library.lastError();
    });
}

AppShell::~AppShell() {
    updateWindows_.reset();
    if (settings_)
        delete settings_.data();
}

void AppShell::buildLibraryWindow() {
    library_ = std::make_unique<LibraryWindow>(graph_.library(), graph_.connections(), &graph_.monitors(),
                                               lockStateOf(&graph_.appLock(), this),
                                               syncSchedulerOf(&graph_.sync(), this));
    LibraryWindow &window = *library_;
    window.setObjectName(QStringLiteral("library"));
    window.setWindowTitle(QCoreApplication::translate("Shell", "Vendrel"));
    window.resize(900, 600);
    window.setMinimumSize(720, 440);
    commands_->addMenus(window.menuBar());
    // The panes' pages (owned by the window): the snippets and SSH Keys
    // pages over the graph's stores, and the connection pages' snippet
    // picker.
    DetailPageHooks pages;
    pages.snippetsPage = [this](QWidget *parent) -> QWidget * {
        return new SnippetsManagerView(graph_.snippets(), &graph_.library(), parent);
    };
    pages.keysPage = [this](QWidget *parent) -> QWidget * {
        return KeysManagerView::create(
            KeyManagerEnvironment{&graph_.library(), &graph_.connections(), &graph_.keys()}, parent);
    };
    pages.snippetPicker = [this](TerminalController *controller, QWidget *anchor) -> QWidget * {
        auto *picker = SnippetPickerView::forPane(graph_.snippets(), &graph_.library(), controller, anchor);
        picker->popUpBelow(anchor);
        return picker;
    };
    new DetailPages(window, graph_.preferences(), std::move(pages));
    connect(&window, &LibraryWindow::settingsRequested, this, &AppShell::showSettings);
    // Checked when the window first shows (start()) and after every unlock.
    connect(&window, &LibraryWindow::unlocked, this, [this] { graph_.updater().checkIfDue(); });
    window.installEventFilter(this);
}

bool AppShell::eventFilter(QObject *watched, QEvent *event) {
    if (watched == library_.get() && event->type() == QEvent::Close) {
        // With connections open the window only goes out of sight (they
        // keep running; "Saved Sessions" or another start shows it). With
        // none the process has nothing left to do.
        if (graph_.connections().items().isEmpty() && !quit_.quitting()) {
            event->ignore();
            QTimer::singleShot(0, &quit_, [this] { quit_.requestQuit(); });
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppShell::start(const QStringList &arguments, const QString &workingDirectory) {
    showLibrary();
    graph_.appLock().lockAtLaunch(library_.get());
    graph_.updater().checkIfDue();
    // After the window has shown, once.
    QTimer::singleShot(0, this, [this, arguments, workingDirectory] {
        launcher_->launchIfNeeded(arguments, workingDirectory);
    });
}

void AppShell::showLibrary() {
    LibraryWindow &window = *library_;
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    window.raise();
    window.activateWindow();
}

void AppShell::showSettings() {
    if (!settings_) {
        settings_ = new SettingsWindow(graph_, quit_);
        qCDebug(lcShell, "created SettingsWindow");
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

void AppShell::handOver(const QStringList &arguments, const QString &workingDirectory) {
    qCDebug(lcShell).noquote() << "handed over:" << arguments.join(QLatin1Char(' '));
    showLibrary();
    launcher_->launch(arguments, workingDirectory);
}

} // namespace vendrel
