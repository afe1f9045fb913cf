#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "commands.h"
#include "console.h"
#include "exit_status.h"
#include "image_writers.h"
#include "symbol_job.h"
#include "write_bmp.h"

namespace quorvel::tool {

namespace {

// A batch file beyond this is refused rather than read into memory.
constexpr std::size_t MaxBatchBytes = std::size_t{1} << 30;

struct BatchLine {
    std::int64_t lineNumber;  // from 1, counting empty lines too
    std::string_view text;    // without its LF or CRLF
};

struct LineOutcome {
    bool written = false;
    std::string error;
};

// Shared by the workers: each takes the next line by its index and writes only that line's
// outcome, so nothing else needs a lock.
struct BatchWork {
    const Options* options;
    bool exportImage;
    EncodeSettings encoding;
    ImageSettings image;
    const std::vector<BatchLine>* lines;
    std::vector<LineOutcome>* outcomes;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
};

std::vector<BatchLine> SplitLines(std::string_view content) {
    std::vector<BatchLine> lines;
    std::int64_t lineNumber = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        ++lineNumber;
        std::size_t end = content.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? content.size() : end + 1;
        if (end == std::string_view::npos) {
            end = content.size();
        }
        if (end > start && content[end - 1] == '\r') {
            --end;
        }
        if (end > start) {
            lines.push_back({lineNumber, content.substr(start, end - start)});
        }
        start = next;
    }
    return lines;
}

LineOutcome WriteLine(const BatchWork& work, const BatchLine& line, QREncoder* encoder) {
    LineOutcome outcome;
    const std::string path = FormatOutputName(work.options->pattern, line.lineNumber);
    if (work.exportImage) {
        outcome.written = WriteExportImage(line.text, path, &outcome.error);
        return outcome;
    }
    std::string bytes;
    outcome.written = PrepareSymbolText(line.text, work.options->raw, &bytes, &outcome.error) &&
                      EncodeSymbol(encoder, work.encoding, bytes, &outcome.error) &&
                      WriteImageFile(*encoder, work.image, path, &outcome.error);
    return outcome;
}

void RunWorker(BatchWork* work, QREncoder* encoder) {
    const std::vector<BatchLine>& lines = *work->lines;
    for (;;) {
        const std::size_t index = work->next.fetch_add(1);
        if (index >= lines.size()) {
            return;
        }
        (*work->outcomes)[index] = WriteLine(*work, lines[index], encoder);
        work->finished.fetch_add(1);
    }
}

void ShowProgress(std::FILE* errors, std::size_t finished, std::size_t total) {
    std::fprintf(errors, "\rquorvel-qr: %zu/%zu lines", finished, total);
    std::fflush(errors);
}

bool ReadBatchFile(const Options& options, std::FILE* input, std::string* content,
                   std::string* error) {
    const bool fromStdin = options.batchFile == "-";
    std::FILE* file = fromStdin ? input : OpenForReading(options.batchFile);
    if (file == nullptr) {
        *error = "cannot read " + Quoted(options.batchFile) + ": " + SystemError(errno);
        return false;
    }
    int readError = 0;
    const ReadResult result = ReadAll(file, MaxBatchBytes, content, &readError);
    if (!fromStdin) {
        std::fclose(file);
    }
    const std::string name = fromStdin ? "standard input" : Quoted(options.batchFile);
    switch (result) {
        case ReadResult::Read:
            return true;
        case ReadResult::TooLong:
            *error = name + " is larger than 1 GiB; split it into smaller batches";
            return false;
        case ReadResult::Failed:
            *error = "cannot read " + name + ": " + SystemError(readError);
            return false;
    }
    return false;
}

// The directory every output name lies in, when the counter is not part of it ("" for the
// current directory).
bool CommonDirectory(const OutputPattern& pattern, std::string* directory) {
    const std::string first = FormatOutputName(pattern, 1);
    const std::string second = FormatOutputName(pattern, 2);
    const std::size_t slash = first.rfind('/');
    if (slash == std::string::npos) {
        directory->clear();
        return true;
    }
    *directory = first.substr(0, slash == 0 ? 1 : slash);
    return second.compare(0, slash + 1, first, 0, slash + 1) == 0;
}

}  // namespace

