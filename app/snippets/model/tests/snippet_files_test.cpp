// The snippets file on real files: hostile inputs each refused with a
// reason, the export's mode, bytes and atomic replacement.
#include "app/snippets/model/snippet_files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vendrel;

namespace {

// Gives each test its own directory, removed with the fixture. VN_TEST_STATE must name a writable
// folder: when it is unset the template becomes /files-XXXXXX at the root of the file system, and
// SetUp fails where that cannot be created.
class SnippetFilesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Opening with WriteOnly truncates, so a name can be used again for the next case. The file is
    // closed when f goes out of scope, which puts the bytes on disk before the caller reads the
    // path.
    QString write(const QString &name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir{QString::fromLocal8Bit(qgetenv("VN_TEST_STATE")) + QStringLiteral("/files-XXXXXX")};
};

// A single valid object without the brackets of a list, so that a case can put it ahead of a bad
// element.
const QByteArray kGood =
    R"({"id":"0E3D5C4A-1111-4222-8333-944455556666","name":"n","text":"t","savedAt":1})";

// Each input is wrong in one way, and the expected fragment shows that it was refused for that
// reason and not for another. Entries are counted from 1 in the reasons: the bad element after
// kGood is "Entry 2". One bad element refuses the whole list.
TEST_F(SnippetFilesTest, HostileFilesAreRefusedWithAReason) {
    struct Case {
        const char *what;
        QByteArray bytes;
        const char *reasonHas; // a part of the reason
    };
    // The brackets balance, so the depth is the one thing a parser can object to.
    const QByteArray deep = QByteArray(10000, '[') + QByteArray(10000, ']');
    const Case cases[] = {
        {"not JSON", "snippets, I promise", "at byte"},
        {"an object", "{\"id\": 1}", "not a list"},
        {"an element that is a number", "[1]", "Entry 1"},
        {"a number for name",
         R"([{"id":"0E3D5C4A-1111-4222-8333-944455556666","name":5,"text":"t","savedAt":1}])", "name"},
        {"a string for savedAt",
         R"([{"id":"0E3D5C4A-1111-4222-8333-944455556666","name":"n","text":"t","savedAt":"1"}])", "savedAt"},
        {"a missing id", R"([{"name":"n","text":"t","savedAt":1}])", "id"},
        {"one bad element of two", "[" + kGood + R"(,{"name":"n","text":"t","savedAt":1}])", "Entry 2"},
        {"invalid UTF-8", "[{\"id\":\"0E3D5C4A-1111-4222-8333-944455556666\",\"name\":\"\xC3\x28\",\"text\":\"t\",\"savedAt\":1}]", "at byte"},
        {"nesting 10,000 deep", deep, "at byte"},
        {"empty", "", "at byte"},
    };
    // Goes through a real file, so reading and decoding are covered together.
    for (const Case &c : cases) {
        QString why;
        const auto got = readSnippetsFile(write(QStringLiteral("case.json"), c.bytes), &why);
        EXPECT_FALSE(got.has_value()) << c.what;
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.reasonHas))) << c.what << ": " << why.toStdString();
    }
}

TEST_F(SnippetFilesTest, OnlyBoundedRegularFilesAreRead) {
    const QString fifo = dir.filePath(QStringLiteral("fifo.json"));
    // Nothing ever writes to this FIFO. A plain blocking open for reading would wait for a writer
    // and hang the test, so the refusal has to come without one.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = dir.filePath(QStringLiteral("big.json"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(100LL * 1024 * 1024)); // sparse: nothing is written
    }
    // Exactly at the limit: 8388606 spaces between two brackets make 8388608 bytes. The limit is
    // inclusive, and the padding is legal JSON whitespace, so this file must decode to an empty
    // list.
    const QString atLimit = write(QStringLiteral("limit.json"), "[" + QByteArray(kSnippetFileMaxBytes - 2, ' ') + "]");
    const struct {
        QString path;
        const char *reasonHas;
    } cases[] = {
        {fifo, "not a regular file"},
        {dir.path(), "not a regular file"},
        {big, "larger than 8 MiB"},
        {dir.filePath(QStringLiteral("missing.json")), "No such file"},
    };
    for (const auto &c : cases) {
        QString why;
        EXPECT_FALSE(readSnippetsFile(c.path, &why)) << c.path.toStdString();
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.reasonHas))) << why.toStdString();
    }
    QString why;
    const auto empty = readSnippetsFile(atLimit, &why);
    ASSERT_TRUE(empty) << why.toStdString();
    EXPECT_TRUE(empty->isEmpty());
}

