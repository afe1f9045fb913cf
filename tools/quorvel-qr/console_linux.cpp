// Linux: arguments and file names are bytes, read as UTF-8; streams never translate.
#include <sys/stat.h>
#include <unistd.h>

#include "console.h"

namespace quorvel::tool {

void PrepareStandardStreams() {}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

std::FILE* OpenForReading(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

bool IsDirectory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

const char* EndOfInputKeys() {
    return "Ctrl-D";
}

}  // namespace quorvel::tool
