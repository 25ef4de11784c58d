// The values exchanged with the helper programs: what a helper asks the
// user (prompts, host keys, dialogs), the answers, the special-command menu,
// SFTP listings and attributes, and a key job's result. Plain values with
// field-wise equality; the frame layout lives in the codec.
#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include "core/base/secret.h"

#include "protocol/messages.h"

namespace vendrel {

// Setting keyword to value, as the helper's open, changeSettings and
// openSftp frames carry it.
using HelperSettings = QMap<QString, QString>;

struct DialogTextItem {
    enum class Kind : std::uint8_t {
        paragraph = VN_ITEM_PARAGRAPH,
        display = VN_ITEM_DISPLAY,
        scaryHeading = VN_ITEM_SCARY_HEADING,
        title = VN_ITEM_TITLE,
        prompt = VN_ITEM_PROMPT,
        batchAbort = VN_ITEM_BATCH_ABORT,
        moreInfoKey = VN_ITEM_MORE_INFO_KEY,
        moreInfoValueShort = VN_ITEM_MORE_INFO_VALUE_SHORT,
        moreInfoValueBlob = VN_ITEM_MORE_INFO_VALUE_BLOB,
    };

    Kind kind = Kind::paragraph;
    QString text;

    friend bool operator==(const DialogTextItem &, const DialogTextItem &) = default;
};

struct PromptRequest {
    struct Field {
        QString prompt;
        bool echo = false; // false: a secret answer, typed hidden

        friend bool operator==(const Field &, const Field &) = default;
    };

    std::uint32_t id = 0;
    QString name;
    QString instruction;
    bool toServer = false;
    bool fromServer = false;
    QList<Field> fields;

    friend bool operator==(const PromptRequest &, const PromptRequest &) = default;
};

struct HostKeyRequest {
    std::uint32_t id = 0;
    QString host;
    std::uint32_t port = 0;
    QString keyType;
    QString keyString;
    QList<DialogTextItem> text;

    friend bool operator==(const HostKeyRequest &, const HostKeyRequest &) = default;
};

struct DialogRequest {
    enum class Kind : std::uint8_t {
        weakCrypto = VN_DIALOG_WEAK_CRYPTO,
        weakCachedHostKey = VN_DIALOG_WEAK_CACHED_HOSTKEY,
        logFileExists = VN_DIALOG_LOGFILE_EXISTS,
    };

    std::uint32_t id = 0;
    Kind kind = Kind::weakCrypto;
    QList<DialogTextItem> text;

    friend bool operator==(const DialogRequest &, const DialogRequest &) = default;
};

enum class HostKeyDecision : std::uint8_t {
    abort = VN_HOSTKEY_ABORT,
    connectOnce = VN_HOSTKEY_CONNECT_ONCE,
    accept = VN_HOSTKEY_ACCEPT,
};

enum class LogFileChoice : std::uint8_t {
    cancel = VN_LOGFILE_CANCEL,
    append = VN_LOGFILE_APPEND,
    overwrite = VN_LOGFILE_OVERWRITE,
};

struct SessionSpecial {
    // Menu structure markers rather than commands.
    static constexpr std::uint32_t separatorCode = VN_SPECIAL_SEPARATOR;
    static constexpr std::uint32_t submenuCode = VN_SPECIAL_SUBMENU;
    static constexpr std::uint32_t endSubmenuCode = VN_SPECIAL_END_SUBMENU;

    QString name;
    std::uint32_t code = 0;
    std::int32_t argument = 0;

    bool isSeparator() const { return code == separatorCode; }
    bool isSubmenu() const { return code == submenuCode; }
    bool isEndSubmenu() const { return code == endSubmenuCode; }

    friend bool operator==(const SessionSpecial &, const SessionSpecial &) = default;
};

enum class SftpOp : std::uint8_t {
    ls = VN_SFTP_OP_LIST,
    stat = VN_SFTP_OP_STAT,
    mkdir = VN_SFTP_OP_MKDIR,
    rmdir = VN_SFTP_OP_RMDIR,
    remove = VN_SFTP_OP_REMOVE,
    rename = VN_SFTP_OP_RENAME,
    get = VN_SFTP_OP_DOWNLOAD,
    put = VN_SFTP_OP_UPLOAD,
    create = VN_SFTP_OP_CREATE,
};

// Whether the operation carries a second path (the destination).
bool sftpOpHasSecondPath(SftpOp op);

struct SftpAttrs {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> permissions; // mode bits, file type included
    std::optional<QDateTime> mtime;           // UTC

    friend bool operator==(const SftpAttrs &, const SftpAttrs &) = default;
};

struct SftpEntry {
    QString name;
    QString longname;
    SftpAttrs attrs;

    bool isDirectory() const;
    bool isSymlink() const;

    friend bool operator==(const SftpEntry &, const SftpEntry &) = default;
};

struct KeygenResult {
    // The private forms live in wiping buffers: a key the user never
    // stores leaves no copy behind.
    Secret zvk;            // native key file
    Secret openSSHPrivate; // empty when the helper could not make it
    QString publicLine;
    QString rfc4716;
    QString fingerprint;
    QString keyDescription;

    friend bool operator==(const KeygenResult &, const KeygenResult &) = default;
};

// Raw values and back; nothing for a value outside the listed range.
std::uint8_t toRaw(DialogTextItem::Kind kind);
std::uint8_t toRaw(DialogRequest::Kind kind);
std::uint8_t toRaw(HostKeyDecision decision);
std::uint8_t toRaw(LogFileChoice choice);
std::uint8_t toRaw(SftpOp op);
std::optional<DialogTextItem::Kind> dialogTextKindFromRaw(unsigned raw);
std::optional<DialogRequest::Kind> dialogKindFromRaw(unsigned raw);
std::optional<HostKeyDecision> hostKeyDecisionFromRaw(unsigned raw);
std::optional<LogFileChoice> logFileChoiceFromRaw(unsigned raw);
std::optional<SftpOp> sftpOpFromRaw(unsigned raw);

// Printable names for logs and test output.
const char *sftpOpName(SftpOp op);

} // namespace vendrel
