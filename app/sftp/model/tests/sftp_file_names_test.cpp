// The file-name check, remote path resolution and the listing order, each
// as one table.
#include <QLocale>
#include <gtest/gtest.h>

#include "app/sftp/model/sftp_file_names.h"

namespace vendrel::test {
namespace {

using namespace Qt::StringLiterals;

// The rows show that a path is worked out from its text alone. For "/home/ann" and "../bob/./x",
// the ".." drops "ann", "bob" is added, "." is skipped and "x" is added, giving "/home/bob/x". At
// "/" a further ".." has nothing to drop and the result stays "/", while an absolute argument
// replaces the base altogether.
TEST(SftpFileNames, ResolveRemotePath) {
    struct Case {
        const char *base, *arg, *want;
    } cases[] = {
        {"/home/ann", "docs", "/home/ann/docs"},
        {"/home/ann", "../bob/./x", "/home/bob/x"},
        {"/home/ann", "/etc//ssh/", "/etc/ssh"},
        {"/home/ann", "../../..", "/"},
        {"/home/ann", "", "/home/ann"},
        {"/home/ann", ".", "/home/ann"},
        {"/", "..", "/"},
        {"/", "a/../b", "/b"},
        {"/", "./", "/"},
        {"/", "x", "/x"},
        // A base's own components are not interpreted.
        {"/a/./b", "c", "/a/./b/c"},
        // The helper's "." when the server gives no real path: names stay
        // relative, never "/name".
        {".", "name", "name"},
        {".", "a/b", "a/b"},
        {".", "..", ".."},
        {".", "../x", "../x"},
        {".", "", "."},
        {".", "/etc", "/etc"},
        {"sub", "..", "."},
        {"sub", "x", "sub/x"},
        {"~", "src", "~/src"},
    };
    // EXPECT rather than ASSERT lets the later rows run after a failure, and the streamed base and
    // argument tell which row it was.
    for (const Case &c : cases)
        EXPECT_EQ(resolveRemotePath(QString::fromUtf8(c.base), QString::fromUtf8(c.arg)),
                  QString::fromUtf8(c.want))
            << c.base << " + " << c.arg;
}

// Safe means the name can be one path component: not empty, not "." or "..", and without a slash
// or NUL. Usable asks for more: a name holding U+FFFD is refused, because that character replaces
// bytes that could not be decoded, so the server's real name can no longer be rebuilt from it.
TEST(SftpFileNames, SafeAndUsableNames) {
    struct Case {
        // A QString and not a C string as in the path table, since a C string would end at the NUL
        // that two of the rows test.
        QString name;
        bool safe, usable;
    } cases[] = {
        {u""_s, false, false},
        {u"."_s, false, false},
        {u".."_s, false, false},
        {u"a/b"_s, false, false},
        {u"/"_s, false, false},
        {QString(QChar(u'\0')), false, false},
        {u"a"_s + QChar(u'\0') + u"b"_s, false, false},
        {u"..."_s, true, true},
        {u".hidden"_s, true, true},
        {u" spaced "_s, true, true},
        {u"-rf"_s, true, true},
        {u"new\nline"_s, true, true},
        {u"tab\there"_s, true, true},
        {u"~x"_s, true, true},
        {u"bad"_s + QChar(QChar::ReplacementCharacter), true, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isSafeFileName(c.name), c.safe) << c.name.toStdString();
        EXPECT_EQ(isUsableServerName(c.name), c.usable) << c.name.toStdString();
    }
}

// Leaving the mode as nullopt plays a server that sends no permissions, the case where the long
// name has to tell folders from files.
SftpEntry remote(const QString &name, std::optional<std::uint32_t> mode, const QString &longname = {}) {
    SftpEntry e;
    e.name = name;
    e.longname = longname;
    e.attrs.permissions = mode;
    return e;
}

// An entry with a long name comes out as "name#longname", so a wanted list can also show that the
// long name moved together with its entry.
QStringList namesOf(const QList<SftpEntry> &entries) {
    QStringList out;
    for (const SftpEntry &e : entries)
        out << e.name + (e.longname.isEmpty() ? QString() : QLatin1Char('#') + e.longname);
    return out;
}

// The last row needs normalised keys. One name is "e", a combining accent and "z", the other a
// composed "é" and "a". With the accented letters equal, "a" against "z" decides and the second
// name goes first. Compared raw, plain "e" would sort below "é" and give the opposite order.
TEST(SftpFileNames, RemoteListingOrder) {
    // Octal POSIX modes: the leading digits hold the file type (0100000 regular, 040000 directory,
    // 0120000 symbolic link) and the last three the permissions. Only the type should matter to
    // the order.
    constexpr std::uint32_t file = 0100644, dir = 040755, link = 0120777;
    // U+1F600 is stored as the units D83D DE00. By units D83D comes before E000, by code points
    // 1F600 comes after it, so the two ways of comparing give opposite results.
    const QString nonBmp = QString::fromUcs4(U"\U0001F600"); // UTF-16 surrogates sort below U+E000
    const QString privateUse = QString::fromUcs4(U"\uE000");
    struct Case {
        const char *what;
        QList<SftpEntry> in;
        QStringList want;
    } cases[] = {
        {"dot-dot first, folders next, then names ignoring case",
         {remote(u"alpha"_s, file), remote(u"Zeta"_s, dir), remote(u".."_s, dir), remote(u"banana"_s, file),
          remote(u"Apple"_s, file)},
         {u".."_s, u"Zeta"_s, u"alpha"_s, u"Apple"_s, u"banana"_s}},
        {"names equal but for case keep the server's order",
         {remote(u"README"_s, file), remote(u"readme"_s, file), remote(u"Readme"_s, file)},
         {u"README"_s, u"readme"_s, u"Readme"_s}},
        {"and in the other server order",
         {remote(u"readme"_s, file), remote(u"README"_s, file)},
         {u"readme"_s, u"README"_s}},
        {"no permissions: the long name decides",
         {remote(u"b"_s, std::nullopt, u"-rw-r--r--"_s), remote(u"a"_s, std::nullopt, u"drwxr-xr-x"_s)},
         {u"a#drwxr-xr-x"_s, u"b#-rw-r--r--"_s}},
        {"a link to a folder sorts with files",
         {remote(u"b"_s, file), remote(u"a-link"_s, link), remote(u"z"_s, dir)},
         {u"z"_s, u"a-link"_s, u"b"_s}},
        {"a dot-dot after everything still comes first",
         {remote(u"a"_s, dir), remote(u".."_s, file)},
         {u".."_s, u"a"_s}},
        {"code points, not UTF-16 units",
         {remote(nonBmp, file), remote(privateUse, file)},
         {privateUse, nonBmp}},
        {"composed and decomposed forms are equal keys",
         {remote(QString::fromUtf8("e\xcc\x81z"), file), remote(QString::fromUtf8("\xc3\xa9" "a"), file)},
         {QString::fromUtf8("\xc3\xa9" "a"), QString::fromUtf8("e\xcc\x81z")}},
    };
    for (Case &c : cases) {
        QList<SftpEntry> sorted = c.in;
        // The sort has to be stable: the README spellings have equal keys, so only keeping the
        // input order gives the wanted lists.
        sortRemoteListing(sorted);
        EXPECT_EQ(namesOf(sorted), c.want) << c.what;
        // The predicate agrees with the sort.
        for (qsizetype i = 1; i < sorted.size(); ++i)
            EXPECT_FALSE(remoteListingOrder(sorted[i], sorted[i - 1])) << c.what;
    }
}

// Here ".." is an ordinary name. As a file it follows the folder "Z", and it precedes "a" only
// because a dot sorts before letters.
TEST(SftpFileNames, LocalListingOrderHasNoDotDotRule) {
    auto local = [](const QString &name, bool dir) {
        LocalEntry e;
        e.name = name;
        e.path = u"/x/"_s + e.name;
        e.isDirectory = dir;
        return e;
    };
    // "b" stands before "B" in the input, and as their keys are equal they must come out in that
    // same order.
    QList<LocalEntry> entries{local(u"b"_s, false), local(u".."_s, false), local(u"Z"_s, true),
                              local(u"B"_s, false), local(u"a"_s, false)};
    sortLocalListing(entries);
    QStringList got;
    for (const LocalEntry &e : entries)
        got << e.name;
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(got, (QStringList{u"Z"_s, u".."_s, u"a"_s, u"b"_s, u"B"_s}));
    EXPECT_TRUE(localListingOrder(local(u"Z"_s, true), local(u"a"_s, false)));
    // Equal keys must give false, as a strict ordering demands; a true here would break the sort's
    // precondition.
    EXPECT_FALSE(localListingOrder(local(u"b"_s, false), local(u"B"_s, false)));
}

} // namespace
} // namespace vendrel::test
