// The key sheets' own file work: reading a chosen key file whole (bounded,
// never blocking on a FIFO or a device) and writing an exported key to a
// place the user chose, atomically and with the export's mode from the
// moment the file exists.
#pragma once

#include <optional>

#include <sys/types.h>

#include <QString>

#include "core/base/atomic_file.h"
#include "core/base/secret.h"

namespace vendrel {

struct KeyFileRead {
    Secret bytes;                     // the whole file, in a wiping buffer
    std::optional<PosixError> error;  // why it could not be read
};

// A regular file of at most `maxBytes` (looked at before and after it is
// opened non-blocking); a folder, FIFO, device or larger file fails at
// once with EISDIR, EINVAL or EFBIG.
KeyFileRead readKeyFileBytes(const QString &path, qint64 maxBytes);

// Writes `data` into a new file beside `target` made with `mode` (0600 for
// private keys, 0644 for public ones, whatever the umask), fsyncs it and
// renames it onto `target`. An existing target the user may not write is
// refused (EACCES) and left as it was; on any failure no temporary file
// stays. The target's folder is not made and its mode not changed.
std::optional<PosixError> writeExportFile(std::string_view data, const QString &target, mode_t mode);

} // namespace vendrel
