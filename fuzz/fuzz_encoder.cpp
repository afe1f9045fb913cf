// Fuzzes Encode and its text forms with arbitrary arguments and texts and checks what every
// result must satisfy.
//
// Input: four bytes choose the arguments (each range reaching past its valid ends, with the
// extremes of a 32-bit integer among them) and the text form, the rest is the text.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_check.h"
// The tests' derivation of the format and version information from the standard, by
// polynomial division, shares nothing with the encoder's.
#include "qr_standard.h"
#include "quorvel/qr_encoder.h"
#include "quorvel/text_forms.h"

using quorvel::QREncoder;
using quorvel::TextForm;
using quorvel::TextFormOptions;

namespace {

constexpr std::uint8_t Garbage = 0xA5;

struct Arguments {
    std::int32_t level;
    std::int32_t requestedVersion;
    std::int32_t allowGrow;
    std::int32_t maskNumber;
    bool terminated;  // pass a length of 0 or less and let Encode count up to the first zero
    bool library;     // Encode itself rather than EncodeInForm
    TextFormOptions form;
};

// ECI assignments at the ends of each designator length, and one past the last.
constexpr std::int32_t EciChoices[4] = {quorvel::NoEci, quorvel::EciUtf8, 16383, 16384};

// Values far outside every range, for the top eight values of an argument byte.
constexpr std::int32_t Extremes[8] = {INT32_MIN, INT32_MIN + 1, -1000,         -41,
                                      41,        1000,          INT32_MAX - 1, INT32_MAX};

std::int32_t Choose(std::uint8_t byte, std::int32_t span, std::int32_t first) {
    if (byte >= 0xF8) {
        return Extremes[byte - 0xF8];
    }
    return static_cast<std::int32_t>(byte % span) + first;
}

Arguments DecodeArguments(const std::uint8_t* data) {
    Arguments a{};
    a.level = Choose(data[0], 7, -1);              // -1..5
    a.requestedVersion = Choose(data[1], 48, -3);  // -3..44
    // Bit 0: growth; bit 2: growth as some other nonzero word; bit 1: terminated text.
    a.allowGrow = (data[2] & 1) == 0 ? 0 : ((data[2] & 4) != 0 ? INT32_MIN : 1);
    a.terminated = (data[2] & 2) != 0;
    a.maskNumber = Choose(data[3], 12, -2);  // -2..9
    // Bits 4 and 5: Encode, or the forms without Kanji, 8-bit and Shift JIS; bits 6 and 7
    // an ECI designator for the forms.
    const int form = (data[2] >> 4) & 3;
    a.library = form == 0;
    a.form.form = form == 1 ? TextForm::BytesWithoutKanji
                            : (form == 2 ? TextForm::EightBit : TextForm::ShiftJis);
    a.form.eciAssignment = a.library ? quorvel::NoEci : EciChoices[(data[2] >> 6) & 3];
    return a;
}

// ---- The symbol --------------------------------------------------------------------------

bool Dark(const QREncoder& e, int x, int y) {
    return e.modules[x][y] == 1;
}

// A finder pattern whose top-left module is (x, y): dark except the ring two modules from
// its centre.
void CheckFinder(const QREncoder& e, int x, int y) {
    for (int dx = 0; dx < 7; ++dx) {
        for (int dy = 0; dy < 7; ++dy) {
            const int ring =
                std::abs(dx - 3) > std::abs(dy - 3) ? std::abs(dx - 3) : std::abs(dy - 3);
            FUZZ_CHECK(Dark(e, x + dx, y + dy) == (ring != 2));
        }
    }
}

// The function patterns that tell a reader the symbol's level, mask and version: both copies
// of the format information, the dark module, the version information, the finders and
// timing patterns.
void CheckFunctionPatterns(const QREncoder& e) {
    const int n = e.symbolSize;
    CheckFinder(e, 0, 0);
    CheckFinder(e, n - 7, 0);
    CheckFinder(e, 0, n - 7);
    for (int i = 8; i <= n - 9; ++i) {
        FUZZ_CHECK(Dark(e, i, 6) == (i % 2 == 0));
        FUZZ_CHECK(Dark(e, 6, i) == (i % 2 == 0));
    }
    const std::uint32_t format = quorvel::standard::FormatWord(e.level, e.maskNumber);
    for (int k = 0; k < 15; ++k) {
        const bool bit = ((format >> k) & 1) != 0;
        const int fx = k <= 5 ? 8 : k == 6 ? 8 : k == 7 ? 8 : k == 8 ? 7 : 14 - k;
        const int fy = k <= 5 ? k : k == 6 ? 7 : 8;
        FUZZ_CHECK(Dark(e, fx, fy) == bit);
        const int sx = k <= 7 ? n - 1 - k : 8;
        const int sy = k <= 7 ? 8 : n - 15 + k;
        FUZZ_CHECK(Dark(e, sx, sy) == bit);
    }
    FUZZ_CHECK(Dark(e, 8, n - 8));
    if (e.version >= 7) {
        const std::uint32_t word = quorvel::standard::VersionWord(e.version);
        for (int k = 0; k < 18; ++k) {
            const bool bit = ((word >> k) & 1) != 0;
            FUZZ_CHECK(Dark(e, k / 3, n - 11 + k % 3) == bit);
            FUZZ_CHECK(Dark(e, n - 11 + k % 3, k / 3) == bit);
        }
    }
}

void CheckSymbol(const QREncoder& e, const Arguments& a) {
    FUZZ_CHECK(e.version >= 1 && e.version <= 40);
    if (a.requestedVersion >= 1) {
        FUZZ_CHECK(e.version >= a.requestedVersion);
        if (a.allowGrow == 0) {
            FUZZ_CHECK(e.version == a.requestedVersion);
        }
    }
    FUZZ_CHECK(e.symbolSize == 4 * e.version + 17);
    FUZZ_CHECK(e.level == a.level);
    FUZZ_CHECK(e.maskNumber >= 0 && e.maskNumber <= 7);
    if (a.maskNumber >= 0) {
        FUZZ_CHECK(e.maskNumber == a.maskNumber);
    }
    for (int x = 0; x < quorvel::MaxModuleSize; ++x) {
        for (int y = 0; y < quorvel::MaxModuleSize; ++y) {
            const std::uint8_t m = e.modules[x][y];
            if (x < e.symbolSize && y < e.symbolSize) {
                FUZZ_CHECK(m == 0 || m == 1);
            } else {
                FUZZ_CHECK(m == 0);
            }
        }
    }
    CheckFunctionPatterns(e);
}

// ---- The analysis --------------------------------------------------------------------------

bool IsAlphanumeric(std::uint8_t c) {
    static const char Symbols[9] = {' ', '$', '%', '*', '+', '-', '.', '/', ':'};
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           std::memchr(Symbols, c, sizeof Symbols) != nullptr;
}

// The double-byte characters that Kanji mode carries.
bool IsKanjiPair(std::uint8_t lead, std::uint8_t trail) {
    const bool firstRange = lead >= 0x81 && lead <= 0x9F && (lead != 0x9F || trail <= 0xFC);
    const bool secondRange = lead >= 0xE0 && lead <= 0xEB && (lead != 0xEB || trail <= 0xBF);
    return (firstRange || secondRange) && trail >= 0x40;
}

// The segments cover the text exactly, neighbours differ in mode, and each segment holds only
// characters its mode can carry, so no character of the text is lost or changed.
void CheckSegments(const QREncoder& e, TextForm form, const std::uint8_t* text,
                   std::int32_t length) {
    FUZZ_CHECK(e.segmentCount >= 1 && e.segmentCount <= length);
    // Only the Shift JIS form reads Kanji pairs; 8-bit is one byte segment.
    if (form == TextForm::EightBit) {
        FUZZ_CHECK(e.segmentCount == 1 && e.segmentModes[0] == 2);
    }
    std::int32_t start = 0;
    for (int k = 0; k < e.segmentCount; ++k) {
        const std::uint8_t mode = e.segmentModes[k];
        const std::int32_t count = e.segmentLengths[k];
        FUZZ_CHECK(mode <= 3);
        FUZZ_CHECK(count >= 1 && count <= length - start);
        if (k > 0) {
            FUZZ_CHECK(mode != e.segmentModes[k - 1]);
        }
        const std::uint8_t* s = text + start;
        for (std::int32_t i = 0; i < count; ++i) {
            if (mode == 0) {
                FUZZ_CHECK(s[i] >= '0' && s[i] <= '9');
            } else if (mode == 1) {
                FUZZ_CHECK(IsAlphanumeric(s[i]));
            }
        }
        if (mode == 3) {
            FUZZ_CHECK(form == TextForm::ShiftJis);
            FUZZ_CHECK(count % 2 == 0);
            for (std::int32_t i = 0; i < count; i += 2) {
                FUZZ_CHECK(IsKanjiPair(s[i], s[i + 1]));
            }
        }
        start += count;
    }
    FUZZ_CHECK(start == length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const Arguments args = DecodeArguments(data);
    const auto textBytes = static_cast<std::int32_t>(size - 4);

    // A counted text is the fuzzer's own buffer, which ends right after it, so a read past
    // the text is a sanitizer report. A terminated one gets its zero byte in a copy.
    std::vector<std::uint8_t> copy;
    const std::uint8_t* text = data + 4;
    std::int32_t length = textBytes;
    std::int32_t effectiveLength = textBytes;
    if (args.terminated || textBytes == 0) {
        copy.assign(data + 4, data + size);
        copy.push_back(0);
        text = copy.data();
        length = (data[2] & 8) != 0 ? -1 - textBytes : 0;  // any length <= 0 means terminated
        effectiveLength =
            static_cast<std::int32_t>(std::strlen(reinterpret_cast<const char*>(text)));
    }

    // A record as a fresh one may be: every byte undefined.
    static auto e = std::make_unique<QREncoder>();
    std::memset(static_cast<void*>(e.get()), Garbage, sizeof(QREncoder));
    const char* chars = reinterpret_cast<const char*>(text);

    const auto encode = [&] {
        return args.library ? e->Encode(args.level, args.requestedVersion, args.allowGrow,
                                        args.maskNumber, chars, length)
                            : e->EncodeInForm(args.form, args.level, args.requestedVersion,
                                              args.allowGrow, args.maskNumber, chars, length);
    };
    const std::int32_t result = encode();
    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(e->level == args.level);  // stored before any check

    const bool argumentsValid = args.level >= 0 && args.level <= 3 && args.requestedVersion <= 40 &&
                                args.maskNumber >= -1 && args.maskNumber <= 7;
    if (!argumentsValid || effectiveLength == 0) {
        FUZZ_CHECK(result == 0);
    }
    // A negative requested version is smaller than any; without growth nothing fits it.
    if (args.requestedVersion < 0 && args.allowGrow == 0) {
        FUZZ_CHECK(result == 0);
    }
    if (argumentsValid && effectiveLength >= 1 && effectiveLength <= quorvel::MaxTextLength) {
        CheckSegments(*e, args.form.form, text, effectiveLength);
    }
    if (result == 1 && args.form.eciAssignment != quorvel::NoEci) {
        // The stream opens with the ECI mode indicator 0111 and the designator's first bits:
        // 0 for a one-byte designator, 10 for two bytes, 110 for three.
        const std::uint8_t first = e->dataCodewords[0];
        const std::uint8_t second = e->dataCodewords[1];
        FUZZ_CHECK(first >> 4 == 0x7);
        const std::int32_t prefix = args.form.eciAssignment < 128     ? 0x0
                                    : args.form.eciAssignment < 16384 ? 0x8
                                                                      : 0xC;
        const std::int32_t prefixMask = prefix == 0x0 ? 0x8 : (prefix == 0x8 ? 0xC : 0xE);
        FUZZ_CHECK((first & prefixMask) == prefix);
        if (args.form.eciAssignment == quorvel::EciUtf8) {
            FUZZ_CHECK((first & 0xF) == 0x1 && (second >> 4) == 0xA);  // 0001 1010
        }
    }
    if (result == 0) {
        // Nothing of a symbol is written after a failure, and the mask stays as given.
        FUZZ_CHECK(e->maskNumber == args.maskNumber);
        for (int x = 0; x < quorvel::MaxModuleSize; ++x) {
            for (int y = 0; y < quorvel::MaxModuleSize; ++y) {
                FUZZ_CHECK(e->modules[x][y] == Garbage);
            }
        }
        return 0;
    }
    CheckSymbol(*e, args);

    // The same input again in the same record must draw the same symbol.
    static std::uint8_t first[quorvel::MaxModuleSize][quorvel::MaxModuleSize];
    std::memcpy(first, e->modules, sizeof first);
    const std::int32_t version = e->version;
    const std::int32_t mask = e->maskNumber;
    const std::int32_t again = encode();
    FUZZ_CHECK(again == 1);
    FUZZ_CHECK(e->version == version && e->maskNumber == mask);
    FUZZ_CHECK(std::memcmp(first, e->modules, sizeof first) == 0);
    // The Shift JIS form without ECI is Encode itself.
    if (!args.library && args.form.form == TextForm::ShiftJis &&
        args.form.eciAssignment == quorvel::NoEci) {
        FUZZ_CHECK(e->Encode(args.level, args.requestedVersion, args.allowGrow, args.maskNumber,
                             chars, length) == 1);
        FUZZ_CHECK(std::memcmp(first, e->modules, sizeof first) == 0);
    }
    return 0;
}
