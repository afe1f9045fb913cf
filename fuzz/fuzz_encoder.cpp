// Fuzzes Encode with arbitrary arguments and texts and checks what every result must satisfy.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "quorvel/qr_encoder.h"

using quorvel::QREncoder;

namespace {

// Aborts with a readable reason so a finding says which invariant broke.
#define FUZZ_CHECK(cond)                                                   \
    do {                                                                   \
        if (!(cond)) {                                                     \
            __builtin_printf("invariant failed: %s (line %d)\n", #cond, __LINE__); \
            std::abort();                                                  \
        }                                                                  \
    } while (0)

struct Arguments {
    std::int32_t level;
    std::int32_t requestedVersion;
    std::int32_t allowGrow;
    std::int32_t maskNumber;
    bool terminated;  // pass length 0 and let Encode count up to the first zero byte
};

// The first four bytes choose the arguments, each range reaching past its valid ends.
Arguments DecodeArguments(const std::uint8_t* data) {
    Arguments a{};
    a.level = static_cast<std::int32_t>(data[0] % 7) - 1;             // -1..5
    a.requestedVersion = static_cast<std::int32_t>(data[1] % 48) - 3;  // -3..44
    a.allowGrow = data[2] & 1;
    a.terminated = (data[2] & 2) != 0;
    a.maskNumber = static_cast<std::int32_t>(data[3] % 12) - 2;       // -2..9
    return a;
}

void CheckSymbol(const QREncoder& enc, const Arguments& a) {
    FUZZ_CHECK(enc.version >= 1 && enc.version <= 40);
    if (a.requestedVersion >= 1 && a.requestedVersion <= 40) {
        FUZZ_CHECK(enc.version >= a.requestedVersion);
        if (!a.allowGrow) FUZZ_CHECK(enc.version == a.requestedVersion);
    }
    FUZZ_CHECK(enc.symbolSize == 4 * enc.version + 17);
    FUZZ_CHECK(enc.maskNumber >= 0 && enc.maskNumber <= 7);
    if (a.maskNumber >= 0) FUZZ_CHECK(enc.maskNumber == a.maskNumber);
    for (int x = 0; x < quorvel::MaxModuleSize; ++x) {
        for (int y = 0; y < quorvel::MaxModuleSize; ++y) {
            const std::uint8_t m = enc.modules[x][y];
            if (x < enc.symbolSize && y < enc.symbolSize) {
                FUZZ_CHECK(m == 0 || m == 1);
            } else {
                FUZZ_CHECK(m == 0);
            }
        }
    }
}

void CheckSegments(const QREncoder& enc, std::int32_t length) {
    FUZZ_CHECK(enc.segmentCount >= 1 && enc.segmentCount <= length);
    std::int64_t covered = 0;
    for (int k = 0; k < enc.segmentCount; ++k) {
        FUZZ_CHECK(enc.segmentModes[k] <= 3);
        FUZZ_CHECK(enc.segmentLengths[k] >= 1);
        if (k > 0) FUZZ_CHECK(enc.segmentModes[k] != enc.segmentModes[k - 1]);
        covered += enc.segmentLengths[k];
    }
    FUZZ_CHECK(covered == length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const Arguments args = DecodeArguments(data);
    // A zero byte after the text, so the terminated form never reads past the buffer.
    std::vector<char> text(data + 4, data + size);
    text.push_back('\0');
    const auto textBytes = static_cast<std::int32_t>(size - 4);
    const std::int32_t length = args.terminated ? 0 : textBytes;
    const std::int32_t effectiveLength =
        args.terminated ? static_cast<std::int32_t>(std::strlen(text.data())) : textBytes;

    static auto enc = std::make_unique<QREncoder>();
    const std::int32_t result = enc->Encode(args.level, args.requestedVersion, args.allowGrow,
                                            args.maskNumber, text.data(), length);
    FUZZ_CHECK(result == 0 || result == 1);

    const bool argumentsValid = args.level >= 0 && args.level <= 3 &&
                                args.requestedVersion <= 40 && args.maskNumber >= -1 &&
                                args.maskNumber <= 7;
    if (!argumentsValid || effectiveLength == 0) {
        FUZZ_CHECK(result == 0);
        return 0;
    }
    if (effectiveLength <= quorvel::MaxTextLength) CheckSegments(*enc, effectiveLength);
    if (result == 0) return 0;
    CheckSymbol(*enc, args);

    // The same input again in the same record must draw the same symbol.
    static std::uint8_t first[quorvel::MaxModuleSize][quorvel::MaxModuleSize];
    std::memcpy(first, enc->modules, sizeof first);
    const std::int32_t again = enc->Encode(args.level, args.requestedVersion, args.allowGrow,
                                           args.maskNumber, text.data(), length);
    FUZZ_CHECK(again == 1);
    FUZZ_CHECK(std::memcmp(first, enc->modules, sizeof first) == 0);
    return 0;
}
