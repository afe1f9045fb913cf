// Linux: the device's "name.dll" is the shared object "libname.so", loaded with dlopen.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "dynamic_library.h"

namespace quorvel::platform {

namespace {

constexpr std::size_t MaxLibraryNameLength = 255;
using LibraryName = std::array<char, MaxLibraryNameLength + 1>;

// Turns "name.dll" into "libname.so". Fails for anything else, and for a name with a
// directory in it: a bare name makes dlopen search the default path only.
bool LinuxLibraryName(const char* deviceName, LibraryName& linuxName) {
    constexpr const char* DeviceSuffix = ".dll";
    constexpr const char* LinuxPrefix = "lib";
    constexpr const char* LinuxSuffix = ".so";

    const std::size_t length = std::strlen(deviceName);
    const std::size_t suffixLength = std::strlen(DeviceSuffix);
    if (length <= suffixLength || std::strchr(deviceName, '/') != nullptr ||
        std::strcmp(deviceName + length - suffixLength, DeviceSuffix) != 0) {
        return false;
    }
    const std::size_t stemLength = length - suffixLength;
    const std::size_t prefixLength = std::strlen(LinuxPrefix);
    const std::size_t linuxSuffixLength = std::strlen(LinuxSuffix);
    if (prefixLength + stemLength + linuxSuffixLength > MaxLibraryNameLength) {
        return false;
    }
    char* out = linuxName.data();
    out = std::copy_n(LinuxPrefix, prefixLength, out);
    out = std::copy_n(deviceName, stemLength, out);
    std::copy_n(LinuxSuffix, linuxSuffixLength + 1, out);  // the terminator too
    return true;
}

}  // namespace

LibraryHandle LoadLibraryByName(const char* deviceName) {
    LibraryName linuxName{};
    if (!LinuxLibraryName(deviceName, linuxName)) {
        return nullptr;
    }
    return dlopen(linuxName.data(), RTLD_NOW | RTLD_LOCAL);
}

FunctionAddress FindFunction(LibraryHandle library, const char* functionName) {
    // POSIX guarantees that a function's address survives the round trip through void*.
    return reinterpret_cast<FunctionAddress>(dlsym(library, functionName));
}

}  // namespace quorvel::platform
