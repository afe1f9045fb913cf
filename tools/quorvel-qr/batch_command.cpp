// --batch: the input is read as a stream and handed to the workers in small blocks of lines
// through a bounded queue. Each block's failures are printed in line order as soon as the
// blocks before it are done, and only counters are kept, so memory does not grow with the
// input.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "commands.h"
#include "console.h"
#include "exit_status.h"
#include "interruption.h"
#include "json_text.h"
#include "quorvel/internal/image_writers.h"
#include "symbol_job.h"
#include "write_bmp.h"

namespace quorvel::tool {

namespace {

// A longer line cannot be any symbol's text: each UTF-8 character (at most 4 bytes) becomes
// at least one byte of the code page, and no symbol holds more than MaxTextLength bytes. The
// rest of such a line is read past, never held.
constexpr std::size_t MaxLineBytes = 4 * static_cast<std::size_t>(MaxTextLength);
constexpr std::size_t MaxRawLineBytes = MaxTextLength;

// The reader hands on a block at this many lines or bytes. A worker takes a share of the lines
// waiting, smaller when few wait: a few slow lines still spread over the workers, and many
// quick ones do not take the queue's lock for every line.
constexpr std::size_t BlockLines = 256;
constexpr std::size_t BlockBytes = 16 * 1024;

// Descriptors a worker may hold at once while it replaces a file (the new file, its directory,
// the path it replaces, one more), and those left for the rest of the tool.
constexpr std::size_t DescriptorsPerWorker = 4;
constexpr std::size_t DescriptorsReserved = 16;

// The address space the C library's allocator reserves for a thread's own arena.
constexpr std::size_t AllocatorArenaBytes = sizeof(void*) == 8 ? 64u << 20 : 1u << 20;

constexpr std::chrono::milliseconds ProgressInterval(100);

struct BatchLine {
    std::int64_t number;  // from 1, counting empty lines too
    std::size_t offset;   // of its text in the block's bytes
    std::size_t length;   // without its LF or CRLF
    bool tooLong;         // longer than any symbol holds; its text was not kept
};

struct LineBlock {
    std::uint64_t sequence = 0;
    std::string bytes;
    std::vector<BatchLine> lines;
};

// What a worker reports for a share of lines, in line order: the failure messages, and the
// manifest's lines when there is a manifest.
struct ShareReport {
    std::string messages;
    std::string manifest;

    void Swap(ShareReport* other) {
        messages.swap(other->messages);
        manifest.swap(other->manifest);
    }
    void Clear() {
        messages.clear();
        manifest.clear();
    }
};

// The lines between the reader, the workers and the reporter. At most a few blocks wait and a
// bounded window of shares is taken and not yet reported, which bounds the memory whatever
// the input.
class BatchQueue {
  public:
    BatchQueue(std::size_t workers)
        : maxPending_(workers + 4), workers_(workers), reports_(2 * workers + 16) {}

    // Waits for room. False once the batch was stopped; *moreWorkers is set when no worker is
    // idle.
    bool Push(LineBlock* block, bool* moreWorkers) {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return stopped_ || pending_.size() < maxPending_; });
        if (stopped_) {
            return false;
        }
        pendingLines_ += block->lines.size();
        pending_.push_back(std::move(*block));
        *moreWorkers = idleWorkers_ == 0;
        work_.notify_one();
        return true;
    }

