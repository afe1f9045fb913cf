/*
 * QuorvelMMS: opens the platform's message compose screen.
 *
 * The library exports exactly one function, SendMMS, with C linkage. It can be
 * called from C and from C++.
 */
#ifndef QUORVEL_MMS_H
#define QUORVEL_MMS_H

#include <stdint.h>

/* Calling convention and export marker: the only lines that differ per platform. */
#if defined(_WIN32)
/* The Windows API calling convention (what WINAPI stands for, and what .NET's DllImport
 * assumes), spelled out so that this header needs no <windows.h>. The library's .def file
 * exports the function by its plain name, so its own build marks nothing for export. */
#define QUORVEL_MMS_CALL __stdcall
#if defined(QUORVEL_MMS_BUILDING)
#define QUORVEL_MMS_API
#else
#define QUORVEL_MMS_API __declspec(dllimport)
#endif
#else
#define QUORVEL_MMS_CALL
#define QUORVEL_MMS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Opens the compose screen of the platform messaging library ("cemapi.dll";
 * "libcemapi.so" on Linux, found through the library search path only) and
 * hands it the four values in a compose record.
 *
 * The four values are neither read nor checked, only copied: they are
 * pointer-width words whose meaning belongs to the compose function. Zero is
 * passed on like any other value.
 *
 * The compose record is eleven pointer-width words, all zero except:
 *   word 0   the record's size in bytes
 *   word 2   first
 *   word 5   second
 *   word 6   third
 *   word 7   fourth
 *   word 8   1
 * With 32-bit pointers this is the platform's 44-byte record (byte offsets
 * 0, 8, 20, 24, 28 and 32). A 32-bit layout cannot carry 64-bit pointers, so a
 * 64-bit build keeps the same eleven words at 8 bytes each: an 88-byte record
 * with 88 in word 0.
 *
 * The messaging library is loaded and the compose function looked up again on
 * every call; the library is never unloaded. The record lives only for the
 * call.
 *
 * Returns 999 on every path: whether or not the library or its compose
 * function was found, and whatever the compose function returned. Nothing is
 * shown or logged.
 */
QUORVEL_MMS_API int QUORVEL_MMS_CALL SendMMS(uintptr_t first, uintptr_t second, uintptr_t third,
                                             uintptr_t fourth);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_MMS_H */
