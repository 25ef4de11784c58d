// Where vendrel-session places an algorithm that a stored preference list
// leaves out. The helper reads the names of a stored list in their order
// (unknown and repeated names are ignored), then walks this table again and
// again, placing each missing name that can be placed: next to its anchor
// once that is in the list, or, without an anchor, at the front or the end.
// So a list saved by an older version, or typed by hand, gets new names at
// the place they were meant for, which is not always their place in the
// default order ("aes" alone reads as aes,chacha20,aesgcm,3des,WARN,...).
//
// The application completes a stored list with the same rule, so that the
// order it shows is the order the helper negotiates.
#pragma once

#include <span>
#include <string_view>

#include "protocol/settings_keywords.h"

struct VnPrefAnchor {
    std::string_view name;
    std::string_view anchor; // empty: placed at the front or the end
    int where;               // +1 after the anchor (or at the front), -1 before it (or at the end)
};

namespace vn_protocol_detail {

// In the helper's walk order.
inline constexpr VnPrefAnchor cipherAnchors[] = {
    {"aes", "", -1},  {"chacha20", "aes", +1}, {"aesgcm", "chacha20", +1}, {"3des", "", -1},
    {"WARN", "", -1}, {"des", "", -1},         {"blowfish", "", -1},       {"arcfour", "", -1},
};
inline constexpr VnPrefAnchor kexAnchors[] = {
    {"ntru-curve25519", "", +1},
    {"mlkem-curve25519", "ntru-curve25519", +1},
    {"mlkem-nist", "mlkem-curve25519", +1},
    {"ecdh", "", +1},
    {"dh-gex-sha1", "", -1},
    {"dh-group14-sha1", "", -1},
    {"dh-group1-sha1", "WARN", +1},
    {"rsa", "WARN", -1},
    {"dh-group15-sha512", "dh-group14-sha1", -1},
    {"dh-group16-sha512", "dh-group15-sha512", -1},
    {"dh-group17-sha512", "dh-group16-sha512", +1},
    {"dh-group18-sha512", "dh-group17-sha512", +1},
    {"WARN", "", -1},
};
inline constexpr VnPrefAnchor hostKeyAnchors[] = {
    {"ed25519", "", +1}, {"ed448", "", +1}, {"ecdsa", "", -1},
    {"dsa", "", -1},     {"rsa", "", -1},   {"WARN", "", -1},
};

// Each table names exactly the names of its list's default order, and
// every anchor is one of them.
constexpr bool anchorsMatch(std::span<const VnPrefAnchor> anchors, std::span<const std::string_view> order) {
    if (anchors.size() != order.size())
        return false;
    auto inOrder = [&](std::string_view name) {
        for (std::string_view n : order)
            if (n == name)
                return true;
        return false;
    };
    for (std::size_t i = 0; i < anchors.size(); i++) {
        if (!inOrder(anchors[i].name) || (!anchors[i].anchor.empty() && !inOrder(anchors[i].anchor)))
            return false;
        if (anchors[i].where != 1 && anchors[i].where != -1)
            return false;
        for (std::size_t j = 0; j < i; j++)
            if (anchors[j].name == anchors[i].name)
                return false;
    }
    return true;
}
static_assert(anchorsMatch(cipherAnchors, cipherOrder));
static_assert(anchorsMatch(kexAnchors, kexOrder));
static_assert(anchorsMatch(hostKeyAnchors, hostKeyOrder));

} // namespace vn_protocol_detail

// The anchors of Cipher, HostKey or KEX; empty for any other keyword.
constexpr std::span<const VnPrefAnchor> vn_pref_anchors(std::string_view keyword) {
    if (keyword == VN_CIPHER_LIST.keyword)
        return vn_protocol_detail::cipherAnchors;
    if (keyword == VN_HOSTKEY_LIST.keyword)
        return vn_protocol_detail::hostKeyAnchors;
    if (keyword == VN_KEX_LIST.keyword)
        return vn_protocol_detail::kexAnchors;
    return {};
}
