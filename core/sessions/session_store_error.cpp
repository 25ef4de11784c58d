/*
 * Builds one error value per kind of store failure and turns it into translated text. Each factory
 * fills only the fields its kind uses and leaves the rest at their defaults, so reason() must pick
 * by kind before it reads version, posixCode or detail. message() puts the full path in front of
 * that reason.
 */
#include "core/sessions/session_store_error.h"

#include <QCoreApplication>

namespace vendrel {
namespace {

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole text; "/a/b.json" has its last
// slash at 2 and gives "b.json".
QString lastComponent(const QString &path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

QString tr(const char *text) { return QCoreApplication::translate("vendrel::SessionStore", text); }

} // namespace

SessionStoreError SessionStoreError::unsupportedSchema(const QString &path, qint64 version) {
    SessionStoreError e;
    e.kind = Kind::UnsupportedSchema;
    e.path = path;
    e.file = lastComponent(path);
    e.version = version;
    return e;
}

SessionStoreError SessionStoreError::fileSystem(const PosixError &error) {
    SessionStoreError e;
    e.kind = Kind::FileSystem;
    e.path = error.path;
    e.file = lastComponent(error.path);
    e.posixCode = error.code;
    return e;
}

SessionStoreError SessionStoreError::invalidContent(const QString &path, const QString &why) {
    SessionStoreError e;
    e.kind = Kind::InvalidContent;
    e.path = path;
    e.file = lastComponent(path);
    e.detail = why;
    return e;
}

SessionStoreError SessionStoreError::duplicateId(const QString &path, const QString &keptPath) {
    SessionStoreError e;
    e.kind = Kind::DuplicateId;
    e.path = path;
    e.file = lastComponent(path);
    e.detail = keptPath;
    return e;
}

QString SessionStoreError::reason() const {
    switch (kind) {
    case Kind::UnsupportedSchema:
        return tr("Saved by a newer version of Vendrel (schema version %1)").arg(version);
    case Kind::FileSystem:
        return PosixError{posixCode, path}.reason();
    case Kind::InvalidContent:
        return tr("Not a readable session file: %1").arg(detail);
    case Kind::DuplicateId:
        // For this kind detail holds the kept file's full path, so it is cut to the name here.
        return tr("Holds the same session as the newer %1").arg(lastComponent(detail));
    }
    // Reached only when kind holds a value outside the enum.
    return {};
}

QString SessionStoreError::message() const { return path + QStringLiteral(": ") + reason(); }

} // namespace vendrel
