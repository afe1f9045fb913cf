#include "write_bmp.h"

#include <cstring>
#include <string>

#include "symbol_file.h"
#include "utf8.h"

namespace quorvel::tool {

namespace {

// Standard input beyond this is far more than a symbol can take (199 bytes of code page
// text come from at most 4 * 199 bytes of UTF-8); reading stops there.
constexpr std::size_t MaxInputBytes = 1 << 20;

int Fail(std::FILE* errors, const std::string& why) {
    std::fprintf(errors, "quorvel-qr: no file written: %s\n", why.c_str());
    return ExitNotWritten;
}

// False when the input could not be read; *tooLong when it passed MaxInputBytes.
bool ReadAll(std::FILE* input, std::string* text, bool* tooLong) {
    char buffer[4096];
    std::size_t got = 0;
    *tooLong = false;
    while ((got = std::fread(buffer, 1, sizeof buffer, input)) > 0) {
        text->append(buffer, got);
        if (text->size() > MaxInputBytes) {
            *tooLong = true;
            return true;
        }
    }
    return std::ferror(input) == 0;
}

std::string SystemError(int error) {
    return error != 0 ? std::strerror(error) : "unknown error";
}

std::string Explain(SymbolFileResult result, const SymbolFileReport& report,
                    const std::string& path) {
    using platform::PartialFileOutcome;
    switch (result) {
        case SymbolFileResult::TextTooLong:
            if (report.textBytes > 0) {
                return "the text is " + std::to_string(report.textBytes) +
                       " bytes in code page 932 (Shift JIS); at most 199 fit";
            }
            return "the text is longer than 199 bytes in code page 932 (Shift JIS)";
        case SymbolFileResult::CannotOpen:
            return "cannot open '" + path + "' for writing: " + SystemError(report.systemError);
        case SymbolFileResult::WriteFailed: {
            std::string why = "writing '" + path + "' failed: " + SystemError(report.systemError);
            switch (report.partialFile) {
                case PartialFileOutcome::Removed:
                    return why + "; the partial file was removed";
                case PartialFileOutcome::Truncated:
                    return why + "; the link's target was truncated to zero length";
                case PartialFileOutcome::None:
                case PartialFileOutcome::Left:
                    return why;
            }
            return why;
        }
        default:
            return DescribeSymbolFileResult(result);
    }
}

}  // namespace

int WriteBmpCommand(const Options& options, std::FILE* input, std::FILE* errors) {
    std::string utf8 = options.text;
    if (options.textFromStdin) {
        bool tooLong = false;
        if (!ReadAll(input, &utf8, &tooLong)) {
            return Fail(errors, "cannot read standard input");
        }
        if (tooLong) {
            return Fail(errors, "the text is longer than 199 bytes in code page 932 (Shift JIS)");
        }
    }
    std::u16string text;
    if (!Utf8ToUtf16(utf8, &text)) {
        return Fail(errors, "the text is not valid UTF-8");
    }
    if (text.find(u'\0') != std::u16string::npos) {
        return Fail(errors, "the text contains a NUL character");
    }
    std::u16string path;
    if (!Utf8ToUtf16(options.output, &path)) {
        return Fail(errors, "the output file name is not valid UTF-8");
    }

    SymbolFileReport report;
    const SymbolFileResult result = WriteSymbolFile(text.c_str(), path.c_str(), &report);
    if (result != SymbolFileResult::Written) {
        return Fail(errors, Explain(result, report, options.output));
    }
    return ExitWritten;
}

}  // namespace quorvel::tool
