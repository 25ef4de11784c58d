// The application's own reading of key files (no passphrase, headers only)
// against arbitrary file text: no crash, no unbounded allocation, and a
// key it reports is well formed: a 43-character SHA-256 fingerprint and a
// public line "type base64[ comment]" without a trailing blank. The file
// name made from any hint is never empty and never names another folder.
#include <cstddef>
#include <cstdint>

#include <QStringDecoder>

#include "app/keys/model/key_inspection.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text =
        decoder.decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (decoder.hasError())
        return 0;
    if (const auto key = vendrel::parseKeyText(QStringLiteral("/k/f"), text)) {
        FUZZ_CHECK(key->fingerprint.size() == 7 + 43);
        FUZZ_CHECK(key->fingerprint.startsWith(QLatin1String("SHA256:")));
        FUZZ_CHECK(key->publicLine.startsWith(key->keyType + QLatin1Char(' ')));
        if (key->comment.isEmpty())
            FUZZ_CHECK(!key->publicLine.endsWith(QLatin1Char(' ')));
        else
            FUZZ_CHECK(key->publicLine.endsWith(QLatin1Char(' ') + key->comment));
        FUZZ_CHECK(key->format == vendrel::KeyStoreFormat::zvk || !key->encrypted ||
                   key->comment.isEmpty());
    }
    const QString name = vendrel::sanitizedFileName(text.left(256));
    FUZZ_CHECK(!name.isEmpty());
    FUZZ_CHECK(!name.contains(QLatin1Char('/')));
    FUZZ_CHECK(!name.startsWith(QLatin1Char('.')) && !name.startsWith(QLatin1Char('-')));
    FUZZ_CHECK(!name.endsWith(QLatin1Char('.')) && !name.endsWith(QLatin1Char('-')));
    return 0;
}
