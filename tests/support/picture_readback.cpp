#include "picture_readback.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "run_command.h"

namespace quorvel::testing {

using Picture = GreyPicture;

// The core's matrix upright inside `border` light modules.
Grid UprightGrid(const QREncoder& e, int border) {
    const int side = e.symbolSize + 2 * border;
    Grid grid(static_cast<std::size_t>(side), std::vector<bool>(static_cast<std::size_t>(side)));
    for (int y = 0; y < e.symbolSize; ++y) {
        for (int x = 0; x < e.symbolSize; ++x) {
            grid[static_cast<std::size_t>(y + border)][static_cast<std::size_t>(x + border)] =
                e.modules[x][y] != 0;
        }
    }
    return grid;
}

Picture Render(const Grid& grid, int scale) {
    Picture p;
    p.side = static_cast<int>(grid.size()) * scale;
    p.pixels.assign(static_cast<std::size_t>(p.side) * static_cast<std::size_t>(p.side), 255);
    for (int top = 0; top < p.side; ++top) {
        for (int left = 0; left < p.side; ++left) {
            if (grid[static_cast<std::size_t>(top / scale)]
                    [static_cast<std::size_t>(left / scale)]) {
                p.pixels[static_cast<std::size_t>(top) * static_cast<std::size_t>(p.side) +
                         static_cast<std::size_t>(left)] = 0;
            }
        }
    }
    return p;
}

// ---- Readers -----------------------------------------------------------------------------------

std::string ZbarReadsFile(const std::string& path) {
    int status = 0;
    const std::string text =
        RunCommand({ZBARIMG_EXECUTABLE, "--quiet", "--nodbus", "--raw", "-Sbinary", path}, &status);
    EXPECT_EQ(status, 0) << "zbarimg " << path;
    return text;
}

std::string ZxingReadsFile(const std::string& path) {
    int status = 0;
    const std::string text =
        RunCommand({ZXINGREADER_EXECUTABLE, "-format", "QRCode", "-bytes", path}, &status);
    EXPECT_EQ(status, 0) << "ZXingReader " << path;
    return text;
}

void ExpectBothDecodeFile(const std::string& path, const std::string& bytes) {
    EXPECT_TRUE(ZbarReadsFile(path) == bytes) << "zbarimg " << path;
    EXPECT_TRUE(ZxingReadsFile(path) == bytes) << "ZXingReader " << path;
}

void ExpectBothDecodeGrid(const Grid& grid, const std::string& bytes) {
    const Picture p = Render(grid, 4);
    EXPECT_EQ(ReadWithZbar(p), std::vector<std::string>{bytes});
    EXPECT_EQ(ReadWithZxing(p), std::vector<std::string>{bytes});
}

// ---- Parsing the outputs back ------------------------------------------------------------------

// Any PNG as 8-bit grey, through libpng's simplified interface.
bool ReadPngGrey(const std::string& path, Picture* picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return false;
    }
    image.format = PNG_FORMAT_GRAY;
    if (image.width != image.height) {
        png_image_free(&image);
        return false;
    }
    picture->side = static_cast<int>(image.width);
    picture->pixels.assign(PNG_IMAGE_SIZE(image), 0);
    return png_image_finish_read(&image, nullptr, picture->pixels.data(), 0, nullptr) != 0;
}

// Every pixel of `got` is the pixel of the grid drawn at `scale`: pure black or white.
void ExpectPictureOfGrid(const Picture& got, const Grid& grid, int scale) {
    const Picture want = Render(grid, scale);
    ASSERT_EQ(got.side, want.side);
    int wrong = 0;
    for (std::size_t i = 0; i < want.pixels.size(); ++i) {
        wrong += got.pixels[i] != want.pixels[i] ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0) << "pixels that differ from the core's matrix";
}

// The `text` format back into a grid; false when it is not N lines of N '0'/'1'.
bool ParseModuleText(const std::string& text, Grid* grid) {
    grid->clear();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            return false;  // every row ends in a newline
        }
        std::vector<bool> row;
        for (std::size_t i = start; i < end; ++i) {
            if (text[i] != '0' && text[i] != '1') {
                return false;
            }
            row.push_back(text[i] == '1');
        }
        grid->push_back(row);
        start = end + 1;
    }
    for (const auto& row : *grid) {
        if (row.size() != grid->size()) {
            return false;
        }
    }
    return !grid->empty();
}

