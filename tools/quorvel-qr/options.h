// The command line of quorvel-qr.
#pragma once

#include <cstdint>
#include <string>

#include "output_pattern.h"
#include "quorvel/qr_encoder.h"

namespace quorvel::tool {

enum class ImageType { Unset, Bmp, Png, Svg, Utf8, Text };

inline constexpr std::int32_t MaxMask = 7;  // masks 0 to 7; -1 chooses one
inline constexpr std::int32_t MaxScale = 100;
inline constexpr std::int32_t MaxBorder = 40;
inline constexpr std::int32_t MaxJobs = 1024;

// Pixels a module (SVG: user units) and quiet zone modules when none are given; BMP keeps the
// export's own border.
inline constexpr std::int32_t DefaultScale = 10;
inline constexpr std::int32_t DefaultSvgScale = 1;
inline constexpr std::int32_t DefaultBorder = 4;

struct Options {
    enum class Action { Write, ShortHelp, Help, Version };
    Action action = Action::Write;

    // Input
    bool textFromStdin = true;  // TEXT absent or "-"
    std::string text;           // the TEXT argument, as given (UTF-8 expected unless raw)
    bool raw = false;           // the input bytes go to the encoder unchanged
    bool batch = false;
    std::string batchFile;  // "-" for standard input

    // Output
    bool toStdout = true;   // -o absent or "-"
    std::string output;     // the -o argument: a file name, or the --batch pattern
    OutputPattern pattern;  // --batch only, filled by ResolveOptions
    ImageType type = ImageType::Unset;
    std::int32_t scale = 0;    // 0 until ResolveOptions sets the format's default
    std::int32_t border = -1;  // -1 until ResolveOptions sets the format's default
    bool invert = false;       // utf8: draw dark modules instead of light ones
    bool info = false;
    bool infoJson = false;  // --info=json: one JSON object instead of the lines

    // Encoding
    ECLevel level = ECLevel::M;
    std::int32_t version = 0;  // 0: the smallest version that holds the text
    bool exactVersion = false;
    std::int32_t mask = -1;  // -1: chosen by penalty score
    // Any of -l, -v, -m, --exact-version, --raw, -s, --border: the encoder core and the image
    // writers are used instead of the export's own image.
    bool encodingOptionGiven = false;

    std::int32_t jobs = 0;  // --batch workers; 0 for one per core
};

// Parses the arguments after the program name. Returns false with a one-line message in
// *error for a usage error.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error);

// Settles what depends on the output: the batch pattern, the image type (from -t, the file
// name's extension, or utf8 for standard output), the format's default scale and border, and
// the checks of options that do not apply to that format. False with a one-line message in
// *error for a usage error.
bool ResolveOptions(Options* options, bool stdoutIsTerminal, std::string* error);

const char* ImageTypeName(ImageType type);
// The type's name as -t takes it: "bmp", "png", ...
const char* ImageTypeKey(ImageType type);

// The text printed for --help, or for -h the common options only.
std::string UsageText(bool whole = true);

}  // namespace quorvel::tool
