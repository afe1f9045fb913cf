// Files by UTF-16 path on a file system whose names are UTF-8.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "platform/file_open.h"
#include "platform/utf16.h"

namespace quorvel::platform {

namespace {

// The UTF-8 form of `path` in a new array, or null with *error set (EILSEQ for an unpaired
// surrogate, ENOMEM).
char* ToUtf8Path(const QuorvelChar16* path, int* error) {
    std::size_t units = 0;
    while (path[units] != 0) {
        ++units;
    }
    // A lone unit takes at most 3 bytes, a surrogate pair 4.
    char* utf8 = new (std::nothrow) char[units * 3 + 1];
    if (utf8 == nullptr) {
        *error = ENOMEM;
        return nullptr;
    }
    std::size_t used = 0;
    std::size_t index = 0;
    while (path[index] != 0) {
        const std::uint32_t c = NextCodePoint(path, &index);
        if (c == UnpairedSurrogate) {
            delete[] utf8;
            *error = EILSEQ;
            return nullptr;
        }
        if (c < 0x80) {
            utf8[used++] = static_cast<char>(c);
        } else if (c < 0x800) {
            utf8[used++] = static_cast<char>(0xC0 | (c >> 6));
            utf8[used++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8[used++] = static_cast<char>(0xE0 | (c >> 12));
            utf8[used++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8[used++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8[used++] = static_cast<char>(0xF0 | (c >> 18));
            utf8[used++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8[used++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8[used++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    utf8[used] = 0;
    return utf8;
}

bool SameFile(const struct stat& status, const OutputFile& file) {
    return static_cast<std::uint64_t>(status.st_dev) == file.volume &&
           static_cast<std::uint64_t>(status.st_ino) == file.fileId;
}

// Discards what was written to a regular file, never touching anything the path does not
// lead to any more. Only called once the stream is closed, so nothing is written afterwards.
PartialFileOutcome DiscardPartialFile(const OutputFile& file) {
    if (!file.isRegular) {
        return PartialFileOutcome::Left;
    }
    struct stat pathStatus {};
    if (lstat(file.nativePath, &pathStatus) != 0) {
        return PartialFileOutcome::Left;
    }
    if (S_ISREG(pathStatus.st_mode) && SameFile(pathStatus, file)) {
        // Other hard links to the file would keep the cut-short image after the unlink.
        if (pathStatus.st_nlink > 1) {
            static_cast<void>(ftruncate(file.keptHandle, 0));
        }
        return unlink(file.nativePath) == 0 ? PartialFileOutcome::Removed
                                            : PartialFileOutcome::Left;
    }
    if (S_ISLNK(pathStatus.st_mode)) {
        // The link stays for whoever made it; its target must not keep a cut-short image.
        struct stat targetStatus {};
        if (stat(file.nativePath, &targetStatus) == 0 && S_ISREG(targetStatus.st_mode) &&
            SameFile(targetStatus, file) && ftruncate(file.keptHandle, 0) == 0) {
            return PartialFileOutcome::Truncated;
        }
    }
    return PartialFileOutcome::Left;
}

void ReleaseOutputFile(OutputFile* file) {
    if (file->keptHandle >= 0) {
        close(file->keptHandle);
    }
    delete[] file->nativePath;
    *file = OutputFile{};
}

}  // namespace

bool OpenOutputFile(const QuorvelChar16* path, OutputFile* file, int* error) {
    *file = OutputFile{};
    file->nativePath = ToUtf8Path(path, error);
    if (file->nativePath == nullptr) {
        return false;
    }
    file->stream = std::fopen(file->nativePath, "wb");
    if (file->stream == nullptr) {
        *error = errno;
        ReleaseOutputFile(file);
        return false;
    }
    // Without the file's identity a failed write could not be cleaned up safely, and without
    // a second handle a symbolic link's target could not be truncated once the stream is
    // closed; a stream lacking either is not used.
    struct stat status {};
    if (fstat(fileno(file->stream), &status) != 0) {
        *error = errno;
        std::fclose(file->stream);
        ReleaseOutputFile(file);
        return false;
    }
    file->isRegular = S_ISREG(status.st_mode);
    file->volume = static_cast<std::uint64_t>(status.st_dev);
    file->fileId = static_cast<std::uint64_t>(status.st_ino);
    file->keptHandle = fcntl(fileno(file->stream), F_DUPFD_CLOEXEC, 0);
    if (file->keptHandle < 0) {
        *error = errno;
        std::fclose(file->stream);
        DiscardPartialFile(*file);  // the empty file the open made
        ReleaseOutputFile(file);
        return false;
    }
    return true;
}

bool CloseOutputFile(OutputFile* file, bool writeSucceeded, int* error,
                     PartialFileOutcome* outcome) {
    const bool closed = std::fclose(file->stream) == 0;
    if (!closed && writeSucceeded) {
        *error = errno;
    }
    file->stream = nullptr;
    const bool kept = writeSucceeded && closed;
    *outcome = kept ? PartialFileOutcome::None : DiscardPartialFile(*file);
    ReleaseOutputFile(file);
    return kept;
}

}  // namespace quorvel::platform
