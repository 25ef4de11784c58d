// The application's client of the key helper vendrel-keygen: one key job
// per call, in a fresh helper process, returning the key in every form as
// a KeygenResult. A call returns at once with a KeygenJob; progress and the
// one outcome arrive as its signals on the calling (GUI) thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArrayView>
#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QString>

#include "core/base/secret.h"
#include "core/client/session_process.h"
#include "core/client/session_types.h"

namespace vendrel {

class SessionEvent;

// One running key job. finished() comes exactly once (never from inside
// the call that made the job) and the job then holds its outcome; delete
// it (or deleteLater) when done. Deleting it earlier cancels the job.
class KeygenJob : public QObject {
    Q_OBJECT

public:
    enum class Outcome { running, succeeded, failed, cancelled };

    ~KeygenJob() override;

    Outcome outcome() const { return outcome_; }
    bool isFinished() const { return outcome_ != Outcome::running; }
    // After success. takeResult() hands the result (and its private forms)
    // over and leaves an empty one.
    const KeygenResult &result() const { return result_; }
    KeygenResult takeResult() { return std::move(result_); }
    // After failure: the helper's text or ours, for showing.
    const QString &errorMessage() const { return error_; }
    // The helper's process id while it runs (tests); 0 when none.
    pid_t helperPid() const;

    // Ends the helper at once; the job then finishes as cancelled (not as
    // a failure). Does nothing once the job has finished.
    void cancel();

signals:
    // A generation's progress, rising, below 100.
    void progress(int percent);
    void finished();

private:
    friend class KeygenService;
    explicit KeygenJob(QObject *parent);

    void attach(std::unique_ptr<SessionProcess> process);
    void onEvent(const SessionEvent &event);
    void onStreamEnd();
    void finish(Outcome outcome, const QString &error = QString());
    void finishLater(Outcome outcome, const QString &error);
    void releaseProcess();

    std::unique_ptr<SessionProcess> process_;
    Outcome outcome_ = Outcome::running;
    bool cancelRequested_ = false;
    KeygenResult result_;
    QString error_;
};

class KeygenService {
    Q_DECLARE_TR_FUNCTIONS(KeygenService)

public:
    // The eight kinds the generator offers, in this order.
    enum class Variant { ed25519, ed448, ecdsa256, ecdsa384, ecdsa521, rsa2048, rsa3072, rsa4096 };
    static QList<Variant> allVariants();
    // The case name ("ed25519", "rsa4096") and back.
    static QString rawValue(Variant variant);
    static std::optional<Variant> variantFromRaw(const QString &raw);

    // What a generate request sends for a variant.
    struct Parameters {
        QString algorithm;
        std::uint32_t bits = 0;
        friend bool operator==(const Parameters &, const Parameters &) = default;
    };
    static Parameters keygenParameters(Variant variant);

    // The helper and state folder used: vendrel-keygen from the helper
    // folder, ZARVODIR = $XDG_DATA_HOME/Vendrel/zarvo.
    static SessionProcess::Configuration defaultConfiguration();

    // A new key. formatVersion is the native file's version byte (2 makes
    // version 2 files, anything else version 3).
    static KeygenJob *generate(Variant variant, const QString &comment, const Secret &passphrase,
                               std::uint8_t formatVersion, QObject *parent = nullptr,
                               const SessionProcess::Configuration &configuration =
                                   defaultConfiguration());
    // An existing private key file (native, OpenSSH or the commercial
    // vendor's format) in every form; no progress.
    static KeygenJob *convert(QByteArrayView keyFile, const Secret &passphrase,
                              std::uint8_t formatVersion, QObject *parent = nullptr,
                              const SessionProcess::Configuration &configuration =
                                  defaultConfiguration());

    // The failure texts of our own (translated).
    static QString generationFailedText();  // "Key generation failed"
    static QString exitedWithoutResultText(); // "The key generator exited without a result"

private:
    static KeygenJob *start(const SessionProcess::Configuration &configuration, QObject *parent,
                            const std::function<void(SessionProcess &)> &send);
};

} // namespace vendrel
