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

// Finder-like patterns are found in a window over the last 15 modules of a line, bit k = the
// module k places before the newest, bits before the start of the line 0 (light). When the
// newest module is j + 10, bits 10..4 hold the candidate pattern j..j + 6.
constexpr std::uint32_t FinderCoreMask = 0x0FF8;   // modules j - 1 .. j + 7
constexpr std::uint32_t FinderCoreValue = 0x05D0;  // light, D L D D D L D, light
constexpr std::uint32_t FinderLeftSide = 0x7000;   // modules j - 4 .. j - 2
constexpr std::uint32_t FinderRightSide = 0x0007;  // modules j + 8 .. j + 10
constexpr std::uint32_t FinderWindowMask = 0x7FFF;
// Modules beyond the end of a line count as light; four of them bring the last possible
// pattern start, N - 7, to the newest position j + 10.
constexpr std::int32_t FinderTrailingLight = 4;

constexpr std::int32_t BlockWeight = 3;
constexpr std::int32_t FinderWeight = 40;
constexpr std::int32_t BalanceWeight = 10;

// Stands for "no module before this one" where a colour (0 or 1) is compared.
constexpr std::uint32_t NoColour = 2;

// Shifts a module into a line's window; 40 when the window now ends a scoring pattern.
constexpr std::int32_t PushFinderWindow(std::uint32_t& window, std::uint32_t dark) {
    window = ((window << 1) | dark) & FinderWindowMask;
    const bool core = (window & FinderCoreMask) == FinderCoreValue;
    const bool clearSide = ((window & FinderLeftSide) == 0) | ((window & FinderRightSide) == 0);
    return FinderWeight * static_cast<std::int32_t>(core & clearSide);
}

// Extends a line's current run by a module; a run of L >= 5 is worth L - 2 in all, paid as 3
// when it reaches 5 modules and 1 for each module after that, so no run needs closing. Kept
// free of branches: on masked data a colour change is close to a coin toss.
constexpr std::int32_t PushRun(std::int32_t& runLength, std::uint32_t dark,
                               std::uint32_t previous) {
    runLength = runLength * static_cast<std::int32_t>(dark == previous) + 1;
    return 3 * static_cast<std::int32_t>(runLength == 5) + static_cast<std::int32_t>(runLength > 5);
}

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

    // One pass in memory order, column by column. Each column is a line of its own; every
    // row keeps its run, window and last colour in the arrays below, so each module is read
    // once for all four rules.
    std::uint32_t rowWindows[MaxModuleSize] = {};
    std::int32_t rowRuns[MaxModuleSize] = {};
    std::uint8_t previousColumn[MaxModuleSize];  // colour of (x - 1, y), the row's last module
    std::memset(previousColumn, NoColour, sizeof previousColumn);

    for (std::int32_t x = 0; x < size; ++x) {
        const std::uint8_t* column = modules[x];
        std::uint32_t columnWindow = 0;
        std::int32_t columnRun = 0;
        std::uint32_t above = NoColour;      // colour of (x, y - 1)
        std::uint32_t aboveLeft = NoColour;  // colour of (x - 1, y - 1)
        for (std::int32_t y = 0; y < size; ++y) {
            const std::uint32_t dark = IsDark(column[y]);
            const std::uint32_t left = previousColumn[y];

            score += PushRun(columnRun, dark, above);
            score += PushFinderWindow(columnWindow, dark);
            score += PushRun(rowRuns[y], dark, left);
            score += PushFinderWindow(rowWindows[y], dark);
            score += BlockWeight * static_cast<std::int32_t>((dark == above) & (dark == left) &
                                                             (dark == aboveLeft));
            lightCount += static_cast<std::int32_t>(dark ^ 1u);

            aboveLeft = left;
            above = dark;
            previousColumn[y] = static_cast<std::uint8_t>(dark);
        }
        for (std::int32_t i = 0; i < FinderTrailingLight; ++i) {
            score += PushFinderWindow(columnWindow, 0);
        }
    }
    for (std::int32_t y = 0; y < size; ++y) {
        for (std::int32_t i = 0; i < FinderTrailingLight; ++i) {
            score += PushFinderWindow(rowWindows[y], 0);
        }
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
