// Shared by the SendMMS tests: the stand-in's log, the record the tests expect, and the
// loader calls made during one piece of a test.
#ifndef QUORVEL_MMS_TESTS_MMS_TEST_SUPPORT_H
#define QUORVEL_MMS_TESTS_MMS_TEST_SUPPORT_H

#include <dlfcn.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "loader_spy.h"
#include "stand_in/stand_in_log.h"

namespace quorvel::test {

inline constexpr const char* MessagingLibraryLinuxName = "libcemapi.so";
inline constexpr std::uintptr_t AllOnes = ~std::uintptr_t{0};

// Eleven words of 8 bytes on a 64-bit build, of 4 bytes on a 32-bit one.
inline constexpr std::uintptr_t ExpectedRecordSize = sizeof(std::uintptr_t) == 8 ? 88 : 44;

using RecordWords = std::array<std::uintptr_t, StandInRecordWords>;

inline RecordWords ExpectedRecord(std::uintptr_t first, std::uintptr_t second, std::uintptr_t third,
                                  std::uintptr_t fourth) {
    return {ExpectedRecordSize, 0, first, 0, 0, second, third, fourth, 1, 0, 0};
}

// The messaging library if something already loaded it under its Linux name; loads nothing.
inline void* LoadedMessagingLibrary() {
    return LoadUnwatched(MessagingLibraryLinuxName, RTLD_NOW | RTLD_NOLOAD);
}

// The loader calls made since the mark was set.
class LoadCallWindow {
  public:
    LoadCallWindow() : firstLoad_(LoadCallCount()), firstUnload_(UnloadCallCount()) {}

    std::vector<LoadCall> Loads() const {
        std::vector<LoadCall> loads;
        for (std::size_t i = firstLoad_; i < LoadCallCount(); ++i) {
            loads.push_back(LoadCallAt(i));
        }
        return loads;
    }
    std::size_t Unloads() const { return UnloadCallCount() - firstUnload_; }

  private:
    std::size_t firstLoad_;
    std::size_t firstUnload_;
};

}  // namespace quorvel::test

#endif  // QUORVEL_MMS_TESTS_MMS_TEST_SUPPORT_H
