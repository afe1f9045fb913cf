// SendMMS on Windows, run under Wine by scripts/run-windows-tests.
//
//   test_send_mms_windows with-compose | without-compose | no-library
//
// with-compose     a stand-in cemapi.dll with MailComposeMessage lies beside the program
// without-compose  the stand-in beside the program lacks MailComposeMessage
// no-library       no cemapi.dll beside the program; the current directory holds one, which
//                  must not be loaded
// Prints each case's outcome and, last, "N passed, M failed".
#include <windows.h>
// windows.h first: io.h needs its types.
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "quorvel/mms.h"
#include "small_runner.h"
#include "stand_in/stand_in_log.h"

namespace {

// The record is compared as an array of uintptr_t, so the words must be four bytes wide: eleven of
// them make the 44 bytes of RecordBytes. With eight-byte words the offsets quoted below would no
// longer hold.
static_assert(sizeof(std::uintptr_t) == 4, "the platform's 32-bit record");

using quorvel::testing::Case;
using quorvel::testing::Run;

// ---- The stand-in --------------------------------------------------------------------------

constexpr std::uintptr_t RecordBytes = 44;
// ExpectRecord indexes ExpectedRecord's vector up to this bound, so it must not exceed the eleven
// words listed there.
constexpr std::size_t RecordWords = quorvel::test::StandInRecordWords;

struct Arguments {
    std::uintptr_t first, second, third, fourth;
};

// The record the platform's compose function reads: 44 in word 0 (offset 0), the arguments in
// words 2, 5, 6 and 7 (offsets 8, 20, 24, 28), 1 in word 8 (offset 32), zero elsewhere.
std::vector<std::uintptr_t> ExpectedRecord(const Arguments& a) {
    return {RecordBytes, 0, a.first, 0, 0, a.second, a.third, a.fourth, 1, 0, 0};
}

HMODULE LoadedStandIn() {
    return GetModuleHandleW(L"cemapi.dll");
}

const quorvel::test::StandInComposeLog* ComposeLog() {
    const HMODULE standIn = LoadedStandIn();
    if (standIn == nullptr) {
        return nullptr;
    }
    const auto logFunction = reinterpret_cast<quorvel::test::StandInLogFunction>(
        reinterpret_cast<void*>(GetProcAddress(standIn, quorvel::test::StandInLogFunctionName)));
    return logFunction == nullptr ? nullptr : logFunction();
}

// Formats words as hexadecimal separated by spaces: 44, 0, 1 becomes "2C 0 1". The longest piece
// is a space, eight digits and the terminator, ten characters, which fits in the buffer.
std::string Words(const std::uintptr_t* words, std::size_t count) {
    std::string text;
    char word[16];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(word, sizeof word, "%s%lX", i == 0 ? "" : " ",
                      static_cast<unsigned long>(words[i]));
        text += word;
    }
    return text;
}

// The index counts from the first call in this process, since the log is never reset between
// cases; callers pass the callCount they read before calling.
void ExpectRecord(Case& result, std::size_t index, const Arguments& arguments) {
    const quorvel::test::StandInComposeLog* log = ComposeLog();
    if (log == nullptr || index >= log->callCount || index >= quorvel::test::StandInMaxRecords) {
        result.Expect(false, "no record " + std::to_string(index));
        return;
    }
    const std::vector<std::uintptr_t> expected = ExpectedRecord(arguments);
    const std::uintptr_t* received = log->records[index];
    bool same = true;
    for (std::size_t word = 0; word < RecordWords; ++word) {
        same = same && received[word] == expected[word];
    }
    result.Expect(same, "record " + std::to_string(index) + " is " + Words(received, RecordWords) +
                            ", expected " + Words(expected.data(), RecordWords));
}

// A null module handle names the running program's own file. The last separator is cut off with
// the file name, so C:\t\a.exe gives C:\t.
std::wstring ProgramDirectory() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    return directory.substr(0, directory.find_last_of(L"\\/"));
}

// Cuts the path exactly as ProgramDirectory does, so that the two results can be compared as plain
// strings.
std::wstring ModuleDirectory(HMODULE module) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring directory(path, length);
    return directory.substr(0, directory.find_last_of(L"\\/"));
}

