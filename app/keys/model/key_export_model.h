// The export sheet's state and work: the format (the private key as
// stored, converted to the other private format by the key helper, or the
// public key as RFC 4716 text), the acknowledgement an unencrypted private
// key needs, the passphrase a conversion of an encrypted key needs, and the
// write to the chosen file. Headless: the sheet shows this state and calls
// these methods.
#pragma once

#include <optional>

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "app/keys/model/keygen_service.h"
#include "app/keys/model/managed_key.h"
#include "core/base/secret.h"

namespace vendrel {

class KeyExportModel : public QObject {
    Q_OBJECT

public:
    enum class Format { openSSH, zvk, rfc4716 };
    static QList<Format> allFormats();
    // "openSSH", "zvk", "rfc4716".
    static QString rawValue(Format format);
    // The radio label for a key stored as `stored`: "OpenSSH (private, as
    // stored)", "ZVK (private)", "RFC4716 (public)", ...
    static QString label(Format format, KeyStoreFormat stored);
    // A private format other than the stored one: the helper converts.
    static bool needsConversion(Format format, KeyStoreFormat stored);
    // The key file's name without ".zvk" (any case), then ".zvk" or ".pub"
    // for those formats.
    static QString suggestedName(const ManagedKey &key, Format format);
    // The public key as an RFC 4716 file: the comment escaped ('"' and '\'
    // get a backslash, control characters become blanks) and folded with a
    // trailing backslash, the blob in lines of 72, no line over 72 bytes.
    static QString rfc4716Text(const QString &publicLine, const QString &comment);
    // "The helper produced no export in that format"
    static QString noExportText();

    explicit KeyExportModel(ManagedKey key, QObject *parent = nullptr);
    ~KeyExportModel() override;

    const ManagedKey &key() const { return key_; }
    Format format() const { return format_; }
    // Any change clears the acknowledgement: it covers only the format it
    // was given for.
    void setFormat(Format format);
    bool acknowledged() const { return acknowledged_; }
    void setAcknowledged(bool on);
    const Secret &passphrase() const { return passphrase_; }
    void setPassphrase(const Secret &passphrase);

    bool needsConversion() const { return needsConversion(format_, key_.format); }
    // A private format of an unencrypted key: warn and ask.
    bool showsWarning() const { return format_ != Format::rfc4716 && !key_.encrypted; }
    bool showsPassphrase() const { return needsConversion() && key_.encrypted; }
    bool canExport() const { return !working() && (!showsWarning() || acknowledged_); }
    bool working() const { return !job_.isNull() || writing_; }
    const std::optional<QString> &errorMessage() const { return errorMessage_; }
    KeygenJob *job() const { return job_; }

    void setHelperConfiguration(const SessionProcess::Configuration &configuration);

    // Writes the chosen form to `path` (private forms 0600, RFC 4716 0644);
    // exported() on success, else errorMessage and the sheet stays.
    void startExport(const QString &path);
    // The sheet closes: a running conversion is ended and nothing is
    // written; the passphrase is wiped.
    void discard();

signals:
    void changed();
    void exported(const QString &path);

private:
    void finishWith(const Secret &data, bool isPrivate);
    void fail(const QString &message);

    ManagedKey key_;
    SessionProcess::Configuration configuration_;
    Format format_;
    bool acknowledged_ = false;
    Secret passphrase_;
    std::optional<QString> errorMessage_;
    QString target_;
    Format jobFormat_ = Format::openSSH;
    bool writing_ = false;
    QPointer<KeygenJob> job_;
};

} // namespace vendrel
