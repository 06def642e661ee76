#pragma once
// The texts of a diff are UTF-8 throughout: bytes from the image are shown
// as the viewer shows them (control bytes and the backslash as \xHH) and
// then read as Latin-1, one character a byte, as korvane-dump writes them.

#include <string>
#include <string_view>

#include "pe/utf8.h"

namespace korvane::diff {

using pe::Utf8SequenceAt;

// Bytes from the image, shown.
std::string Shown(std::string_view bytes);
// Text already decoded to UTF-8 (a resource's name or string), its control
// characters and backslashes escaped the same way; a byte that is not
// part of a UTF-8 character is escaped too.
std::string ShownUtf8(std::string_view utf8);
// A path given by the user (a file name): kept where it is UTF-8, escaped as ShownUtf8.
inline std::string ShownPath(std::string_view path) { return ShownUtf8(path); }

}  // namespace korvane::diff
