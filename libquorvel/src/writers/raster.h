// What the raster writers share: the picture's width and which module each pixel shows.
#pragma once

#include <cmath>
#include <cstdint>

#include "quorvel/internal/image_writers.h"

namespace quorvel {

// One pixel row of the bordered picture at a time: Dark(column) for its pixels.
class RasterRow {
  public:
    RasterRow(const ModuleMatrix& modules, std::int32_t symbolSize, std::int32_t border,
              std::int64_t width)
        : modules_(modules),
          symbolSize_(symbolSize),
          border_(border),
          side_(symbolSize + 2 * border),
          width_(width) {}

    // Picks the pixel row; returns the module row it shows (outside 0..symbolSize - 1 in the
    // border), so rows showing the same module row can be drawn once.
    std::int32_t Select(std::int64_t pixelRow) {
        y_ = ModuleOf(pixelRow);
        return y_;
    }

    bool Dark(std::int64_t pixelColumn) const {
        const std::int32_t x = ModuleOf(pixelColumn);
        return x >= 0 && y_ >= 0 && x < symbolSize_ && y_ < symbolSize_ && modules_[x][y_] != 0;
    }

  private:
    // The symbol's module under a pixel; negative or >= symbolSize in the border.
    std::int32_t ModuleOf(std::int64_t pixel) const {
        return static_cast<std::int32_t>(pixel * side_ / width_) - border_;
    }

    const ModuleMatrix& modules_;
    std::int32_t symbolSize_;
    std::int32_t border_;
    std::int64_t side_;
    std::int64_t width_;
    std::int32_t y_ = -1;
};

// Calls run(x, y, length) for each horizontal run of dark modules, row y = 0 first, while
// keepGoing() holds: the vector formats draw one rectangle a run.
template <typename Run, typename KeepGoing>
void ForEachDarkRun(const ModuleMatrix& modules, std::int32_t symbolSize, Run run,
                    KeepGoing keepGoing) {
    for (std::int32_t y = 0; y < symbolSize && keepGoing(); ++y) {
        std::int32_t x = 0;
        while (x < symbolSize) {
            if (modules[x][y] == 0) {
                ++x;
                continue;
            }
            const std::int32_t start = x;
            while (x < symbolSize && modules[x][y] != 0) {
                ++x;
            }
            run(start, y, x - start);
        }
    }
}

// Pixels a metre for the formats that store the resolution so.
inline std::uint32_t PixelsPerMetre(std::uint32_t dpi) {
    return static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
}

}  // namespace quorvel
