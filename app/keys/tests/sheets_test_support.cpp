/*
 * Runs command-line tools and spins the event loop for tests, so that key files and the keyring
 * are checked from outside the application. A passphrase lookup first waits for the keyring calls
 * queued before it. The two guards change state when constructed and undo it when destroyed, so
 * they must live as long as the checks that depend on them.
 */
#include "app/keys/tests/sheets_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include "app/common/theme_appearance.h"
#include "core/secrets/keychain_async.h"
#include "tests/support/qt/widget_pictures.h"

namespace vendrel::test {

QByteArray keyringPassphrase(const QString &keyPath) {
    waitForKeyringCalls();
    return runTool(QStringLiteral("secret-tool"),
                   {QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("Vendrel"),
                    QStringLiteral("account"), QStringLiteral("passphrase:") + keyPath})
        .out;
}

void waitForKeyringCalls() {
    bool answered = false;
    QObject context;
    // The result is ignored: the answer arriving is what shows that earlier calls are done. After
    // 60 s without one the test is marked failed but goes on.
    KeychainStore::hasItemAsync(QStringLiteral("barrier"), &context, [&](bool) { answered = true; });
    EXPECT_TRUE(waitFor([&] { return answered; }, 60000));
}

SessionProcess::Configuration standInHelper(const char *mode, const QString &dir) {
    SessionProcess::Configuration c = KeygenService::defaultConfiguration();
    c.helperPath = QStringLiteral(VN_SOURCE_DIR "/app/keys/tests/fake_keygen_sheets.py");
    c.environment.insert(QStringLiteral("VN_FAKE"), QLatin1String(mode));
    if (!dir.isEmpty())
        c.environment.insert(QStringLiteral("VN_FAKE_DIR"), dir);
    return c;
}

QString sshPublicLine(const QString &path, const Secret &passphrase) {
    QString pw = passphrase.toString();
    QStringList args{QStringLiteral("-y"), QStringLiteral("-P"), pw, QStringLiteral("-f"), path};
    const ToolRun r = runTool(QStringLiteral("ssh-keygen"), args);
    wipe(pw);
    for (QString &a : args)
        wipe(a);
    return r.code == 0 ? QString::fromUtf8(r.out).trimmed() : QString();
}

// "ssh-ed25519 AAAA me@host" gives "ssh-ed25519 AAAA", so two lines of one key compare equal
// whatever their comments.
QString keyPart(const QString &publicLine) {
    return publicLine.section(QLatin1Char(' '), 0, 1, QString::SectionSkipEmpty);
}

AppearanceScope::AppearanceScope(bool dark) {
    ThemeAppearance::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
    // The palette reaches existing widgets through posted events.
    QApplication::processEvents();
}

AppearanceScope::~AppearanceScope() {
    // Sets system mode whatever mode was in force before the scope.
    ThemeAppearance::instance().setMode(ThemeMode::system);
    QApplication::processEvents();
}

bool savePicture(QWidget &widget, const QString &name, bool dark) {
    const QString path = saveWidgetPicture(widget, name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
    // A picture of a single colour counts as not drawn.
    return !path.isEmpty() && distinctColours(QImage(path)) > 1;
}

Immutable::Immutable(QString path) : path_(std::move(path)) {
    ok_ = runTool(QStringLiteral("chattr"), {QStringLiteral("+i"), path_}).code == 0;
}

Immutable::~Immutable() {
    // Clears the flag only if this guard managed to set it.
    if (ok_)
        runTool(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
}

} // namespace vendrel::test
