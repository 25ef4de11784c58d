// A library over real files: a private XDG data home per test, the store
// at its default place ($XDG_DATA_HOME/Vendrel) and the jump-host files at
// theirs ($XDG_DATA_HOME/Vendrel/zarvo/sessions).
#pragma once

#include <memory>
#include <ostream>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/library/model/session_library.h"
#include "core/base/xdg_paths.h"
#include "core/settings/preferences.h"

// Readable failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace vendrel::test {

inline QString qs(const char *utf8) { return QString::fromUtf8(utf8); }

// SetUp() prepares the store and the preferences but no library; a test calls open() once the
// files it wants to find are in place.
class LibraryFixture : public ::testing::Test {
protected:
    QTemporaryDir temp;
    // Read when the fixture is constructed, so TearDown() can put it back even if SetUp() was
    // skipped.
    QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // The library is built on the store and the preferences and so is declared after them: members
    // are destroyed in reverse order.
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SessionLibrary> lib;

    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        // Must come before the store is made, because the store's default place depends on this
        // variable.
        qputenv("XDG_DATA_HOME", QFile::encodeName(temp.path() + QStringLiteral("/data")));
        store = std::make_unique<SessionStore>();
        prefs = std::make_unique<Preferences>(temp.path() + QStringLiteral("/config/Vendrel.conf"));
    }
    void TearDown() override {
        // The library goes while the variable still points at the private folder.
        lib.reset();
        qputenv("XDG_DATA_HOME", savedDataHome);
    }

    SessionLibrary &open() {
        // The old library is gone before the new one opens the same files, so a second call acts
        // like a restart.
        lib.reset();
        lib = std::make_unique<SessionLibrary>(*store, *prefs);
        return *lib;
    }

    QString root() const { return store->root(); }
    static QString jumpDir() { return helperStateDir() + QStringLiteral("/sessions"); }
    static QString jumpPath(const QUuid &id) { return jumpDir() + QStringLiteral("/vendrel-jump-") + uuidText(id); }

    // Creates missing parent folders and replaces the old content.
    static void put(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A file that cannot be opened reads as empty, so a test that needs the difference must ask
    // for existence separately.
    static QByteArray read(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static struct stat statOf(const QString &path) {
        // Starts zeroed, so a path that does not exist gives inode 0 and mode 0.
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            st.st_ino = 0;
        return st;
    }
    // Keeps the permission bits and drops the file type.
    static mode_t modeOf(const QString &path) { return statOf(path).st_mode & 07777; }
    static QStringList entries(const QString &folder) {
        // Hidden entries are listed too, so a leftover temporary file shows up.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Gives each session a new random UUID, even under the same name; nothing is saved yet.
    static SavedSession make(const char *name, SettingsMap settings = {}, const char *folder = "") {
        return SavedSession(QUuid::createUuid(), qs(name), qs(folder), std::move(settings));
    }
    // What the store holds for `id` on disk.
    std::optional<SavedSession> onDisk(const QUuid &id) const {
        // Reads the file itself, past whatever the library holds in memory.
        return SavedSession::fromJsonBytes(read(store->sessionPath(id)));
    }
    static QStringList names(const QList<SavedSession> &sessions) {
        QStringList out;
        for (const SavedSession &s : sessions)
            out << s.name;
        return out;
    }
};

} // namespace vendrel::test
