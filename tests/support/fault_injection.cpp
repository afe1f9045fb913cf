// The wrappers of fault_injection.h. Each one asks the calling thread's plan, if any, whether
// to fail; otherwise it calls the next definition of the function (the sanitizer's interceptor
// or the C library's own), found once through dlsym(RTLD_NEXT).
#include "fault_injection.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace quorvel::testing {

namespace {

thread_local FaultPlan* tPlan = nullptr;

constexpr const char* Names[SystemCallKinds] = {
    "open",     "openat",   "write",     "fstat", "fstatat", "fchmod", "fchown",
    "renameat", "unlinkat", "ftruncate", "flock", "close",   "fcntl",
};

template <typename Function>
Function Next(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::fprintf(stderr, "fault injection: no next definition of %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

// True (with errno set) when the plan fails this call.
bool Injected(SystemCall call) {
    FaultPlan* plan = tPlan;
    int error = 0;
    if (plan == nullptr || !plan->Count(call, &error)) {
        return false;
    }
    errno = error;
    return true;
}

bool TakesMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

}  // namespace

const char* SystemCallName(SystemCall call) {
    return Names[static_cast<std::size_t>(call)];
}

FaultPlan::FaultPlan(std::initializer_list<Fault> faults) : faults_(faults) {
    tPlan = this;
}

FaultPlan::FaultPlan(const std::vector<Fault>& faults) : faults_(faults) {
    tPlan = this;
}

FaultPlan::~FaultPlan() {
    tPlan = nullptr;
}

bool FaultPlan::Count(SystemCall call, int* error) {
    const int seen = ++counts_[static_cast<std::size_t>(call)];
    for (const Fault& fault : faults_) {
        if (fault.call == call && fault.nth == seen) {
            ++reached_;
            *error = fault.error;
            return true;
        }
    }
    return false;
}

}  // namespace quorvel::testing

using quorvel::testing::Injected;
using quorvel::testing::Next;
using quorvel::testing::SystemCall;
using quorvel::testing::TakesMode;

extern "C" {

// open and openat take a mode only with O_CREAT or O_TMPFILE.
#define QUORVEL_WRAP_OPEN(name)                                               \
    int name(const char* path, int flags, ...) {                              \
        mode_t mode = 0;                                                      \
        if (TakesMode(flags)) {                                               \
            va_list args;                                                     \
            va_start(args, flags);                                            \
            mode = static_cast<mode_t>(va_arg(args, unsigned));               \
            va_end(args);                                                     \
        }                                                                     \
        static const auto next = Next<int (*)(const char*, int, ...)>(#name); \
        return Injected(SystemCall::Open) ? -1 : next(path, flags, mode);     \
    }
#define QUORVEL_WRAP_OPENAT(name)                                                      \
    int name(int directory, const char* path, int flags, ...) {                        \
        mode_t mode = 0;                                                               \
        if (TakesMode(flags)) {                                                        \
            va_list args;                                                              \
            va_start(args, flags);                                                     \
            mode = static_cast<mode_t>(va_arg(args, unsigned));                        \
            va_end(args);                                                              \
        }                                                                              \
        static const auto next = Next<int (*)(int, const char*, int, ...)>(#name);     \
        return Injected(SystemCall::Openat) ? -1 : next(directory, path, flags, mode); \
    }
QUORVEL_WRAP_OPEN(open)
QUORVEL_WRAP_OPEN(open64)
QUORVEL_WRAP_OPENAT(openat)
QUORVEL_WRAP_OPENAT(openat64)

ssize_t write(int fd, const void* data, size_t size) {
    static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
    return Injected(SystemCall::Write) ? -1 : next(fd, data, size);
}

int fstat(int fd, struct stat* status) {
    static const auto next = Next<int (*)(int, struct stat*)>("fstat");
    return Injected(SystemCall::Fstat) ? -1 : next(fd, status);
}

int fstatat(int directory, const char* path, struct stat* status, int flags) {
    static const auto next = Next<int (*)(int, const char*, struct stat*, int)>("fstatat");
    return Injected(SystemCall::Fstatat) ? -1 : next(directory, path, status, flags);
}

int fchmod(int fd, mode_t mode) {
    static const auto next = Next<int (*)(int, mode_t)>("fchmod");
    return Injected(SystemCall::Fchmod) ? -1 : next(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
    static const auto next = Next<int (*)(int, uid_t, gid_t)>("fchown");
    return Injected(SystemCall::Fchown) ? -1 : next(fd, owner, group);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
    static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
    return Injected(SystemCall::Renameat) ? -1 : next(fromDirectory, from, toDirectory, to);
}

int unlinkat(int directory, const char* path, int flags) {
    static const auto next = Next<int (*)(int, const char*, int)>("unlinkat");
    return Injected(SystemCall::Unlinkat) ? -1 : next(directory, path, flags);
}

int ftruncate(int fd, off_t length) {
    static const auto next = Next<int (*)(int, off_t)>("ftruncate");
    return Injected(SystemCall::Ftruncate) ? -1 : next(fd, length);
}

int flock(int fd, int operation) {
    static const auto next = Next<int (*)(int, int)>("flock");
    return Injected(SystemCall::Flock) ? -1 : next(fd, operation);
}

int close(int fd) {
    static const auto next = Next<int (*)(int)>("close");
    if (Injected(SystemCall::Close)) {
        // As the kernel does: the descriptor is released even when close reports an error.
        const int error = errno;
        next(fd);
        errno = error;
        return -1;
    }
    return next(fd);
}

int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    static const auto next = Next<int (*)(int, int, ...)>("fcntl");
    return Injected(SystemCall::Fcntl) ? -1 : next(fd, command, argument);
}

}  // extern "C"
