// Buffered output of the image writers, with numbers for the text formats.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

#include "quorvel/internal/byte_sink.h"

namespace quorvel {

inline constexpr std::size_t FixedDecimalSize = 48;

// `value` with at most `decimals` digits after the point, never an exponent, no trailing
// zeros: "2.4", "0.0039", "290". The text lies in `digits`; empty when it does not fit.
inline std::string_view FixedDecimal(double value, int decimals, char (&digits)[FixedDecimalSize]) {
    const auto [end, error] =
        std::to_chars(digits, digits + FixedDecimalSize, value, std::chars_format::fixed, decimals);
    if (error != std::errc{}) {
        return {};
    }
    std::string_view text(digits, static_cast<std::size_t>(end - digits));
    if (text.find('.') != std::string_view::npos) {
        text = text.substr(0, text.find_last_not_of('0') + 1);
        if (text.back() == '.') {
            text.remove_suffix(1);
        }
    }
    return text == "-0" ? std::string_view("0") : text;
}

// The image writers' output: buffered, with numbers written by std::to_chars, so the output
// depends on neither the locale nor the C runtime.
class SinkWriter : public BufferedSink {
  public:
    using BufferedSink::BufferedSink;

    void PutNumber(std::int64_t value) { PutChars(value); }

    // The shortest form that reads back as the same double: "370", "0.5", "3.7".
    void PutDecimal(double value) { PutChars(value); }

    // `value` as FixedDecimal writes it.
    void PutFixed(double value, int decimals) {
        char digits[FixedDecimalSize];
        Put(FixedDecimal(value, decimals, digits));
    }

  private:
    template <typename T>
    void PutChars(T value) {
        char digits[32];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
        if (error == std::errc{}) {
            Put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
        }
    }
};

}  // namespace quorvel
