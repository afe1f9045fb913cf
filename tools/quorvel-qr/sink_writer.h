// Collects small pieces of output and hands them to a ByteSink in large blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "bmp_writer.h"

namespace quorvel::tool {

class SinkWriter {
  public:
    explicit SinkWriter(const ByteSink& sink) : sink_(sink) {}
    SinkWriter(const SinkWriter&) = delete;
    SinkWriter& operator=(const SinkWriter&) = delete;

    void Put(const std::uint8_t* data, std::size_t size) {
        while (ok_ && size > 0) {
            const std::size_t room = sizeof buffer_ - used_;
            const std::size_t piece = size < room ? size : room;
            std::memcpy(buffer_ + used_, data, piece);
            used_ += piece;
            data += piece;
            size -= piece;
            if (used_ == sizeof buffer_) {
                Flush();
            }
        }
    }

    void Put(std::string_view text) {
        Put(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }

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

    // False once the sink has refused a write; everything after that is dropped.
    bool Ok() const { return ok_; }

    // True when every byte so far reached the sink.
    bool Finish() {
        Flush();
        return ok_;
    }

  private:
    void Flush() {
        if (ok_ && used_ > 0) {
            ok_ = sink_.write(sink_.context, buffer_, used_);
        }
        used_ = 0;
    }

    const ByteSink& sink_;
    std::uint8_t buffer_[8192];
    std::size_t used_ = 0;
    bool ok_ = true;
};

}  // namespace quorvel::tool
