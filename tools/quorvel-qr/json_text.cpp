#include "json_text.h"

namespace quorvel::tool {

std::string JsonString(std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    const auto escape = [](std::string* out, unsigned code) {
        *out += "\\u00";
        *out += Hex[code >> 4];
        *out += Hex[code & 0xF];
    };
    std::string json(1, '"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            escape(&json, byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            escape(&json, next);  // U+0080 to U+009F
            ++i;
        } else {
            json += static_cast<char>(byte);
        }
    }
    return json + '"';
}

}  // namespace quorvel::tool
