// The built library as the dynamic loader sees it: what it exports and what it needs.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_command.h"

namespace {

// Inspects the built library as a file, without loading it: nm supplies the symbols and readelf
// the dynamic section, and regular expressions turn their text into values the tests compare. A
// command that fails is reported where it is run, and the parsing goes on with whatever output it
// gave.
const std::string LibraryFile = QUORVEL_MMS_LIBRARY_FILE;

// The standard output of a command, which must succeed.
std::string CommandOutput(const std::vector<std::string>& command) {
    // Starts as a failure value, so success has to be reported by the run itself.
    int status = -1;
    std::string output = quorvel::testing::RunCommand(command, &status);
    EXPECT_EQ(status, 0) << quorvel::testing::CommandLine(command);
    return output;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

struct DynamicSymbol {
    char type;
    std::string name;  // without its version
};

// The dynamic symbols as `nm -D` lists them: "[value] type name[@version]".
std::vector<DynamicSymbol> DynamicSymbols(const std::string& nmOption) {
    std::vector<DynamicSymbol> symbols;
    // The address is optional because undefined symbols have none: "U dlopen@VERSION" gives type U
    // and name dlopen, while "0000000000001139 T SendMMS" gives T and SendMMS.
    const std::regex line(R"(^\s*(?:[0-9a-fA-F]+\s+)?([A-Za-z])\s+([^@\s]+)(?:@\S*)?\s*$)");
    for (const std::string& text :
         Lines(CommandOutput({NM_EXECUTABLE, "-D", nmOption, LibraryFile}))) {
        std::smatch match;
        if (std::regex_match(text, match, line)) {
            symbols.push_back({match[1].str()[0], match[2].str()});
        } else if (!text.empty()) {
            // An unparsed line fails the test rather than being skipped, since a skipped line
            // could hide an extra export.
            ADD_FAILURE() << "unexpected nm line: " << text;
        }
    }
    return symbols;
}

// The values of the dynamic section entries of one tag, as `readelf -d` prints them in [].
std::vector<std::string> DynamicEntries(const std::string& tag) {
    std::vector<std::string> values;
    // The tag goes into the pattern as it stands, so it must hold no regex characters. For SONAME,
    // a line ending in "(SONAME) Library soname: [libQuorvelMMS.so.1]" yields libQuorvelMMS.so.1.
    // Headings and other tags don't match and are passed over.
    const std::regex line("^\\s*0x[0-9a-fA-F]+\\s+\\(" + tag + "\\)\\s+.*\\[(.*)\\]\\s*$");
    for (const std::string& text : Lines(CommandOutput({READELF_EXECUTABLE, "-d", LibraryFile}))) {
        std::smatch match;
        if (std::regex_match(text, match, line)) {
            values.push_back(match[1].str());
        }
    }
    return values;
}

TEST(SendMMSExportTest, SendMMSIsTheOnlyFunctionDefinedForOthers) {
    // Markers the linker puts into every shared object.
    const std::set<std::string> linkerMarkers = {"_init", "_fini", "__bss_start", "_edata", "_end"};
    std::vector<DynamicSymbol> ours;
    for (const DynamicSymbol& symbol : DynamicSymbols("--defined-only")) {
        if (linkerMarkers.count(symbol.name) == 0) {
            ours.push_back(symbol);
        }
    }
    // Must stop the test on a mismatch, because ours[0] is read next. The message copes with an
    // empty list and names at most two symbols.
    ASSERT_EQ(ours.size(), 1u) << "first extra: " << (ours.empty() ? "" : ours[0].name) << ", "
                               << (ours.size() > 1 ? ours[1].name : "");
    EXPECT_EQ(ours[0].name, "SendMMS");
    EXPECT_EQ(ours[0].type, 'T') << "a function in the text section";
}

TEST(SendMMSExportTest, LoadsTheMessagingLibraryAtRunTimeAndNeverUnloadsIt) {
    std::set<std::string> undefined;
    for (const DynamicSymbol& symbol : DynamicSymbols("--undefined-only")) {
        undefined.insert(symbol.name);
    }
    // Being undefined here, both names are bound by the dynamic linker when the library is loaded,
    // which is also what lets a test executable put its own dlopen in front.
    EXPECT_EQ(undefined.count("dlopen"), 1u);
    EXPECT_EQ(undefined.count("dlsym"), 1u);
    EXPECT_EQ(undefined.count("dlclose"), 0u);
}

TEST(SendMMSExportTest, NeedsOnlyTheLanguageRuntimeAndNotTheMessagingLibrary) {
    // The two sanitizer runtimes are accepted so that an instrumented build passes as well.
    const std::regex runtimeLibrary(
        R"(^(libc|libdl|libm|libstdc\+\+|libgcc_s|libasan|libubsan)\.so\.[0-9]+$|^ld-linux.*)");
    const std::vector<std::string> needed = DynamicEntries("NEEDED");
    // Without this check, output that no longer matched the pattern would leave the loop empty and
    // the test would pass having compared nothing.
    EXPECT_FALSE(needed.empty()) << "readelf -d listed no NEEDED entry at all";
    for (const std::string& library : needed) {
        EXPECT_EQ(library.find("cemapi"), std::string::npos) << library;
        EXPECT_TRUE(std::regex_match(library, runtimeLibrary)) << "needs " << library;
    }
}

TEST(SendMMSExportTest, SonameCarriesTheMajorVersion) {
    const std::vector<std::string> soname = DynamicEntries("SONAME");
    ASSERT_EQ(soname.size(), 1u);
    // The soname keeps only the first number of the file's 1.0.0.1. The file name is searched
    // rather than compared because it may include a directory.
    EXPECT_EQ(soname[0], "libQuorvelMMS.so.1");
    EXPECT_NE(LibraryFile.find("libQuorvelMMS.so.1.0.0.1"), std::string::npos) << LibraryFile;
}

}  // namespace