    // A worker's next share of the lines, in line order; false when there is none and will be
    // none.
    bool Pop(LineBlock* share) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++idleWorkers_;
        work_.wait(lock, [&] {
            return stopped_ || (ended_ && pending_.empty()) ||
                   (!pending_.empty() && nextSequence_ < nextReport_ + reports_.size());
        });
        --idleWorkers_;
        if (stopped_ || pending_.empty()) {
            return false;
        }
        LineBlock& front = pending_.front();
        const std::size_t count =
            std::clamp<std::size_t>(pendingLines_ / (2 * workers_), 1, front.lines.size() - taken_);
        const BatchLine& first = front.lines[taken_];
        const BatchLine& last = front.lines[taken_ + count - 1];
        share->bytes.assign(front.bytes, first.offset, last.offset + last.length - first.offset);
        share->lines.assign(front.lines.begin() + static_cast<std::ptrdiff_t>(taken_),
                            front.lines.begin() + static_cast<std::ptrdiff_t>(taken_ + count));
        for (BatchLine& line : share->lines) {
            line.offset -= first.offset;
        }
        share->sequence = nextSequence_++;
        taken_ += count;
        pendingLines_ -= count;
        if (taken_ == front.lines.size()) {
            pending_.pop_front();
            taken_ = 0;
            room_.notify_one();
        }
        if (!pending_.empty() && idleWorkers_ > 0) {
            work_.notify_one();
        }
        return true;
    }

    // A worker's report of a share it has done.
    void Finish(std::uint64_t sequence, ShareReport* messages) {
        const std::lock_guard<std::mutex> lock(mutex_);
        Report& report = reports_[sequence % reports_.size()];
        report.messages.Swap(messages);
        report.done = true;
        ready_.notify_all();
    }

    enum class Next { Report, Timeout, End };

    // For the reporter: the messages of the next block in line order, once it is done.
    Next TakeReport(ShareReport* messages, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        Report* report = nullptr;
        const bool ready = ready_.wait_for(lock, timeout, [&] {
            report = &reports_[nextReport_ % reports_.size()];
            return stopped_ || report->done ||
                   (ended_ && pending_.empty() && nextReport_ == nextSequence_);
        });
        if (!ready) {
            return Next::Timeout;
        }
        if (stopped_ || !report->done) {
            return Next::End;
        }
        messages->Swap(&report->messages);
        report->messages.Clear();
        report->done = false;
        ++nextReport_;
        work_.notify_one();
        return Next::Report;
    }

    void EndInput() {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        work_.notify_all();
        ready_.notify_all();
    }

    // Workers take no more blocks, the reader pushes no more, the reporter ends.
    void Stop() {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        work_.notify_all();
        ready_.notify_all();
        room_.notify_all();
    }

    void WorkerStarting() {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++runningWorkers_;
    }

    void WorkerStopped() {
        const std::lock_guard<std::mutex> lock(mutex_);
        --runningWorkers_;
        workersStopped_.notify_all();
    }

    void AwaitWorkers() {
        std::unique_lock<std::mutex> lock(mutex_);
        workersStopped_.wait(lock, [&] { return runningWorkers_ == 0; });
    }

  private:
    struct Report {
        bool done = false;
        ShareReport messages;
    };

    std::mutex mutex_;
    std::condition_variable room_;
    std::condition_variable work_;
    std::condition_variable ready_;
    std::condition_variable workersStopped_;
    const std::size_t maxPending_;
    const std::size_t workers_;
    std::deque<LineBlock> pending_;
    std::size_t pendingLines_ = 0;
    std::size_t taken_ = 0;        // lines of the first pending block already taken
    std::vector<Report> reports_;  // by sequence modulo the window
    std::uint64_t nextSequence_ = 0;
    std::uint64_t nextReport_ = 0;
    std::size_t idleWorkers_ = 0;
    std::size_t runningWorkers_ = 0;
    bool ended_ = false;
    bool stopped_ = false;
};

// The progress line on a terminal: the lines done; with the input's size known (a file),
// the share done and the time left; for a stream, the rate.
class Progress {
  public:
    Progress(std::FILE* errors, bool shown, std::int64_t inputSize)
        : errors_(errors),
          enabled_(shown),
          inputSize_(inputSize),
          start_(std::chrono::steady_clock::now()) {}

    std::mutex& Lock() { return mutex_; }
    bool Enabled() const { return enabled_; }

