// Error correction codewords: the remainder of D(x) * x^n divided by the generator
// polynomial, computed in a shift register of n bytes that each data codeword passes through.
#include <cstring>

#include "galois_field.h"
#include "quorvel/qr_encoder.h"
#include "reed_solomon_internal.h"

namespace quorvel {

namespace {

// alpha^i for i = 0..509: the sum of two logarithms needs no reduction mod 255.
struct DoubledExpTable {
    std::uint8_t values[2 * GfOrder];
};

constexpr DoubledExpTable MakeDoubledExp() {
    DoubledExpTable table{};
    for (std::int32_t i = 0; i < 2 * GfOrder; ++i) {
        table.values[i] = GfExpTable[i % GfOrder];
    }
    return table;
}

constexpr DoubledExpTable GfExp = MakeDoubledExp();

}  // namespace

void QREncoder::ComputeEcc(std::uint8_t* buffer, std::int32_t dataCount, std::int32_t ecCount) {
    if (dataCount <= 0) {
        return;
    }
    const std::uint8_t* generator = GeneratorPolyTable[ecCount].exponents;
    // remainder[ecCount] stays 0: it is what shifts in.
    std::uint8_t remainder[MaxGeneratorDegree + 1] = {};
    for (std::int32_t i = 0; i < dataCount; ++i) {
        const std::uint8_t feedback = buffer[i] ^ remainder[0];
        if (feedback != 0) {
            const std::int32_t log = GfLogTable[feedback];
            for (std::int32_t k = 0; k < ecCount; ++k) {
                remainder[k] = remainder[k + 1] ^ GfExp.values[log + generator[k]];
            }
        } else {
            // Zero has no logarithm; subtracting zero times g(x) is just the shift.
            std::memmove(remainder, remainder + 1, static_cast<std::size_t>(ecCount));
        }
    }
    std::memcpy(buffer, remainder, static_cast<std::size_t>(ecCount));
    // The rest of the dividend is consumed: zero, as long division leaves it.
    std::memset(buffer + ecCount, 0, static_cast<std::size_t>(dataCount));
}

BlockEccEncoder::BlockEccEncoder(std::int32_t ecCount) : ecCount_(ecCount) {
    const std::uint8_t* generator = GeneratorPolyTable[ecCount].exponents;
    std::memset(multiples_, 0, sizeof multiples_);
    // The powers of two first (2^b is alpha^b), then every other multiple as the sum of two
    // smaller ones: multiplication distributes over XOR.
    for (std::int32_t b = 0; b < 8; ++b) {
        for (std::int32_t k = 0; k < ecCount; ++k) {
            multiples_[1 << b][k] = GfExp.values[b + generator[k]];
        }
    }
    for (std::int32_t f = 3; f < 256; ++f) {
        const std::int32_t low = f & -f;
        if (low == f) {
            continue;
        }
        for (std::int32_t k = 0; k < RowBytes; ++k) {
            multiples_[f][k] = multiples_[f ^ low][k] ^ multiples_[low][k];
        }
    }
}

template <std::int32_t Width>
void BlockEccEncoder::EncodeRows(const std::uint8_t* data, std::int32_t dataCount,
                                 std::uint8_t* ec) const {
    // One byte more than the width, always 0, shifts in at the end.
    std::uint8_t remainder[Width + 1] = {};
    for (std::int32_t i = 0; i < dataCount; ++i) {
        const std::uint8_t* row = multiples_[data[i] ^ remainder[0]];
        std::uint8_t next[Width];
        for (std::int32_t k = 0; k < Width; ++k) {
            next[k] = remainder[k + 1] ^ row[k];
        }
        std::memcpy(remainder, next, sizeof next);
    }
    std::memcpy(ec, remainder, static_cast<std::size_t>(ecCount_));
}

void BlockEccEncoder::Encode(const std::uint8_t* data, std::int32_t dataCount,
                             std::uint8_t* ec) const {
    // Most levels' blocks have at most 32 EC codewords; the short rows save the rest.
    if (ecCount_ <= 32) {
        EncodeRows<32>(data, dataCount, ec);
    } else {
        EncodeRows<RowBytes>(data, dataCount, ec);
    }
}

}  // namespace quorvel
