/*
 * Turns one session event into a single line of text: the frame's name, a colon, then a summary
 * that std::visit picks from the overload of Describer for the stored case. The summaries give
 * ids, counts and short texts, so the bytes of terminal output and the fields of a prompt do not
 * reach the line. Describer holds no state, and a case without an overload stops the build.
 */
#include "core/client/session_event.h"

namespace vendrel {

namespace {

// QString::arg with several arguments takes only strings, so numbers become text here first.
QString num(std::uint64_t v) { return QString::number(v); }

struct Describer {
    QString operator()(const HelloEvent &e) const {
        // One arg call with both values fills the places in a single pass, so a "%2" inside
        // zarvoVersion stays as it is.
        return QStringLiteral("version %1, %2").arg(num(e.version), e.zarvoVersion);
    }
    QString operator()(const OutputEvent &e) const {
        return QStringLiteral("%1 bytes%2").arg(num(std::uint64_t(e.data.size())),
                                               e.isStderr ? QStringLiteral(" (stderr)") : QString());
    }
    QString operator()(const EventLogEvent &e) const { return e.line; }
    QString operator()(const PromptEvent &e) const {
        return QStringLiteral("id %1, %2 fields").arg(num(e.request.id),
                                                      num(std::uint64_t(e.request.fields.size())));
    }
    QString operator()(const HostKeyEvent &e) const {
        return QStringLiteral("id %1, %2:%3 %4")
            .arg(num(e.request.id), e.request.host, num(e.request.port), e.request.keyType);
    }
    QString operator()(const DialogEvent &e) const {
        return QStringLiteral("id %1, kind %2").arg(num(e.request.id), num(toRaw(e.request.kind)));
    }
    QString operator()(const FatalEvent &e) const { return e.message; }
    QString operator()(const NonFatalEvent &e) const { return e.message; }
    QString operator()(const EchoEditEvent &e) const {
        return QStringLiteral("echo %1, edit %2").arg(num(e.echo), num(e.edit));
    }
    QString operator()(const ExitEvent &e) const {
        // The code is signed and so bypasses num(), which would print -1 as 18446744073709551615.
        return QStringLiteral("code %1 \"%2\"").arg(QString::number(e.code), e.error);
    }
    QString operator()(const SpecialsEvent &e) const {
        return QStringLiteral("%1 entries").arg(num(std::uint64_t(e.specials.size())));
    }
    QString operator()(const SftpReadyEvent &e) const { return e.cwd; }
    QString operator()(const SftpEntriesEvent &e) const {
        // Absent entries mean failure and show the error; an empty folder is a present list and
        // gives "0 entries".
        return QStringLiteral("id %1, %2").arg(
            num(e.id), e.entries ? QStringLiteral("%1 entries").arg(e.entries->size()) : e.error);
    }
    QString operator()(const SftpAttrsEvent &e) const {
        return QStringLiteral("id %1, %2").arg(num(e.id),
                                               e.attrs ? QStringLiteral("attributes") : e.error);
    }
    QString operator()(const SftpResultEvent &e) const {
        return QStringLiteral("id %1, \"%2\"").arg(num(e.id), e.error);
    }
    QString operator()(const SftpProgressEvent &e) const {
        return QStringLiteral("id %1, %2 of %3").arg(num(e.id), num(e.done), num(e.total));
    }
    QString operator()(const SftpDoneEvent &e) const {
        return QStringLiteral("id %1, \"%2\"").arg(num(e.id), e.error);
    }
    QString operator()(const KeygenResultEvent &e) const {
        return e.result ? e.result->fingerprint : e.error;
    }
    QString operator()(const KeygenProgressEvent &e) const {
        // Only %1 is a place to fill; the last % stays, so 42 gives "42%".
        return QStringLiteral("%1%").arg(num(e.percent));
    }
};

} // namespace

QString describe(const SessionEvent &event) {
    return QLatin1String(event.name()) + QStringLiteral(": ") + std::visit(Describer{}, event.value());
}

} // namespace vendrel
