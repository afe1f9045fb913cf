// quorvel-qr run as a separate process: what it writes, its messages and exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "bmp_test_image.h"
#include "symbol_file.h"
#include "test_temp_dir.h"

namespace quorvel {
namespace {

using testing::FileExists;
using testing::ReadWholeFile;
using testing::TempDir;
using testing::ToUtf16;
using testing::WriteFile;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadFd(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Runs the tool with `args`, `input` on standard input (from a file, so no pipe deadlock),
// the locale variables set to `locale`, and optionally a file size limit.
Outcome RunTool(const std::vector<std::string>& args, const std::string& input = "",
                const char* locale = "C.UTF-8", rlim_t fileSizeLimit = RLIM_INFINITY) {
    TempDir io;
    WriteFile(io.File("stdin"), input);
    const std::string outPath = io.File("stdout");
    const std::string errPath = io.File("stderr");
    const pid_t child = fork();
    if (child == 0) {
        const int in = open(io.File("stdin").c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0) {
            _exit(120);
        }
        if (fileSizeLimit != RLIM_INFINITY) {
            signal(SIGXFSZ, SIG_IGN);
            const struct rlimit rl = {fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        setenv("LC_ALL", locale, 1);
        setenv("LANG", locale, 1);
        std::vector<char*> argv;
        std::string program = QUORVEL_QR_EXECUTABLE;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(121);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const int out = open(outPath.c_str(), O_RDONLY);
    const int err = open(errPath.c_str(), O_RDONLY);
    outcome.out = ReadFd(out);
    outcome.err = ReadFd(err);
    close(out);
    close(err);
    return outcome;
}

// The export's image of a UTF-8 text, written by WriteSymbolFile for comparison.
std::vector<std::uint8_t> ExportImage(const TempDir& dir, const std::string& utf8Text) {
    const std::string path = dir.File("reference.bmp");
    EXPECT_EQ(WriteSymbolFile(ToUtf16(utf8Text).c_str(), ToUtf16(path).c_str()),
              SymbolFileResult::Written);
    return ReadWholeFile(path);
}

bool IsOneLine(const std::string& text) {
    return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

// ---- Written files -----------------------------------------------------------------------------

TEST(QuorvelQr, WritesExactlyTheExportsImage) {
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // three kanji
    const struct {
        const char* name;
        std::vector<std::string> args;  // "OUT" stands for the output path
        std::string input;
        const char* locale;
        std::string text;  // what the image must hold
    } cases[] = {
        {"text argument", {"Hello", "-o", "OUT"}, "", "C.UTF-8", "Hello"},
        {"output first", {"-o", "OUT", "Hello"}, "", "C.UTF-8", "Hello"},
        {"--output=", {"Hello", "--output=OUT"}, "", "C.UTF-8", "Hello"},
        {"-oFILE", {"Hello", "-oOUT"}, "", "C.UTF-8", "Hello"},
        {"UTF-8 argument in the C locale", {japanese, "-o", "OUT"}, "", "C", japanese},
        {"UTF-8 argument in a Latin-1 locale",
         {japanese, "-o", "OUT"},
         "",
         "en_US.ISO-8859-1",
         japanese},
        {"standard input, TEXT absent", {"-o", "OUT"}, "from stdin", "C.UTF-8", "from stdin"},
        {"standard input, TEXT -", {"-", "-o", "OUT"}, "line\n", "C.UTF-8", "line\n"},
        {"a text beginning with - after --", {"-o", "OUT", "--", "-5"}, "", "C.UTF-8", "-5"},
        {"199 bytes", {std::string(199, 'w'), "-o", "OUT"}, "", "C.UTF-8", std::string(199, 'w')},
        {"missing character becomes ?", {"caf\xC3\xA9", "-o", "OUT"}, "", "C.UTF-8", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string out = dir.File("out.bmp");
        std::vector<std::string> args = c.args;
        for (std::string& a : args) {
            if (a == "OUT") {
                a = out;
            } else if (a == "-oOUT") {
                a = "-o" + out;
            } else if (a == "--output=OUT") {
                a = "--output=" + out;
            }
        }
        const Outcome outcome = RunTool(args, c.input, c.locale);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        ASSERT_TRUE(FileExists(out));
        EXPECT_TRUE(ReadWholeFile(out) == ExportImage(dir, c.text));
    }
}

// ---- No file written ---------------------------------------------------------------------------

TEST(QuorvelQr, SaysWhyNoFileWasWritten) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        const char* message;  // part of the one-line message
    } cases[] = {
        {"200 bytes", {std::string(200, 'w'), "-o", "OUT"}, "", 1, "200 bytes in code page 932"},
        {"far too long input", {"-o", "OUT"}, std::string(2000000, 'w'), 1, "longer than 199"},
        {"empty text", {"", "-o", "OUT"}, "", 1, "the text is empty"},
        {"empty standard input", {"-o", "OUT"}, "", 1, "the text is empty"},
        {"invalid UTF-8 argument", {"\xFF", "-o", "OUT"}, "", 1, "not valid UTF-8"},
        {"overlong UTF-8", {"\xC0\xAF", "-o", "OUT"}, "", 1, "not valid UTF-8"},
        {"encoded surrogate", {"\xED\xA0\x80", "-o", "OUT"}, "", 1, "not valid UTF-8"},
        {"invalid UTF-8 input", {"-o", "OUT"}, "ab\x80", 1, "not valid UTF-8"},
        {"NUL in input", {"-o", "OUT"}, std::string("a\0b", 3), 1, "NUL"},
        {"missing directory",
         {"A", "-o", "DIR/missing/x.bmp"},
         "",
         1,
         "cannot open 'DIR/missing/x.bmp' for writing: No such file or directory"},
        {"directory as output", {"A", "-o", "DIR"}, "", 1, "Is a directory"},
        {"invalid UTF-8 file name", {"A", "-o", "DIR/\xFF.bmp"}, "", 1, "file name is not valid"},
        {"no output", {"A"}, "", 2, "no output file"},
        {"two texts", {"A", "B", "-o", "OUT"}, "", 2, "more than one TEXT"},
        {"-o without a value", {"A", "-o"}, "", 2, "-o needs a file name"},
        {"-o twice", {"A", "-o", "OUT", "-o", "OUT"}, "", 2, "more than once"},
        {"unknown option", {"A", "--frobnicate", "-o", "OUT"}, "", 2, "unknown option"},
        {"standard output", {"A", "-o", "-"}, "", 2, "standard output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string out = dir.File("out.bmp");
        std::vector<std::string> args = c.args;
        std::string message = c.message;
        for (std::string& a : args) {
            if (a == "OUT") {
                a = out;
            }
            for (std::string* s : {&a, &message}) {
                const std::size_t at = s->find("DIR");
                if (at != std::string::npos) {
                    s->replace(at, 3, dir.Path());
                }
            }
        }
        const Outcome outcome = RunTool(args, c.input);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_TRUE(IsOneLine(outcome.err)) << outcome.err;
        EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.rfind("quorvel-qr: ", 0), 0u) << outcome.err;
        EXPECT_FALSE(FileExists(out));
        EXPECT_EQ(outcome.out, "");
    }
}

TEST(QuorvelQr, WriteFailureRemovesThePartialFile) {
    TempDir dir;
    const std::string out = dir.File("out.bmp");
    const Outcome outcome = RunTool({"A", "-o", out}, "", "C.UTF-8", 100000);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(IsOneLine(outcome.err)) << outcome.err;
    EXPECT_NE(outcome.err.find("File too large; the partial file was removed"), std::string::npos)
        << outcome.err;
    EXPECT_FALSE(FileExists(out));
}

TEST(QuorvelQr, ExistingFileKeptWhenNothingIsWritten) {
    TempDir dir;
    const std::string out = dir.File("out.bmp");
    WriteFile(out, "previous");
    const Outcome outcome = RunTool({std::string(300, 'x'), "-o", out});
    EXPECT_EQ(outcome.status, 1);
    const std::vector<std::uint8_t> left = ReadWholeFile(out);
    EXPECT_EQ(std::string(left.begin(), left.end()), "previous");
}

// ---- Help and version --------------------------------------------------------------------------

TEST(QuorvelQr, HelpAndVersion) {
    for (const char* option : {"-h", "--help"}) {
        SCOPED_TRACE(option);
        const Outcome outcome = RunTool({option});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out.rfind("Usage: quorvel-qr", 0), 0u) << outcome.out;
        EXPECT_EQ(outcome.err, "");
    }
    for (const char* option : {"-V", "--version"}) {
        SCOPED_TRACE(option);
        const Outcome outcome = RunTool({option});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out, "quorvel-qr 1.0.0.1\n");
        EXPECT_EQ(std::string(QUORVEL_VERSION), "1.0.0.1");
    }
}

}  // namespace
}  // namespace quorvel
