// A handle encodes and writes without allocating: malloc and its kin are replaced in this
// program, so every allocation anywhere in the process (the library, the C++ runtime, iconv)
// is counted. The sanitizers own the allocator, so their builds skip this suite.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "quorvel/quorvel.h"

#if !QUORVEL_SANITIZED && defined(__GLIBC__)
#define QUORVEL_COUNTS_ALLOCATIONS 1

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
}

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void Count() {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
}
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
    Count();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    Count();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
    Count();
    return __libc_realloc(pointer, size);
}
void free(void* pointer) {
    __libc_free(pointer);
}
}
#else
#define QUORVEL_COUNTS_ALLOCATIONS 0
#endif

namespace {

#if QUORVEL_COUNTS_ALLOCATIONS
int Discard(void* total, const void*, size_t size) {
    *static_cast<std::size_t*>(total) += size;
    return 1;
}

long CountAllocations(void (*work)()) {
    allocations = 0;
    counting = true;
    work();
    counting = false;
    return allocations;
}
#endif

TEST(LibquorvelAllocation, RepeatedEncodesAndWritesAllocateNothing) {
#if !QUORVEL_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "the allocator belongs to the sanitizer";
#else
    // The counter must see what the library would do if it allocated.
    EXPECT_GT(CountAllocations([] {
                  quorvel_encoder* encoder = nullptr;
                  quorvel_encoder_create(&encoder);
                  quorvel_encoder_destroy(encoder);
              }),
              0);

    // Made before counting starts.
    static const std::string long_bytes(2900, 'x');
    static const std::string too_long(3000, 'x');
    static quorvel_encoder* encoder = nullptr;
    ASSERT_EQ(quorvel_encoder_create(&encoder), QUORVEL_OK);
    const long counted = CountAllocations([] {
        static const char* const texts[] = {
            "Hello, world! 0123456789",
            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E 123 ABC",  // kanji
            "caf\xC3\xA9",                                   // no Shift JIS form
            "bad \xC0\x80",                                  // not UTF-8
        };
        quorvel_encode_options options;
        quorvel_encode_options_init(&options, sizeof options);
        std::size_t total = 0;
        for (int round = 0; round < 20; ++round) {
            options.level = round % 4;
            options.mask = round % 9 - 1;
            // Every text form, with and without the designator.
            options.form = QUORVEL_FORM_AUTO + round % 4;
            options.eci = round % 3 == 0 ? 1 : 0;
            for (const char* text : texts) {
                quorvel_encode_text(encoder, text, std::char_traits<char>::length(text), &options,
                                    nullptr);
            }
            quorvel_encode_bytes(encoder, long_bytes.data(), long_bytes.size(), nullptr, nullptr);
            quorvel_encode_bytes(encoder, too_long.data(), too_long.size(), nullptr, nullptr);
            options.version = 2;
            options.exact_version = 1;  // fails, and looks for the version it would need
            quorvel_encode_bytes(encoder, long_bytes.data(), 100, &options, nullptr);
            options.version = 0;
            options.exact_version = 0;
            options.form = QUORVEL_FORM_DEFAULT;
            quorvel_encode_bytes(encoder, "HELLO", 5, &options, nullptr);
            for (const quorvel_format format :
                 {QUORVEL_FORMAT_BMP, QUORVEL_FORMAT_SVG, QUORVEL_FORMAT_TEXT,
                  QUORVEL_FORMAT_BLOCKS, QUORVEL_FORMAT_EPS, QUORVEL_FORMAT_PDF,
                  QUORVEL_FORMAT_ASCII, QUORVEL_FORMAT_ANSI}) {
                quorvel_write(encoder, format, nullptr, Discard, &total);
            }
        }
        EXPECT_GT(total, 0u);
    });
    EXPECT_EQ(counted, 0) << "allocations while encoding and writing";
    // The work really ran: the last encode left its symbol.
    ASSERT_NE(quorvel_encoder_symbol(encoder), nullptr);
    EXPECT_EQ(quorvel_encoder_symbol(encoder)->width, 21);
    quorvel_encoder_destroy(encoder);
#endif
}

}  // namespace
