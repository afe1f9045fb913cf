// The little JSON the tool writes for programs: --info=json and the batch manifest.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::tool {

// `text` as a JSON string, quotes included. Control characters (C0, DEL and the C1 controls
// of UTF-8) are written as \u00XX so that a line of JSON can never drive a terminal.
std::string JsonString(std::string_view text);

}  // namespace quorvel::tool
