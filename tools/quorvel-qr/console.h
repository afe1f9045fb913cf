// Standard streams: terminals and reading a whole input.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace quorvel::tool {

// True when `stream` is a terminal.
bool IsTerminal(std::FILE* stream);

enum class ReadResult { Read, TooLong, Failed };

// Appends all of `input` to *bytes, bytes as given. Stops with TooLong once more than
// `limit` bytes have been read; Failed (with the system's error in *error) on a read error.
ReadResult ReadAll(std::FILE* input, std::size_t limit, std::string* bytes, int* error);

// The system's message for an error code.
std::string SystemError(int error);

}  // namespace quorvel::tool
