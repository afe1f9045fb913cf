// Code page 932 through the C library's iconv, one code point at a time, so that a character
// the code page lacks can be replaced by '?' on its own.
#include <iconv.h>

#include <cerrno>
#include <cstdint>

#include "platform/code_page.h"
#include "platform/utf16.h"

namespace quorvel::platform {

const char* CodePageName() {
    return "code page 932 (Shift JIS)";
}

namespace {

constexpr char ReplacementByte = '?';

// Owns one conversion descriptor for the length of a call: descriptors keep state and must
// not be shared between threads.
class Converter {
  public:
    Converter() : handle_(iconv_open("CP932", "UTF-32LE")) {}
    ~Converter() {
        if (IsOpen()) {
            iconv_close(handle_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open reports failure as (iconv_t)-1.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    bool IsOpen() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Converts one code point into out[0..room). Returns the bytes written, 0 when the code
    // page has no such character, or -1 when `room` is too small or iconv failed otherwise.
    std::ptrdiff_t Convert(std::uint32_t codePoint, char* out, std::size_t room) {
        char input[4] = {static_cast<char>(codePoint & 0xFF),
                         static_cast<char>((codePoint >> 8) & 0xFF),
                         static_cast<char>((codePoint >> 16) & 0xFF),
                         static_cast<char>((codePoint >> 24) & 0xFF)};
        char* inPointer = input;
        std::size_t inLeft = sizeof input;
        char* outPointer = out;
        std::size_t outLeft = room;
        const std::size_t converted = iconv(handle_, &inPointer, &inLeft, &outPointer, &outLeft);
        const int error = errno;
        // Back to the initial state, so a failed character leaves nothing behind.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        if (converted == static_cast<std::size_t>(-1)) {
            // glibc reports a character missing from the target code page as EILSEQ.
            return error == EILSEQ ? 0 : -1;
        }
        return outPointer - out;
    }

  private:
    iconv_t handle_;
};

}  // namespace

std::ptrdiff_t ConvertToCodePage(const Utf16Unit* text, char* out, std::size_t capacity) {
    if (capacity == 0) {
        return -1;
    }
    out[0] = 0;
    Converter converter;
    if (!converter.IsOpen()) {
        return -1;
    }
    std::size_t used = 0;
    std::size_t index = 0;
    while (text[index] != 0) {
        const std::uint32_t codePoint = NextCodePoint(text, &index);
        // One byte must stay free for the terminator.
        const std::size_t room = capacity - 1 - used;
        std::ptrdiff_t written = 0;
        if (codePoint != UnpairedSurrogate) {
            written = converter.Convert(codePoint, out + used, room);
        }
        if (written == 0) {
            if (room == 0) {
                written = -1;
            } else {
                out[used] = ReplacementByte;
                written = 1;
            }
        }
        if (written < 0) {
            out[0] = 0;
            return -1;
        }
        used += static_cast<std::size_t>(written);
    }
    out[used] = 0;
    return static_cast<std::ptrdiff_t>(used);
}

}  // namespace quorvel::platform
