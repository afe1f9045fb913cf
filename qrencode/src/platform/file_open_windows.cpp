// Windows: files by UTF-16 path through the C runtime's wide open, as on the device.
//
// OutputFile::nativePath keeps the path in UTF-8, turned back into UTF-16 for the clean-up
// after a failed write; so, as on Linux, a path with an unpaired surrogate cannot be opened.
// keptHandle is not used: the clean-up opens the path again and checks, on the handle it
// acts through, that the path still names the file that was written.
#include <windows.h>
// windows.h first: io.h needs its types.
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>

#include "platform/file_open.h"

namespace quorvel::platform {

namespace {

static_assert(sizeof(QuorvelChar16) == sizeof(WCHAR), "paths arrive as the system's wide strings");

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The UTF-8 form of `path` in a new array, or null with *error set (EILSEQ for an unpaired
// surrogate, ENOMEM).
char* ToUtf8Path(const QuorvelChar16* path, int* error) {
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        *error = EILSEQ;
        return nullptr;
    }
    char* utf8 = new (std::nothrow) char[size];
    if (utf8 == nullptr) {
        *error = ENOMEM;
        return nullptr;
    }
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, utf8, size, nullptr,
                            nullptr) != size) {
        delete[] utf8;
        *error = EILSEQ;
        return nullptr;
    }
    return utf8;
}

// The UTF-16 form of a path made by ToUtf8Path, in a new array, or null.
wchar_t* ToWidePath(const char* utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (size <= 0) {
        return nullptr;
    }
    wchar_t* wide = new (std::nothrow) wchar_t[size];
    if (wide != nullptr &&
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide, size) != size) {
        delete[] wide;
        wide = nullptr;
    }
    return wide;
}

std::uint64_t FileIdOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// Reads what `handle` is open on; false unless it is a disk file.
bool ReadDiskFileInfo(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, info) != 0;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& info, const OutputFile& file) {
    return info.dwVolumeSerialNumber == file.volume && FileIdOf(info) == file.fileId;
}

bool IsLink(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool TruncateToZero(HANDLE handle) {
    const LARGE_INTEGER start{};
    return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
}

// The path is a symbolic link: the link stays for whoever made it, but its target must not
// keep a cut-short image.
PartialFileOutcome TruncateLinkTarget(const wchar_t* path, const OutputFile& file) {
    const HANDLE target = CreateFileW(path, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES, ShareAll,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        return PartialFileOutcome::Left;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool truncated =
        ReadDiskFileInfo(target, &info) && SameFile(info, file) && TruncateToZero(target);
    CloseHandle(target);
    return truncated ? PartialFileOutcome::Truncated : PartialFileOutcome::Left;
}

// Discards what was written to a disk file, never touching anything the path does not lead to
// any more. Called once the stream is closed, so nothing is written afterwards; the stream's
// own handle could not remove the file (the runtime opens it without delete access).
PartialFileOutcome DiscardPartialFile(const OutputFile& file) {
    if (!file.isRegular) {
        return PartialFileOutcome::Left;  // a device such as NUL, a pipe, a console
    }
    wchar_t* path = ToWidePath(file.nativePath);
    if (path == nullptr) {
        return PartialFileOutcome::Left;
    }
    PartialFileOutcome outcome = PartialFileOutcome::Left;
    // The path itself, not what a symbolic link leads to: the identity checked and the file
    // removed are those of this one handle.
    const HANDLE entry =
        CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_DATA, ShareAll, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (entry != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (ReadDiskFileInfo(entry, &info)) {
            if (!IsLink(info) && SameFile(info, file)) {
                // Other hard links to the file would keep the cut-short image after the removal.
                if (info.nNumberOfLinks > 1) {
                    static_cast<void>(TruncateToZero(entry));
                }
                FILE_DISPOSITION_INFO disposition{};
                disposition.DeleteFile = TRUE;
                if (SetFileInformationByHandle(entry, FileDispositionInfo, &disposition,
                                               sizeof disposition) != 0) {
                    outcome = PartialFileOutcome::Removed;
                }
            } else if (IsLink(info)) {
                outcome = TruncateLinkTarget(path, file);
            }
        }
        CloseHandle(entry);  // a file marked for deletion goes now
    }
    delete[] path;
    return outcome;
}

void ReleaseOutputFile(OutputFile* file) {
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
    file->stream = _wfopen(path, L"wb");
    if (file->stream == nullptr) {
        *error = errno;
        ReleaseOutputFile(file);
        return false;
    }
    // Only a disk file is ever removed or truncated after a failed write; a device such as
    // NUL, a pipe or a console is left alone.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file->stream)));
    file->isRegular = GetFileType(handle) == FILE_TYPE_DISK;
    if (file->isRegular) {
        // Without the file's identity a failed write could not be cleaned up safely; a
        // stream lacking it is not used.
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(handle, &info) == 0) {
            *error = EIO;
            std::fclose(file->stream);
            ReleaseOutputFile(file);
            return false;
        }
        file->volume = info.dwVolumeSerialNumber;
        file->fileId = FileIdOf(info);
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
