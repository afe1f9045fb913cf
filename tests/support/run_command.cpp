#include "run_command.h"

#include <cstdio>

namespace quorvel::testing {

std::string RunCommand(const std::string& command, int* status) {
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return output;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    *status = pclose(pipe);
    return output;
}

}  // namespace quorvel::testing
