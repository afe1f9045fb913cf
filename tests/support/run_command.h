// Runs a program for a test and captures its standard output.
#pragma once

#include <string>
#include <vector>

namespace quorvel::testing {

// Runs argv[0] (a path, or a name looked up in PATH) with the arguments argv[1..], without a
// shell, so that no argument is ever split or expanded; a test that wants a shell runs
// {"/bin/sh", "-c", script}. Standard error and standard input stay the test's own. Returns
// the program's standard output; *status gets its wait status (0 for a program that exited
// 0; read it with WIFEXITED and WEXITSTATUS; exit status 127 when the program could not be
// started), or -1 when no process could be made.
std::string RunCommand(const std::vector<std::string>& argv, int* status);

// "argv[0] argv[1] ...", for failure messages.
std::string CommandLine(const std::vector<std::string>& argv);

}  // namespace quorvel::testing
