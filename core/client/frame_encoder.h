// The application's writing half of the helper frame protocol: one
// encoder per command, each returning the complete frame (type byte,
// big-endian length, payload). Frames that may carry a secret (prompt
// answers, passphrases, key files, typed input) are built in one exact
// allocation, so no stray copy is left behind by growth; the caller wipes
// the frame once it is written or dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "core/base/secret.h"
#include "core/client/session_types.h"
#include "protocol/frames.h"

namespace vendrel::SessionProtocol {

// The protocol version both helpers announce in their hello frame.
inline constexpr std::uint32_t version = VN_PROTOCOL_VERSION;

// The three commands that carry a settings map.
enum class SettingsCommand : std::uint8_t {
    open = VN_FRAME_OPEN,
    changeSettings = VN_FRAME_CHANGE_SETTINGS,
    openSftp = VN_FRAME_OPEN_SFTP,
};

// Pairs in ascending order of the key's code points.
QByteArray settingsFrame(SettingsCommand command, const HelperSettings &settings);
QByteArray inputFrame(QByteArrayView bytes);
QByteArray resizeFrame(std::uint32_t columns, std::uint32_t rows);
// No answers: the user cancelled. An empty list is an answer.
QByteArray promptReplyFrame(std::uint32_t requestId,
                            const std::optional<std::vector<Secret>> &answers);
QByteArray promptReplyFrame(const PromptRequest &request,
                            const std::optional<std::vector<Secret>> &answers);
QByteArray hostKeyReplyFrame(std::uint32_t requestId, HostKeyDecision decision);
QByteArray hostKeyReplyFrame(const HostKeyRequest &request, HostKeyDecision decision);
QByteArray dialogReplyFrame(std::uint32_t requestId, bool yes);
QByteArray dialogReplyFrame(const DialogRequest &request, bool yes);
QByteArray logFileChoiceFrame(std::uint32_t requestId, LogFileChoice choice);
QByteArray logFileChoiceFrame(const DialogRequest &request, LogFileChoice choice);
QByteArray specialFrame(std::uint32_t code, std::int32_t argument);
QByteArray specialFrame(const SessionSpecial &special);
QByteArray closeFrame();
// The second path is written only for operations that take one.
QByteArray sftpOpFrame(std::uint32_t requestId, SftpOp op, const QString &path,
                       const QString &secondPath = QString());
QByteArray sftpCancelFrame(std::uint32_t requestId);
QByteArray keygenGenerateFrame(const QString &algorithm, std::uint32_t bits,
                               const QString &comment, const Secret &passphrase,
                               std::uint8_t formatVersion);
QByteArray keygenConvertFrame(QByteArrayView keyFile, const Secret &passphrase,
                              std::uint8_t formatVersion);

} // namespace vendrel::SessionProtocol

namespace vendrel {
namespace SessionProtocol {
using vendrel::SftpOp;
}
} // namespace vendrel
