#include "pref_order_oracle.h"

#include <iterator>

#include "runtime/settings.h"
#include "runtime/settings_codec.h"

namespace preforacle {

std::string helperOrder(const std::string &keyword, const std::string &text) {
    const keyvalwhere *table = nullptr;
    size_t n = 0;
    if (keyword == "Cipher") {
        table = ciphernames;
        n = std::size(ciphernames);
    } else if (keyword == "HostKey") {
        table = hknames;
        n = std::size(hknames);
    } else if (keyword == "KEX") {
        table = kexnames;
        n = std::size(kexnames);
    } else {
        return {};
    }
    return prefs_to_text(prefs_from_text(text.c_str(), table, n), table, n);
}

} // namespace preforacle
