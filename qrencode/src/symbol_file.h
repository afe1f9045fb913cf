// Text to QR Code symbol to BMP file: everything the QREncode export does, with a result that
// says why nothing was written.
#pragma once

#include <cstdint>
#include <cstdio>

#include "bmp_writer.h"
#include "platform/file_open.h"
#include "quorvel/qr_encoder.h"
#include "quorvel/qrencode.h"

namespace quorvel {

// Capacity of the text buffer, terminating zero byte included: the converted text may be at
// most TextBufferSize - 1 bytes.
inline constexpr std::int32_t TextBufferSize = 200;
inline constexpr std::int32_t MaxTextBytes = TextBufferSize - 1;

// How the export encodes: level M, the smallest version from 1 up, the mask by penalty score.
inline constexpr ECLevel SymbolLevel = ECLevel::M;
inline constexpr std::int32_t SymbolRequestedVersion = 1;
inline constexpr std::int32_t SymbolAllowGrow = 1;
inline constexpr std::int32_t SymbolMask = -1;

inline constexpr std::int32_t SymbolPixelsPerModule = 10;
inline constexpr std::int32_t SymbolBorderModules = 1;

enum class SymbolFileResult {
    Written,
    NoText,            // the text pointer is null
    NoPath,            // the path pointer is null
    ConversionFailed,  // the code page converter is not available
    EmptyText,         // nothing to encode
    TextTooLong,       // the converted text is longer than MaxTextBytes
    EncodingFailed,    // the encoder produced no symbol
    OutOfMemory,       // the encoder could not be allocated
    CannotOpen,        // the path could not be opened for writing
    WriteFailed,       // writing or closing failed; see the partial file outcome
};

// Details for a caller that explains the result (the command-line tool).
struct SymbolFileReport {
    std::int32_t textBytes = -1;  // length of the converted text, when it is known
    std::int32_t version = 0;     // symbol version, once encoded
    int systemError = 0;          // for CannotOpen and WriteFailed
    platform::PartialFileOutcome partialFile = platform::PartialFileOutcome::None;
};

// Converts `text` to the code page (platform/code_page.h), encodes it at level M in the smallest
// version (growing from version 1) with the mask chosen automatically, and writes the symbol to
// `path` as a BMP with 10 pixels a module and a one-module border. The encoding is complete before
// the path is opened, so every result before CannotOpen leaves an existing file untouched; after
// WriteFailed no cut-short regular file remains (see CloseOutputFile).
SymbolFileResult WriteSymbolFile(const QuorvelChar16* text, const QuorvelChar16* path,
                                 SymbolFileReport* report = nullptr);

// Writes the finished symbol of `encoder` (after a successful Encode) as the same BMP image to
// an open stream. Returns false when the stream refused a write (*error gets the code).
bool WriteSymbolImage(const QREncoder& encoder, std::FILE* stream, int* error);

// A short English phrase for the result, such as "the path could not be opened".
const char* DescribeSymbolFileResult(SymbolFileResult result);

}  // namespace quorvel
