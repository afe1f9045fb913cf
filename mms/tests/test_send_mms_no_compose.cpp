// SendMMS where the messaging library on the search path has no compose function of that
// name, only a near miss.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "mms_test_support.h"
#include "quorvel/mms.h"

namespace quorvel::test {
namespace {

TEST(SendMMSWithoutComposeTest, Answers999CallsNothingAndKeepsTheLibraryLoaded) {
    const LoadCallWindow window;

    EXPECT_EQ(SendMMS(1, 2, 3, 4), 999);
    EXPECT_EQ(SendMMS(AllOnes, AllOnes, AllOnes, AllOnes), 999);

    const std::vector<LoadCall> loads = window.Loads();
    ASSERT_EQ(loads.size(), 2u);
    for (const LoadCall& load : loads) {
        EXPECT_STREQ(load.name, MessagingLibraryLinuxName);
        EXPECT_NE(load.handle, nullptr);
    }
    EXPECT_EQ(window.Unloads(), 0u);

    void* library = LoadedMessagingLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(dlsym(library, "MailComposeMessage"), nullptr);
    ASSERT_NE(dlsym(library, StandInMisnamedComposeName), nullptr);
    const auto logFunction =
        reinterpret_cast<StandInLogFunction>(dlsym(library, StandInLogFunctionName));
    ASSERT_NE(logFunction, nullptr);
    EXPECT_EQ(logFunction()->callCount, 0u);
}

}  // namespace
}  // namespace quorvel::test
