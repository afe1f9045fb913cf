// The executable's own dlopen and dlclose come first in symbol lookup, so the library under
// test calls these; they note the call and pass it on to the next definition.
#include "loader_spy.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvel::test {
namespace {

// Replacement dlopen and dlclose functions count calls and then rely on the next definition in
// symbol lookup order, found with RTLD_NEXT, to do the work. Loads also leave a copy of name, mode
// and handle in a fixed table. The counters only grow, so a reader compares values taken before
// and after the step it examines.
constexpr std::size_t MaxLoadCalls = 64;

LoadCall loadCalls[MaxLoadCalls];
std::size_t loadCallCount = 0;
std::size_t unloadCallCount = 0;

using OpenFunction = void* (*)(const char*, int);
using CloseFunction = int (*)(void*);

template <typename Function>
Function Next(const char* name) {
    void* next = dlsym(RTLD_NEXT, name);
    if (next == nullptr) {
        std::fprintf(stderr, "loader spy: no next %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(next);
}

}  // namespace

std::size_t LoadCallCount() {
    return loadCallCount;
}
const LoadCall& LoadCallAt(std::size_t index) {
    // The limit is the table's capacity, not the number of loads so far; a slot not yet filled
    // reads as zeros.
    if (index >= MaxLoadCalls) {
        std::fprintf(stderr, "loader spy: only the first %zu loads are kept\n", MaxLoadCalls);
        std::abort();
    }
    return loadCalls[index];
}
std::size_t UnloadCallCount() {
    return unloadCallCount;
}

void* LoadUnwatched(const char* name, int mode) {
    // Resolved once, on first use. Calling the next definition directly bypasses the replacement
    // below, so nothing is recorded.
    static const OpenFunction open = Next<OpenFunction>("dlopen");
    return open(name, mode);
}

}  // namespace quorvel::test

extern "C" void* dlopen(const char* name, int mode) noexcept {
    using namespace quorvel::test;
    void* handle = LoadUnwatched(name, mode);
    if (loadCallCount < MaxLoadCalls) {
        LoadCall& call = loadCalls[loadCallCount];
        std::snprintf(call.name, sizeof call.name, "%s", name != nullptr ? name : "");
        call.mode = mode;
        call.handle = handle;
    }
    // Counts past the table's end too: after 70 loads the count is 70, with entries 0 to 63 kept.
    ++loadCallCount;
    return handle;
}

extern "C" int dlclose(void* handle) noexcept {
    using namespace quorvel::test;
    static const CloseFunction close = Next<CloseFunction>("dlclose");
    ++unloadCallCount;
    return close(handle);
}
