// Watches the dynamic loader from inside a test executable: every dlopen and dlclose of the
// process passes through it, so a test can see what was loaded, how and how often.
#ifndef QUORVEL_MMS_TESTS_LOADER_SPY_H
#define QUORVEL_MMS_TESTS_LOADER_SPY_H

#include <cstddef>

namespace quorvel::test {

inline constexpr std::size_t LoadCallNameSize = 256;

struct LoadCall {
    char name[LoadCallNameSize];  // empty for a null name
    int mode;
    void* handle;  // what dlopen answered
};

std::size_t LoadCallCount();
const LoadCall& LoadCallAt(std::size_t index);  // aborts past the first 64 loads
std::size_t UnloadCallCount();

// dlopen itself, unwatched, for the test's own look at the loader.
void* LoadUnwatched(const char* name, int mode);

}  // namespace quorvel::test

#endif  // QUORVEL_MMS_TESTS_LOADER_SPY_H