    // With Lock() held. `read` lines and `bytesRead` bytes have been read so far.
    void Show(std::size_t done, std::size_t read, std::uint64_t bytesRead) {
        if (!enabled_) {
            return;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        char line[160];
        int length = std::snprintf(line, sizeof line, "\rquorvel-qr: %zu lines done", done);
        if (inputSize_ > 0) {
            // The lines done of those read, times the share read: the reader runs only a
            // bounded way ahead of the workers.
            const double linesShare = read == 0 ? 0 : static_cast<double>(done) / read;
            const double bytesShare =
                std::min(1.0, static_cast<double>(bytesRead) / static_cast<double>(inputSize_));
            const double share = linesShare * bytesShare;
            length += std::snprintf(line + length, sizeof line - length, ", %d%%",
                                    static_cast<int>(share * 100));
            if (share > 0) {
                const auto left = static_cast<long long>(elapsed * (1 - share) / share + 0.5);
                length += std::snprintf(line + length, sizeof line - length,
                                        ", about %lld:%02lld left", left / 60, left % 60);
            }
        } else if (elapsed > 0) {
            length += std::snprintf(line + length, sizeof line - length, ", %.0f lines/s",
                                    done / elapsed);
        }
        std::fputs(line, errors_);
        std::fputs("\033[K", errors_);  // the rest of a longer line before
        std::fflush(errors_);
        visible_ = true;
    }
    void Clear() {
        if (visible_) {
            std::fputs("\r\033[K", errors_);
            std::fflush(errors_);
            visible_ = false;
        }
    }

  private:
    std::FILE* errors_;
    bool enabled_;
    std::int64_t inputSize_;  // -1 for a stream
    std::chrono::steady_clock::time_point start_;
    bool visible_ = false;
    std::mutex mutex_;
};

// Shared by the threads of a batch.
struct BatchWork {
    const Options* options;
    bool exportImage;
    EncodeSettings encoding;
    TextFormRequest textForm;
    ImageSettings image;
    std::string tooLongMessage;
    std::FILE* errors;
    BatchQueue* queue;
    Progress* progress;
    std::atomic<std::size_t> linesRead{0};  // non-empty lines handed on
    std::atomic<std::uint64_t> bytesRead{0};
    std::atomic<std::size_t> written{0};
    std::atomic<std::size_t> failed{0};
    std::atomic<std::size_t> unreported{0};  // failures whose message found no memory
    std::FILE* manifest = nullptr;           // --manifest, written by the reporter alone
    int manifestError = 0;                   // the first failed manifest write's error
};

// Writes one line's image; on success *encoder holds its symbol when a manifest needs it.
// Each worker converts with its own converter: a converter keeps state.
struct WorkerTools {
    QREncoder* encoder;
    platform::CodePage932 codePage;
};

// Writes one line's image; on success the encoder's version, level and mask describe its
// symbol, for a manifest. *warning names characters the library image turned into '?'.
bool WriteLine(const BatchWork& work, std::string_view text, const std::string& path,
               WorkerTools* tools, std::string* warning, std::string* error) {
    QREncoder* const encoder = tools->encoder;
    if (work.exportImage) {
        SymbolFileReport exported;
        if (!WriteExportImage(text, path, work.options->strict, warning, error, &exported)) {
            return false;
        }
        // What the export reports it drew.
        encoder->version = exported.symbol.version;
        encoder->level = exported.symbol.level;
        encoder->maskNumber = exported.symbol.maskNumber;
        return true;
    }
    SymbolText symbolText;
    return PrepareFormText(text, work.textForm, &tools->codePage, &symbolText, error) ==
               TextOutcome::Ready &&
           EncodeSymbol(encoder, work.encoding, symbolText, error) &&
           WriteImageFile(*encoder, work.image, path, error);
}

// One line of the manifest: {"line":3,"output":"out/3.png","status":"written",...}.
void AppendManifestLine(std::string* manifest, std::int64_t lineNumber, const std::string& path,
                        const QREncoder* symbol, const std::string& error) {
    *manifest += "{\"line\":" + std::to_string(lineNumber) + ",\"output\":" + JsonString(path);
    if (symbol == nullptr) {
        *manifest += ",\"status\":\"failed\",\"message\":" + JsonString(error) +
                     ",\"version\":null,\"level\":null,\"mask\":null}\n";
        return;
    }
    *manifest += ",\"status\":\"written\"";
    if (symbol->version == 0) {
        *manifest += ",\"version\":null,\"level\":null,\"mask\":null}\n";
        return;
    }
    *manifest += ",\"version\":" + std::to_string(symbol->version) +
                 ",\"level\":" + JsonString(LevelName(symbol->level)) +
                 ",\"mask\":" + std::to_string(symbol->maskNumber) + "}\n";
}

void WriteBlock(BatchWork* work, const LineBlock& block, WorkerTools* tools, ShareReport* report) {
    std::string error;
    std::string warning;
    for (const BatchLine& line : block.lines) {
        if (Interrupted()) {
            return;  // no new write once interrupted
        }
        bool written = false;
        error.clear();
        warning.clear();
        const std::string path = FormatOutputName(work->options->pattern, line.number);
        if (line.tooLong) {
            error = work->tooLongMessage;
        } else {
            try {
                written =
                    WriteLine(*work, std::string_view(block.bytes).substr(line.offset, line.length),
                              path, tools, &warning, &error);
            } catch (const std::bad_alloc&) {
                error = "out of memory";
            }
        }
        if (!written && Interrupted()) {
            return;  // cut short by the interruption, not failed
        }
        (written ? work->written : work->failed).fetch_add(1);
        try {
            if (work->manifest != nullptr) {
                AppendManifestLine(&report->manifest, line.number, path,
                                   written ? tools->encoder : nullptr, error);
            }
            if (!warning.empty()) {
                report->messages.append("quorvel-qr: line ").append(std::to_string(line.number));
                report->messages.append(": warning: ").append(warning).append("\n");
            }
            if (!written) {
                report->messages.append("quorvel-qr: line ").append(std::to_string(line.number));
                report->messages.append(": ").append(error).append("\n");
            }
        } catch (const std::bad_alloc&) {
            work->unreported.fetch_add(written ? 0 : 1);
        }
    }
}

void RunWorker(BatchWork* work, QREncoder* encoder) {
    WorkerTools tools{encoder, {}};
    LineBlock block;
    ShareReport report;
    while (work->queue->Pop(&block)) {
        WriteBlock(work, block, &tools, &report);
        work->queue->Finish(block.sequence, &report);
        report.Clear();
    }
    work->queue->WorkerStopped();
}

void RunReporter(BatchWork* work) {
    Progress& progress = *work->progress;
    ShareReport report;
    auto shown = std::chrono::steady_clock::now();
    for (;;) {
        const BatchQueue::Next next = work->queue->TakeReport(
            &report, progress.Enabled() ? ProgressInterval : std::chrono::hours(1));
        const std::lock_guard<std::mutex> lock(progress.Lock());
        const std::size_t done = work->written.load() + work->failed.load();
        if (next == BatchQueue::Next::End) {
            // Once more when all lines are done, then cleared for the summary.
            if (!Interrupted()) {
                progress.Show(done, work->linesRead.load(), work->bytesRead.load());
                progress.Clear();
            }
            return;
        }
        if (!report.messages.empty()) {
            progress.Clear();
            std::fwrite(report.messages.data(), 1, report.messages.size(), work->errors);
        }
        // Once interrupted the tool is about to end: a line begun now might be cut short.
        if (!report.manifest.empty() && work->manifestError == 0 && !Interrupted()) {
            // Flushed share by share, so that a program can follow the manifest as it grows.
            errno = 0;
            if (std::fwrite(report.manifest.data(), 1, report.manifest.size(), work->manifest) !=
                    report.manifest.size() ||
                std::fflush(work->manifest) != 0) {
                work->manifestError = errno != 0 ? errno : EIO;
            }
        }
        report.Clear();
        const auto now = std::chrono::steady_clock::now();
        if (now - shown >= ProgressInterval || next == BatchQueue::Next::Timeout) {
            progress.Show(done, work->linesRead.load(), work->bytesRead.load());
            shown = now;
        }
    }
}

// The workers and the reporter, started as the input needs them and always joined.
class BatchThreads {
  public:
    BatchThreads(BatchWork* work, std::size_t maxWorkers) : work_(work), maxWorkers_(maxWorkers) {
        encoders_.reserve(maxWorkers);
        workers_.reserve(maxWorkers);
    }

