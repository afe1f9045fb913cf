// Reading written images back for the tests: PNG pixels, the two text forms as module grids,
// and both readers' command-line programs on image files.
#pragma once

#include <string>
#include <vector>

#include "qr_readers.h"
#include "quorvel/qr_encoder.h"

namespace quorvel::testing {

// A module grid as the tests read it back: dark[row][column], border included.
using Grid = std::vector<std::vector<bool>>;

// The core's matrix upright inside `border` light modules.
Grid UprightGrid(const QREncoder& e, int border);

// The grid drawn `scale` pixels a module, black on white.
GreyPicture Render(const Grid& grid, int scale);

// The bytes each command-line reader decodes from an image file (zbarimg, ZXingReader).
std::string ZbarReadsFile(const std::string& path);
std::string ZxingReadsFile(const std::string& path);
void ExpectBothDecodeFile(const std::string& path, const std::string& bytes);

// The grid drawn and decoded in memory by both reader libraries.
void ExpectBothDecodeGrid(const Grid& grid, const std::string& bytes);

// Any PNG as 8-bit grey, through libpng's simplified interface.
bool ReadPngGrey(const std::string& path, GreyPicture* picture);

// A 24-bit bottom-up BMP file as 8-bit grey, top row first (black 0, white 255, any other
// colour 128); false when the file is not such a square picture.
bool ReadBmpGrey(const std::string& path, GreyPicture* picture);

// rsvg-convert draws the SVG file as a PNG file; false when it failed.
bool RasteriseSvg(const std::string& svgPath, const std::string& pngPath);

enum class PrintRenderer { Ghostscript, Poppler };

// An EPS (Ghostscript only) or PDF file drawn as an RGB PNG file at `dpi`, without
// anti-aliasing; false when the renderer failed.
bool RasterisePrint(PrintRenderer renderer, const std::string& path, int dpi,
                    const std::string& pngPath);

// Every pixel of `got` is the pixel of the grid drawn at `scale`: pure black or white.
void ExpectPictureOfGrid(const GreyPicture& got, const Grid& grid, int scale);

// The 1/0 text back into a grid; false when it is not N lines of N '0'/'1'.
bool ParseModuleText(const std::string& text, Grid* grid);

// The half-block text back into a grid of `side` rows. Each character holds two rows; inked
// halves are light modules, or dark ones when `invert`. The last line's lower half lies below
// the picture and must be uninked.
bool ParseHalfBlocks(const std::string& text, bool invert, int side, Grid* grid);

}  // namespace quorvel::testing
