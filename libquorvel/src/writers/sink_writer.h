// Buffered output of the image writers, with numbers for the text formats.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

#include "buffered_sink.h"

namespace quorvel {

// The image writers' output: buffered, with numbers written by std::to_chars, so the output
// depends on neither the locale nor the C runtime.
class SinkWriter : public BufferedSink {
  public:
    using BufferedSink::BufferedSink;

    void PutNumber(std::int64_t value) { PutChars(value); }

    // The shortest form that reads back as the same double: "370", "0.5", "3.7".
    void PutDecimal(double value) { PutChars(value); }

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
