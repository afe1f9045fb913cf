// Conversion of single characters to Shift JIS (code page 932), the same on every platform.
#pragma once

#include <cstdint>

namespace quorvel::platform {

// Owns the system's converter; made once per encoder, so converting allocates nothing.
// One thread at a time.
class ShiftJisConverter {
  public:
    ShiftJisConverter();
    ~ShiftJisConverter();
    ShiftJisConverter(const ShiftJisConverter&) = delete;
    ShiftJisConverter& operator=(const ShiftJisConverter&) = delete;

    // False when the system has no code page 932 converter.
    bool IsOpen() const;

    // Writes the code page 932 bytes of `codePoint` to out[0..1] and returns how many (1 or
    // 2), or 0 when the code page has no such character.
    int Convert(std::uint32_t codePoint, std::uint8_t out[2]);

  private:
    void* handle_;
};

}  // namespace quorvel::platform
