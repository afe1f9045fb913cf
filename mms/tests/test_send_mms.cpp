// SendMMS with the recording stand-in of the messaging library on the search path.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "mms_test_support.h"
#include "quorvel/mms.h"

namespace quorvel::test {
namespace {

// The stand-in's log; SendMMS must have loaded the library before.
const StandInComposeLog& ComposeLog() {
    void* library = LoadedMessagingLibrary();
    if (library == nullptr) {
        // The ASSERT macros work only in functions returning void, so the failure is recorded and
        // a zeroed static log is returned; the reference stays valid and the caller sees a call
        // count of 0.
        ADD_FAILURE() << "the messaging library is not loaded";
        static const StandInComposeLog none{};
        return none;
    }
    const auto logFunction =
        reinterpret_cast<StandInLogFunction>(dlsym(library, StandInLogFunctionName));
    if (logFunction == nullptr) {
        ADD_FAILURE() << "the loaded messaging library is not the recording stand-in";
        static const StandInComposeLog none{};
        return none;
    }
    return *logFunction();
}

std::size_t ComposeCallsSoFar() {
    // Before the first load there is no log to ask, and that counts as zero calls rather than a
    // failure. This lets each test run alone or first.
    return LoadedMessagingLibrary() == nullptr ? 0 : ComposeLog().callCount;
}

void SetComposeResult(std::int32_t result) {
    // Loading it here makes the setting stick for the calls to come.
    void* library = LoadUnwatched(MessagingLibraryLinuxName, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto setResult =
        reinterpret_cast<StandInSetResultFunction>(dlsym(library, StandInSetResultFunctionName));
    ASSERT_NE(setResult, nullptr);
    setResult(result);
}

void ExpectRecord(std::size_t callIndex, const RecordWords& expected) {
    // The log keeps 16 records, and the index runs on across tests in one process. The tests here
    // make 6 + 2 + 6 = 14 calls, so more than two further calls would trip this check.
    ASSERT_LT(callIndex, StandInMaxRecords);
    const std::uintptr_t* received = ComposeLog().records[callIndex];
    for (std::size_t word = 0; word < expected.size(); ++word) {
        // Carries on after a mismatch, so one run shows every wrong word.
        EXPECT_EQ(received[word], expected[word]) << "record word " << word;
    }
}

// Leaves a recognisable pattern where the next call's stack frame will be, so that a record
// that is not cleared shows it.
__attribute__((noinline)) void DirtyStack() {
    // Volatile keeps the compiler from dropping writes that nothing reads. The function must not
    // be inlined, so that its frame is released before SendMMS is called and can be reused by it.
    volatile unsigned char scratch[4096];
    for (auto& byte : scratch) {
        byte = 0xA5;
    }
}

struct ArgumentSet {
    const char* name;
    std::uintptr_t first;
    std::uintptr_t second;
    std::uintptr_t third;
    std::uintptr_t fourth;
};

// The top bit of a word: 1 << 63 with 8-byte words, 1 << 31 with 4-byte ones. It would be lost if
// an argument passed through a narrower type.
constexpr std::uintptr_t HighBit = std::uintptr_t{1} << (sizeof(std::uintptr_t) * CHAR_BIT - 1);
const int LocalObject = 0;

// The distinct_small row is the one that exposes any swap of arguments, since its four values all
// differ; all_ones would look the same in any order. The table is const rather than constexpr
// because a reinterpret_cast is not allowed in a constant expression.
const ArgumentSet ArgumentSets[] = {
    {"zeros", 0, 0, 0, 0},
    {"all_ones", AllOnes, AllOnes, AllOnes, AllOnes},
    {"distinct_small", 1, 2, 3, 4},
    {"not_addresses", 0xDEADBEEF, 0xFEEDFACE, 0x1, AllOnes},
    {"high_bit_and_zero", HighBit, 0, HighBit | 1, 0},
    {"one_real_address_among_zeros", 0, reinterpret_cast<std::uintptr_t>(&LocalObject), 0, 0},
};

// Names the row in test listings.
void PrintTo(const ArgumentSet& args, std::ostream* out) {
    *out << args.name;
}

class SendMMSRecordTest : public testing::TestWithParam<ArgumentSet> {};

TEST_P(SendMMSRecordTest, ComposeReceivesTheArgumentsInTheirWordsAndZeroElsewhere) {
    const ArgumentSet& args = GetParam();
    // The count before the call is also the index of the record the call will add: after 3 calls,
    // the next record is number 3.
    const std::size_t before = ComposeCallsSoFar();

    DirtyStack();
    EXPECT_EQ(SendMMS(args.first, args.second, args.third, args.fourth), 999);

    // Checked first, because without a new call the slot at that index would hold no record to
    // compare.
    ASSERT_EQ(ComposeLog().callCount, before + 1);
    ExpectRecord(before, ExpectedRecord(args.first, args.second, args.third, args.fourth));
}

INSTANTIATE_TEST_SUITE_P(Arguments, SendMMSRecordTest, testing::ValuesIn(ArgumentSets));

TEST(SendMMSCallTest, TwoCallsLoadLookUpAndComposeTwiceEachWithItsOwnRecord) {
    const std::size_t before = ComposeCallsSoFar();
    // The log helpers look the library up unwatched, so the window sees SendMMS's own loads and
    // not theirs.
    const LoadCallWindow window;

    DirtyStack();
    EXPECT_EQ(SendMMS(AllOnes, AllOnes, AllOnes, AllOnes), 999);
    DirtyStack();
    // Zeros follow all ones on purpose: a word carried over from the first call would stand out in
    // the second record.
    EXPECT_EQ(SendMMS(0, 0, 0, 0), 999);

    ASSERT_EQ(ComposeLog().callCount, before + 2);
    ExpectRecord(before, ExpectedRecord(AllOnes, AllOnes, AllOnes, AllOnes));
    ExpectRecord(before + 1, ExpectedRecord(0, 0, 0, 0));

    // Each call loads by the bare name, so only the search path is searched, and nothing is
    // ever unloaded.
    const std::vector<LoadCall> loads = window.Loads();
    ASSERT_EQ(loads.size(), 2u);
    for (const LoadCall& load : loads) {
        EXPECT_STREQ(load.name, MessagingLibraryLinuxName);
        EXPECT_EQ(load.mode, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(load.handle, nullptr);
    }
    // dlopen gives the same handle for a library that is already loaded, so equal handles show
    // that both calls reached one copy.
    EXPECT_EQ(loads[0].handle, loads[1].handle);
    EXPECT_EQ(window.Unloads(), 0u);
    EXPECT_NE(LoadedMessagingLibrary(), nullptr);
}

TEST(SendMMSCallTest, WhateverComposeAnswersTheResultIs999) {
    // The cast is needed because 0x80004005 does not fit a signed 32-bit value; it becomes
    // -2147467259. With the two limits, the list covers zero and both signs.
    const std::int32_t composeResults[] = {
        0, 1, -1, static_cast<std::int32_t>(0x80004005u), INT32_MIN, INT32_MAX};
    for (const std::int32_t composeResult : composeResults) {
        SCOPED_TRACE(testing::Message() << "compose answers " << composeResult);
        SetComposeResult(composeResult);
        // Read again on each pass, since every SendMMS call moves the next record's index on by
        // one.
        const std::size_t before = ComposeCallsSoFar();

        EXPECT_EQ(SendMMS(0xDEADBEEF, 2, 3, AllOnes), 999);

        ASSERT_EQ(ComposeLog().callCount, before + 1);
        ExpectRecord(before, ExpectedRecord(0xDEADBEEF, 2, 3, AllOnes));
    }
}

}  // namespace
}  // namespace quorvel::test
