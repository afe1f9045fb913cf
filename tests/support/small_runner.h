// A test runner small enough to cross-build without a test framework, for programs that run
// under Wine. Its closing line, "N passed, N failed", is what the scripts look for: Wine can
// exit 0 without having run a program at all.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace quorvel::testing {

struct Case {
    std::vector<std::string> failures;
    void Expect(bool ok, const std::string& what) {
        if (!ok) {
            failures.push_back(what);
        }
    }
};

inline int passedCount = 0;
inline int failedCount = 0;

template <typename Body>
void Run(const std::string& name, Body body) {
    Case result;
    body(result);
    if (result.failures.empty()) {
        ++passedCount;
        std::printf("ok      %s\n", name.c_str());
        return;
    }
    ++failedCount;
    for (const std::string& failure : result.failures) {
        std::printf("FAILED  %s: %s\n", name.c_str(), failure.c_str());
    }
}

// Prints the closing line; the program's exit status.
inline int Finish() {
    std::printf("%d passed, %d failed\n", passedCount, failedCount);
    return failedCount == 0 ? 0 : 1;
}

}  // namespace quorvel::testing
