// Every image format of quorvel-qr read back: PNG, SVG (rasterised) and BMP files by the zbar
// and zxing-cpp command-line readers, the utf8 and text output parsed back into a matrix and
// decoded in memory by both libraries; and each picture compared module by module with the
// encoder core's matrix, which fixes the orientation (readers accept any turn or mirror).
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bmp_test_image.h"
#include "qr_readers.h"
#include "quorvel/qr_encoder.h"
#include "test_temp_dir.h"
#include "tool_runner.h"

namespace quorvel {
namespace {

using testing::ComposeExpectedBmp;
using testing::ReadWholeFile;
using testing::RunCommand;
using testing::RunTool;
using testing::TempDir;
using testing::TestMatrix;
using testing::ToolOutcome;
using testing::ToolRun;

// A grey picture, 0 dark and 255 light, row by row from the top.
using Picture = testing::GreyPicture;

// A module grid as the tests read it back: dark[row][column], border included.
using Grid = std::vector<std::vector<bool>>;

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
    const std::string text = RunCommand(
        std::string(ZBARIMG_EXECUTABLE) + " --quiet --nodbus --raw -Sbinary '" + path + "'",
        &status);
    EXPECT_EQ(status, 0) << "zbarimg " << path;
    return text;
}

std::string ZxingReadsFile(const std::string& path) {
    int status = 0;
    const std::string text = RunCommand(
        std::string(ZXINGREADER_EXECUTABLE) + " -format QRCode -bytes '" + path + "'", &status);
    EXPECT_EQ(status, 0) << "ZXingReader " << path;
    return text;
}

void ExpectBothDecodeFile(const std::string& path, const std::string& bytes) {
    EXPECT_TRUE(ZbarReadsFile(path) == bytes) << "zbarimg " << path;
    EXPECT_TRUE(ZxingReadsFile(path) == bytes) << "ZXingReader " << path;
}

void ExpectBothDecodeGrid(const Grid& grid, const std::string& bytes) {
    const Picture p = Render(grid, 4);
    EXPECT_EQ(testing::ReadWithZbar(p), std::vector<std::string>{bytes});
    EXPECT_EQ(testing::ReadWithZxing(p), std::vector<std::string>{bytes});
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

std::uint32_t BigEndian32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 24 |
           static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// ---- The round trips ---------------------------------------------------------------------------

const std::string Japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // three kanji
const std::string JapaneseShiftJis = "\x93\xFA\x96\x7B\x8C\xEA";

struct FormatCase {
    const char* name;
    std::vector<std::string> options;  // the encoding options given to the tool
    std::string input;                 // standard input
    std::string symbolBytes;           // what the symbol holds
    ECLevel level;                     // the same encoding on the core
    std::int32_t version;
    std::int32_t mask;
};

std::vector<FormatCase> FormatCases() {
    std::string sentences;
    while (sentences.size() < 1000) {
        sentences += "The quick brown fox jumps over the lazy dog; 0123456789. ";
    }
    sentences.resize(1000);
    std::string binary;
    for (int i = 0; i < 64; ++i) {
        binary += static_cast<char>((i * 37) & 0xFF);  // a NUL first, and high bytes
    }
    binary[20] = '\0';
    return {
        {"sentence, level M",
         {},
         "Hello, world! 0123456789",
         "Hello, world! 0123456789",
         ECLevel::M,
         0,
         -1},
        {"digits, level H, version 5",
         {"-l", "H", "-v", "5"},
         "31415926535897932384626433832795",
         "31415926535897932384626433832795",
         ECLevel::H,
         5,
         -1},
        {"kanji and text, level Q",
         {"-l", "Q"},
         Japanese + " text",
         JapaneseShiftJis + " text",
         ECLevel::Q,
         0,
         -1},
        {"1000 bytes, level L, mask 4",
         {"-l", "L", "-m", "4"},
         sentences,
         sentences,
         ECLevel::L,
         0,
         4},
        {"binary with NULs, exact version 10, mask 3",
         {"--raw", "-v", "10", "--exact-version", "-m", "3"},
         binary,
         binary,
         ECLevel::M,
         10,
         3},
        {"Shift JIS given raw, level H",
         {"--raw", "-l", "H"},
         JapaneseShiftJis,
         JapaneseShiftJis,
         ECLevel::H,
         0,
         -1},
        {"character outside the code page", {"-m", "7"}, "caf\xC3\xA9", "caf?", ECLevel::M, 0, 7},
    };
}

ToolOutcome RunWithOptions(const FormatCase& c, const std::vector<std::string>& more) {
    ToolRun run;
    run.args = c.options;
    run.args.insert(run.args.end(), more.begin(), more.end());
    run.input = c.input;
    return RunTool(run);
}

TEST(QuorvelQrFormats, EveryFormatDecodesToTheInput) {
    for (const FormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.name);
        auto core = std::make_unique<QREncoder>();
        ASSERT_EQ(core->Encode(c.level, c.version, 1, c.mask, c.symbolBytes.data(),
                               static_cast<std::int32_t>(c.symbolBytes.size())),
                  1);
        if (c.version != 0) {
            EXPECT_EQ(core->version, c.version);
        }
        TempDir dir;

        {
            SCOPED_TRACE("png");
            const std::string path = dir.File("qr.png");
            const ToolOutcome outcome = RunWithOptions(c, {"-s", "4", "-o", path});
            ASSERT_EQ(outcome.status, 0) << outcome.err;
            const std::vector<std::uint8_t> file = ReadWholeFile(path);
            ASSERT_GE(file.size(), 33u);
            const std::uint32_t side = static_cast<std::uint32_t>(core->symbolSize + 8) * 4;
            EXPECT_EQ(BigEndian32(file, 16), side);  // IHDR width and height
            EXPECT_EQ(BigEndian32(file, 20), side);
            EXPECT_EQ(file[24], 1);  // bit depth 1
            EXPECT_EQ(file[25], 0);  // greyscale
            Picture picture;
            ASSERT_TRUE(ReadPngGrey(path, &picture));
            ExpectPictureOfGrid(picture, UprightGrid(*core, 4), 4);
            ExpectBothDecodeFile(path, c.symbolBytes);
        }
        {
            SCOPED_TRACE("svg");
            const std::string path = dir.File("qr.svg");
            const ToolOutcome outcome = RunWithOptions(c, {"-s", "4", "-o", path});
            ASSERT_EQ(outcome.status, 0) << outcome.err;
            const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
            const std::string svg(bytes.begin(), bytes.end());
            const std::string side = std::to_string(core->symbolSize + 8);
            EXPECT_NE(svg.find("viewBox=\"0 0 " + side + " " + side + "\""), std::string::npos);
            EXPECT_NE(svg.find("shape-rendering=\"crispEdges\""), std::string::npos);
            EXPECT_EQ(svg.find("<path"), svg.rfind("<path"));  // one path for all modules
            const std::string png = dir.File("svg.png");
            int status = 0;
            RunCommand(std::string(RSVG_CONVERT_EXECUTABLE) + " -o '" + png + "' '" + path + "'",
                       &status);
            ASSERT_EQ(status, 0);
            Picture picture;
            ASSERT_TRUE(ReadPngGrey(png, &picture));
            ExpectPictureOfGrid(picture, UprightGrid(*core, 4), 4);
            ExpectBothDecodeFile(png, c.symbolBytes);
        }
        {
            SCOPED_TRACE("bmp, the export's quarter turn");
            const std::string path = dir.File("qr.bmp");
            const ToolOutcome outcome = RunWithOptions(c, {"-s", "3", "--border", "4", "-o", path});
            ASSERT_EQ(outcome.status, 0) << outcome.err;
            EXPECT_TRUE(ReadWholeFile(path) ==
                        ComposeExpectedBmp(TestMatrix::FromEncoder(*core), 3, 4));
            ExpectBothDecodeFile(path, c.symbolBytes);
        }
        for (const bool invert : {false, true}) {
            SCOPED_TRACE(invert ? "utf8 --invert" : "utf8");
            std::vector<std::string> args = {"-t", "utf8"};
            if (invert) {
                args.push_back("--invert");
            }
            const ToolOutcome outcome = RunWithOptions(c, args);
            ASSERT_EQ(outcome.status, 0) << outcome.err;
            Grid grid;
            ASSERT_TRUE(ParseHalfBlocks(outcome.out, invert, core->symbolSize + 8, &grid));
            EXPECT_TRUE(grid == UprightGrid(*core, 4));
            ExpectBothDecodeGrid(grid, c.symbolBytes);
        }
        {
            SCOPED_TRACE("text");
            const ToolOutcome outcome = RunWithOptions(c, {"-t", "text"});
            ASSERT_EQ(outcome.status, 0) << outcome.err;
            Grid grid;
            ASSERT_TRUE(ParseModuleText(outcome.out, &grid));
            EXPECT_TRUE(grid == UprightGrid(*core, 0));
            // The readers see the parsed rows, inside a quiet zone added here.
            Grid bordered(grid.size() + 8, std::vector<bool>(grid.size() + 8));
            for (std::size_t row = 0; row < grid.size(); ++row) {
                for (std::size_t column = 0; column < grid.size(); ++column) {
                    bordered[row + 4][column + 4] = grid[row][column];
                }
            }
            ExpectBothDecodeGrid(bordered, c.symbolBytes);
        }
    }
}

// The picture's size follows -s and --border; the border is light and the symbol upright.
TEST(QuorvelQrFormats, ScaleAndBorderShapeThePicture) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int scale;
        int border;
    } cases[] = {
        {"PNG defaults: 10 pixels, 4 modules", {}, 10, 4},
        {"PNG, no border", {"--border", "0", "-s", "2"}, 2, 0},
        {"PNG, wide border, scale 1", {"--border", "40", "-s", "1"}, 1, 40},
    };
    auto core = std::make_unique<QREncoder>();
    ASSERT_EQ(core->Encode(ECLevel::M, 0, 1, -1, "HELLO", 5), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = {"HELLO", "-o", dir.File("qr.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(RunTool(args).status, 0);
        Picture picture;
        ASSERT_TRUE(ReadPngGrey(dir.File("qr.png"), &picture));
        ExpectPictureOfGrid(picture, UprightGrid(*core, c.border), c.scale);
    }
    // SVG: 1 user unit a module by default; the width says how large it is shown.
    const ToolOutcome svg = RunTool({"HELLO", "-t", "svg"});
    EXPECT_NE(svg.out.find("width=\"29\" height=\"29\" viewBox=\"0 0 29 29\""), std::string::npos)
        << svg.out;
    const ToolOutcome scaled = RunTool({"HELLO", "-t", "svg", "-s", "7", "--border", "1"});
    EXPECT_NE(scaled.out.find("width=\"161\" height=\"161\" viewBox=\"0 0 23 23\""),
              std::string::npos)
        << scaled.out;
    // utf8 with its border.
    const ToolOutcome blocks = RunTool({"HELLO", "--border", "1"});
    Grid grid;
    ASSERT_TRUE(ParseHalfBlocks(blocks.out, false, 23, &grid));
    EXPECT_TRUE(grid == UprightGrid(*core, 1));
}

}  // namespace
}  // namespace quorvel
