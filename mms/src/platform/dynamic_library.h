// Loading a library and finding a function in it, by name, on the platform at hand.
#ifndef QUORVEL_MMS_PLATFORM_DYNAMIC_LIBRARY_H
#define QUORVEL_MMS_PLATFORM_DYNAMIC_LIBRARY_H

namespace quorvel::platform {

// A loaded library; null stands for none.
using LibraryHandle = void*;

// A function found in a library; the caller casts it to the function's real type.
using FunctionAddress = void (*)();

// Loads the library that the device calls `deviceName` (for example "cemapi.dll"), searching
// only the platform's default library path, never the current directory. Yields null when it
// is missing or fails to load. The library is never unloaded: each successful call takes one
// more reference on it for the life of the process.
LibraryHandle LoadLibraryByName(const char* deviceName);

// Finds the exported function `functionName` in `library` (not null). Yields null when the
// library has no function of that name.
FunctionAddress FindFunction(LibraryHandle library, const char* functionName);

}  // namespace quorvel::platform

#endif  // QUORVEL_MMS_PLATFORM_DYNAMIC_LIBRARY_H
