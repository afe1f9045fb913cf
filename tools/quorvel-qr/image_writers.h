// The image formats of quorvel-qr beside the export's BMP: PNG, SVG and two terminal texts.
//
// Every writer takes a finished module matrix (indexed [x][y], each module of the symbol 1 for
// dark or 0 for light) and shows the symbol upright: row y = 0 at the top, column x = 0 at
// the left. Output goes to a ByteSink as it is produced; a writer returns false when the sink
// refused a write.
#pragma once

#include <cstdint>

#include "bmp_writer.h"
#include "quorvel/qr_encoder.h"

namespace quorvel::tool {

using ModuleMatrix = std::uint8_t[MaxModuleSize][MaxModuleSize];

// True when this build writes PNG (it was built with libpng).
bool PngAvailable();

// A 1-bit greyscale PNG, `scale` pixels a module, `border` light modules on each side. False
// also when PNG is not available or libpng failed.
bool WritePng(const ModuleMatrix& modules, std::int32_t symbolSize, std::int32_t scale,
              std::int32_t border, const ByteSink& sink);

// An SVG picture: a white square of (symbolSize + 2 * border) user units a side holding one
// path of all dark modules, one unit a module, shown at `scale` pixels a module.
bool WriteSvg(const ModuleMatrix& modules, std::int32_t symbolSize, std::int32_t scale,
              std::int32_t border, const ByteSink& sink);

// Terminal art in UTF-8: each character shows two module rows with the half-block characters
// U+2580, U+2584 and U+2588, `border` light modules around the symbol. The characters draw
// the light modules (for a terminal with light text on a dark background); `invert` draws the
// dark ones instead (dark text on a light background).
bool WriteUtf8Blocks(const ModuleMatrix& modules, std::int32_t symbolSize, std::int32_t border,
                     bool invert, const ByteSink& sink);

// One line a module row, y = 0 first, each from x = 0: '1' dark, '0' light; no border.
bool WriteModuleText(const ModuleMatrix& modules, std::int32_t symbolSize, const ByteSink& sink);

}  // namespace quorvel::tool
