// Mask patterns, the penalty score that picks one of them, and the final 0/1 matrix.
//
// The eight candidates are applied one over the other on the one matrix: every data module
// keeps its raw bit (ModuleDataRaw) beside the masked one (ModuleDataMasked), so a mask is
// always derived from the raw bit and no copy of the matrix is needed.
#include <bit>
#include <cstdint>
#include <cstring>

#include "quorvel/qr_encoder.h"

namespace quorvel {

namespace {

// Mask conditions with x the column and y the row; the standard's row index i is y and its
// column index j is x.
template <std::int32_t Mask>
constexpr bool MaskHolds(std::int32_t x, std::int32_t y) {
    if constexpr (Mask == 0) {
        return (x + y) % 2 == 0;
    } else if constexpr (Mask == 1) {
        return y % 2 == 0;
    } else if constexpr (Mask == 2) {
        return x % 3 == 0;
    } else if constexpr (Mask == 3) {
        return (x + y) % 3 == 0;
    } else if constexpr (Mask == 4) {
        return (x / 3 + y / 2) % 2 == 0;
    } else if constexpr (Mask == 5) {
        return (x * y) % 2 + (x * y) % 3 == 0;
    } else if constexpr (Mask == 6) {
        return ((x * y) % 2 + (x * y) % 3) % 2 == 0;
    } else {
        return ((x + y) % 2 + (x * y) % 3) % 2 == 0;
    }
}

// Every condition sees x only through x mod 2, x mod 3 and x div 3 mod 2, so one column of
// each class x mod 6 serves all columns: MaskColumns[mask][x mod 6][y] is 1 where it holds.
constexpr std::int32_t MaskColumnClasses = 6;

struct MaskColumnTable {
    std::uint8_t flip[8][MaskColumnClasses][MaxModuleSize];
};

template <std::int32_t Mask>
constexpr void FillMaskColumns(MaskColumnTable& table) {
    for (std::int32_t c = 0; c < MaskColumnClasses; ++c) {
        for (std::int32_t y = 0; y < MaxModuleSize; ++y) {
            table.flip[Mask][c][y] = MaskHolds<Mask>(c, y) ? 1 : 0;
        }
    }
}

constexpr MaskColumnTable MakeMaskColumns() {
    MaskColumnTable table{};
    FillMaskColumns<0>(table);
    FillMaskColumns<1>(table);
    FillMaskColumns<2>(table);
    FillMaskColumns<3>(table);
    FillMaskColumns<4>(table);
    FillMaskColumns<5>(table);
    FillMaskColumns<6>(table);
    FillMaskColumns<7>(table);
    return table;
}

constexpr MaskColumnTable MaskColumns = MakeMaskColumns();

// The period 6 in x, checked over two full periods of both coordinates.
template <std::int32_t Mask>
constexpr bool HasColumnPeriod() {
    for (std::int32_t x = 0; x < 24; ++x) {
        for (std::int32_t y = 0; y < 24; ++y) {
            if (MaskHolds<Mask>(x, y) != MaskHolds<Mask>(x % MaskColumnClasses, y)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(HasColumnPeriod<0>() && HasColumnPeriod<1>() && HasColumnPeriod<2>() &&
              HasColumnPeriod<3>() && HasColumnPeriod<4>() && HasColumnPeriod<5>() &&
              HasColumnPeriod<6>() && HasColumnPeriod<7>());

// Byte-wise work on eight modules of a column at a time. Each step below keeps to bit 0 of
// every byte, so what a shift carries in from the neighbouring byte is masked away and the
// byte order of the machine does not matter.
constexpr std::uint64_t ByteLowBits = 0x0101010101010101ull;

inline std::uint64_t Load8(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store8(std::uint8_t* p, std::uint64_t v) {
    std::memcpy(p, &v, sizeof v);
}

// Bit 0 of each of the first `count` bytes (1..8).
constexpr std::uint64_t FirstBytes(std::int32_t count) {
    return count >= 8 ? ByteLowBits : ByteLowBits & ((std::uint64_t{1} << (8 * count)) - 1);
}

// Bit 0 of each byte: the module is dark.
constexpr std::uint64_t DarkBytes(std::uint64_t bytes) {
    return (bytes | (bytes >> 4)) & ByteLowBits;
}

constexpr bool IsDark(std::uint8_t module) {
    return (module & ModuleDarkMask) != 0;
}

// New masked bit: raw XOR condition, and only where the function bit is clear.
constexpr std::uint8_t MaskModule(std::uint8_t module, std::uint8_t flip) {
    const std::uint32_t change = ((module ^ (module >> 1)) ^ flip) & ~(module >> 5) & 1u;
    return static_cast<std::uint8_t>(module ^ change);
}

void MaskColumn(std::uint8_t* column, const std::uint8_t* flip, std::int32_t size) {
    std::int32_t y = 0;
    // Whole words up to the end of the column's storage; bytes past the symbol keep their
    // value through the byte mask.
    for (; y < size && y + 8 <= MaxModuleSize; y += 8) {
        const std::uint64_t m = Load8(column + y);
        const std::uint64_t change =
            (m ^ (m >> 1) ^ Load8(flip + y)) & ~(m >> 5) & FirstBytes(size - y);
        Store8(column + y, m ^ change);
    }
    for (; y < size; ++y) {
        column[y] = MaskModule(column[y], flip[y]);
    }
}

// ---- Penalty on bit planes ---------------------------------------------------------------
//
// The dark modules are packed into bit planes: cols[Pad + x] holds column x with row y at
// bit Pad + y, and rows, its transpose, holds row y at index Pad + y with column x at bit
// Pad + x. Everything outside the symbol is 0, i.e. light, which is how rule 3 sees the
// edge. Each rule is then evaluated for all lines of a direction at once, one bit per line,
// stepping along the lines: the rows' rules on cols, the columns' rules on rows.

// Rule 3 looks four modules beyond either end of a line; 8 keeps the packing byte-aligned.
constexpr std::int32_t Pad = 8;

constexpr std::int32_t WordsFor(std::int32_t size) {
    return (Pad + size + 4 + 63) / 64;
}

template <std::int32_t W>
using Plane = std::uint64_t[64 * W][W];

constexpr std::int32_t Popcount(std::uint64_t v) {
#if defined(__POPCNT__) || defined(__ARM_NEON)
    return std::popcount(v);
#else
    // Without a popcount instruction the library call would cost more than this.
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::int32_t>((v * ByteLowBits) >> 56);
#endif
}

// In place, bit b of a[k] <-> bit k of a[b]. With `extent` 32 only a[0..31] and bits 0..31
// may be set, and the outer swap, which would move nothing, is left out.
void Transpose64(std::uint64_t (&a)[64], std::int32_t extent) {
    std::uint64_t keep = extent == 64 ? 0x00000000FFFFFFFFull : 0x0000FFFF0000FFFFull;
    for (std::int32_t j = extent / 2; j != 0; j >>= 1, keep ^= keep << j) {
        for (std::int32_t k0 = 0; k0 < extent; k0 += 2 * j) {
            for (std::int32_t k = k0; k < k0 + j; ++k) {
                const std::uint64_t t = ((a[k] >> j) ^ a[k + j]) & keep;
                a[k] ^= t << j;
                a[k + j] ^= t;
            }
        }
    }
}

template <std::int32_t W>
void PackColumns(const std::uint8_t (&modules)[MaxModuleSize][MaxModuleSize], std::int32_t size,
                 Plane<W>& cols) {
    std::memset(cols, 0, sizeof cols);
    for (std::int32_t x = 0; x < size; ++x) {
        const std::uint8_t* column = modules[x];
        std::uint64_t* line = cols[Pad + x];
        std::int32_t y = 0;
        for (; y < size && y + 8 <= MaxModuleSize; y += 8) {
            const std::uint64_t dark = DarkBytes(Load8(column + y)) & FirstBytes(size - y);
            // Gathers bit 0 of byte k into bit k; with Pad a multiple of 8 the eight bits stay
            // inside one word.
            std::uint64_t bits;
            if constexpr (std::endian::native == std::endian::little) {
                bits = (dark * 0x0102040810204080ull) >> 56;
            } else {
                bits = 0;
                for (std::int32_t k = 0; k < 8; ++k) {
                    bits |= static_cast<std::uint64_t>(IsDark(column[y + k]) && y + k < size) << k;
                }
            }
            line[(Pad + y) / 64] |= bits << ((Pad + y) % 64);
        }
        for (; y < size; ++y) {
            line[(Pad + y) / 64] |= static_cast<std::uint64_t>(IsDark(column[y]))
                                    << ((Pad + y) % 64);
        }
    }
}

template <std::int32_t W>
void TransposePlane(const Plane<W>& from, Plane<W>& to, std::int32_t size) {
    // The smallest symbols fit the first 32 lines and bits.
    const std::int32_t extent = W == 1 && Pad + size <= 32 ? 32 : 64;
    for (std::int32_t i = 0; i < W; ++i) {
        for (std::int32_t j = 0; j < W; ++j) {
            std::uint64_t block[64];
            for (std::int32_t t = 0; t < 64; ++t) {
                block[t] = from[64 * i + t][j];
            }
            Transpose64(block, extent);
            for (std::int32_t t = 0; t < 64; ++t) {
                to[64 * j + t][i] = block[t];
            }
        }
    }
}

// Bits Pad + first .. Pad + size - 1.
template <std::int32_t W>
void LaneMask(std::int32_t size, std::uint64_t (&mask)[W]) {
    for (std::int32_t w = 0; w < W; ++w) {
        const std::int32_t lo = Pad - 64 * w;
        const std::int32_t hi = Pad + size - 64 * w;  // one past the last lane
        const std::uint64_t below = hi >= 64 ? ~0ull : (hi <= 0 ? 0 : (1ull << hi) - 1);
        const std::uint64_t under = lo <= 0 ? 0 : (lo >= 64 ? ~0ull : (1ull << lo) - 1);
        mask[w] = below & ~under;
    }
}

constexpr std::int32_t BlockWeight = 3;
constexpr std::int32_t FinderWeight = 40;
constexpr std::int32_t BalanceWeight = 10;

// Rules 1 and 3 along one direction (and rule 2 once, with Blocks), all lines at a time.
template <std::int32_t W, bool Blocks>
std::int32_t ScoreLines(const Plane<W>& plane, std::int32_t size) {
    std::uint64_t lanes[W];
    std::uint64_t blockLanes[W];  // the top-left lane of a 2 x 2 square: not the last one
    LaneMask<W>(size, lanes);
    LaneMask<W>(size - 1, blockLanes);

    // Rule 1: a run of L >= 5 holds L - 4 windows of five one-coloured modules, exactly one
    // of which starts the run, so it scores windows + 2 x starting windows = L - 2. same[d]
    // marks the lanes whose module i - d equals module i - d - 1.
    std::int32_t windows = 0;
    std::int32_t starts = 0;
    std::int32_t blocks = 0;
    std::uint64_t same[4][W] = {};  // module 0 has no predecessor: never the same
    for (std::int32_t i = Pad + 1; i < Pad + size; ++i) {
        for (std::int32_t w = 0; w < W; ++w) {
            const std::uint64_t now = ~(plane[i][w] ^ plane[i - 1][w]) & lanes[w];
            const std::uint64_t five = now & same[0][w] & same[1][w] & same[2][w];
            windows += Popcount(five);
            starts += Popcount(five & ~same[3][w]);
            if constexpr (Blocks) {
                // Lines i - 1 and i agree at lanes b and b + 1, and line i does at b and b + 1.
                const std::uint64_t line = plane[i][w];
                const std::uint64_t nextNow =
                    w + 1 < W ? ~(plane[i][w + 1] ^ plane[i - 1][w + 1]) : 0;
                const std::uint64_t nextLine = w + 1 < W ? plane[i][w + 1] : 0;
                const std::uint64_t nowUp = (now >> 1) | (nextNow << 63);
                const std::uint64_t lineUp = (line >> 1) | (nextLine << 63);
                blocks += Popcount(now & nowUp & ~(line ^ lineUp) & blockLanes[w]);
            }
            same[3][w] = same[2][w];
            same[2][w] = same[1][w];
            same[1][w] = same[0][w];
            same[0][w] = now;
        }
    }

    // Rule 3: pattern start j; lines j - 4 .. j + 10 exist thanks to the padding.
    std::int32_t finders = 0;
    for (std::int32_t j = Pad; j + 7 <= Pad + size; ++j) {
        for (std::int32_t w = 0; w < W; ++w) {
            auto at = [&](std::int32_t k) { return plane[j + k][w]; };
            const std::uint64_t core =
                at(0) & ~at(1) & at(2) & at(3) & at(4) & ~at(5) & at(6) & ~(at(-1) | at(7));
            const std::uint64_t bothSidesDark =
                (at(-2) | at(-3) | at(-4)) & (at(8) | at(9) | at(10));
            finders += Popcount(core & ~bothSidesDark);
        }
    }
    return windows + 2 * starts + BlockWeight * blocks + FinderWeight * finders;
}

template <std::int32_t W>
std::int32_t CountPenaltyWords(const std::uint8_t (&modules)[MaxModuleSize][MaxModuleSize],
                               std::int32_t size) {
    Plane<W> cols;
    Plane<W> rows;
    PackColumns<W>(modules, size, cols);
    TransposePlane<W>(cols, rows, size);

    std::int32_t score = ScoreLines<W, false>(rows, size);  // the columns
    score += ScoreLines<W, true>(cols, size);               // the rows, and the squares

    std::int32_t darkCount = 0;
    for (std::int32_t x = 0; x < size; ++x) {
        for (std::int32_t w = 0; w < W; ++w) {
            darkCount += Popcount(cols[Pad + x][w]);
        }
    }
    const std::int32_t lightCount = size * size - darkCount;

    // Balance: the light share is truncated to a whole percentage before its distance from
    // 50 is taken in steps of 5.
    const std::int32_t lightPercent = (100 * lightCount) / (size * size);
    const std::int32_t distance = lightPercent >= 50 ? lightPercent - 50 : 50 - lightPercent;
    score += BalanceWeight * (distance / 5);
    return score;
}

}  // namespace

void QREncoder::ApplyMask(std::int32_t mask) {
    const std::int32_t size = symbolSize;
    const auto& flips = MaskColumns.flip[mask];
    for (std::int32_t x = 0; x < size; ++x) {
        MaskColumn(modules[x], flips[x % MaskColumnClasses], size);
    }
}

std::int32_t QREncoder::CountPenalty() const {
    const std::int32_t size = symbolSize;
    switch (WordsFor(size)) {
        case 1:
            return CountPenaltyWords<1>(modules, size);
        case 2:
            return CountPenaltyWords<2>(modules, size);
        default:
            return CountPenaltyWords<3>(modules, size);
    }
}

void QREncoder::BuildMatrix() {
    // The whole array, so nothing of an earlier larger symbol survives outside this one.
    std::memset(modules, 0, sizeof modules);
    PlaceFunctionPatterns();
    PlaceCodewords();

    if (maskNumber == -1) {
        maskNumber = 0;
        ApplyMask(0);
        PlaceFormatInfo(0);
        std::int32_t best = CountPenalty();
        for (std::int32_t mask = 1; mask < 8; ++mask) {
            ApplyMask(mask);
            PlaceFormatInfo(mask);
            const std::int32_t penalty = CountPenalty();
            if (penalty < best) {  // a tie keeps the lower mask number
                maskNumber = mask;
                best = penalty;
            }
        }
    }

    ApplyMask(maskNumber);
    PlaceFormatInfo(maskNumber);

    const std::int32_t size = symbolSize;
    for (std::int32_t x = 0; x < size; ++x) {
        std::uint8_t* column = modules[x];
        std::int32_t y = 0;
        for (; y < size && y + 8 <= MaxModuleSize; y += 8) {
            const std::uint64_t m = Load8(column + y);
            const std::uint64_t keep = FirstBytes(size - y) * 0xFF;
            Store8(column + y, (m & ~keep) | (DarkBytes(m) & keep));
        }
        for (; y < size; ++y) {
            column[y] = IsDark(column[y]) ? 1 : 0;
        }
    }
}

}  // namespace quorvel
