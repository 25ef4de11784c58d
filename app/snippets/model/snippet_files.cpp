/*
 * Turns snippet lists into JSON and back, reads and writes them as files, and prepares text for
 * searching and one-line display. Reading goes through a size-limited loop into decodeSnippets(),
 * which yields the complete list or nothing. Writing fills a temporary file beside the target and
 * renames it into place, so a failure before the rename leaves the old file as it was. Failures
 * come back as translated text: readers fill an optional error string, while the writer returns
 * the text itself and nothing on success.
 */
#include "app/snippets/model/snippet_files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace vendrel {

namespace {


QString systemReason(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Covers the tab and Unicode's space separators, the no-break space among them. Line breaks do not
// count, so trimming keeps them.
bool isHorizontalSpace(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Beyond line feed and carriage return this takes the vertical tab, the form feed, the next-line
// character and Unicode's line and paragraph separators.
bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

QByteArray encodeSnippets(const QList<Snippet> &snippets) {
    QJsonArray array;
    for (const Snippet &snippet : snippets)
        array.append(snippet.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// One bad entry refuses the whole list, so a caller never gets part of a file. Entries are counted
// from 1 in the messages: a fault at index 2 reads "Entry 3".
std::optional<QList<Snippet>> decodeSnippets(const QByteArray &bytes, QString *error) {
    const auto fail = [error](const QString &why) -> std::optional<QList<Snippet>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Zero bytes are a parse error as well, so an empty file is refused and not taken for an empty
    // list, which is written as "[]".
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError)
        return fail(QCoreApplication::translate("SnippetFiles", "%1 at byte %2.").arg(parse.errorString()).arg(parse.offset));
    if (!document.isArray())
        return fail(QCoreApplication::translate("SnippetFiles", "The data is not a list of snippets."));
    const QJsonArray array = document.array();
    QList<Snippet> out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isObject())
            return fail(QCoreApplication::translate("SnippetFiles", "Entry %1 is not a snippet.").arg(i + 1));
        QString why;
        auto snippet = Snippet::fromJson(element.toObject(), &why);
        if (!snippet)
            return fail(QCoreApplication::translate("SnippetFiles", "Entry %1: %2").arg(i + 1).arg(why));
        out.append(*snippet);
    }
    return out;
}

std::optional<QList<Snippet>> readSnippetsFile(const QString &path, QString *error) {
    const auto fail = [error](const QString &why) -> std::optional<QList<Snippet>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so a FIFO opens at once and is refused below.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(systemReason(errno));
    // Closes the descriptor on each return below. The error text is built before that happens, so
    // close() cannot disturb the errno it is made from.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Asked of the open descriptor and not of the path, so the file checked is the one being read
    // even if the name is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(systemReason(errno));
    if (!S_ISREG(st.st_mode))
        return fail(QCoreApplication::translate("SnippetFiles", "It is not a regular file."));
    const QString tooLarge = QCoreApplication::translate("SnippetFiles", "The file is larger than %1 MiB.").arg(kSnippetFileMaxBytes / (1024 * 1024));
    // Refuses a large file before reading any of it; a file of exactly the limit is still
    // accepted.
    if (st.st_size > kSnippetFileMaxBytes)
        return fail(tooLarge);
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        // An interrupted read is tried again and zero means the end. The size is checked before
        // appending: with 100 bytes left to the limit, a read of 100 is kept and one of 101 is
        // refused.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(systemReason(errno));
        }
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (bytes.size() + n > kSnippetFileMaxBytes)
            return fail(tooLarge);
        bytes.append(buffer, n);
    }
    return decodeSnippets(bytes, error);
}

std::optional<QString> writeSnippetsFile(const QString &path, const QByteArray &bytes) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // For notes.json in /tmp this gives /tmp/.notes.json.XXXXXX. It has to be in the target's
    // folder, since rename() cannot cross file systems. mkostemp() writes the chosen name into
    // this buffer, which the later unlink and rename then use.
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() +
                                           QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return QCoreApplication::translate("SnippetFiles", "%1: %2").arg(folder, systemReason(errno));
    // The code is passed in as a value because close() and unlink() may change errno before the
    // text is made.
    const auto failed = [&](int code) -> std::optional<QString> {
        ::close(fd);
        ::unlink(pattern.constData());
        return QCoreApplication::translate("SnippetFiles", "%1: %2").arg(path, systemReason(code));
    };
    // mkostemp() creates the file for its owner alone; this gives the usual read access to others,
    // whatever the umask.
    if (::fchmod(fd, 0644) != 0)
        return failed(errno);
    qsizetype done = 0;
    // write() may take only a part: of 10000 bytes it may accept 4096, and the next round goes on
    // with the remaining 5904.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failed(errno);
        }
        done += n;
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(fd) != 0)
        return failed(errno);
    // The helper above is not used from here on, because it would close the descriptor a second
    // time.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(pattern.constData());
        return QCoreApplication::translate("SnippetFiles", "%1: %2").arg(path, systemReason(code));
    }
    if (::rename(pattern.constData(), QFile::encodeName(path).constData()) != 0) {
        const int code = errno;
        ::unlink(pattern.constData());
        return QCoreApplication::translate("SnippetFiles", "%1: %2").arg(path, systemReason(code));
    }
    return std::nullopt;
}

// Text made only of spaces ends up empty: the first loop meets the end and the second does not
// run. A trailing line break stops the second loop, so spaces before it stay.
QString trimHorizontalSpace(const QString &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text.at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString snippetSearchKey(const QString &search) { return trimHorizontalSpace(search).toLower(); }

// The key must come from snippetSearchKey(): only the snippet's side is lowered here, so a key
// with capitals would find nothing. An empty key matches each snippet.
bool snippetMatches(const Snippet &snippet, const QString &key) {
    return key.isEmpty() || snippet.name.toLower().contains(key) || snippet.text.toLower().contains(key);
}

// The break itself is left out, so a text starting with one gives an empty string, and one ending
// its first line with CR LF is cut at the CR.
QString firstLineOf(const QString &text) {
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isLineBreak(text.at(i)))
            return text.left(i);
    return text;
}

} // namespace vendrel
