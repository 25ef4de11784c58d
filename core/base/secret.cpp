#include "core/base/secret.h"

#include <cstring>

namespace vendrel {

void secureWipe(void *data, std::size_t length) {
    if (data == nullptr || length == 0)
        return;
    // Not dropped as a dead store, and as fast as memset (a byte loop
    // through a volatile pointer costs a cycle a byte on bulk output).
    explicit_bzero(data, length);
}

void wipe(QString &text) {
    if (!text.isEmpty()) {
        text.detach();
        secureWipe(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

void wipe(QByteArray &bytes) {
    if (!bytes.isEmpty()) {
        bytes.detach();
        secureWipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    bytes.clear();
}

Secret::Secret(std::string_view utf8) : bytes_(utf8.begin(), utf8.end()) {}

Secret Secret::fromString(const QString &text) {
    QByteArray utf8 = text.toUtf8();
    Secret s(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    wipe(utf8);
    return s;
}

Secret::Secret(const Secret &other) : bytes_(other.bytes_) {}

// A moved-from vector hands its buffer over, so nothing is left to wipe.
Secret::Secret(Secret &&other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }

Secret &Secret::operator=(const Secret &other) {
    if (this != &other) {
        clear();
        bytes_ = other.bytes_;
    }
    return *this;
}

Secret &Secret::operator=(Secret &&other) noexcept {
    if (this != &other) {
        clear();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

Secret::~Secret() { clear(); }

QString Secret::toString() const {
    return QString::fromUtf8(bytes_.data(), static_cast<qsizetype>(bytes_.size()));
}

void Secret::clear() {
    secureWipe(bytes_.data(), bytes_.capacity() > 0 ? bytes_.size() : 0);
    bytes_.clear();
}

bool operator==(const Secret &a, const Secret &b) {
    if (a.bytes_.size() != b.bytes_.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.bytes_.size(); ++i)
        diff |= static_cast<unsigned char>(a.bytes_[i] ^ b.bytes_[i]);
    return diff == 0;
}

} // namespace vendrel
