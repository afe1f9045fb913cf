// SendMMS where no messaging library is on the search path, while the current directory holds
// one: it must not be found there.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>

#include "mms_test_support.h"
#include "quorvel/mms.h"

extern "C" int CallSendMMSFromC(std::uintptr_t first, std::uintptr_t second, std::uintptr_t third,
                                std::uintptr_t fourth);

namespace quorvel::test {
namespace {

TEST(SendMMSWithoutLibraryTest, Answers999AndLoadsNothingNotEvenFromTheCurrentDirectory) {
    ASSERT_EQ(access(MessagingLibraryLinuxName, R_OK), 0)
        << "the test runs in a directory that holds a messaging library";
    const LoadCallWindow window;

    EXPECT_EQ(SendMMS(0, 0, 0, 0), 999);
    EXPECT_EQ(SendMMS(AllOnes, 0xDEADBEEF, 1, AllOnes), 999);

    const std::vector<LoadCall> loads = window.Loads();
    ASSERT_EQ(loads.size(), 2u);
    for (const LoadCall& load : loads) {
        EXPECT_STREQ(load.name, MessagingLibraryLinuxName);
        EXPECT_EQ(load.handle, nullptr);
    }
    EXPECT_EQ(LoadedMessagingLibrary(), nullptr);
}

TEST(SendMMSWithoutLibraryTest, CallersInCSeeTheSameFunction) {
    EXPECT_EQ(CallSendMMSFromC(1, 2, 3, 4), 999);
    EXPECT_EQ(LoadedMessagingLibrary(), nullptr);
}

}  // namespace
}  // namespace quorvel::test
