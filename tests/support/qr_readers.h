// Two independent QR readers, zbar and zxing-cpp, decoding an 8-bit grey picture in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::testing {

// Row-major, one byte a pixel: 0 black, 255 white.
struct GreyPicture {
    int side = 0;
    std::vector<std::uint8_t> pixels;
    std::uint8_t At(int left, int top) const {
        return pixels[static_cast<std::size_t>(top) * static_cast<std::size_t>(side) +
                      static_cast<std::size_t>(left)];
    }
};

// The bytes of every QR Code symbol found, as encoded (no character set conversion: Kanji
// comes back as its Shift JIS byte pairs).
std::vector<std::string> ReadWithZbar(const GreyPicture& picture);
std::vector<std::string> ReadWithZxing(const GreyPicture& picture);

// The text every symbol shows, in UTF-8, as each reader converts it: by the ECI designator
// when there is one, otherwise by the reader's own guess of the character set.
std::vector<std::string> ReadTextWithZbar(const GreyPicture& picture);
std::vector<std::string> ReadTextWithZxing(const GreyPicture& picture);

}  // namespace quorvel::testing