    ~BatchThreads() {
        if (reporter_.joinable() || !workers_.empty()) {
            work_->queue->Stop();
            Join();
        }
    }

    // False with *error when not even the first worker or the reporter could start.
    bool StartReporter(std::string* error) {
        try {
            reporter_ = std::thread(RunReporter, work_);
        } catch (const std::system_error& e) {
            *error = std::string("cannot start a thread: ") + e.what();
            return false;
        }
        return true;
    }

    bool AddWorker(std::string* error) {
        if (workers_.size() == maxWorkers_) {
            return true;
        }
        // Each worker has its own record: a record is used by one thread at a time.
        std::unique_ptr<QREncoder> encoder(new (std::nothrow) QREncoder);
        if (encoder == nullptr) {
            maxWorkers_ = workers_.size();
            *error = "out of memory";
            return !workers_.empty();
        }
        work_->queue->WorkerStarting();
        try {
            workers_.emplace_back(RunWorker, work_, encoder.get());
        } catch (const std::system_error& e) {
            // The system has no more threads for us: go on with those started.
            work_->queue->WorkerStopped();
            maxWorkers_ = workers_.size();
            *error = std::string("cannot start a thread: ") + e.what();
            return !workers_.empty();
        }
        encoders_.push_back(std::move(encoder));
        return true;
    }

