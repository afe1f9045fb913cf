// Buffered output of the image writers, with decimal numbers for the text formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "buffered_sink.h"

namespace quorvel::tool {

// The image writers' output: buffered, with decimal numbers for the text formats.
class SinkWriter : public BufferedSink {
  public:
    using BufferedSink::BufferedSink;

    void PutNumber(std::int64_t value) {
        char digits[24];
        std::size_t count = 0;
        const bool negative = value < 0;
        std::uint64_t magnitude =
            negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        do {
            digits[sizeof digits - 1 - count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) {
            digits[sizeof digits - 1 - count++] = '-';
        }
        Put(std::string_view(digits + sizeof digits - count, count));
    }
};

}  // namespace quorvel::tool
