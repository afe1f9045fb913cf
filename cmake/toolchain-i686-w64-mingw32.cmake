# Cross build for 32-bit Windows with mingw-w64 (Debian package g++-mingw-w64-i686).
# 32-bit on purpose: pointers are 32 bits there, as on the device the libraries were made for.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
# The POSIX thread model: GCC 12's win32 model has no std::thread, which the command-line
# tool's batch mode uses. Linked statically, its thread library adds no DLL.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_DLLTOOL i686-w64-mingw32-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry their C++ runtime inside, so they run without mingw DLLs beside them (the two
# libraries link it statically on their own account; see cmake/QuorvelWindows.cmake).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
