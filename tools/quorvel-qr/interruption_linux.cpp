// Linux: the signals are blocked everywhere and taken by one thread with sigwait, so no
// handler ever runs in the middle of a write.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "interruption.h"
#include "interruption_platform.h"

namespace quorvel::tool {

namespace {

// Set once the taking thread runs; the tool goes on only then, so that a signal is taken as
// soon as it comes (one that came earlier waits, pending, for the thread).
std::atomic<bool> taking{false};

void TakeSignals(sigset_t signals) {
    taking.store(true);
    taking.notify_all();
    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    StopForInterruption();
    // Ends the process by the same signal: the default action, unblocked on this thread.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, signal);
    pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached: the default action of these signals ends the process
}

}  // namespace

void TakeInterruptions() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);

    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&signals, signal);
        }
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        std::thread(TakeSignals, signals).detach();
        taking.wait(false);
    } catch (const std::system_error&) {
        // No thread to take them: they keep their default action.
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
}

}  // namespace quorvel::tool
