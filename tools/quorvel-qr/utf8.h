// Strict UTF-8 decoding for command-line arguments and standard input.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::tool {

// Decodes `utf8` into UTF-16. False for anything but well-formed UTF-8: bad or missing
// continuation bytes, overlong forms, surrogates, and code points above U+10FFFF.
bool Utf8ToUtf16(std::string_view utf8, std::u16string* utf16);

}  // namespace quorvel::tool
