// "Show in File Manager" from the local pane's menu, on the private session
// bus this binary runs in (dbus-run-session): a python-dbusmock file
// manager records the ShowItems call, whose one URI must name the item
// exactly (read back by GLib, not by Qt); with a file manager that answers
// an error, or none on the bus, the item's folder opens instead (caught by
// a URL handler for file: in place of the desktop's default).
#include <glib.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/panes/local_pane.h"

namespace vendrel::test {
namespace {

using namespace Qt::StringLiterals;

const QString kFileManager = u"org.freedesktop.FileManager1"_s;

// Stands in for the desktop's handler of file: URLs.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

// The mock file manager on the session bus while the object lives.
class MockFileManager {
public:
    explicit MockFileManager(bool fail) {
        process_.setProgram(u"/usr/bin/python3"_s);
        process_.setArguments({u"-m"_s, u"dbusmock"_s, u"--template"_s,
                               QString::fromLocal8Bit(qgetenv("VN_FILE_MANAGER_TEMPLATE")), u"-p"_s,
                               fail ? u"{\"fail\": true}"_s : u"{}"_s});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        started_ = process_.waitForStarted(10000) && registered(true);
    }
    ~MockFileManager() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        registered(false);
    }
    bool started() const { return started_; }

    // The ShowItems calls so far: [uris..., startup id] each.
    QJsonArray shown() const {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            kFileManager, u"/org/freedesktop/FileManager1"_s, kFileManager, u"Shown"_s));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return QJsonDocument::fromJson(reply.arguments().first().toString().toUtf8()).array();
    }

private:
    static bool registered(bool wanted) {
        return QTest::qWaitFor(
            [&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kFileManager) == wanted; },
            20000);
    }
    QProcess process_;
    bool started_ = false;
};

// The local pane's menu over `folder`, its "Show in File Manager" chosen
// on the entry `name`.
void showFromMenu(SftpBrowserModel &model, const QString &name) {
    SftpLocalPane pane(model);
    for (const LocalEntry &e : model.localEntries())
        if (e.name == name) {
            std::unique_ptr<QMenu> menu(pane.entryMenu(e));
            for (QAction *a : menu->actions())
                if (a->text() == u"Show in File Manager"_s)
                    a->trigger();
            return;
        }
    ADD_FAILURE() << "no local entry " << name.toStdString();
}

// A URI holds only these (RFC 3986): no space, no character past ASCII.
bool onlyUriCharacters(const QString &uri) {
    static const QString allowed = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=%"_s;
    return std::all_of(uri.begin(), uri.end(), [](QChar c) { return allowed.contains(c); });
}

// What GLib makes of a file URI: the path, or "" when it is not one.
QByteArray pathOfUri(const QString &uri) {
    gchar *path = g_filename_from_uri(uri.toUtf8().constData(), nullptr, nullptr);
    QByteArray out = path ? QByteArray(path) : QByteArray();
    g_free(path);
    return out;
}

class ShowInFileManager : public ::testing::Test {
protected:
    QTemporaryDir dir{u"/tmp/vendrel show #1-XXXXXX"_s};
    // Characters a URI must escape and a shell would act on.
    const QString name = u"a b#c?d%20e;$(touch pwned)`x`&ü.txt"_s;
    SftpBrowserModel model{{{u"Protocol"_s, u"ssh"_s}, {u"HostName"_s, u"127.0.0.1"_s}, {u"PortNumber"_s, u"1"_s}},
                           u"t"_s};
    UrlRecorder recorder;

    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus";
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QDir(dir.path()).mkdir(u"sub folder"_s);
        model.openLocalFolder(dir.path());
        QDesktopServices::setUrlHandler(u"file"_s, &recorder, "open");
    }
    void TearDown() override { QDesktopServices::unsetUrlHandler(u"file"_s); }
};

TEST_F(ShowInFileManager, TheFileManagerIsAskedToShowTheItemByItsExactFileUri) {
    MockFileManager manager(false);
    ASSERT_TRUE(manager.started());
    for (const QString &item : {name, u"sub folder"_s}) {
        const int before = int(manager.shown().size());
        showFromMenu(model, item);
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager.shown().size() > before; }, 20000));
        const QJsonArray call = manager.shown().last().toArray();
        ASSERT_EQ(call.size(), 2);
        const QJsonArray uris = call.at(0).toArray();
        ASSERT_EQ(uris.size(), 1) << "the item alone";
        const QString uri = uris.at(0).toString();
        EXPECT_TRUE(uri.startsWith(u"file:///"_s)) << uri.toStdString();
        EXPECT_TRUE(onlyUriCharacters(uri)) << uri.toStdString();
        EXPECT_EQ(pathOfUri(uri), QFile::encodeName(dir.filePath(item))) << uri.toStdString();
        EXPECT_EQ(call.at(1).toString(), QString()) << "no startup id";
    }
    QTest::qWait(200); // a fallback would come on the reply
    EXPECT_TRUE(recorder.opened.isEmpty()) << "the folder opened as well";
    EXPECT_FALSE(QFile::exists(dir.filePath(u"pwned"_s)));
    EXPECT_FALSE(QFile::exists(u"pwned"_s));
}

TEST_F(ShowInFileManager, WithoutAFileManagerThatShowsItTheItemsFolderOpens) {
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "the file manager answers an error" : "no file manager on the bus");
        recorder.opened.clear();
        std::unique_ptr<MockFileManager> manager;
        if (present) {
            manager = std::make_unique<MockFileManager>(true);
            ASSERT_TRUE(manager->started());
        }
        showFromMenu(model, name);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.opened.isEmpty(); }, 20000));
        ASSERT_EQ(recorder.opened.size(), 1);
        EXPECT_EQ(recorder.opened.first(), QUrl::fromLocalFile(dir.path()));
        EXPECT_EQ(QFile::encodeName(recorder.opened.first().toLocalFile()), QFile::encodeName(dir.path()));
        if (manager) {
            EXPECT_EQ(manager->shown().size(), 1);
        }
    }
}

} // namespace
} // namespace vendrel::test

#include "sftp_file_manager_test.moc"
