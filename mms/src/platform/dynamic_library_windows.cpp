// Windows: the device's library names are Windows names as they stand.
#include <windows.h>

#include <array>
#include <cstddef>

#include "dynamic_library.h"

namespace quorvel::platform {

namespace {

constexpr std::size_t MaxLibraryNameLength = 255;
using WideLibraryName = std::array<wchar_t, MaxLibraryNameLength + 1>;

// Widens a plain ASCII file name. Fails for anything else, and for a name with a directory in
// it: only a bare name keeps the search to the directories below.
bool ToWideLibraryName(const char* name, WideLibraryName& wide) {
    std::size_t length = 0;
    for (; name[length] != 0; ++length) {
        const auto c = static_cast<unsigned char>(name[length]);
        if (length == MaxLibraryNameLength || c >= 0x80 || c == '\\' || c == '/' || c == ':') {
            return false;
        }
        wide[length] = static_cast<wchar_t>(c);
    }
    wide[length] = 0;
    return length > 0;
}

}  // namespace

LibraryHandle LoadLibraryByName(const char* deviceName) {
    WideLibraryName wideName{};
    if (!ToWideLibraryName(deviceName, wideName)) {
        return nullptr;
    }
    // The application's directory and the system directories, never the current directory:
    // a library planted there is not loaded (the device's loader has no current directory).
    return LoadLibraryExW(wideName.data(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

FunctionAddress FindFunction(LibraryHandle library, const char* functionName) {
    // Desktop Windows looks functions up by their narrow names only.
    return reinterpret_cast<FunctionAddress>(
        GetProcAddress(static_cast<HMODULE>(library), functionName));
}

}  // namespace quorvel::platform