// The utf8 format back into a grid of `side` rows. Each character holds two rows; inked
// halves are light modules, or dark ones when `invert`. The last line's lower half lies below
// the picture and must be uninked.
bool ParseHalfBlocks(const std::string& text, bool invert, int side, Grid* grid) {
    grid->clear();
    std::size_t at = 0;
    while (at < text.size()) {
        std::vector<bool> top;
        std::vector<bool> bottom;
        while (at < text.size() && text[at] != '\n') {
            bool inkTop = false;
            bool inkBottom = false;
            if (text[at] == ' ') {
                at += 1;
            } else if (text.compare(at, 3, "\u2580") == 0) {
                inkTop = true;
                at += 3;
            } else if (text.compare(at, 3, "\u2584") == 0) {
                inkBottom = true;
                at += 3;
            } else if (text.compare(at, 3, "\u2588") == 0) {
                inkTop = inkBottom = true;
                at += 3;
            } else {
                return false;
            }
            top.push_back(inkTop == invert);  // dark unless inked (or the other way round)
            bottom.push_back(inkBottom == invert);
        }
        if (at >= text.size()) {
            return false;  // every line ends in a newline
        }
        ++at;
        grid->push_back(top);
        if (static_cast<int>(grid->size()) < side) {
            grid->push_back(bottom);
        } else {
            for (const bool dark : bottom) {
                if (dark != !invert) {
                    return false;
                }
            }
        }
    }
    for (const auto& row : *grid) {
        if (static_cast<int>(row.size()) != side) {
            return false;
        }
    }
    return static_cast<int>(grid->size()) == side;
}

bool ReadBmpGrey(const std::string& path, GreyPicture* picture) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(file);
    const auto field = [&bytes](std::size_t at, int size) {
        std::uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i) {
            value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
        }
        return value;
    };
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || field(28, 2) != 24) {
        return false;
    }
    const std::uint32_t offset = field(10, 4);
    const auto side = static_cast<std::int32_t>(field(18, 4));
    if (side <= 0 || static_cast<std::int32_t>(field(22, 4)) != side) {
        return false;
    }
    const std::size_t rowBytes = (static_cast<std::size_t>(side) * 3 + 3) / 4 * 4;
    if (bytes.size() < offset + rowBytes * static_cast<std::size_t>(side)) {
        return false;
    }
    picture->side = side;
    picture->pixels.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 128);
    for (std::int32_t top = 0; top < side; ++top) {
        // Rows are stored from the bottom up.
        const std::size_t row = offset + rowBytes * static_cast<std::size_t>(side - 1 - top);
        for (std::int32_t left = 0; left < side; ++left) {
            const std::size_t at = row + static_cast<std::size_t>(left) * 3;
            const bool black = bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 0;
            const bool white = bytes[at] == 255 && bytes[at + 1] == 255 && bytes[at + 2] == 255;
            picture->pixels[static_cast<std::size_t>(top) * static_cast<std::size_t>(side) +
                            static_cast<std::size_t>(left)] = black ? 0 : (white ? 255 : 128);
        }
    }
    return true;
}

bool RasteriseSvg(const std::string& svgPath, const std::string& pngPath) {
    int status = 0;
    RunCommand({RSVG_CONVERT_EXECUTABLE, "-o", pngPath, svgPath}, &status);
    return status == 0;
}

bool RasterisePrint(PrintRenderer renderer, const std::string& path, int dpi,
                    const std::string& pngPath) {
    int status = 0;
    const std::string resolution = std::to_string(dpi);
    if (renderer == PrintRenderer::Poppler) {
        // pdftoppm adds ".png" to the name it is given.
        RunCommand({PDFTOPPM_EXECUTABLE, "-png", "-singlefile", "-aaVector", "no", "-r", resolution,
                    path, pngPath.substr(0, pngPath.size() - 4)},
                   &status);
    } else {
        RunCommand({GHOSTSCRIPT_EXECUTABLE, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop",
                    "-sDEVICE=png16m", "-r" + resolution, "-sOutputFile=" + pngPath, path},
                   &status);
    }
    return status == 0;
}

}  // namespace quorvel::testing
