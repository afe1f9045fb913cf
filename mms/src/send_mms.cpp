// SendMMS: binds to the platform messaging library at run time and opens its compose screen.
#include <cstdint>

#include "compose_record.h"
#include "platform/dynamic_library.h"
#include "quorvel/mms.h"

namespace {

constexpr int SendMMSResult = 999;
constexpr const char* MessagingLibraryName = "cemapi.dll";
constexpr const char* ComposeFunctionName = "MailComposeMessage";

// The compose function takes the record's address; its result is never examined.
using ComposeFunction = std::int32_t(QUORVEL_MMS_CALL*)(void* record);

}  // namespace

extern "C" QUORVEL_MMS_API int QUORVEL_MMS_CALL SendMMS(std::uintptr_t first, std::uintptr_t second,
                                                        std::uintptr_t third,
                                                        std::uintptr_t fourth) {
    // Loaded and looked up afresh on every call, and never unloaded: the platform keeps
    // the library for the life of the process.
    const quorvel::platform::LibraryHandle library =
        quorvel::platform::LoadLibraryByName(MessagingLibraryName);
    if (library == nullptr) {
        return SendMMSResult;
    }
    const quorvel::platform::FunctionAddress found =
        quorvel::platform::FindFunction(library, ComposeFunctionName);
    if (found == nullptr) {
        return SendMMSResult;
    }
    const auto compose = reinterpret_cast<ComposeFunction>(found);

    quorvel::ComposeRecord record = quorvel::MakeComposeRecord(first, second, third, fourth);
    static_cast<void>(compose(&record));
    return SendMMSResult;
}
