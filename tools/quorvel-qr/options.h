// The command line of quorvel-qr.
#pragma once

#include <string>

namespace quorvel::tool {

struct Options {
    enum class Action { Write, Help, Version };
    Action action = Action::Write;
    bool textFromStdin = true;  // TEXT absent or "-"
    std::string text;           // the TEXT argument, as given (UTF-8 expected)
    std::string output;         // the -o FILE argument
};

// Parses the arguments after the program name. Returns false with a one-line message in
// *error for a usage error.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error);

// The text printed for --help.
std::string UsageText();

}  // namespace quorvel::tool
