// Mask patterns, the penalty score that picks one of them, and the final 0/1 matrix.
//
// The eight candidates are applied one over the other on the one matrix: every data module
// keeps its raw bit (ModuleDataRaw) beside the masked one (ModuleDataMasked), so a mask is
// always derived from the raw bit and no copy of the matrix is needed.
#include <cstdint>
#include <cstring>

#include "quorvel/qr_encoder.h"

namespace quorvel {

namespace {

constexpr std::uint32_t IsDark(std::uint8_t module) {
    return (module & ModuleDarkMask) != 0 ? 1u : 0u;
}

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

template <std::int32_t Mask>
void MaskDataModules(std::uint8_t (&modules)[MaxModuleSize][MaxModuleSize], std::int32_t size) {
    for (std::int32_t x = 0; x < size; ++x) {
        for (std::int32_t y = 0; y < size; ++y) {
            std::uint8_t& module = modules[x][y];
            if ((module & ModuleFunction) != 0) {
                continue;
            }
            const std::uint8_t raw = (module & ModuleDataRaw) != 0 ? 1 : 0;
            const std::uint8_t flip = MaskHolds<Mask>(x, y) ? 1 : 0;
            module = static_cast<std::uint8_t>((module & ~ModuleDataMasked) | (raw ^ flip));
        }
    }
}

// Window bits over the last 15 modules of a line, bit k = the module k places before the
// newest. When the newest is module j + 10, bits 10..4 are the candidate pattern j..j + 6.
constexpr std::uint32_t FinderCoreMask = 0x1FF8;   // modules j - 1 .. j + 7
constexpr std::uint32_t FinderCoreValue = 0x05D0;  // light, D L D D D L D, light
constexpr std::uint32_t FinderLeftSide = 0x7000;   // modules j - 4 .. j - 2
constexpr std::uint32_t FinderRightSide = 0x0007;  // modules j + 8 .. j + 10
constexpr std::uint32_t FinderWindowMask = 0x7FFF;
// Modules beyond the end of a line count as light; four of them bring the last possible
// pattern start (N - 7) to the newest position j + 10.
constexpr std::int32_t FinderTrailingLight = 4;

constexpr std::int32_t RunWeight = 3;  // a run of 5 adds 3, each further module one more
constexpr std::int32_t BlockWeight = 3;
constexpr std::int32_t FinderWeight = 40;
constexpr std::int32_t BalanceWeight = 10;

// Run and finder-like scores of one line, fed one module at a time. Modules before the
// start of the line read as light through the zero window.
class LineScore {
public:
    void Push(std::uint32_t dark) {
        if (dark == runColour_) {
            ++runLength_;
        } else {
            CloseRun();
            runColour_ = dark;
            runLength_ = 1;
        }
        PushWindow(dark);
    }

    std::int32_t Finish() {
        CloseRun();
        for (std::int32_t i = 0; i < FinderTrailingLight; ++i) {
            PushWindow(0);
        }
        return score_;
    }

private:
    void CloseRun() {
        if (runLength_ >= 5) {
            score_ += RunWeight + (runLength_ - 5);
        }
    }

    void PushWindow(std::uint32_t dark) {
        window_ = ((window_ << 1) | dark) & FinderWindowMask;
        if ((window_ & FinderCoreMask) == FinderCoreValue &&
            ((window_ & FinderLeftSide) == 0 || (window_ & FinderRightSide) == 0)) {
            score_ += FinderWeight;
        }
    }

    std::uint32_t runColour_ = 0;
    std::int32_t runLength_ = 0;
    std::uint32_t window_ = 0;
    std::int32_t score_ = 0;
};

}  // namespace

void QREncoder::ApplyMask(std::int32_t mask) {
    switch (mask) {
        case 0:
            MaskDataModules<0>(modules, symbolSize);
            break;
        case 1:
            MaskDataModules<1>(modules, symbolSize);
            break;
        case 2:
            MaskDataModules<2>(modules, symbolSize);
            break;
        case 3:
            MaskDataModules<3>(modules, symbolSize);
            break;
        case 4:
            MaskDataModules<4>(modules, symbolSize);
            break;
        case 5:
            MaskDataModules<5>(modules, symbolSize);
            break;
        case 6:
            MaskDataModules<6>(modules, symbolSize);
            break;
        default:
            MaskDataModules<7>(modules, symbolSize);
            break;
    }
}

std::int32_t QREncoder::CountPenalty() const {
    const std::int32_t size = symbolSize;
    std::int32_t score = 0;
    std::int32_t lightCount = 0;

    // Columns: runs and finder-like patterns along y, plus the 2 x 2 blocks against the
    // column before and the light count, so every module is read once here.
    std::uint8_t previousColumn[MaxModuleSize] = {};
    for (std::int32_t x = 0; x < size; ++x) {
        LineScore line;
        std::uint32_t above = 0;          // dark of (x, y - 1)
        std::uint32_t aboveLeft = 0;      // dark of (x - 1, y - 1)
        const std::uint8_t* column = modules[x];
        for (std::int32_t y = 0; y < size; ++y) {
            const std::uint32_t dark = IsDark(column[y]);
            const std::uint32_t left = previousColumn[y];
            if (x > 0 && y > 0 && dark == above && dark == left && dark == aboveLeft) {
                score += BlockWeight;
            }
            aboveLeft = left;
            previousColumn[y] = static_cast<std::uint8_t>(dark);
            above = dark;
            lightCount += static_cast<std::int32_t>(dark ^ 1u);
            line.Push(dark);
        }
        score += line.Finish();
    }

    // Rows: runs and finder-like patterns along x.
    for (std::int32_t y = 0; y < size; ++y) {
        LineScore line;
        for (std::int32_t x = 0; x < size; ++x) {
            line.Push(IsDark(modules[x][y]));
        }
        score += line.Finish();
    }

    // Balance: the light share is truncated to a whole percentage before its distance from
    // 50 is taken in steps of 5.
    const std::int32_t lightPercent = (100 * lightCount) / (size * size);
    const std::int32_t distance = lightPercent >= 50 ? lightPercent - 50 : 50 - lightPercent;
    score += BalanceWeight * (distance / 5);
    return score;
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
        for (std::int32_t y = 0; y < size; ++y) {
            modules[x][y] = static_cast<std::uint8_t>(IsDark(modules[x][y]));
        }
    }
}

}  // namespace quorvel
