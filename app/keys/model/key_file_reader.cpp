// Reading a key folder's file: only regular files of bounded size, so that
// a FIFO, a device or a huge file in the folder neither blocks the window
// nor fills memory.
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>

#include "app/keys/model/key_inspection.h"
#include "core/base/secret.h"

namespace vendrel {

std::optional<QString> readKeyFileText(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxKeyFileSize) {
        ::close(fd);
        return std::nullopt;
    }
    // One byte beyond the size tells a file that grew since fstat; it may
    // grow up to the limit.
    QByteArray bytes(qsizetype(st.st_size + 1), Qt::Uninitialized);
    qsizetype used = 0;
    bool failed = false;
    for (;;) {
        if (used == bytes.size()) {
            if (used > kMaxKeyFileSize)
                break;
            QByteArray larger(qMin<qsizetype>(used * 2, kMaxKeyFileSize + 1), Qt::Uninitialized);
            memcpy(larger.data(), bytes.constData(), std::size_t(used));
            secureWipe(bytes.data(), std::size_t(used));
            bytes = std::move(larger);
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
    if (!failed && used <= kMaxKeyFileSize) {
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString decoded = decoder.decode(QByteArrayView(bytes.constData(), used));
        if (!decoder.hasError())
            text = std::move(decoded);
        else
            wipe(decoded);
    }
    secureWipe(bytes.data(), std::size_t(used));
    return text;
}

} // namespace vendrel
