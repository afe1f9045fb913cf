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

// TABLES-BEGIN (filled in by the symbol tables work)
// TABLES-END

}  // namespace quorvel