// ---- Cases ---------------------------------------------------------------------------------

void RunExportCase() {
    Run("SendMMS is exported by its plain name alone", [](Case& result) {
        const HMODULE library = GetModuleHandleW(L"QuorvelMMS.dll");
        result.Expect(library != nullptr, "QuorvelMMS.dll is loaded");
        if (library == nullptr) {
            return;
        }
        const FARPROC found = GetProcAddress(library, "SendMMS");
        result.Expect(found != nullptr, "found as \"SendMMS\"");
        result.Expect(reinterpret_cast<void*>(found) == reinterpret_cast<void*>(&SendMMS),
                      "the function the import library links to");
        // A 32-bit stdcall function with four 4-byte arguments is decorated with @16, the argument
        // bytes. The name is tried with and without the leading underscore.
        result.Expect(GetProcAddress(library, "SendMMS@16") == nullptr &&
                          GetProcAddress(library, "_SendMMS@16") == nullptr,
                      "no decorated name");
    });
    // Holds only while nothing in the process has called SendMMS, so this case has to stay ahead
    // of those that do.
    Run("cemapi.dll is not loaded before the first call",
        [](Case& result) { result.Expect(LoadedStandIn() == nullptr, "already loaded"); });
}

void RunWithCompose() {
    // The first row has four different values, so swapped arguments show up; the others try zero,
    // all bits set and values around the sign bit.
    const Arguments table[] = {
        {1, 2, 3, 4},
        {0, 0, 0, 0},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x80000000u, 0x7FFFFFFFu, 0xDEADBEEFu, 0x00010002u},
        // Values that are no valid pointers: copied, never followed.
        {0x00000010u, 0xFFFF0000u, 0x0000FFFFu, 0xC0000005u},
    };

    Run("each call hands over the 44-byte record", [&](Case& result) {
        for (const Arguments& arguments : table) {
            // Before the first SendMMS call there is no log to read, which counts as zero calls.
            const std::size_t before = ComposeLog() == nullptr ? 0 : ComposeLog()->callCount;
            result.Expect(SendMMS(arguments.first, arguments.second, arguments.third,
                                  arguments.fourth) == 999,
                          "returns 999");
            const quorvel::test::StandInComposeLog* log = ComposeLog();
            result.Expect(log != nullptr && log->callCount == before + 1,
                          "the compose function was called once");
            ExpectRecord(result, before, arguments);
        }
    });

    Run("the stand-in came from the program's directory and stays loaded", [](Case& result) {
        const HMODULE standIn = LoadedStandIn();
        result.Expect(standIn != nullptr, "loaded");
        if (standIn != nullptr) {
            result.Expect(ModuleDirectory(standIn) == ProgramDirectory(),
                          "from the program's directory");
        }
    });

    Run("two calls in a row: two records, each its own", [](Case& result) {
        const std::size_t before = ComposeLog() == nullptr ? 0 : ComposeLog()->callCount;
        const Arguments one = {11, 12, 13, 14};
        const Arguments two = {21, 22, 23, 24};
        // Both calls are made before either record is checked, so a value carried over from the
        // first call would show as a mismatch in the second record.
        SendMMS(one.first, one.second, one.third, one.fourth);
        SendMMS(two.first, two.second, two.third, two.fourth);
        const quorvel::test::StandInComposeLog* log = ComposeLog();
        result.Expect(log != nullptr && log->callCount == before + 2, "two calls");
        ExpectRecord(result, before, one);
        ExpectRecord(result, before + 1, two);
    });

    Run("the compose function's failure result is ignored", [](Case& result) {
        const HMODULE standIn = LoadedStandIn();
        const auto setResult =
            reinterpret_cast<quorvel::test::StandInSetResultFunction>(reinterpret_cast<void*>(
                standIn == nullptr
                    ? nullptr
                    : GetProcAddress(standIn, quorvel::test::StandInSetResultFunctionName)));
        result.Expect(setResult != nullptr, "the stand-in takes a result");
        if (setResult == nullptr) {
            return;
        }
        const std::size_t before = ComposeLog()->callCount;
        // With its top bit set, this value is negative as an std::int32_t.
        setResult(static_cast<std::int32_t>(0x80004005u));
        result.Expect(SendMMS(5, 6, 7, 8) == 999, "returns 999");
        setResult(0);
        result.Expect(ComposeLog()->callCount == before + 1, "called");
        ExpectRecord(result, before, {5, 6, 7, 8});
    });

    Run("called as a host that looked SendMMS up by name calls it", [](Case& result) {
        using SendMMSFunction =
            int(WINAPI*)(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t);
        const auto function = reinterpret_cast<SendMMSFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"QuorvelMMS.dll"), "SendMMS")));
        result.Expect(function != nullptr, "found");
        if (function == nullptr) {
            return;
        }
        const std::size_t before = ComposeLog()->callCount;
        // Many calls: a calling convention mismatch would have wrecked the stack long before.
        const int calls = 1000;
        bool all999 = true;
        for (int i = 0; i < calls; ++i) {
            // After the first wrong answer the && skips the remaining calls, so the count check
            // below fails as well.
            all999 = all999 && function(31, 32, 33, static_cast<std::uintptr_t>(i)) == 999;
        }
        result.Expect(all999, "returns 999");
        result.Expect(ComposeLog()->callCount == before + calls, "called once a call");
        // Only the first record is checked, where i was 0. This case also uses up a thousand log
        // indexes; a case added after it may find its index past StandInMaxRecords, where
        // ExpectRecord reports no record.
        ExpectRecord(result, before, {31, 32, 33, 0});
    });
}

