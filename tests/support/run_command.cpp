#include "run_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel::testing {

namespace {

// The child's exit status when exec fails, as a shell reports a command it cannot run.
constexpr int ExecFailed = 127;

}  // namespace

std::string RunCommand(const std::vector<std::string>& argv, int* status) {
    std::string output;
    *status = -1;
    if (argv.empty()) {
        return output;
    }
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return output;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return output;
    }
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec: the test may have threads.
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execvp(arguments[0], arguments.data());
        _exit(ExecFailed);
    }
    close(pipeEnds[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got > 0) {
            output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeEnds[0]);
    int waitStatus = 0;
    while (waitpid(child, &waitStatus, 0) < 0) {
        if (errno != EINTR) {
            return output;
        }
    }
    *status = waitStatus;
    return output;
}

std::string CommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& argument : argv) {
        if (!line.empty()) {
            line += ' ';
        }
        line += argument;
    }
    return line;
}

}  // namespace quorvel::testing
