// Opening an output file by UTF-16 path, and closing it without leaving a cut-short file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "quorvel/qrencode.h"

namespace quorvel::platform {

// What became of a file whose writing failed.
enum class PartialFileOutcome {
    None,       // nothing was discarded: the file was written and closed
    Removed,    // the path named the file itself, which was removed
    Truncated,  // the path was a symbolic link; its target was cut to zero length
    Left,       // a device, pipe or socket, or a path no longer naming the file: left alone
};

// An open output stream and what is needed to discard it safely afterwards.
struct OutputFile {
    std::FILE* stream = nullptr;
    // Taken right after opening: whether it is a regular file, and its identity.
    bool isRegular = false;
    std::uint64_t volume = 0;
    std::uint64_t fileId = 0;
    int keptHandle = -1;         // a second handle, usable after the stream is closed
    char* nativePath = nullptr;  // the path as the file system takes it (owned)
};

// Opens `path` for writing in binary mode, creating or truncating the file. Returns false,
// with the system's error code in *error, when it cannot be opened; a path with an unpaired
// surrogate cannot be opened (EILSEQ).
bool OpenOutputFile(const QuorvelChar16* path, OutputFile* file, int* error);

// Closes the file. When `writeSucceeded` is false, or closing reports an error (then *error
// gets the code), what was written is discarded: a regular file that the path names directly
// is removed (and emptied first if other hard links share it), the regular target of a
// symbolic link is truncated to zero length, anything else is left alone. Returns true when
// the file was written, closed and kept.
bool CloseOutputFile(OutputFile* file, bool writeSucceeded, int* error,
                     PartialFileOutcome* outcome);

}  // namespace quorvel::platform