int RunBatch(const Options& options, std::FILE* input, std::FILE* errors) {
    if (options.type == ImageType::Png && !PngAvailable()) {
        std::fprintf(errors, "quorvel-qr: no file written: %s\n", PngMissingMessage());
        return ExitNotWritten;
    }
    // Said once rather than for every line; the tool creates no directories.
    std::string directory;
    if (CommonDirectory(options.pattern, &directory) && !directory.empty() &&
        !IsDirectory(directory)) {
        std::fprintf(errors,
                     "quorvel-qr: no file written: the output directory %s does not exist "
                     "(create it first)\n",
                     Quoted(directory).c_str());
        return ExitNotWritten;
    }
    std::string content;
    std::string error;
    if (!ReadBatchFile(options, input, &content, &error)) {
        std::fprintf(errors, "quorvel-qr: no file written: %s\n", error.c_str());
        return ExitNotWritten;
    }
    const std::vector<BatchLine> lines = SplitLines(content);
    if (lines.empty()) {
        const std::string name =
            options.batchFile == "-" ? "standard input" : Quoted(options.batchFile);
        std::fprintf(errors, "quorvel-qr: no file written: no texts in %s (every line is empty)\n",
                     name.c_str());
        return ExitNotWritten;
    }

    std::vector<LineOutcome> outcomes(lines.size());
    BatchWork work;
    work.options = &options;
    work.exportImage = UsesExportImage(options);
    work.encoding = EncodeSettingsOf(options);
    work.image = ImageSettingsOf(options);
    work.lines = &lines;
    work.outcomes = &outcomes;

    std::size_t workers = options.jobs > 0 ? static_cast<std::size_t>(options.jobs)
                                           : std::thread::hardware_concurrency();
    workers = workers < 1 ? 1 : (workers > lines.size() ? lines.size() : workers);

    // Each worker has its own record: a record is used by one thread at a time.
    std::vector<std::unique_ptr<QREncoder>> encoders;
    while (encoders.size() < workers) {
        std::unique_ptr<QREncoder> encoder(new (std::nothrow) QREncoder);
        if (encoder == nullptr) {
            break;
        }
        encoders.push_back(std::move(encoder));
    }
    if (encoders.empty()) {
        std::fprintf(errors, "quorvel-qr: no file written: out of memory\n");
        return ExitNotWritten;
    }

    std::vector<std::thread> threads;
    for (std::unique_ptr<QREncoder>& encoder : encoders) {
        try {
            threads.emplace_back(RunWorker, &work, encoder.get());
        } catch (const std::system_error&) {
            break;  // the system has no more threads for us: go on with those started
        }
    }
    if (threads.empty()) {
        RunWorker(&work, encoders.front().get());
    }

    const bool progress = IsTerminal(errors);
    if (progress) {
        // Shown at least once, and once more when all lines are done.
        for (;;) {
            const std::size_t finished = work.finished.load();
            ShowProgress(errors, finished, lines.size());
            if (finished == lines.size()) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (progress) {
        std::fputs("\r\033[K", errors);  // clear the progress line
    }

    std::size_t written = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (outcomes[i].written) {
            ++written;
        } else {
            std::fprintf(errors, "quorvel-qr: line %lld: %s\n",
                         static_cast<long long>(lines[i].lineNumber), outcomes[i].error.c_str());
        }
    }
    const std::size_t failed = lines.size() - written;
    std::fprintf(errors, "quorvel-qr: %zu of %zu images written, %zu %s failed\n", written,
                 lines.size(), failed, failed == 1 ? "line" : "lines");
    return failed == 0 ? ExitWritten : ExitNotWritten;
}

}  // namespace quorvel::tool
