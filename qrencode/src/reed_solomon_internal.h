// Error correction codewords of many blocks with one generator, for Encode: a table of the
// generator's multiples, built once, turns each data codeword into one row XOR.
#pragma once

#include <cstdint>

#include "galois_field.h"

namespace quorvel {

class BlockEccEncoder {
  public:
    // Row width: the longest generator, rounded up so a row is whole 8-byte words.
    static constexpr std::int32_t RowBytes = (MaxGeneratorDegree + 7) / 8 * 8;

    // `ecCount` must be a count the symbol tables use.
    explicit BlockEccEncoder(std::int32_t ecCount);

    // The ecCount EC codewords of `dataCount` data codewords, to `ec`; equal to ComputeEcc's.
    void Encode(const std::uint8_t* data, std::int32_t dataCount, std::uint8_t* ec) const;

  private:
    template <std::int32_t Width>
    void EncodeRows(const std::uint8_t* data, std::int32_t dataCount, std::uint8_t* ec) const;

    std::int32_t ecCount_;
    // multiples_[f] holds f times the generator's coefficients below its leading 1, highest
    // power first, zeros beyond ecCount.
    std::uint8_t multiples_[256][RowBytes];
};

// True when building the table pays: the blocks hold this many data codewords or more.
constexpr bool BlockEccEncoderPays(std::int32_t dataCodewords, std::int32_t ecCount) {
    return dataCodewords * ecCount >= 4096;
}

}  // namespace quorvel
