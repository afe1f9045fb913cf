#include "write_bmp.h"

#include "interruption.h"
#include "quorvel/internal/symbol_export.h"
#include "symbol_job.h"
#include "utf8.h"

namespace quorvel::tool {

namespace {

// Any encoding option lifts the export's limit; saying so tells the user what to change.
constexpr const char* LiftTheLimit =
    " (give an encoding option such as -l M to encode it without the export's limit)";

std::string Explain(SymbolFileResult result, const SymbolFileReport& report,
                    const std::string& path) {
    switch (result) {
        case SymbolFileResult::TextTooLong:
            if (report.textBytes > 0) {
                return "the text is " + std::to_string(report.textBytes) + " bytes in " +
                       CodePageName() + "; at most " + std::to_string(MaxTextBytes) + " fit" +
                       LiftTheLimit;
            }
            return ExportTextTooLongMessage();
        case SymbolFileResult::CannotOpen:
            return DescribeOpenFailure(path, report.file.systemError);
        case SymbolFileResult::WriteFailed:
            return DescribeWriteFailure(path, report.file.systemError, report.file.outcome);
        default:
            return DescribeSymbolFileResult(result);
    }
}

}  // namespace

bool UsesExportImage(const Options& options) {
    return options.type == ImageType::Bmp && !options.toStdout && !options.encodingOptionGiven;
}

std::string ExportTextTooLongMessage() {
    return "the text is longer than " + std::to_string(MaxTextBytes) + " bytes in " +
           CodePageName() + LiftTheLimit;
}

bool WriteExportImage(std::string_view utf8, const std::string& path, std::string* error) {
    WideString text;
    if (!DecodeTextArgument(utf8, &text, error)) {
        return false;
    }
    WideString widePath;
    if (!Utf8ToUtf16(path, &widePath)) {
        *error = "the output file name is not valid UTF-8";
        return false;
    }
    SymbolFileReport report;
    const SymbolFileResult result =
        WriteSymbolFile(text.c_str(), widePath.c_str(), &report, &InterruptFlag());
    if (result != SymbolFileResult::Written) {
        *error = Explain(result, report, path);
        return false;
    }
    return true;
}

}  // namespace quorvel::tool
