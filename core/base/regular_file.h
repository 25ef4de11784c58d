// Reading a text file the user or another program put in our way: only a
// regular file of bounded size is read, so that a FIFO, a device or a huge
// file never blocks the caller, has side effects or fills memory.
#pragma once

#include <optional>

#include <QString>
#include <QtGlobal>

namespace vendrel {

enum class TextFileOption : unsigned {
    None = 0,
    // A leading byte-order mark stays in the text as U+FEFF.
    KeepByteOrderMark = 1,
    // The raw bytes are wiped once decoded (key files).
    WipeBytes = 2,
};
constexpr TextFileOption operator|(TextFileOption a, TextFileOption b) {
    return TextFileOption(unsigned(a) | unsigned(b));
}

// The whole file as strict UTF-8 (a sequence cut off at the end is an
// error), or nothing: a missing or unreadable path, anything but a regular
// file (looked at before it is opened, and again once open, since the name
// may have been pointed elsewhere meanwhile; opened non-blocking), a file
// larger than `maxBytes` (also one that grows past it while read), or
// invalid UTF-8.
std::optional<QString> readRegularTextFile(const QString &path, qint64 maxBytes,
                                           TextFileOption options = TextFileOption::None);

} // namespace vendrel
