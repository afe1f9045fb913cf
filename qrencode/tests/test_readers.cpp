// READ /work/main/CONTRIBUTING.md FIRST (team rules: no spec/Part mentions in code, tests rules, no git commands). Delete this line.
#include <gtest/gtest.h>