    void Join() {
        for (std::thread& worker : workers_) {
            worker.join();
        }
        workers_.clear();
        if (reporter_.joinable()) {
            reporter_.join();
        }
    }

  private:
    BatchWork* work_;
    std::size_t maxWorkers_;
    std::vector<std::unique_ptr<QREncoder>> encoders_;
    std::vector<std::thread> workers_;
    std::thread reporter_;
};

// Splits the input into blocks of non-empty lines and hands them on.
class LineReader {
  public:
    LineReader(BatchWork* work, BatchThreads* threads, std::size_t maxLineBytes)
        : work_(work), threads_(threads), maxLineBytes_(maxLineBytes) {}

    // False once the batch was stopped or no worker could start (*error says why).
    bool Take(const char* data, std::size_t size, std::string* error) {
        while (size > 0) {
            const char* newline = static_cast<const char*>(std::memchr(data, '\n', size));
            const std::size_t piece = newline != nullptr ? newline - data : size;
            if (!skipping_) {
                // One byte more than the limit may be the CR of a CRLF.
                if (lineLength_ + piece > maxLineBytes_ + 1) {
                    block_.bytes.resize(lineStart_);
                    block_.lines.push_back({lineNumber_, lineStart_, 0, true});
                    work_->linesRead.fetch_add(1);
                    skipping_ = true;
                    if (!HandOn(error)) {  // refused now, not at the end of the line
                        return false;
                    }
                } else {
                    block_.bytes.append(data, piece);
                    lineLength_ += piece;
                }
            }
            if (newline == nullptr) {
                return true;
            }
            EndLine();
            data += piece + 1;
            size -= piece + 1;
            if ((block_.lines.size() >= BlockLines || block_.bytes.size() >= BlockBytes) &&
                !HandOn(error)) {
                return false;
            }
        }
        return true;
    }

    // At the end of what was read so far: the lines already complete go on.
    bool Flush(std::string* error) { return block_.lines.empty() || HandOn(error); }

    // At the end of the input: a last line without a newline counts.
    bool Finish(std::string* error) {
        EndLine();
        return Flush(error);
    }

  private:
    void EndLine() {
        if (!skipping_) {
            std::size_t length = lineLength_;
            if (length > 0 && block_.bytes[lineStart_ + length - 1] == '\r') {
                --length;
            }
            if (length > 0) {
                block_.lines.push_back({lineNumber_, lineStart_, length, length > maxLineBytes_});
                work_->linesRead.fetch_add(1);
            }
            block_.bytes.resize(lineStart_ + length);
        }
        ++lineNumber_;
        skipping_ = false;
        lineStart_ = block_.bytes.size();
        lineLength_ = 0;
    }

    bool HandOn(std::string* error) {
        // The start of the current line stays for the next block.
        LineBlock next;
        next.bytes.assign(block_.bytes, lineStart_, std::string::npos);
        block_.bytes.resize(lineStart_);
        bool moreWorkers = false;
        if (!work_->queue->Push(&block_, &moreWorkers)) {
            return false;
        }
        block_ = std::move(next);
        lineStart_ = 0;
        return !moreWorkers || threads_->AddWorker(error);
    }

