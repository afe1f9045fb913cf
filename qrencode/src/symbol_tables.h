// The constant tables of the QR Code Model 2 symbol: one row per version, readable against
// the standard's tables of codeword capacity, error correction characteristics and alignment
// pattern positions. Nothing here is computed at run time.
#pragma once

#include <cstdint>

#include "quorvel/qr_encoder.h"

namespace quorvel {

// A run of blocks of one size: count x (codewords, data codewords).
struct QRBlockGroup {
    std::int32_t blockCount;
    std::int32_t blockCodewords;      // data + EC
    std::int32_t blockDataCodewords;
};

struct QRVersionInfo {
    std::int32_t version;
    std::int32_t totalCodewords;
    std::int32_t dataCodewordsByLevel[4];  // L, M, Q, H
    std::int32_t alignmentCount;           // entries of alignmentCoords used, 0..6
    std::int32_t alignmentCoords[6];       // ascending, without the leading 6
    QRBlockGroup primaryGroup[4];          // by level; the smaller blocks
    QRBlockGroup secondaryGroup[4];        // by level; all zero for a single block size
};

// Character count indicator width in bits, by SegmentMode then version group (1-9, 10-26,
// 27-40). The standard's table of character count indicator lengths.
inline constexpr std::int32_t CountIndicatorBits[4][3] = {
    {10, 12, 14},  // Numeric
    {9, 11, 13},   // Alphanumeric
    {8, 16, 16},   // Byte
    {8, 10, 12},   // Kanji
};

// Pattern shapes, one byte per row from the top; the most significant used bit is the leftmost
// module, a set bit a dark module.
inline constexpr std::uint8_t FinderPatternBits[7] = {0x7F, 0x41, 0x5D, 0x5D, 0x5D, 0x41, 0x7F};
inline constexpr std::uint8_t AlignmentPatternBits[5] = {0x1F, 0x11, 0x15, 0x11, 0x1F};

// READ /work/main/CONTRIBUTING.md FIRST (team rules). Delete this line.
// VERSION-TABLE-BEGIN (QRVersionTable[41], indexed by version; row 0 all zero)
// VERSION-TABLE-END

}  // namespace quorvel
