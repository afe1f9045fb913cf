// A stand-in for the platform messaging library cemapi.dll under Windows: its compose function,
// with the Windows API calling convention, copies the record it receives and answers with a
// result the test chooses. Built twice: with MailComposeMessage, and with the function under
// another name only. It never follows the words of the record, which may be any values.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "stand_in/stand_in_log.h"

#ifdef QUORVEL_STAND_IN_WITHOUT_COMPOSE
#define QUORVEL_STAND_IN_COMPOSE MailComposeMessageW
#else
#define QUORVEL_STAND_IN_COMPOSE MailComposeMessage
#endif

namespace {

quorvel::test::StandInComposeLog composeLog{};
std::int32_t composeResult = 0;

}  // namespace

extern "C" {

__declspec(dllexport) const quorvel::test::StandInComposeLog* StandInComposeLog() {
    return &composeLog;
}

__declspec(dllexport) void StandInSetComposeResult(std::int32_t result) {
    composeResult = result;
}

__declspec(dllexport) std::int32_t WINAPI QUORVEL_STAND_IN_COMPOSE(void* record) {
    if (composeLog.callCount < quorvel::test::StandInMaxRecords) {
        std::memcpy(composeLog.records[composeLog.callCount], record,
                    sizeof composeLog.records[composeLog.callCount]);
    }
    ++composeLog.callCount;
    return composeResult;
}

}  // extern "C"
