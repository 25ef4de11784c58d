/*
 * Reads a file into a QString within a byte limit, overwriting the raw bytes on request. The path
 * is checked, the file is opened and checked again through its descriptor, and its bytes are
 * gathered in a buffer that grows by hand. Only a complete read within the limit reaches the UTF-8
 * decoder. Once reading has started, failure and success share the same close and wipe.
 */
#include "core/base/regular_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>

#include "core/base/secret.h"

namespace vendrel {

std::optional<QString> readRegularTextFile(const QString &path, qint64 maxBytes,
                                           TextFileOption options) {
    const bool wipeBytes = (unsigned(options) & unsigned(TextFileOption::WipeBytes)) != 0;
    const QByteArray name = QFile::encodeName(path);
    // An embedded NUL would end the C string early, so "a\0b" would open "a".
    if (name.isEmpty() || name.contains('\0'))
        return std::nullopt;
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes)
        return std::nullopt;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    // One byte beyond the size tells a file that grew since fstat; it may
    // grow up to the limit.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    bool failed = false;
    for (;;) {
        if (used == bytes.size()) {
            if (used > maxBytes)
                break;
            // With a limit of 1000, 101 bytes grow to 202, 404, 808 and then 1001; the one byte
            // past the limit shows that the file is too large.
            const qsizetype larger = used > maxBytes / 2 ? qsizetype(maxBytes) + 1 : used * 2;
            QByteArray grown(larger, Qt::Uninitialized);
            std::memcpy(grown.data(), bytes.constData(), std::size_t(used));
            // Growing through a fresh buffer leaves the old one in hand to wipe before it is
            // freed.
            if (wipeBytes)
                secureWipe(bytes.data(), std::size_t(used));
            bytes = std::move(grown);
        }
        const ssize_t n = ::read(fd, bytes.data() + used, std::size_t(bytes.size() - used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0)
            break;
        used += n;
    }
    ::close(fd);
    std::optional<QString> text;
    if (!failed && used <= maxBytes) {
        QStringDecoder::Flags flags = QStringDecoder::Flag::Stateless;
        if ((unsigned(options) & unsigned(TextFileOption::KeepByteOrderMark)) != 0)
            flags |= QStringDecoder::Flag::ConvertInitialBom;
        QStringDecoder decoder(QStringDecoder::Utf8, flags);
        QString decoded = decoder.decode(QByteArrayView(bytes.constData(), used));
        if (!decoder.hasError())
            text = std::move(decoded);
        else if (wipeBytes)
            wipe(decoded);
    }
    if (wipeBytes)
        secureWipe(bytes.data(), std::size_t(used));
    return text;
}

} // namespace vendrel
