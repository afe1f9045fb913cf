// Runs the real quorvel-qr executable as a separate process, as a user would.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

#include "run_command.h"

namespace quorvel::testing {

struct ToolRun {
    std::vector<std::string> args;
    std::string input;                     // standard input, from a file (no pipe deadlock)
    const char* locale = "C.UTF-8";        // LC_ALL and LANG
    rlim_t fileSizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE, with SIGXFSZ ignored
    bool stdoutIsTerminal = false;         // a pseudo-terminal instead of a file
    bool stdoutClosed = false;             // no standard output at all
    bool stderrIsTerminal = false;
    bool stdinIsTerminal = false;  // `input` typed at a pseudo-terminal, then Ctrl-D
    std::string workingDirectory;  // empty: the test's own
};

struct ToolOutcome {
    int status = -1;  // the exit status, or 128 + the signal
    std::string out;  // read back from a terminal, LF as the terminal sends it (CR LF)
    std::string err;
};

ToolOutcome RunTool(const ToolRun& run);
inline ToolOutcome RunTool(const std::vector<std::string>& args, const std::string& input = "") {
    ToolRun run;
    run.args = args;
    run.input = input;
    return RunTool(run);
}

// One line ending in a newline.
bool IsOneLine(const std::string& text);

}  // namespace quorvel::testing
