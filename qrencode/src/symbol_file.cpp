#include "symbol_file.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "platform/code_page.h"

namespace quorvel {

namespace {

// Every code unit becomes at least half a byte of code page text (a surrogate pair becomes
// one '?'), so a text of this many units is too long whatever it holds.
constexpr std::size_t MinTooLongUnits = 2 * (static_cast<std::size_t>(MaxTextBytes) + 1);

// Converts `text` into textBuffer. The scratch buffer holds two bytes for every code unit and
// for the terminator, enough for any double-byte code page text.
SymbolFileResult ConvertText(const QuorvelChar16* text, char (&textBuffer)[TextBufferSize],
                             SymbolFileReport* report) {
    const std::size_t length = platform::Utf16Length(text);
    if (length >= MinTooLongUnits) {
        return SymbolFileResult::TextTooLong;
    }
    char scratch[(MinTooLongUnits + 1) * 2];
    const std::size_t scratchSize = (length + 1) * 2;
    scratch[0] = 0;
    if (platform::ConvertToCodePage(text, scratch, scratchSize) < 0) {
        return SymbolFileResult::ConversionFailed;
    }
    const std::size_t bytes = std::strlen(scratch);
    report->textBytes = static_cast<std::int32_t>(bytes);
    if (bytes == 0) {
        return SymbolFileResult::EmptyText;
    }
    // Cutting the text would put a different text in the symbol than the caller gave.
    if (bytes > static_cast<std::size_t>(MaxTextBytes)) {
        return SymbolFileResult::TextTooLong;
    }
    std::memcpy(textBuffer, scratch, bytes + 1);
    return SymbolFileResult::Written;
}

BmpWriteResult WriteSymbolBmp(const QREncoder& encoder, const ByteSink& sink) {
    return WriteBmp(encoder.modules, encoder.symbolSize, SymbolPixelsPerModule, SymbolBorderModules,
                    sink);
}

// "the text is longer than 199 bytes once converted", the number being MaxTextBytes; built
// at compile time so that the phrase stays a constant string.
constexpr std::array<char, 64> TooLongPhrase = [] {
    std::array<char, 64> phrase{};
    std::size_t at = 0;
    const auto append = [&](std::string_view part) {
        for (const char c : part) {
            phrase[at++] = c;
        }
    };
    append("the text is longer than ");
    char digits[10] = {};
    std::size_t count = 0;
    for (std::int32_t rest = MaxTextBytes; rest > 0; rest /= 10) {
        digits[count++] = static_cast<char>('0' + rest % 10);
    }
    while (count > 0) {
        phrase[at++] = digits[--count];
    }
    append(" bytes once converted");
    return phrase;
}();

}  // namespace

SymbolFileResult WriteSymbolFile(const QuorvelChar16* text, const QuorvelChar16* path,
                                 SymbolFileReport* report) {
    SymbolFileReport unused;
    if (report == nullptr) {
        report = &unused;
    }
    *report = SymbolFileReport{};
    if (text == nullptr) {
        return SymbolFileResult::NoText;
    }
    if (path == nullptr) {
        return SymbolFileResult::NoPath;
    }

    char textBuffer[TextBufferSize];
    const SymbolFileResult converted = ConvertText(text, textBuffer, report);
    if (converted != SymbolFileResult::Written) {
        return converted;
    }

    // The record is large; it lives on the heap for the length of the call.
    const std::unique_ptr<QREncoder> encoder(new (std::nothrow) QREncoder);
    if (encoder == nullptr) {
        return SymbolFileResult::OutOfMemory;
    }
    if (encoder->Encode(SymbolLevel, SymbolRequestedVersion, SymbolAllowGrow, SymbolMask,
                        textBuffer, 0) != 1) {
        return SymbolFileResult::EncodingFailed;
    }
    report->version = encoder->version;

    platform::OutputFile file;
    if (!platform::OpenOutputFile(path, &file, &report->systemError)) {
        return SymbolFileResult::CannotOpen;
    }
    StreamSink sink{file.stream};
    const bool written = WriteSymbolBmp(*encoder, sink.AsSink()) == BmpWriteResult::Written;
    report->systemError = sink.error;
    if (!platform::CloseOutputFile(&file, written, &report->systemError, &report->partialFile)) {
        return SymbolFileResult::WriteFailed;
    }
    return SymbolFileResult::Written;
}

bool WriteSymbolImage(const QREncoder& encoder, std::FILE* stream, int* error) {
    StreamSink sink{stream};
    const bool written = WriteSymbolBmp(encoder, sink.AsSink()) == BmpWriteResult::Written;
    *error = sink.error;
    return written;
}

const char* DescribeSymbolFileResult(SymbolFileResult result) {
    switch (result) {
        case SymbolFileResult::Written:
            return "the file was written";
        case SymbolFileResult::NoText:
            return "no text was given";
        case SymbolFileResult::NoPath:
            return "no path was given";
        case SymbolFileResult::ConversionFailed:
            return "the text could not be converted (no converter for the code page)";
        case SymbolFileResult::EmptyText:
            return "the text is empty";
        case SymbolFileResult::TextTooLong:
            return TooLongPhrase.data();
        case SymbolFileResult::EncodingFailed:
            return "the text could not be encoded";
        case SymbolFileResult::OutOfMemory:
            return "out of memory";
        case SymbolFileResult::CannotOpen:
            return "the file could not be opened for writing";
        case SymbolFileResult::WriteFailed:
            return "writing the file failed";
    }
    return "unknown result";
}

}  // namespace quorvel
