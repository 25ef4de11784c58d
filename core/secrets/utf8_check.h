// Strict UTF-8 validation of a secret's bytes without copying them into a
// string: no overlong forms, no surrogates, nothing above U+10FFFF. NUL is
// a valid character.
#pragma once

#include <string_view>

namespace vendrel {

bool isValidUtf8(std::string_view bytes);

} // namespace vendrel
