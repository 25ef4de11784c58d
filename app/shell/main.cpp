// vendrel: the application.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMainWindow>
#include <QTranslator>

#include "app/common/theme_appearance.h"
#include "app/shell/language.h"
#include "app/shell/object_graph.h"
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
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vendrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vendrel"));
    QApplication::setApplicationVersion(QStringLiteral(VENDREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vendrel"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vendrel")));
    QTranslator translator;
    vendrel::installTranslation(translator);

    vendrel::ObjectGraph graph;
    // Both windows draw in the stored appearance choice from the start.
    vendrel::ThemeAppearance::instance().start(graph.preferences());

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vendrel"));
    window.resize(1000, 700);
    window.show();
    // Locked before the event loop draws anything of it, when so set.
    graph.appLock().lockAtLaunch(&window);
    return app.exec();
}
