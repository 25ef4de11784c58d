// vendrel: the application.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv) {
    const bool wantsScreen = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
                             qEnvironmentVariable("QT_QPA_PLATFORM") != QStringLiteral("offscreen");
    if (wantsScreen && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("vendrel: no desktop session (DISPLAY and WAYLAND_DISPLAY are unset); "
                   "to try it without one: xvfb-run -a vendrel\n",
                   stderr);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vendrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vendrel"));
    QApplication::setDesktopFileName(QStringLiteral("vendrel"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vendrel"));
    window.resize(1000, 700);
    window.show();
    return app.exec();
}
