// iconv's CP932, one code point at a time.
#include <iconv.h>

#include "platform/shift_jis.h"

namespace quorvel::platform {

namespace {

// iconv_open reports failure as (iconv_t)-1.
// NOLINTNEXTLINE(performance-no-int-to-ptr)
const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);

}  // namespace

ShiftJisConverter::ShiftJisConverter() : handle_(iconv_open("CP932", "UTF-32LE")) {}

ShiftJisConverter::~ShiftJisConverter() {
    if (IsOpen()) {
        iconv_close(static_cast<iconv_t>(handle_));
    }
}

bool ShiftJisConverter::IsOpen() const {
    return handle_ != NoConverter;
}

int ShiftJisConverter::Convert(std::uint32_t codePoint, std::uint8_t out[2]) {
    char input[4] = {
        static_cast<char>(codePoint & 0xFF), static_cast<char>((codePoint >> 8) & 0xFF),
        static_cast<char>((codePoint >> 16) & 0xFF), static_cast<char>((codePoint >> 24) & 0xFF)};
    char output[8];
    char* inPointer = input;
    std::size_t inLeft = sizeof input;
    char* outPointer = output;
    std::size_t outLeft = sizeof output;
    const auto handle = static_cast<iconv_t>(handle_);
    const std::size_t converted = iconv(handle, &inPointer, &inLeft, &outPointer, &outLeft);
    // Back to the initial state, so a failed character leaves nothing behind.
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    const auto length = static_cast<int>(outPointer - output);
    if (converted == static_cast<std::size_t>(-1) || length < 1 || length > 2) {
        return 0;
    }
    for (int i = 0; i < length; ++i) {
        out[i] = static_cast<std::uint8_t>(output[i]);
    }
    return length;
}

}  // namespace quorvel::platform
