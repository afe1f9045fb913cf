// The fuzz targets' invariant check.
#pragma once

#include <cstdio>
#include <cstdlib>

// Aborts with a readable reason so a finding says which invariant broke; stderr is unbuffered,
// so the reason is out before the abort.
#define FUZZ_CHECK(cond)                                                               \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            std::fprintf(stderr, "invariant failed: %s (line %d)\n", #cond, __LINE__); \
            std::abort();                                                              \
        }                                                                              \
    } while (0)
