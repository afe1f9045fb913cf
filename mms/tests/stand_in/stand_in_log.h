// What the stand-in messaging library remembers of the compose calls it received.
#ifndef QUORVEL_MMS_TESTS_STAND_IN_LOG_H
#define QUORVEL_MMS_TESTS_STAND_IN_LOG_H

#include <cstddef>
#include <cstdint>

namespace quorvel::test {

inline constexpr std::size_t StandInRecordWords = 11;
inline constexpr std::size_t StandInMaxRecords = 16;

struct StandInComposeLog {
    std::size_t callCount;  // every call, even past StandInMaxRecords
    std::uintptr_t records[StandInMaxRecords][StandInRecordWords];  // copies, in call order
};

// Extra exports of the stand-in, found with dlsym on its handle.
inline constexpr const char* StandInLogFunctionName = "StandInComposeLog";
inline constexpr const char* StandInSetResultFunctionName = "StandInSetComposeResult";
using StandInLogFunction = const StandInComposeLog* (*)();
using StandInSetResultFunction = void (*)(std::int32_t result);

// The name the stand-in without the compose function uses instead, so that a lookup of any
// name but the right one is caught calling it.
inline constexpr const char* StandInMisnamedComposeName = "MailComposeMessageW";

}  // namespace quorvel::test

#endif  // QUORVEL_MMS_TESTS_STAND_IN_LOG_H
