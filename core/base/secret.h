// A password, passphrase or prompt answer held by the application, or the
// bytes of a private key file a key job returned.
//
// Secret keeps its bytes (UTF-8) in one private buffer that is wiped when
// the value changes or goes away. It never shares storage the way QString
// and QByteArray do, so no copy survives outside it unnoticed; convert to
// a QString only at the last moment (a line edit, the Secret Service) and
// clear that copy with wipe() when done.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <QString>

namespace vendrel {

// Overwrites memory in a way the compiler may not drop.
void secureWipe(void *data, std::size_t length);
// Overwrites a QString's characters in place (detaching it first) and
// clears it.
void wipe(QString &text);
void wipe(QByteArray &bytes);

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string_view utf8);
    static Secret fromString(const QString &text);
    Secret(const Secret &other);
    Secret(Secret &&other) noexcept;
    Secret &operator=(const Secret &other);
    Secret &operator=(Secret &&other) noexcept;
    ~Secret();

    bool isEmpty() const { return bytes_.empty(); }
    std::size_t size() const { return bytes_.size(); }
    std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
    // A QString copy for an API that needs one; wipe() it after use.
    QString toString() const;
    void clear();

    friend bool operator==(const Secret &a, const Secret &b);

private:
    std::vector<char> bytes_;
};

} // namespace vendrel
