#include "console.h"

#include <cerrno>
#include <cstring>

namespace quorvel::tool {

ReadResult ReadAll(std::FILE* input, std::size_t limit, std::string* bytes, int* error) {
    char buffer[65536];
    std::size_t got = 0;
    const std::size_t start = bytes->size();
    while ((got = std::fread(buffer, 1, sizeof buffer, input)) > 0) {
        bytes->append(buffer, got);
        if (bytes->size() - start > limit) {
            return ReadResult::TooLong;
        }
    }
    if (std::ferror(input) != 0) {
        *error = errno != 0 ? errno : EIO;
        return ReadResult::Failed;
    }
    return ReadResult::Read;
}

std::string SystemError(int error) {
    return error != 0 ? std::strerror(error) : "unknown error";
}

}  // namespace quorvel::tool
