// Runs a shell command for a test and captures its standard output.
#pragma once

#include <string>

namespace quorvel::testing {

// The command's standard output; *status gets its status as pclose reports it (0 for a
// command that exited 0), or -1 when it could not be started.
std::string RunCommand(const std::string& command, int* status);

}  // namespace quorvel::testing
