// The application's windows and what hangs off them: the one library
// window (made once, hidden rather than destroyed when closed while
// connections are open, and the quit when none is), the one settings
// window, the menu commands, the command line after the window first
// shows, and the command lines later starts hand over. The detail pages
// come in through libraryWindow()->setPaneFactory().
#pragma once

#include <functional>
#include <memory>

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include "app/shell/settings_window.h"

Q_DECLARE_LOGGING_CATEGORY(lcShell)

namespace vendrel {

class AppCommands;
class CommandLineLauncher;
class LibraryWindow;
class ObjectGraph;
class QuitHandling;

class AppShell final : public QObject {
    Q_OBJECT

public:
    AppShell(ObjectGraph &graph, QuitHandling &quit, QObject *parent = nullptr);
    ~AppShell() override;

    ObjectGraph &graph() { return graph_; }
    QuitHandling &quit() { return quit_; }
    LibraryWindow *libraryWindow() const { return library_.get(); }
    // Null until first shown.
    SettingsWindow *settingsWindow() const { return settings_; }
    AppCommands &commands() { return *commands_; }
    CommandLineLauncher &launcher() { return *launcher_; }

    // Shows the library window, applies the launch lock, and runs the
    // command line once the window is up.
    void start(const QStringList &arguments, const QString &workingDirectory);
    // "Saved Sessions": shows, raises and activates the library window.
    void showLibrary();
    void showSettings();
    // A later start's command line.
    void handOver(const QStringList &arguments, const QString &workingDirectory);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLibraryWindow();

    ObjectGraph &graph_;
    QuitHandling &quit_;
    std::unique_ptr<LibraryWindow> library_;
    QPointer<SettingsWindow> settings_;
    std::unique_ptr<AppCommands> commands_;
    std::unique_ptr<CommandLineLauncher> launcher_;
};

} // namespace vendrel
