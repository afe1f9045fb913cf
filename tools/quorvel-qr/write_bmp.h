// The default output of quorvel-qr: the export's own BMP image of the text.
#pragma once

#include <cstdio>
#include <string>

#include "options.h"

namespace quorvel::tool {

// Exit statuses.
inline constexpr int ExitWritten = 0;
inline constexpr int ExitNotWritten = 1;
inline constexpr int ExitUsage = 2;

// Reads the text (from `input` when asked), writes the file and returns an exit status; on
// failure prints one line to `errors` saying why no file was written.
int WriteBmpCommand(const Options& options, std::FILE* input, std::FILE* errors);

}  // namespace quorvel::tool
