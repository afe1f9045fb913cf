// The default output of quorvel-qr: the export's own BMP image of the text.
#pragma once

#include <string>
#include <string_view>

#include "options.h"

namespace quorvel::tool {

// True when the output is the export's own image: a BMP file and none of the options that
// change the encoding or the picture.
bool UsesExportImage(const Options& options);

// Writes the UTF-8 `text` to the file `path` (UTF-8) exactly as the QREncode export does,
// through WriteSymbolFile. False with a one-line explanation in *error when no file was
// written.
bool WriteExportImage(std::string_view text, const std::string& path, std::string* error);

// The message for standard input too long for the export's text buffer.
std::string ExportTextTooLongMessage();

}  // namespace quorvel::tool
