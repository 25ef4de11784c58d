/*
 * Exports one key in a chosen format and keeps the state a view shows meanwhile. startExport()
 * takes one of three routes: it composes the public text, copies the stored bytes, or starts a
 * KeygenService job that converts them. Data that is ready goes to finishWith(), and errors go to
 * fail(). Only the conversion finishes later, through the job's finished signal; until then job_
 * is set and canExport() refuses another start. changed() tells listeners to read the state again.
 */
#include "app/keys/model/key_export_model.h"

#include <QFileInfo>
#include <QStringList>

#include "app/keys/model/key_file_io.h"
#include "app/keys/model/key_inspection.h"
#include "protocol/keyjob.h"

namespace vendrel {
namespace {

// Counts bytes without the line feed, for the folded header and the blob alike.
constexpr qsizetype kRfc4716LineMax = 72;

// The length of the unit that starts at `pos`: an escape pair, a whole
// UTF-8 sequence or one byte, so that a fold never splits one.
qsizetype headerUnitLength(const QByteArray &line, qsizetype pos) {
    const auto c = static_cast<unsigned char>(line[pos]);
    qsizetype len = 1;
    if (c == '\\')
        len = 2;
    else if (c >= 0xC0)
        while (pos + len < line.size() && len < 4 && (static_cast<unsigned char>(line[pos + len]) & 0xC0) == 0x80)
            ++len;
    // A backslash or lead byte at the very end claims no more than what is left, so the caller's
    // cut cannot pass the end of the line.
    return qMin(len, line.size() - pos);
}

QByteArray foldedHeader(const QByteArray &line) {
    QByteArray out;
    qsizetype start = 0;
    while (line.size() - start > kRfc4716LineMax) {
        qsizetype cut = start;
        while (cut < line.size()) {
            const qsizetype unit = headerUnitLength(line, cut);
            // One byte is kept for the trailing backslash. A 100-byte ASCII header splits into 71
            // bytes plus the backslash, then 29. An escape pair that would take bytes 71 and 72
            // moves whole to the next line. A unit has at most 4 bytes, so every round advances.
            if (cut + unit - start > kRfc4716LineMax - 1)
                break;
            cut += unit;
        }
        out += line.mid(start, cut - start);
        out += "\\\n";
        start = cut;
    }
    out += line.mid(start);
    out += '\n';
    return out;
}

} // namespace

QList<KeyExportModel::Format> KeyExportModel::allFormats() {
    return {Format::openSSH, Format::zvk, Format::rfc4716};
}

QString KeyExportModel::rawValue(Format format) {
    switch (format) {
    case Format::openSSH: return QStringLiteral("openSSH");
    case Format::zvk: return QStringLiteral("zvk");
    case Format::rfc4716: return QStringLiteral("rfc4716");
    }
    return QString();
}

QString KeyExportModel::label(Format format, KeyStoreFormat stored) {
    switch (format) {
    case Format::openSSH:
        return stored == KeyStoreFormat::openSSH
                   ? QCoreApplication::translate("ExportKeySheet", "OpenSSH (private, as stored)")
                   : QCoreApplication::translate("ExportKeySheet", "OpenSSH (private)");
    case Format::zvk:
        return stored == KeyStoreFormat::zvk ? QCoreApplication::translate("ExportKeySheet", "ZVK (private, as stored)")
                                             : QCoreApplication::translate("ExportKeySheet", "ZVK (private)");
    case Format::rfc4716:
        return QCoreApplication::translate("ExportKeySheet", "RFC4716 (public)");
    }
    return QString();
}

bool KeyExportModel::needsConversion(Format format, KeyStoreFormat stored) {
    switch (format) {
    case Format::openSSH: return stored != KeyStoreFormat::openSSH;
    case Format::zvk: return stored != KeyStoreFormat::zvk;
    // The public text is built from the key's public line, so the helper is not needed.
    case Format::rfc4716: return false;
    }
    return false;
}

QString KeyExportModel::suggestedName(const ManagedKey &key, Format format) {
    QString name = QFileInfo(key.path).fileName();
    // A stored "id.ZVK" is suggested as "id", "id.zvk" or "id.pub", never with a doubled suffix.
    name.remove(QLatin1String(".zvk"), Qt::CaseInsensitive);
    if (format == Format::zvk)
        name += QLatin1String(".zvk");
    else if (format == Format::rfc4716)
        name += QLatin1String(".pub");
    return name;
}

QString KeyExportModel::rfc4716Text(const QString &publicLine, const QString &comment) {
    const QStringList pieces = publicLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Without a second piece there is no blob to wrap, so the line is returned as it came.
    if (pieces.size() < 2)
        return publicLine + QLatin1Char('\n');
    QByteArray out = "---- BEGIN SSH2 PUBLIC KEY ----\n";
    if (!comment.isEmpty()) {
        QByteArray header = "Comment: \"";
        for (const char c : comment.toUtf8()) {
            const auto byte = static_cast<unsigned char>(c);
            // Replacing control bytes keeps a line feed in the comment from ending the header
            // early. Bytes of multi-byte UTF-8 characters are 0x80 or above and pass unchanged.
            if (byte < 0x20 || byte == 0x7F) {
                header += ' ';
                continue;
            }
            if (c == '"' || c == '\\')
                header += '\\';
            header += c;
        }
        header += '"';
        // Folding comes after escaping and the closing quote, so the added characters count
        // towards the line length.
        out += foldedHeader(header);
    }
    const QByteArray blob = pieces[1].toLatin1();
    // mid() stops at the end of the data: a blob of 100 characters gives lines of 72 and 28.
    for (qsizetype at = 0; at < blob.size(); at += kRfc4716LineMax)
        out += blob.mid(at, kRfc4716LineMax) + '\n';
    out += "---- END SSH2 PUBLIC KEY ----\n";
    return QString::fromUtf8(out);
}

QString KeyExportModel::noExportText() {
    return QCoreApplication::translate("ExportKeySheet", "The helper produced no export in that format");
}

// The format is chosen from key_, not from the parameter, which has been moved from by then; this
// relies on key_ being declared before format_. The start value is ZVK for a key stored that way
// and OpenSSH otherwise.
KeyExportModel::KeyExportModel(ManagedKey key, QObject *parent)
    : QObject(parent), key_(std::move(key)), configuration_(KeygenService::defaultConfiguration()),
      format_(key_.format == KeyStoreFormat::zvk ? Format::zvk : Format::openSSH) {}

KeyExportModel::~KeyExportModel() { discard(); }

void KeyExportModel::setHelperConfiguration(const SessionProcess::Configuration &configuration) {
    configuration_ = configuration;
}

void KeyExportModel::setFormat(Format format) {
    if (format_ == format)
        return;
    format_ = format;
    acknowledged_ = false;
    emit changed();
}

void KeyExportModel::setAcknowledged(bool on) {
    if (acknowledged_ != on) {
        acknowledged_ = on;
        emit changed();
    }
}

void KeyExportModel::setPassphrase(const Secret &passphrase) {
    if (!(passphrase_ == passphrase)) {
        passphrase_ = passphrase;
        emit changed();
    }
}

// Format, acknowledgement and passphrase are left alone, so the user can try again. job_ is not
// cleared here; the conversion callback does that before it calls this.
void KeyExportModel::fail(const QString &message) {
    errorMessage_ = message;
    writing_ = false;
    emit changed();
}

void KeyExportModel::startExport(const QString &path) {
    if (!canExport() || path.isEmpty())
        return;
    errorMessage_.reset();
    target_ = path;
    if (format_ == Format::rfc4716) {
        const QByteArray text = rfc4716Text(key_.publicLine, key_.comment).toUtf8();
        finishWith(Secret(std::string_view(text.constData(), std::size_t(text.size()))), false);
        return;
    }
    KeyFileRead read = readKeyFileBytes(key_.path, kMaxKeyFileSize);
    if (read.error) {
        fail(read.error->message());
        return;
    }
    if (!needsConversion()) {
        finishWith(read.bytes, true);
        return;
    }
    // The format can be changed while the job runs, so the callback picks its result by this copy
    // and not by format_.
    jobFormat_ = format_;
    const std::string_view bytes = read.bytes.view();
    job_ = KeygenService::convert(QByteArrayView(bytes.data(), qsizetype(bytes.size())), passphrase_,
                                  VN_KEYJOB_FORMAT_V3, this, configuration_);
    connect(job_, &KeygenJob::finished, this, [this] {
        KeygenJob *job = job_;
        // Cleared before any outcome is reported, so that listeners to changed() no longer see the
        // model as working because of this job.
        job_ = nullptr;
        if (!job)
            return;
        // The job is still emitting its signal here, so it must not be deleted directly.
        job->deleteLater();
        if (job->outcome() != KeygenJob::Outcome::succeeded) {
            fail(job->errorMessage());
            return;
        }
        KeygenResult result = job->takeResult();
        // data refers into the local result, so it has to be used before this callback returns.
        const Secret &data = jobFormat_ == Format::zvk ? result.zvk : result.openSSHPrivate;
        if (data.isEmpty())
            fail(noExportText());
        else
            finishWith(data, true);
    });
    emit changed();
}

void KeyExportModel::finishWith(const Secret &data, bool isPrivate) {
    writing_ = true;
    const auto error = writeExportFile(data.view(), target_, isPrivate ? 0600 : 0644);
    // Reset before the signals below, so their listeners find the model idle again.
    writing_ = false;
    if (error) {
        fail(error->message());
        return;
    }
    emit changed();
    emit exported(target_);
}

void KeyExportModel::discard() {
    if (job_) {
        // Disconnecting first keeps a signal sent during the job's destruction from reaching the
        // callback and starting a write. Deleting the job empties the QPointer, so the destructor
        // can call this again after the sheet has.
        job_->disconnect(this);
        delete job_.data();
    }
    passphrase_.clear();
}

} // namespace vendrel
