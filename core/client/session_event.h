// One decoded frame from a helper program. Every frame type a helper sends
// has its own case; the case's frame type is `SessionEvent::type()`.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include "core/client/session_types.h"
#include "protocol/frames.h"

namespace vendrel {

// As the first case of SessionEvent::Value, this is what a default-constructed SessionEvent holds,
// with version 0 and an empty string.
struct HelloEvent {
    std::uint32_t version = 0;
    QString zarvoVersion;
    friend bool operator==(const HelloEvent &, const HelloEvent &) = default;
};
struct OutputEvent {
    QByteArray data;
    // An event built from data alone counts as ordinary output.
    bool isStderr = false;
    friend bool operator==(const OutputEvent &, const OutputEvent &) = default;
};
struct EventLogEvent {
    QString line;
    friend bool operator==(const EventLogEvent &, const EventLogEvent &) = default;
};
struct PromptEvent {
    PromptRequest request;
    friend bool operator==(const PromptEvent &, const PromptEvent &) = default;
};
struct HostKeyEvent {
    HostKeyRequest request;
    friend bool operator==(const HostKeyEvent &, const HostKeyEvent &) = default;
};
// SessionProcess answers by id alone: sendDialogReply and sendLogFileChoice take nothing else from
// the request.
struct DialogEvent {
    DialogRequest request;
    friend bool operator==(const DialogEvent &, const DialogEvent &) = default;
};
// Comes from a helper's frame, or from SessionProcess itself when the helper's data cannot be
// decoded.
struct FatalEvent {
    QString message;
    friend bool operator==(const FatalEvent &, const FatalEvent &) = default;
};
struct NonFatalEvent {
    QString message;
    friend bool operator==(const NonFatalEvent &, const NonFatalEvent &) = default;
};
struct EchoEditEvent {
    bool echo = false;
    bool edit = false;
    friend bool operator==(const EchoEditEvent &, const EchoEditEvent &) = default;
};
struct ExitEvent {
    std::int32_t code = 0;
    QString error;
    friend bool operator==(const ExitEvent &, const ExitEvent &) = default;
};
struct SpecialsEvent {
    QList<SessionSpecial> specials;
    friend bool operator==(const SpecialsEvent &, const SpecialsEvent &) = default;
};
struct SftpReadyEvent {
    QString cwd;
    friend bool operator==(const SftpReadyEvent &, const SftpReadyEvent &) = default;
};
struct SftpEntriesEvent {
    std::uint32_t id = 0;
    // Success is told by this optional, not by the list's size: an empty folder is a present list
    // of 0 entries.
    std::optional<QList<SftpEntry>> entries; // absent on failure
    QString error;
    friend bool operator==(const SftpEntriesEvent &, const SftpEntriesEvent &) = default;
};
struct SftpAttrsEvent {
    std::uint32_t id = 0;
    std::optional<SftpAttrs> attrs; // absent on failure
    QString error;
    friend bool operator==(const SftpAttrsEvent &, const SftpAttrsEvent &) = default;
};
struct SftpResultEvent {
    std::uint32_t id = 0;
    QString error; // empty: success
    friend bool operator==(const SftpResultEvent &, const SftpResultEvent &) = default;
};
struct SftpProgressEvent {
    std::uint32_t id = 0;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    friend bool operator==(const SftpProgressEvent &, const SftpProgressEvent &) = default;
};
// Has the fields of SftpResultEvent but must stay a type of its own, because is() and get() pick
// the case by type and the frame type follows from it.
struct SftpDoneEvent {
    std::uint32_t id = 0;
    QString error; // empty: success
    friend bool operator==(const SftpDoneEvent &, const SftpDoneEvent &) = default;
};
struct KeygenResultEvent {
    std::optional<KeygenResult> result; // absent on failure
    QString error;
    friend bool operator==(const KeygenResultEvent &, const KeygenResultEvent &) = default;
};
struct KeygenProgressEvent {
    std::uint32_t percent = 0;
    friend bool operator==(const KeygenProgressEvent &, const KeygenProgressEvent &) = default;
};

// Stores no frame type beside the payload: type() derives it from the position in Value, so the
// two cannot disagree. Moving a case within Value therefore changes its frame type.
class SessionEvent {
public:
    // In frame-type order: the variant index plus VN_FRAME_HELLO is the
    // frame type.
    using Value = std::variant<HelloEvent, OutputEvent, EventLogEvent, PromptEvent, HostKeyEvent,
                               DialogEvent, FatalEvent, NonFatalEvent, EchoEditEvent, ExitEvent,
                               SpecialsEvent, SftpReadyEvent, SftpEntriesEvent, SftpAttrsEvent,
                               SftpResultEvent, SftpProgressEvent, SftpDoneEvent,
                               KeygenResultEvent, KeygenProgressEvent>;

    SessionEvent() = default;
    // Converts implicitly from any payload, so a signal can be given FatalEvent{...} directly.
    // SessionEvent itself is excluded; otherwise this template would win over the copy constructor
    // for a non-const event.
    template <typename T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, SessionEvent> &&
                 std::is_constructible_v<Value, T &&>)
    SessionEvent(T &&value) : value_(std::forward<T>(value)) {}

    // HelloEvent has index 0 and gives VN_FRAME_HELLO; ExitEvent has index 9 and gives
    // VN_FRAME_HELLO + 9.
    VnFrameType type() const {
        return static_cast<VnFrameType>(VN_FRAME_HELLO + value_.index());
    }
    const char *name() const { return vn_frame_name(type()); }

    // A type that is not among the cases of Value does not compile, rather than giving false.
    template <typename T>
    bool is() const { return std::holds_alternative<T>(value_); }
    // The case's payload, or nullptr when the event is another case.
    template <typename T>
    const T *get() const { return std::get_if<T>(&value_); }
    // The pointer refers into this event and is valid only while the event lives and keeps the
    // same case.
    template <typename T>
    T *get() { return std::get_if<T>(&value_); }

    const Value &value() const { return value_; }
    // Assigning another case through this reference also changes what type() and name() return.
    Value &value() { return value_; }

    // Events are equal when they hold the same case and their payloads are equal.
    friend bool operator==(const SessionEvent &, const SessionEvent &) = default;

private:
    Value value_;
};

// Stops the build when a frame type is added without a case, or the reverse. It compares counts
// only (19 cases now), so two swapped cases pass unnoticed.
static_assert(std::variant_size_v<SessionEvent::Value> ==
              VN_FRAME_KEYJOB_PROGRESS - VN_FRAME_HELLO + 1);

// A short readable form for logs and test failures; never the contents of
// output, prompts' answers or key material.
QString describe(const SessionEvent &event);

} // namespace vendrel

// Lets an event travel in a QVariant. It stands outside the namespace because the macro
// specialises a Qt template at global scope.
Q_DECLARE_METATYPE(vendrel::SessionEvent)
