#include "interruption.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "interruption_platform.h"

namespace quorvel::tool {

namespace {

std::atomic<bool> interrupted{false};
std::mutex stopMutex;
std::function<void()> stopWork;  // guarded by stopMutex

}  // namespace

const std::atomic<bool>& InterruptFlag() {
    return interrupted;
}

InterruptionScope::InterruptionScope(std::function<void()> stop) {
    const std::lock_guard<std::mutex> lock(stopMutex);
    stopWork = std::move(stop);
}

InterruptionScope::~InterruptionScope() {
    // Waits while an interruption is stopping the work: the process ends from there.
    const std::lock_guard<std::mutex> lock(stopMutex);
    stopWork = nullptr;
}

void AwaitInterruption() {
    while (Interrupted()) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

UninterruptedWork::UninterruptedWork()
    : lock_(working_), scope_([this] { const std::lock_guard<std::mutex> wait(working_); }) {}

UninterruptedWork::~UninterruptedWork() {
    lock_.unlock();
    AwaitInterruption();
}

void StopForInterruption() {
    interrupted.store(true);
    const std::lock_guard<std::mutex> lock(stopMutex);
    if (stopWork) {
        stopWork();
    }
}

}  // namespace quorvel::tool
