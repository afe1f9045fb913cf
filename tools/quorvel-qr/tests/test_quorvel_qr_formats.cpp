// Every image format of quorvel-qr read back: PNG, SVG (rasterised) and BMP files by the zbar
// and zxing-cpp command-line readers, the utf8 and text output parsed back into a matrix and
// decoded in memory by both libraries; and each picture compared module by module with the
// encoder core's matrix, which fixes the orientation (readers accept any turn or mirror).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bmp_test_image.h"
#include "picture_readback.h"
#include "qr_readers.h"
#include "quorvel/qr_encoder.h"
#include "test_temp_dir.h"
#include "tool_runner.h"

namespace quorvel {
namespace {

using testing::ComposeExpectedBmp;
using testing::ReadWholeFile;
using testing::RunTool;
using testing::TempDir;
using testing::TestMatrix;
using testing::ToolOutcome;
using testing::ToolRun;

using testing::ExpectBothDecodeFile;
using testing::ExpectBothDecodeGrid;
using testing::ExpectPictureOfGrid;
using testing::Grid;
using testing::ParseHalfBlocks;
using testing::ParseModuleText;
using testing::ReadPngGrey;
using testing::UprightGrid;

// A grey picture, 0 dark and 255 light, row by row from the top.
using Picture = testing::GreyPicture;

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
            ASSERT_TRUE(testing::RasteriseSvg(path, png));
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
