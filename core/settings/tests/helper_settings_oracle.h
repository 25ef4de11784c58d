// Answers from vendrel-session's own settings code, linked as built: what
// the helper holds after loading a settings map, the saved values its enum
// maps accept, the names its preference-list loader knows. Kept apart from
// Qt so that the helper's headers meet no Qt header.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace helperoracle {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The helper's whole settings object after loading these pairs the way an
// open frame carries them, serialised (equal bytes, equal settings).
std::string loaded(const Pairs &pairs);

// The saved numbers of the keyword's enum map, obsolete ones left out;
// nullopt when the keyword's row has no enum map.
std::optional<std::vector<int>> enumSavedValues(const std::string &keyword);

// The names the helper's loader knows for a preference-list keyword
// (Cipher, HostKey, KEX); empty for any other.
std::vector<std::string> preferenceNames(const std::string &keyword);

} // namespace helperoracle