// Also checks that an absent session scope and an empty one stay apart: the first leaves the key
// out, the second writes an empty array, and both must survive the round trip.
TEST_F(SnippetFilesTest, ElementsKeepTheirOrderAndDatesAreNumbers) {
    Snippet a;
    a.id = QUuid::createUuid();
    a.name = QStringLiteral("<img src=x>");
    a.text = QStringLiteral("line 1\nline 2\n");
    // A quarter has an exact binary form, so the comparison after the round trip can ask for
    // equality.
    a.savedAt = Timestamp::fromSecondsSince2001(788918400.25);
    Snippet b = a;
    b.id = QUuid::createUuid();
    b.sessionIDs = QList<QUuid>{};
    const QByteArray bytes = encodeSnippets({a, b});
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(array.size(), 2);
    EXPECT_TRUE(array[0].toObject().value(QStringLiteral("savedAt")).isDouble());
    EXPECT_FALSE(array[0].toObject().contains(QStringLiteral("sessionIDs")));
    EXPECT_TRUE(array[1].toObject().value(QStringLiteral("sessionIDs")).isArray());
    EXPECT_EQ(decodeSnippets(bytes), (QList<Snippet>{a, b}));
    EXPECT_EQ(decodeSnippets("[]"), QList<Snippet>{});
}

TEST_F(SnippetFilesTest, ExportIsWrittenWholeWithMode0644) {
    const QString path = dir.filePath(QString::fromLatin1(kSnippetExportFileName));
    // Puts an older file in place, so the export has to replace it and not merely create it.
    write(QString::fromLatin1(kSnippetExportFileName), "old");
    const QByteArray bytes = encodeSnippets({});
    // Under this umask a file created with 0644 would end up as 0600. The umask belongs to the
    // whole process, so it is put back before the first assertion that could leave the test.
    const mode_t old = ::umask(077); // the export's mode does not follow a strict umask
    const auto error = writeSnippetsFile(path, bytes);
    ::umask(old);
    ASSERT_FALSE(error) << error->toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Hidden entries are listed as well, so a leftover temporary file with a leading dot would
    // show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QString::fromLatin1(kSnippetExportFileName)});
}

TEST_F(SnippetFilesTest, AFailedExportLeavesTheTargetAndNoTemporaryFile) {
    // A folder in the way: the rename fails after the data was written.
    const QString target = dir.filePath(QStringLiteral("taken"));
    // The inner folder keeps the target from being empty, and finding it afterwards shows that the
    // target was not replaced.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("taken/inside")));
    const auto error = writeSnippetsFile(target, "[]");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QStringLiteral("taken"))) << error->toStdString();
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/inside")).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("taken")});
    // Here the parent folder does not exist, so the failure comes before any data can be written.
    const auto missing = writeSnippetsFile(dir.filePath(QStringLiteral("no/such/folder/x.json")), "[]");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->contains(QStringLiteral("No such file"))) << missing->toStdString();
}

TEST(SnippetText, SearchKeyAndFirstLine) {
    // U+00A0 and U+3000 are space separators and go together with the tab; in the next case the
    // line breaks stay and just the letters change.
    EXPECT_EQ(snippetSearchKey(QStringLiteral(" \t\u00A0DF\u3000 ")), QStringLiteral("df"));
    EXPECT_EQ(snippetSearchKey(QStringLiteral("\nDF\n")), QStringLiteral("\ndf\n"));
    EXPECT_EQ(snippetSearchKey(QStringLiteral("   ")), QString());
    // UTF-16 literals, so that U+2028 and U+0085 reach the function as the single characters they
    // are. The \r\n case must cut at the \r and leave none behind, while a tab or an escape
    // character does not end the line.
    const struct {
        const char16_t *text;
        const char16_t *first;
    } lines[] = {{u"a\nb", u"a"}, {u"a\r\nb", u"a"}, {u"a\u2028b", u"a"}, {u"\nb", u""},
                 {u"", u""}, {u"a\tb\x1b[1m", u"a\tb\x1b[1m"}, {u"a\u0085b", u"a"}};
    for (const auto &l : lines)
        EXPECT_EQ(firstLineOf(QString::fromUtf16(l.text)), QString::fromUtf16(l.first));
}

} // namespace
