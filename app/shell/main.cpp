// vendrel: the application.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTranslator>

#include "app/common/kit_styles.h"
#include "app/common/theme_appearance.h"
#include "app/settings_window/preferences_view.h"
#include "app/shell/app_icon.h"
#include "app/shell/app_shell.h"
#include "app/shell/language.h"
#include "app/shell/object_graph.h"
#include "app/shell/quit_handling.h"
#include "app/shell/settings_window.h"
#include "app/shell/single_instance.h"
#include "app/shell/update/update_swap.h"
#include "core/base/helper_lookup.h"

namespace {

// `vendrel --version`: the version and where the helpers were found; fails
// when one of them is missing, so that a package check can rely on it.
int printVersion(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    std::printf("vendrel %s\n", VENDREL_VERSION);
    int status = 0;
    for (const char *helper : {vendrel::kSessionHelper, vendrel::kKeygenHelper}) {
        const QFileInfo path(vendrel::helperPath(helper));
        const bool found = path.isFile() && path.isExecutable();
        std::printf("%s: %s%s\n", helper, QFile::encodeName(path.filePath()).constData(),
                    found ? "" : " (missing)");
        if (!found)
            status = 1;
    }
    return status;
}

struct ExitPlan {
    QByteArray program;
    bool relaunch = false;
};

// Everything with a window, a socket or a helper lives in here, so that
// all of it is gone (connections closed, helpers reaped, the instance
// socket removed) before main() may exec.
int runApplication(int argc, char **argv, ExitPlan &plan) {
    QApplication app(argc, argv);
    // Before any widget: a style set later re-polishes every widget there is.
    vendrel::KitStyle::install();
    QApplication::setApplicationName(QStringLiteral("Vendrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vendrel"));
    QApplication::setApplicationVersion(QStringLiteral(VENDREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vendrel"));
    plan.program = QFile::encodeName(QCoreApplication::applicationFilePath());

    QTranslator translator, qtTranslator;
    {
        const vendrel::Preferences preferences(vendrel::Preferences::defaultFilePath());
        vendrel::installLanguage(preferences, translator, qtTranslator);
    }

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString workingDirectory = QDir::currentPath();
    vendrel::SingleInstance instance;
    switch (instance.start(arguments, workingDirectory)) {
    case vendrel::SingleInstance::Role::handedOver:
        return 0;
    case vendrel::SingleInstance::Role::failed:
        std::fprintf(stderr, "%s\n", instance.message().toLocal8Bit().constData());
        return 1;
    case vendrel::SingleInstance::Role::first:
        break;
    }
    // From here a quit signal waits for the event loop instead of killing
    // the process: the instance socket and, later, the helpers must go.
    // Not earlier: a later start's hand-over may block for seconds, and
    // Ctrl-C stops it at once.
    vendrel::catchQuitSignals();

    int status = 0;
    {
        vendrel::ObjectGraph graph;
        // Both windows draw in the stored appearance choice from the start.
        vendrel::ThemeAppearance::instance().start(graph.preferences());
        vendrel::applyAppIcon(vendrel::currentAppIcon(graph.preferences()));

        vendrel::QuitHandling quit;
        quit.installSignalHandlers();
        vendrel::SettingsWindow::setPageFactory(vendrel::createPreferencesView);
        {
            vendrel::AppShell shell(graph, quit);
            QObject::connect(&instance, &vendrel::SingleInstance::received, &shell,
                             &vendrel::AppShell::handOver);
            shell.start(arguments, workingDirectory);
            status = app.exec();
        }
        plan.relaunch = quit.relaunchAtExit();
    }
    // What the teardown released with deleteLater (helper processes among
    // it) goes now, so each helper is handed to the reaper.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    instance.stop();
    return status;
}

} // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0)
            return printVersion(argc, argv);

    const bool wantsScreen = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
                             qEnvironmentVariable("QT_QPA_PLATFORM") != QStringLiteral("offscreen");
    if (wantsScreen && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        // Said in the user's language, without touching any display.
        QCoreApplication app(argc, argv);
        QTranslator translator;
        vendrel::installTranslation(translator);
        const QString text = QCoreApplication::translate(
            "Shell", "vendrel: needs a desktop session (DISPLAY and WAYLAND_DISPLAY are unset); "
                     "to try it under Xvfb: xvfb-run -a vendrel");
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return 2;
    }
    // A peer that goes away mid-write must not end the application.
    std::signal(SIGPIPE, SIG_IGN);

    ExitPlan plan;
    const int status = runApplication(argc, argv, plan);
    vendrel::reapHelpersAtExit();
    if (status == 0)
        vendrel::execAfterTeardown(plan.program, plan.relaunch);
    return status;
}
