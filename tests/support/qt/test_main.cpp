// main() for the application's GoogleTest binaries: the Qt application
// object exists before any test runs, so timers, notifiers and signals work.
#include <csignal>

#include <gtest/gtest.h>

#ifdef VN_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv) {
    // A helper that dies under a test must not take the test with it.
    std::signal(SIGPIPE, SIG_IGN);
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
