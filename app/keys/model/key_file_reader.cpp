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
#include "core/base/regular_file.h"

namespace vendrel {

std::optional<QString> readKeyFileText(const QString &path) {
    return readRegularTextFile(path, kMaxKeyFileSize, TextFileOption::WipeBytes);
}

} // namespace vendrel
