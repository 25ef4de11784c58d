// The order vendrel-session itself reads from a stored preference list,
// from its settings code as built (kept apart from Qt headers).
#pragma once

#include <string>

namespace preforacle {

// The helper's list for Cipher, HostKey or KEX read from `text`, written
// back as names joined by ",".
std::string helperOrder(const std::string &keyword, const std::string &text);

} // namespace preforacle
