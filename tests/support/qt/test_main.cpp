// main() for the application's GoogleTest binaries: the Qt application
// object exists before any test runs, so timers, notifiers and signals work.
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#ifdef VN_TEST_WIDGETS
#include <QApplication>

#include "app/common/kit_styles.h"
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {

// CTest points HOME, the XDG folders and VN_TEST_STATE into the build's
// test-state/<test>/; they exist, private, before anything uses them.
void makeTestFolders() {
    for (const char *var : {"VN_TEST_STATE", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                            "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QByteArray path = qgetenv(var);
        if (!path.isEmpty() && QDir().mkpath(QFile::decodeName(path)))
            ::chmod(path.constData(), 0700);
    }
}

} // namespace

int main(int argc, char **argv) {
    makeTestFolders();
    // A helper that dies under a test must not take the test with it.
    std::signal(SIGPIPE, SIG_IGN);
    TestApplication app(argc, argv);
#ifdef VN_TEST_WIDGETS
    // The application's style, as vendrel sets it before any window.
    vendrel::KitStyle::install();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
