// The record handed to the platform's compose function.
#ifndef QUORVEL_MMS_COMPOSE_RECORD_H
#define QUORVEL_MMS_COMPOSE_RECORD_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace quorvel {

// Eleven pointer-width words. With 32-bit pointers this is exactly the platform's
// 44-byte layout; with 64-bit pointers the same words are 8 bytes each (88 bytes).
struct ComposeRecord {
    std::uintptr_t recordSize;  // the record's size in bytes
    std::uintptr_t unused1;
    std::uintptr_t firstArgument;
    std::uintptr_t unused3;
    std::uintptr_t unused4;
    std::uintptr_t secondArgument;
    std::uintptr_t thirdArgument;
    std::uintptr_t fourthArgument;
    std::uintptr_t flags;  // always 1
    std::uintptr_t unused9;
    std::uintptr_t unused10;
};

inline constexpr std::size_t ComposeRecordWords = 11;
inline constexpr std::uintptr_t ComposeRecordFlags = 1;

static_assert(std::is_standard_layout_v<ComposeRecord>);
static_assert(sizeof(ComposeRecord) == ComposeRecordWords * sizeof(std::uintptr_t),
              "the record is eleven words without padding");

// The platform's layout, byte for byte, where pointers are 32 bits wide.
static_assert(sizeof(std::uintptr_t) != 4 || sizeof(ComposeRecord) == 44);
static_assert(sizeof(std::uintptr_t) != 4 || offsetof(ComposeRecord, recordSize) == 0);
static_assert(sizeof(std::uintptr_t) != 4 || offsetof(ComposeRecord, firstArgument) == 8);
static_assert(sizeof(std::uintptr_t) != 4 || offsetof(ComposeRecord, secondArgument) == 20);
static_assert(sizeof(std::uintptr_t) != 4 || offsetof(ComposeRecord, thirdArgument) == 24);
static_assert(sizeof(std::uintptr_t) != 4 || offsetof(ComposeRecord, fourthArgument) == 28);
static_assert(sizeof(std::uintptr_t) != 4 || offsetof(ComposeRecord, flags) == 32);

// The same eleven words where pointers are 64 bits wide.
static_assert(sizeof(std::uintptr_t) != 8 || sizeof(ComposeRecord) == 88);
static_assert(sizeof(std::uintptr_t) != 8 || offsetof(ComposeRecord, firstArgument) == 16);
static_assert(sizeof(std::uintptr_t) != 8 || offsetof(ComposeRecord, flags) == 64);

// A fresh record: every word zero except the size, the four arguments and the flags.
constexpr ComposeRecord MakeComposeRecord(std::uintptr_t first, std::uintptr_t second,
                                          std::uintptr_t third, std::uintptr_t fourth) {
    ComposeRecord record{};
    record.recordSize = sizeof(ComposeRecord);
    record.firstArgument = first;
    record.secondArgument = second;
    record.thirdArgument = third;
    record.fourthArgument = fourth;
    record.flags = ComposeRecordFlags;
    return record;
}

}  // namespace quorvel

#endif  // QUORVEL_MMS_COMPOSE_RECORD_H
