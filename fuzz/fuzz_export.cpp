// Fuzzes the image export with arbitrary UTF-16 texts: after every call the file is either
// absent or a complete picture whose size matches its header.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quorvel/qrencode.h"

namespace {

#define FUZZ_CHECK(cond)                                                           \
    do {                                                                           \
        if (!(cond)) {                                                             \
            __builtin_printf("invariant failed: %s (line %d)\n", #cond, __LINE__); \
            std::abort();                                                          \
        }                                                                          \
    } while (0)

std::uint32_t ReadLe32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct OutputPath {
    std::string narrow;
    std::u16string wide;
    OutputPath() {
        char dir[] = "/tmp/quorvel-fuzz-export-XXXXXX";
        FUZZ_CHECK(mkdtemp(dir) != nullptr);
        narrow = std::string(dir) + "/out.bmp";
        wide.assign(narrow.begin(), narrow.end());  // the path is ASCII
    }
};

void CheckFileIsAbsentOrWhole(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return;  // nothing written
    FUZZ_CHECK(S_ISREG(st.st_mode));
    FILE* f = std::fopen(path.c_str(), "rb");
    FUZZ_CHECK(f != nullptr);
    unsigned char header[54];
    FUZZ_CHECK(std::fread(header, 1, sizeof header, f) == sizeof header);
    std::fclose(f);
    FUZZ_CHECK(header[0] == 'B' && header[1] == 'M');
    const std::uint32_t fileSize = ReadLe32(header + 2);
    const std::uint32_t width = ReadLe32(header + 18);
    const std::uint32_t height = ReadLe32(header + 22);
    FUZZ_CHECK(fileSize == static_cast<std::uint64_t>(st.st_size));
    FUZZ_CHECK(width == height);
    FUZZ_CHECK(width % 10 == 0);
    const std::uint32_t modulesPerSide = width / 10 - 2;
    FUZZ_CHECK(modulesPerSide >= 21 && modulesPerSide <= 177 && (modulesPerSide - 17) % 4 == 0);
    const std::uint32_t rowBytes = (3 * width + 3) / 4 * 4;
    FUZZ_CHECK(fileSize == 54 + rowBytes * height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static OutputPath out;
    // Little-endian UTF-16 units; a zero unit ends the text early, as it would for any caller.
    std::vector<char16_t> text(size / 2 + 1, u'\0');
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        text[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    unlink(out.narrow.c_str());
    FUZZ_CHECK(QREncode(text.data(), out.wide.c_str()) == 999);
    CheckFileIsAbsentOrWhole(out.narrow);
    return 0;
}
