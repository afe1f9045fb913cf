// Module matrix layout: function patterns, the zig-zag placement of the codewords, and the
// format and version information. Masking and the final 0/1 reduction live in masking.cpp.
#include <cstdint>

#include "quorvel/qr_encoder.h"
#include "symbol_tables.h"

namespace quorvel {

namespace {

constexpr std::uint8_t FunctionDark = ModuleFunction | ModuleFunctionDark;  // 0x30
constexpr std::uint8_t FunctionLight = ModuleFunction;                      // 0x20

// Generator polynomials of the two BCH codes and the mask that keeps a format word from
// ever being all zero.
constexpr std::uint32_t VersionGenerator = 0x1F25;  // x^12+x^11+x^10+x^9+x^8+x^5+x^2+1
constexpr std::uint32_t FormatGenerator = 0x537;    // x^10+x^8+x^5+x^4+x^2+x+1
constexpr std::uint32_t FormatMask = 0x5412;

// Two format bits per ECLevel L, M, Q, H: the standard numbers the levels 01, 00, 11, 10.
constexpr std::uint32_t FormatLevelBits[4] = {1, 0, 3, 2};

constexpr std::uint8_t FunctionValue(std::uint32_t bit) {
    return bit != 0 ? FunctionDark : FunctionLight;
}

}  // namespace

void QREncoder::PlaceFunctionPatterns() {
    const std::int32_t n = symbolSize;

    PlaceFinderPattern(0, 0);
    PlaceFinderPattern(n - 7, 0);
    PlaceFinderPattern(0, n - 7);

    // Separators: the light frame on the inner sides of each finder pattern.
    for (std::int32_t i = 0; i <= 7; ++i) {
        modules[7][i] = FunctionLight;
        modules[i][7] = FunctionLight;
        modules[n - 8 + i][7] = FunctionLight;
        modules[n - 8][i] = FunctionLight;
        modules[7][n - 8 + i] = FunctionLight;
        modules[i][n - 8] = FunctionLight;
    }

    // Format areas are reserved now so that codeword placement passes over them; the bits
    // themselves are written per mask later.
    for (std::int32_t i = 0; i <= 8; ++i) {
        modules[8][i] = FunctionLight;
        modules[i][8] = FunctionLight;
    }
    for (std::int32_t i = 0; i <= 7; ++i) {
        modules[8][n - 8 + i] = FunctionLight;
        modules[n - 8 + i][8] = FunctionLight;
    }

    PlaceVersionInfo();

    // Alignment patterns go in before the timing patterns, so the centres on row 6 and
    // column 6 are still free; those inside a finder pattern fail the centre test.
    const QRVersionInfo& info = QRVersionTable[version];
    const std::int32_t count = info.alignmentCount;
    const std::int32_t* coords = info.alignmentCoords;
    for (std::int32_t i = 0; i < count; ++i) {
        PlaceAlignmentPattern(coords[i], 6);
        PlaceAlignmentPattern(6, coords[i]);
        for (std::int32_t j = 0; j < count; ++j) {
            PlaceAlignmentPattern(coords[i], coords[j]);
        }
    }

    // Timing patterns: dark on even positions, so they agree with the alignment patterns
    // they cross (whose centres are even).
    for (std::int32_t i = 8; i <= n - 9; ++i) {
        const std::uint8_t value = (i % 2 == 0) ? FunctionDark : FunctionLight;
        modules[i][6] = value;
        modules[6][i] = value;
    }
}

void QREncoder::PlaceFinderPattern(std::int32_t x, std::int32_t y) {
    for (std::int32_t r = 0; r < 7; ++r) {
        for (std::int32_t c = 0; c < 7; ++c) {
            modules[x + c][y + r] = FunctionValue((FinderPatternBits[r] >> (6 - c)) & 1u);
        }
    }
}

void QREncoder::PlaceAlignmentPattern(std::int32_t x, std::int32_t y) {
    if ((modules[x][y] & ModuleFunction) != 0) {
        return;
    }
    for (std::int32_t r = 0; r < 5; ++r) {
        for (std::int32_t c = 0; c < 5; ++c) {
            modules[x - 2 + c][y - 2 + r] =
                FunctionValue((AlignmentPatternBits[r] >> (4 - c)) & 1u);
        }
    }
}

void QREncoder::PlaceVersionInfo() {
    if (version <= 6) {
        return;
    }
    const std::int32_t n = symbolSize;
    const std::uint32_t data = static_cast<std::uint32_t>(version);
    std::uint32_t remainder = data << 12;
    for (std::int32_t b = 17; b >= 12; --b) {
        if ((remainder >> b) & 1u) {
            remainder ^= VersionGenerator << (b - 12);
        }
    }
    const std::uint32_t word = (data << 12) | remainder;

    // Bottom-left block is 6 columns by 3 rows, top-right its transpose.
    for (std::int32_t k = 0; k < 18; ++k) {
        const std::uint8_t value = FunctionValue((word >> k) & 1u);
        modules[k / 3][n - 11 + k % 3] = value;
        modules[n - 11 + k % 3][k / 3] = value;
    }
}

void QREncoder::PlaceCodewords() {
    const std::int32_t n = symbolSize;
    const std::int32_t bitCount = totalCodewords * 8;
    std::int32_t bitIndex = 0;
    bool upward = true;

    // Pairs of columns from the right edge; column 6 is the vertical timing pattern and
    // belongs to no pair, so the pairs left of it are (5,4), (3,2), (1,0).
    for (std::int32_t right = n - 1; right > 0; right -= 2) {
        if (right == 6) {
            right = 5;
        }
        for (std::int32_t step = 0; step < n; ++step) {
            const std::int32_t y = upward ? n - 1 - step : step;
            for (std::int32_t x = right; x >= right - 1; --x) {
                if ((modules[x][y] & ModuleFunction) != 0) {
                    continue;
                }
                if (bitIndex >= bitCount) {
                    return;  // the rest are remainder modules and keep their 0x00
                }
                const std::uint32_t bit =
                    (allCodewords[bitIndex >> 3] >> (7 - (bitIndex & 7))) & 1u;
                modules[x][y] = bit != 0 ? ModuleDataRaw : 0;
                ++bitIndex;
            }
        }
        upward = !upward;
    }
}

void QREncoder::PlaceFormatInfo(std::int32_t mask) {
    const std::int32_t n = symbolSize;
    const std::uint32_t data = FormatLevelBits[level] * 8 + static_cast<std::uint32_t>(mask);
    std::uint32_t remainder = data << 10;
    for (std::int32_t b = 14; b >= 10; --b) {
        if ((remainder >> b) & 1u) {
            remainder ^= FormatGenerator << (b - 10);
        }
    }
    const std::uint32_t word = ((data << 10) | remainder) ^ FormatMask;

    for (std::int32_t k = 0; k < 15; ++k) {
        const std::uint8_t value = FunctionValue((word >> k) & 1u);

        // First copy wraps around the top-left finder, stepping over the timing modules
        // (8, 6) and (6, 8).
        if (k <= 5) {
            modules[8][k] = value;
        } else if (k == 6) {
            modules[8][7] = value;
        } else if (k == 7) {
            modules[8][8] = value;
        } else if (k == 8) {
            modules[7][8] = value;
        } else {
            modules[14 - k][8] = value;
        }

        // Second copy: bits 0..7 along row 8 from the right edge, bits 8..14 down column 8.
        if (k <= 7) {
            modules[n - 1 - k][8] = value;
        } else {
            modules[8][n - 15 + k] = value;
        }
    }

    modules[8][n - 8] = FunctionDark;
}

}  // namespace quorvel
