// WideCharToMultiByte with code page 932, which needs no handle of its own.
#include <windows.h>

#include "platform/shift_jis.h"

namespace quorvel::platform {

ShiftJisConverter::ShiftJisConverter() : handle_(nullptr) {}

ShiftJisConverter::~ShiftJisConverter() = default;

bool ShiftJisConverter::IsOpen() const {
    return IsValidCodePage(932) != 0;
}

int ShiftJisConverter::Convert(std::uint32_t codePoint, std::uint8_t out[2]) {
    wchar_t units[2];
    int unitCount = 1;
    if (codePoint >= 0x10000) {
        units[0] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
        units[1] = static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        unitCount = 2;
    } else {
        units[0] = static_cast<wchar_t>(codePoint);
    }
    char output[4];
    BOOL usedDefault = FALSE;
    // No best-fit mapping: a character without its own code must not become a look-alike.
    const int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, units, unitCount, output,
                                           sizeof output, nullptr, &usedDefault);
    if (length < 1 || length > 2 || usedDefault) {
        return 0;
    }
    for (int i = 0; i < length; ++i) {
        out[i] = static_cast<std::uint8_t>(output[i]);
    }
    return length;
}

}  // namespace quorvel::platform
