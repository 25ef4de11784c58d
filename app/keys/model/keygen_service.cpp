/*
 * Runs each key job in a helper process and turns the helper's event stream into one outcome. Both
 * generate() and convert() go through start(), which launches the helper, sends the request and
 * hands the process to a new KeygenJob. From then on the job's slots drive it: a result, fatal or
 * exit event, or the end of the stream, leads to finish(), which stores the outcome, lets the
 * helper go and emits finished(). The slots act only while outcome_ is running, so the first
 * ending wins.
 */
#include "app/keys/model/keygen_service.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "core/base/helper_lookup.h"
#include "core/client/session_event.h"
#include "protocol/keyjob.h"

namespace vendrel {

namespace {

// One table feeds the variant list, the names and the request parameters, so a new enum case needs
// its row here too. Row order is the order allVariants() returns.
struct VariantRow {
    KeygenService::Variant variant;
    const char *raw;
    std::string_view algorithm;
    std::uint32_t bits;
};

// EdDSA sizes are fixed by the algorithm: bits 0.
constexpr VariantRow kVariants[] = {
    {KeygenService::Variant::ed25519, "ed25519", VN_KEYJOB_ALG_ED25519, 0},
    {KeygenService::Variant::ed448, "ed448", VN_KEYJOB_ALG_ED448, 0},
    {KeygenService::Variant::ecdsa256, "ecdsa256", VN_KEYJOB_ALG_ECDSA, 256},
    {KeygenService::Variant::ecdsa384, "ecdsa384", VN_KEYJOB_ALG_ECDSA, 384},
    {KeygenService::Variant::ecdsa521, "ecdsa521", VN_KEYJOB_ALG_ECDSA, 521},
    {KeygenService::Variant::rsa2048, "rsa2048", VN_KEYJOB_ALG_RSA, 2048},
    {KeygenService::Variant::rsa3072, "rsa3072", VN_KEYJOB_ALG_RSA, 3072},
    {KeygenService::Variant::rsa4096, "rsa4096", VN_KEYJOB_ALG_RSA, 4096},
};

// A value with no row falls back to the first one, ed25519, so the returned reference is valid for
// any input.
const VariantRow &row(KeygenService::Variant variant) {
    for (const VariantRow &r : kVariants)
        if (r.variant == variant)
            return r;
    return kVariants[0];
}

} // namespace

QList<KeygenService::Variant> KeygenService::allVariants() {
    QList<Variant> out;
    for (const VariantRow &r : kVariants)
        out.append(r.variant);
    return out;
}

QString KeygenService::rawValue(Variant variant) { return QString::fromLatin1(row(variant).raw); }

std::optional<KeygenService::Variant> KeygenService::variantFromRaw(const QString &raw) {
    for (const VariantRow &r : kVariants)
        if (raw == QLatin1String(r.raw))
            return r.variant;
    return std::nullopt;
}

KeygenService::Parameters KeygenService::keygenParameters(Variant variant) {
    const VariantRow &r = row(variant);
    // The length is passed along because a string_view need not end in a null. For rsa3072 this
    // gives the RSA name and 3072.
    return {QString::fromLatin1(r.algorithm.data(), qsizetype(r.algorithm.size())), r.bits};
}

SessionProcess::Configuration KeygenService::defaultConfiguration() {
    return SessionProcess::Configuration::forHelper(kKeygenHelper);
}

QString KeygenService::generationFailedText() { return QCoreApplication::translate("KeygenService", "Key generation failed"); }

QString KeygenService::exitedWithoutResultText() {
    return QCoreApplication::translate("KeygenService", "The key generator exited without a result");
}

KeygenJob *KeygenService::generate(Variant variant, const QString &comment,
                                   const Secret &passphrase, std::uint8_t formatVersion,
                                   QObject *parent,
                                   const SessionProcess::Configuration &configuration) {
    const Parameters p = keygenParameters(variant);
    // Capturing by reference works because start() calls the function before it returns and keeps
    // no copy of it.
    return start(configuration, parent, [&](SessionProcess &process) {
        process.sendKeygenGenerate(p.algorithm, p.bits, comment, passphrase, formatVersion);
    });
}

KeygenJob *KeygenService::convert(QByteArrayView keyFile, const Secret &passphrase,
                                  std::uint8_t formatVersion, QObject *parent,
                                  const SessionProcess::Configuration &configuration) {
    return start(configuration, parent, [&](SessionProcess &process) {
        process.sendKeygenConvert(keyFile, passphrase, formatVersion);
    });
}

KeygenJob *KeygenService::start(const SessionProcess::Configuration &configuration,
                                QObject *parent,
                                const std::function<void(SessionProcess &)> &send) {
    auto *job = new KeygenJob(parent);
    SessionProcess::StartResult started = SessionProcess::start(configuration);
    if (!started.process) {
        // Queued, so finished() fires only from the event loop, after the caller has had the
        // chance to connect to the returned job.
        job->finishLater(KeygenJob::Outcome::failed, started.error);
        return job;
    }
    // The hello frame is not awaited: the helper reads the job once ready.
    send(*started.process);
    job->attach(std::move(started.process));
    return job;
}

KeygenJob::KeygenJob(QObject *parent) : QObject(parent) {}

// A job dropped while running takes its helper with it (SessionProcess
// ends a child still running when released).
KeygenJob::~KeygenJob() { releaseProcess(); }

pid_t KeygenJob::helperPid() const { return process_ ? process_->pid() : 0; }

void KeygenJob::attach(std::unique_ptr<SessionProcess> process) {
    process_ = std::move(process);
    connect(process_.get(), &SessionBackend::sessionEvent, this, &KeygenJob::onEvent);
    connect(process_.get(), &SessionBackend::finished, this, &KeygenJob::onStreamEnd);
}

void KeygenJob::onEvent(const SessionEvent &event) {
    // Events that still arrive after cancel() are dropped, so a late result cannot turn a
    // cancelled job into a success.
    if (outcome_ != Outcome::running || cancelRequested_)
        return;
    if (const auto *p = event.get<KeygenProgressEvent>()) {
        // Clamped while still unsigned, so a huge value cannot turn negative in the cast; 130 is
        // reported as 100.
        emit progress(int(qMin<std::uint32_t>(p->percent, 100)));
    } else if (const auto *r = event.get<KeygenResultEvent>()) {
        if (r->result) {
            result_ = *r->result;
            finish(Outcome::succeeded);
        } else {
            finish(Outcome::failed,
                   r->error.isEmpty() ? KeygenService::generationFailedText() : r->error);
        }
    } else if (const auto *f = event.get<FatalEvent>()) {
        finish(Outcome::failed, f->message);
    } else if (const auto *x = event.get<ExitEvent>()) {
        finish(Outcome::failed,
               x->error.isEmpty() ? KeygenService::exitedWithoutResultText() : x->error);
    }
}

void KeygenJob::onStreamEnd() {
    if (outcome_ != Outcome::running)
        return;
    if (cancelRequested_)
        finish(Outcome::cancelled);
    else
        finish(Outcome::failed, KeygenService::exitedWithoutResultText());
}

void KeygenJob::cancel() {
    if (outcome_ != Outcome::running || cancelRequested_)
        return;
    // The outcome stays running for now; onStreamEnd() reads this flag to report cancelled instead
    // of failed.
    cancelRequested_ = true;
    if (process_)
        process_->terminate(); // the end of its output reports the cancellation
}

void KeygenJob::finish(Outcome outcome, const QString &error) {
    // Outcome and error are set before the signal so that slots read the final state. The emit
    // stays last because a slot may delete the job, after which no member may be touched.
    outcome_ = outcome;
    error_ = error;
    releaseProcess();
    emit finished();
}

void KeygenJob::finishLater(Outcome outcome, const QString &error) {
    // With the job as context object, the queued call is dropped if the job is deleted first.
    QMetaObject::invokeMethod(
        this, [this, outcome, error] { finish(outcome, error); }, Qt::QueuedConnection);
}

void KeygenJob::releaseProcess() {
    if (process_) {
        // The job may be dropped from a slot of one of the process's own
        // signals: end the helper now, free the object once that returns.
        process_->disconnect(this);
        process_->terminate();
        // release() leaves process_ null, so helperPid() returns 0 and the destructor's later call
        // does nothing.
        process_.release()->deleteLater();
    }
}

} // namespace vendrel
