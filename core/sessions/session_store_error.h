// Why the session store could not use a file, with the path and a readable
// reason for the library to show.
#pragma once

#include <QString>

#include "core/base/atomic_file.h"

namespace vendrel {

struct SessionStoreError {
    enum class Kind {
        UnsupportedSchema,  // a schemaVersion above the one this program knows
        FileSystem,         // reading, listing, writing or removing failed (posixCode)
        InvalidContent,     // not JSON, or a member missing or of the wrong type
        DuplicateId,        // another file holds a newer copy of the same session
    };

    Kind kind = Kind::FileSystem;
    QString path;          // the file or folder concerned
    QString file;          // its last path component ("default-settings.json")
    qint64 version = 0;    // UnsupportedSchema: the schemaVersion found
    int posixCode = 0;     // FileSystem: errno
    QString detail;        // InvalidContent: what was wrong; DuplicateId: the file kept

    static SessionStoreError unsupportedSchema(const QString &path, qint64 version);
    static SessionStoreError fileSystem(const PosixError &error);
    static SessionStoreError invalidContent(const QString &path, const QString &why);
    static SessionStoreError duplicateId(const QString &path, const QString &keptPath);

    // The reason alone ("Unsupported schema version 2", "Permission denied").
    QString reason() const;
    // "<path>: <reason>".
    QString message() const;

    friend bool operator==(const SessionStoreError &, const SessionStoreError &) = default;
};

} // namespace vendrel