    BatchWork* work_;
    BatchThreads* threads_;
    std::size_t maxLineBytes_;
    LineBlock block_;
    std::int64_t lineNumber_ = 1;
    std::size_t lineStart_ = 0;   // of the current line in block_.bytes
    std::size_t lineLength_ = 0;  // held so far
    bool skipping_ = false;       // the current line is too long; the rest is read past
};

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

// The line number whose output name is `name`, or 0.
std::int64_t CounterIn(const OutputPattern& pattern, std::string_view name) {
    const std::size_t affixes = pattern.prefix.size() + pattern.suffix.size();
    if (name.size() <= affixes || name.substr(0, pattern.prefix.size()) != pattern.prefix ||
        name.substr(name.size() - pattern.suffix.size()) != pattern.suffix) {
        return 0;
    }
    const std::string_view digits = name.substr(pattern.prefix.size(), name.size() - affixes);
    if (digits.size() > 18 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    std::int64_t counter = 0;
    for (const char digit : digits) {
        counter = counter * 10 + (digit - '0');
    }
    // The padding must be the pattern's too.
    return counter > 0 && FormatOutputName(pattern, counter) == name ? counter : 0;
}

// The line whose output has the file name of `path`, when every output lies in one
// directory (*directory, "." for the current one), or 0.
std::int64_t LineOfFileName(const OutputPattern& pattern, const std::string& path,
                            std::string* directory) {
    if (!CommonDirectory(pattern, directory)) {
        return 0;
    }
    if (directory->empty()) {
        *directory = ".";
    }
    OutputPattern names = pattern;
    const std::size_t slash = names.prefix.rfind('/');
    if (slash != std::string::npos) {
        names.prefix.erase(0, slash + 1);
    }
    const std::size_t pathSlash = path.rfind('/');
    return CounterIn(names, pathSlash == std::string::npos ? path : path.substr(pathSlash + 1));
}

// The line whose image would replace the batch file itself, or 0.
std::int64_t LineOverwritingInput(const OutputPattern& pattern, const std::string& input) {
    const std::int64_t spelledAlike = CounterIn(pattern, input);
    if (spelledAlike > 0 && SameFile(FormatOutputName(pattern, spelledAlike), input)) {
        return spelledAlike;
    }
    // The batch file's own name among the outputs, however its directory is spelled.
    std::string directory;
    const std::int64_t line = LineOfFileName(pattern, input, &directory);
    return line > 0 && SameFile(FormatOutputName(pattern, line), input) ? line : 0;
}

// The line whose image would be written at `path`, whether that file exists yet or not, or
// 0: the name as the pattern spells it, or the pattern's file name in the same directory.
std::int64_t LineNamed(const OutputPattern& pattern, const std::string& path) {
    if (const std::int64_t line = CounterIn(pattern, path); line > 0) {
        return line;
    }
    std::string directory;
    const std::int64_t line = LineOfFileName(pattern, path, &directory);
    const std::size_t slash = path.rfind('/');
    const std::string pathDirectory =
        slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    return line > 0 && SameFile(pathDirectory, directory) ? line : 0;
}

// The most workers that fit `limit` (0: no limit) when each takes `each` of it beyond `reserved`.
std::size_t WorkersFitting(std::size_t limit, std::size_t reserved, std::size_t each) {
    if (limit == 0) {
        return SIZE_MAX;
    }
    return limit > reserved + each ? (limit - reserved) / each : 1;
}

// Workers that fit the descriptors and the address space the process may use, with a note
// when that is fewer than asked for.
std::size_t WorkerCount(const Options& options, std::FILE* errors) {
    std::size_t workers = options.jobs > 0 ? static_cast<std::size_t>(options.jobs)
                                           : std::thread::hardware_concurrency();
    workers = std::max<std::size_t>(workers, 1);
    const std::size_t files = OpenFileLimit();
    const std::size_t fitFiles = WorkersFitting(files, DescriptorsReserved, DescriptorsPerWorker);
    if (fitFiles < workers) {
        std::fprintf(errors,
                     "quorvel-qr: note: -j %zu instead of %zu, so that the workers' files fit "
                     "the limit of %zu open files (ulimit -n)\n",
                     fitFiles, workers, files);
        workers = fitFiles;
    }
    // Half the space for the workers' stacks and allocator arenas, the rest for everything else.
    const std::size_t space = AddressSpaceLimit();
    const std::size_t fitSpace =
        WorkersFitting(space, space / 2, ThreadStackBytes() + AllocatorArenaBytes);
    if (fitSpace < workers) {
        std::fprintf(errors,
                     "quorvel-qr: note: -j %zu instead of %zu, so that the workers fit the "
                     "address space limit of %zu MiB (ulimit -v)\n",
                     fitSpace, workers, space >> 20);
        workers = fitSpace;
    }
    return workers;
}

// Holds back the first bytes of the input until they show whether they are a UTF-8 byte order
// mark, which is no part of the first line and is dropped.
class ByteOrderMarkFilter {
  public:
    explicit ByteOrderMarkFilter(bool active) : pending_(active) {}

    // The bytes to pass on, valid until the next call; *dropped when the mark was dropped.
    std::string_view Pass(const char* data, std::size_t size, bool* dropped) {
        if (!pending_) {
            return {data, size};
        }
        constexpr std::string_view Mark = "\xEF\xBB\xBF";
        held_.append(data, size);
        if (held_.size() < Mark.size() && Mark.substr(0, held_.size()) == held_) {
            return {};  // too few bytes to tell yet
        }
        pending_ = false;
        if (held_.compare(0, Mark.size(), Mark) == 0) {
            held_.erase(0, Mark.size());
            *dropped = true;
        }
        return held_;
    }

    // What is still held back at the end of the input: a start of the mark and no more.
    std::string_view Rest() {
        if (!pending_) {
            return {};
        }
        pending_ = false;
        return held_;
    }

  private:
    bool pending_;
    std::string held_;
};

std::string TooLongMessage(const Options& options, bool exportImage) {
    if (exportImage) {
        return ExportTextTooLongMessage();
    }
    const std::size_t limit = options.raw || options.eightBit ? MaxRawLineBytes : MaxLineBytes;
    return "the text (more than " + std::to_string(limit) +
           " bytes) is longer than any QR Code symbol holds (at most " +
           std::to_string(MaxTextLength) + " digits)";
}

}  // namespace

int RunBatch(const Options& options, std::FILE* input, std::FILE* output, std::FILE* errors) {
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
    const bool fromStdin = options.batchFile == "-";
    const std::string inputName = fromStdin ? "standard input" : Quoted(options.batchFile);
    if (!fromStdin) {
        if (const std::int64_t line = LineOverwritingInput(options.pattern, options.batchFile);
            line > 0) {
            std::fprintf(errors,
                         "quorvel-qr: no file written: the image of line %lld would replace the "
                         "batch file %s itself (choose another output pattern)\n",
                         static_cast<long long>(line), inputName.c_str());
            return ExitNotWritten;
        }
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        fromStdin ? nullptr : OpenForReading(options.batchFile), &std::fclose);
    if (!fromStdin && file == nullptr) {
        std::fprintf(errors, "quorvel-qr: no file written: cannot read %s: %s\n", inputName.c_str(),
                     SystemError(errno).c_str());
        return ExitNotWritten;
    }
    std::FILE* const source = fromStdin ? input : file.get();

    // The manifest is written in place from the start, so that a pipeline can follow it; it
    // must be neither the input nor one of the images.
    const bool manifestToStdout = options.manifest == "-";
    if (!options.manifest.empty() && !manifestToStdout) {
        const std::int64_t line = LineNamed(options.pattern, options.manifest);
        const char* clash = nullptr;
        if (!fromStdin && (options.manifest == options.batchFile ||
                           SameFile(options.manifest, options.batchFile))) {
            clash = "is the batch file";
        } else if (line > 0) {
            clash = "is an output name of the pattern";
        }
        if (clash != nullptr) {
            std::fprintf(errors,
                         "quorvel-qr: no file written: the manifest %s %s (choose another "
                         "name)\n",
                         Quoted(options.manifest).c_str(), clash);
            return ExitNotWritten;
        }
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> manifest(
        options.manifest.empty() || manifestToStdout ? nullptr : OpenForWriting(options.manifest),
        &std::fclose);
    if (!options.manifest.empty() && !manifestToStdout && manifest == nullptr) {
        std::fprintf(errors, "quorvel-qr: no file written: cannot open the manifest %s: %s\n",
                     Quoted(options.manifest).c_str(), SystemError(errno).c_str());
        return ExitNotWritten;
    }

    const std::size_t maxWorkers = WorkerCount(options, errors);
    BatchQueue queue(maxWorkers);
    Progress progress(errors, IsTerminal(errors), fromStdin ? -1 : RegularFileSize(source));
    BatchWork work;
    work.options = &options;
    work.exportImage = UsesExportImage(options);
    work.encoding = EncodeSettingsOf(options);
    work.textForm = TextFormRequestOf(options);
    work.image = ImageSettingsOf(options);
    work.tooLongMessage = TooLongMessage(options, work.exportImage);
    work.errors = errors;
    work.queue = &queue;
    work.progress = &progress;
    work.manifest = manifestToStdout ? output : manifest.get();

    // An interruption stops the workers after their current line, ends the progress line and
    // says how far the batch came; the process then ends by the signal.
    const InterruptionScope interruption([&] {
        queue.Stop();
        queue.AwaitWorkers();
        const std::lock_guard<std::mutex> lock(progress.Lock());
        progress.Clear();
        std::fprintf(errors, "quorvel-qr: interrupted: %zu images written, %zu lines failed\n",
                     work.written.load(), work.failed.load());
        std::fflush(errors);
    });

    BatchThreads threads(&work, maxWorkers);
    std::string error;
    if (!threads.StartReporter(&error) || !threads.AddWorker(&error)) {
        std::fprintf(errors, "quorvel-qr: no file written: %s\n", error.c_str());
        return ExitNotWritten;
    }
    const bool bytesAsGiven = options.raw || options.eightBit;
    LineReader reader(&work, &threads, bytesAsGiven ? MaxRawLineBytes : MaxLineBytes);
    ByteOrderMarkFilter byteOrderMark(!bytesAsGiven);
    std::string readFailure;
    const std::unique_ptr<char[]> buffer(new char[64 * 1024]);
    for (;;) {
        int readError = 0;
        const std::ptrdiff_t got = ReadSome(source, buffer.get(), 64 * 1024, &readError);
        if (got < 0) {
            readFailure = "cannot read " + inputName + ": " + SystemError(readError);
        }
        if (got <= 0) {
            const std::string_view rest = byteOrderMark.Rest();
            if (reader.Take(rest.data(), rest.size(), &error)) {
                reader.Finish(&error);
            }
            break;
        }
        work.bytesRead.fetch_add(static_cast<std::uint64_t>(got));
        bool dropped = false;
        const std::string_view bytes =
            byteOrderMark.Pass(buffer.get(), static_cast<std::size_t>(got), &dropped);
        if (dropped) {
            std::fprintf(errors,
                         "quorvel-qr: dropped the UTF-8 byte order mark at the start of %s\n",
                         inputName.c_str());
        }
        if (!reader.Take(bytes.data(), bytes.size(), &error) || !reader.Flush(&error)) {
            break;
        }
    }
    queue.EndInput();
    threads.Join();
    AwaitInterruption();

    const std::size_t lines = work.linesRead.load();
    if (lines == 0 && readFailure.empty()) {
        std::fprintf(errors, "quorvel-qr: no file written: no texts in %s (every line is empty)\n",
                     inputName.c_str());
        return ExitNotWritten;
    }
    if (!readFailure.empty()) {
        std::fprintf(errors, "quorvel-qr: %s\n", readFailure.c_str());
    }
    if (!error.empty()) {
        std::fprintf(errors, "quorvel-qr: fewer workers than asked for: %s\n", error.c_str());
    }
    const std::size_t written = work.written.load();
    const std::size_t failed = work.failed.load();
    if (work.manifestError != 0) {
        std::fprintf(errors, "quorvel-qr: writing the manifest failed: %s\n",
                     SystemError(work.manifestError).c_str());
    }
    if (work.unreported.load() > 0) {
        std::fprintf(errors, "quorvel-qr: out of memory: %zu failed lines not named\n",
                     work.unreported.load());
    }
    std::fprintf(errors, "quorvel-qr: %zu of %zu images written, %zu %s failed\n", written,
                 written + failed, failed, failed == 1 ? "line" : "lines");
    return failed == 0 && readFailure.empty() && work.manifestError == 0 ? ExitWritten
                                                                         : ExitNotWritten;
}

}  // namespace quorvel::tool
