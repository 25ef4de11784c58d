#include "core/base/helper_lookup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vendrel::helperDir;
using vendrel::helperPath;

namespace {

void makeProgram(const QString &path, bool executable = true) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    f.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                : QFile::ReadOwner | QFile::WriteOwner);
}

// Each case lays out a tree and runs the lookup with VENDREL_HELPER_DIR
// as the case says (CTest sets it for every application test).
class HelperLookup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        saved = qgetenv("VENDREL_HELPER_DIR");
        qunsetenv("VENDREL_HELPER_DIR");
    }
    void TearDown() override { qputenv("VENDREL_HELPER_DIR", saved); }
    QString at(const char *rel) const { return root.filePath(QString::fromUtf8(rel)); }

    QTemporaryDir root;
    QByteArray saved;
};

TEST_F(HelperLookup, BuildTreeFindsTheHelpersBesideTheExecutable) {
    makeProgram(at("build/bin/vendrel"));
    makeProgram(at("build/bin/vendrel-session"));
    makeProgram(at("build/bin/vendrel-keygen"));
    EXPECT_EQ(helperDir(at("build/bin")), at("build/bin"));
    EXPECT_EQ(helperPath(vendrel::kSessionHelper, at("build/bin")), at("build/bin/vendrel-session"));
    EXPECT_EQ(helperPath(vendrel::kKeygenHelper, at("build/bin")), at("build/bin/vendrel-keygen"));
}

TEST_F(HelperLookup, InstalledCopyFindsThemInLibexec) {
    makeProgram(at("usr/bin/vendrel"));
    makeProgram(at("usr/libexec/vendrel/vendrel-session"));
    makeProgram(at("usr/libexec/vendrel/vendrel-keygen"));
    // A file of that name in bin/ that is not a program does not count.
    makeProgram(at("usr/bin/vendrel-session"), false);
    EXPECT_EQ(helperDir(at("usr/bin")), at("usr/libexec/vendrel"));
    EXPECT_EQ(helperPath(vendrel::kKeygenHelper, at("usr/bin")),
              at("usr/libexec/vendrel/vendrel-keygen"));
    // With nothing anywhere, the installed place is the answer (and the
    // caller's start fails there with a clear path).
    EXPECT_EQ(helperDir(at("empty/bin")), at("empty/libexec/vendrel"));
}

TEST_F(HelperLookup, EnvironmentOverridesBothLayouts) {
    makeProgram(at("build/bin/vendrel-session"));
    makeProgram(at("usr/libexec/vendrel/vendrel-session"));
    makeProgram(at("elsewhere/vendrel-session"));
    qputenv("VENDREL_HELPER_DIR", QFile::encodeName(at("elsewhere/")));
    EXPECT_EQ(helperDir(at("build/bin")), at("elsewhere"));
    EXPECT_EQ(helperDir(at("usr/bin")), at("elsewhere"));
    EXPECT_EQ(helperPath(vendrel::kSessionHelper, at("usr/bin")), at("elsewhere/vendrel-session"));
    // A relative override is taken from the current folder, once, so that
    // a later change of folder does not move the helpers.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root.path()));
    qputenv("VENDREL_HELPER_DIR", "elsewhere");
    const QString found = helperDir(at("usr/bin"));
    QDir::setCurrent(cwd);
    EXPECT_EQ(found, at("elsewhere"));
    // An empty override counts as unset.
    qputenv("VENDREL_HELPER_DIR", "");
    EXPECT_EQ(helperDir(at("usr/bin")), at("usr/libexec/vendrel"));
}

TEST_F(HelperLookup, TheRunningTestFindsTheBuiltHelpers) {
    // Test binaries are built into the same bin/ as the helpers.
    const QString dir = helperDir();
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/vendrel-session")).isExecutable()) << dir.toStdString();
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/vendrel-keygen")).isExecutable()) << dir.toStdString();
    EXPECT_EQ(QFileInfo(dir).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
}

} // namespace