void RunWithoutCompose() {
    Run("a library without MailComposeMessage: 999 and nothing called", [](Case& result) {
        result.Expect(SendMMS(1, 2, 3, 4) == 999, "returns 999");
        result.Expect(SendMMS(1, 2, 3, 4) == 999, "returns 999 again");
        // Loaded, so the library was found and only the lookup failed.
        result.Expect(LoadedStandIn() != nullptr, "the stand-in was loaded");
        const quorvel::test::StandInComposeLog* log = ComposeLog();
        result.Expect(log != nullptr && log->callCount == 0,
                      "its misnamed compose function was not called");
    });
}

void RunNoLibrary() {
    Run("no library: 999, and none loaded from the current directory", [](Case& result) {
        // Establishes the setting first: a copy beside the program could be loaded legitimately
        // and would make the last check meaningless. INVALID_FILE_ATTRIBUTES is the answer for a
        // file that does not exist.
        result.Expect(GetFileAttributesW((ProgramDirectory() + L"\\cemapi.dll").c_str()) ==
                          INVALID_FILE_ATTRIBUTES,
                      "no cemapi.dll beside the program");
        // The test is only worth something if a library lies in wait there.
        result.Expect(GetFileAttributesW(L"cemapi.dll") != INVALID_FILE_ATTRIBUTES,
                      "the current directory holds a cemapi.dll");
        result.Expect(SendMMS(1, 2, 3, 4) == 999, "returns 999");
        result.Expect(SendMMS(0, 0, 0, 0) == 999, "returns 999 again");
        result.Expect(LoadedStandIn() == nullptr, "nothing loaded");
    });
}

}  // namespace

// Returns 2 for a wrong command line, before any case has run, and otherwise whatever Finish
// returns.
int wmain(int argc, wchar_t** argv) {
    // Binary mode keeps each newline a single byte instead of a carriage return and line feed.
    _setmode(_fileno(stdout), _O_BINARY);
    // Unbuffered, so outcomes already printed are not lost if a later case crashes the process.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::wstring mode = argc == 2 ? argv[1] : L"";
    if (mode != L"with-compose" && mode != L"without-compose" && mode != L"no-library") {
        std::printf("usage: test_send_mms_windows with-compose|without-compose|no-library\n");
        return 2;
    }
    // Runs before the mode's own cases because it expects cemapi.dll not to be loaded yet.
    RunExportCase();
    if (mode == L"with-compose") {
        RunWithCompose();
    } else if (mode == L"without-compose") {
        RunWithoutCompose();
    } else {
        RunNoLibrary();
    }
    return quorvel::testing::Finish();
}
