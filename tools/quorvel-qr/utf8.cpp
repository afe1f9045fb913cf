#include "utf8.h"

#include <cstdint>

namespace quorvel::tool {

bool Utf8ToUtf16(std::string_view utf8, WideString* utf16) {
    utf16->clear();
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::uint32_t codePoint = 0;
        int continuation = 0;
        std::uint32_t minimum = 0;
        if (lead < 0x80) {
            codePoint = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            codePoint = lead & 0x1Fu;
            continuation = 1;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            codePoint = lead & 0x0Fu;
            continuation = 2;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            codePoint = lead & 0x07u;
            continuation = 3;
            minimum = 0x10000;
        } else {
            return false;  // a continuation byte, C0/C1, or F5..FF
        }
        ++i;
        for (int k = 0; k < continuation; ++k, ++i) {
            if (i >= utf8.size()) {
                return false;
            }
            const auto next = static_cast<unsigned char>(utf8[i]);
            if ((next & 0xC0u) != 0x80u) {
                return false;
            }
            codePoint = codePoint << 6 | (next & 0x3Fu);
        }
        if (codePoint < minimum || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            utf16->push_back(static_cast<QuorvelChar16>(0xD800 + (codePoint >> 10)));
            utf16->push_back(static_cast<QuorvelChar16>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            utf16->push_back(static_cast<QuorvelChar16>(codePoint));
        }
    }
    return true;
}

}  // namespace quorvel::tool
