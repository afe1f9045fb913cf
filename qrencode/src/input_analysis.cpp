// Character classes, segmentation of the text into mode segments, the data bit stream and the
// choice of version.
//
// The segmentation is two fixed greedy passes over neighbouring segments. They decide the
// content of the symbol, so they run exactly as written here, tie-breaks and the position the
// loop resumes from included; a segmentation that happens to be shorter would be a different
// symbol.
#include <cstring>

#include "quorvel/qr_encoder.h"
#include "symbol_tables.h"

namespace quorvel {

namespace {

constexpr std::int32_t kNumeric = static_cast<std::int32_t>(SegmentMode::Numeric);
constexpr std::int32_t kAlphanumeric = static_cast<std::int32_t>(SegmentMode::Alphanumeric);
constexpr std::int32_t kByte = static_cast<std::int32_t>(SegmentMode::Byte);
constexpr std::int32_t kKanji = static_cast<std::int32_t>(SegmentMode::Kanji);

constexpr std::int32_t ModeIndicatorBits = 4;

// Mode indicators, by SegmentMode.
constexpr std::int32_t ModeIndicatorTable[4] = {0x1, 0x2, 0x4, 0x8};

// First version of each version group, and one past the last.
constexpr std::int32_t GroupFirstVersion[3] = {1, 10, 27};
constexpr std::int32_t GroupEndVersion[3] = {10, 27, 41};

std::int32_t ByteOf(const char* text, std::int32_t index) {
    return static_cast<std::uint8_t>(text[index]);
}

// The segment list lives in the record's two parallel arrays; these edit it in place.
void DeleteSegment(QREncoder& e, std::int32_t k) {
    const std::int32_t moved = e.segmentCount - 1 - k;
    if (moved > 0) {
        std::memmove(&e.segmentModes[k], &e.segmentModes[k + 1],
                     static_cast<std::size_t>(moved) * sizeof e.segmentModes[0]);
        std::memmove(&e.segmentLengths[k], &e.segmentLengths[k + 1],
                     static_cast<std::size_t>(moved) * sizeof e.segmentLengths[0]);
    }
    --e.segmentCount;
}

// Joins segment k + 1 into segment k, which keeps its mode.
void JoinNext(QREncoder& e, std::int32_t k) {
    e.segmentLengths[k] += e.segmentLengths[k + 1];
    DeleteSegment(e, k + 1);
}

}  // namespace

// ---- Character classes and values ---------------------------------------------------------

bool QREncoder::IsNumericChar(std::int32_t ch) {
    const std::int32_t c = ch & 0xFF;
    return c >= '0' && c <= '9';
}

bool QREncoder::IsAlphanumericChar(std::int32_t ch) {
    const std::int32_t c = ch & 0xFF;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) {
        return true;
    }
    switch (c) {
        case ' ':
        case '$':
        case '%':
        case '*':
        case '+':
        case '-':
        case '.':
        case '/':
        case ':':
            return true;
        default:
            return false;
    }
}

bool QREncoder::IsKanjiPair(std::int32_t lead, std::int32_t trail) {
    const std::int32_t l = lead & 0xFF;
    const std::int32_t t = trail & 0xFF;
    if (!((l >= 0x81 && l <= 0x9F) || (l >= 0xE0 && l <= 0xEB))) {
        return false;
    }
    if (t < 0x40) {
        return false;
    }
    if (l == 0x9F && t > 0xFC) {
        return false;
    }
    if (l == 0xEB && t > 0xBF) {
        return false;
    }
    return true;
}

std::int32_t QREncoder::AlphanumericValue(std::int32_t ch) {
    const std::int32_t c = ch & 0xFF;
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    switch (c) {
        case ' ':
            return 36;
        case '$':
            return 37;
        case '%':
            return 38;
        case '*':
            return 39;
        case '+':
            return 40;
        case '-':
            return 41;
        case '.':
            return 42;
        case '/':
            return 43;
        default:
            return 44;  // ':', and any byte outside the set
    }
}

std::int32_t QREncoder::KanjiValue(std::int32_t code) {
    const std::uint32_t c = static_cast<std::uint32_t>(code) & 0xFFFFu;
    const std::uint32_t w = (c >= 0x8140u && c <= 0x9FFCu) ? c - 0x8140u : (c - 0xC140u) & 0xFFFFu;
    return static_cast<std::int32_t>((w >> 8) * 0xC0u + (w & 0xFFu));
}

// ---- Bit lengths and the bit stream -------------------------------------------------------

std::int32_t QREncoder::SegmentBitLength(std::int32_t mode, std::int32_t length,
                                         std::int32_t versionGroup) {
    std::int32_t m = mode & 0xFF;
    if (m != kNumeric && m != kAlphanumeric && m != kByte) {
        m = kKanji;
    }
    const std::int32_t n = length;
    const std::int32_t header = ModeIndicatorBits + CountIndicatorBits[m][versionGroup];
    switch (m) {
        case kNumeric: {
            std::int32_t bits = header + 10 * (n / 3);
            if (n % 3 == 1) {
                bits += 4;
            } else if (n % 3 == 2) {
                bits += 7;
            }
            return bits;
        }
        case kAlphanumeric:
            return header + 11 * (n / 2) + 6 * (n % 2);
        case kByte:
            return header + 8 * n;
        default:
            return header + 13 * (n / 2);
    }
}

std::int32_t QREncoder::AppendBits(std::int32_t position, std::int32_t value,
                                   std::int32_t bitCount) {
    // -1 is the overflow mark and stays; no other negative position is a bit count, and
    // writing at one would index before the buffer.
    if (position < 0) {
        return -1;
    }
    if (static_cast<std::int64_t>(position) + bitCount > MaxDataBits) {
        return -1;
    }
    const std::uint32_t v = static_cast<std::uint32_t>(value) & 0xFFFFu;
    for (std::int32_t i = 0; i < bitCount; ++i) {
        const std::int32_t bitNumber = bitCount - 1 - i;
        if (bitNumber >= 16 || ((v >> bitNumber) & 1u) == 0) {
            continue;
        }
        const std::int32_t p = position + i;
        dataCodewords[p / 8] |= static_cast<std::uint8_t>(0x80u >> (p % 8));
    }
    return position + bitCount;
}

// ---- Input analysis -----------------------------------------------------------------------

bool QREncoder::AnalyseInput(const char* text, std::int32_t length, std::int32_t versionGroup) {
    // No text longer than MaxTextLength fits any symbol, so refusing it here costs nothing and
    // keeps the one-segment-per-byte classification within the segment arrays.
    if (length > MaxTextLength) {
        segmentCount = 0;
        dataBitCount = -1;
        return false;
    }
    const std::int32_t g = versionGroup;
    auto bits = [g](std::int32_t mode, std::int32_t len) { return SegmentBitLength(mode, len, g); };
    std::uint8_t* const m = segmentModes;
    std::int32_t* const L = segmentLengths;

    // Classification: each character in its most compact mode, runs of one mode as a segment.
    std::memset(segmentLengths, 0, sizeof segmentLengths);
    segmentCount = 0;
    for (std::int32_t p = 0; p < length;) {
        std::int32_t mode;
        std::int32_t charLength = 1;
        if (p < length - 1 && IsKanjiPair(ByteOf(text, p), ByteOf(text, p + 1))) {
            mode = kKanji;
            charLength = 2;
        } else if (IsNumericChar(ByteOf(text, p))) {
            mode = kNumeric;
        } else if (IsAlphanumericChar(ByteOf(text, p))) {
            mode = kAlphanumeric;
        } else {
            mode = kByte;
        }
        if (segmentCount == 0 || m[segmentCount - 1] != mode) {
            m[segmentCount] = static_cast<std::uint8_t>(mode);
            L[segmentCount] = 0;
            ++segmentCount;
        }
        L[segmentCount - 1] += charLength;
        p += charLength;
    }

    // First pass: a Numeric and an Alphanumeric neighbour become one Alphanumeric segment, or
    // one of them goes into a neighbouring Byte segment, when that is shorter.
    for (std::int32_t i = 0; i < segmentCount - 1;) {
        const std::int32_t a = m[i];
        const std::int32_t b = m[i + 1];
        if (!((a == kNumeric && b == kAlphanumeric) || (a == kAlphanumeric && b == kNumeric))) {
            ++i;
            continue;
        }
        const std::int32_t u = bits(a, L[i]);
        const std::int32_t v = bits(b, L[i + 1]);
        const std::int32_t w = bits(kAlphanumeric, L[i] + L[i + 1]);
        if (u + v <= w) {
            ++i;
            continue;
        }
        bool leftQualifies = false;
        std::int32_t x = 0;
        if (i >= 1 && m[i - 1] == kByte) {
            x = bits(kByte, L[i - 1] + L[i]) + v;
            leftQualifies = x <= w + bits(kByte, L[i - 1]);
        }
        bool rightQualifies = false;
        std::int32_t y = 0;
        if (i + 2 < segmentCount && m[i + 2] == kByte) {
            y = u + bits(kByte, L[i + 1] + L[i + 2]);
            rightQualifies = y <= w + bits(kByte, L[i + 2]);
        }
        if (leftQualifies && (!rightQualifies || x < y)) {
            JoinNext(*this, i - 1);
        } else if (rightQualifies) {  // a tie goes to the right
            m[i + 1] = static_cast<std::uint8_t>(kByte);
            JoinNext(*this, i + 1);
        } else {
            if (i + 2 < segmentCount && m[i + 2] == kAlphanumeric) {
                JoinNext(*this, i + 1);
            }
            m[i] = static_cast<std::uint8_t>(kAlphanumeric);
            JoinNext(*this, i);
            if (i >= 1 && m[i - 1] == kAlphanumeric) {
                JoinNext(*this, i - 1);
            }
        }
        // i stays: the changed list is examined again from the same place.
    }

    // Second pass: any two neighbours become one Byte segment when that is shorter, counting
    // the indicators saved when the result also joins a neighbouring Byte segment.
    const std::int32_t byteHeader = CountIndicatorBits[kByte][g] + ModeIndicatorBits;
    for (std::int32_t i = 0; i < segmentCount - 1;) {
        const std::int32_t costA = bits(m[i], L[i]);
        const std::int32_t costB = bits(m[i + 1], L[i + 1]);
        std::int32_t costC = bits(kByte, L[i] + L[i + 1]);
        if (i >= 1 && m[i - 1] == kByte) {
            costC -= byteHeader;
        }
        if (i + 2 < segmentCount && m[i + 2] == kByte) {
            costC -= byteHeader;
        }
        if (costA + costB <= costC) {
            ++i;
            continue;
        }
        if (i >= 1 && m[i - 1] == kByte) {
            JoinNext(*this, i - 1);
            --i;
        }
        if (i + 2 < segmentCount && m[i + 2] == kByte) {
            JoinNext(*this, i + 1);
        }
        m[i] = static_cast<std::uint8_t>(kByte);
        JoinNext(*this, i);
        if (i >= 1) {
            --i;  // the segment before may now be worth joining too
        }
    }

    // Writing: mode indicator, count indicator and data of each segment.
    dataBitCount = 0;
    std::memset(dataCodewords, 0, sizeof dataCodewords);
    std::int32_t offset = 0;
    for (std::int32_t k = 0; k < segmentCount; ++k) {
        if (dataBitCount == -1) {
            break;
        }
        const std::int32_t mode = m[k];
        const std::int32_t len = L[k];
        const std::int32_t countWidth = CountIndicatorBits[mode][g];
        dataBitCount = AppendBits(dataBitCount, ModeIndicatorTable[mode], ModeIndicatorBits);
        dataBitCount = AppendBits(dataBitCount, mode == kKanji ? len / 2 : len, countWidth);
        const char* const s = text + offset;
        switch (mode) {
            case kNumeric: {
                std::int32_t j = 0;
                for (; j + 3 <= len; j += 3) {
                    const std::int32_t group = (ByteOf(s, j) - '0') * 100 +
                                               (ByteOf(s, j + 1) - '0') * 10 +
                                               (ByteOf(s, j + 2) - '0');
                    dataBitCount = AppendBits(dataBitCount, group, 10);
                }
                if (len - j == 2) {
                    const std::int32_t group = (ByteOf(s, j) - '0') * 10 + (ByteOf(s, j + 1) - '0');
                    dataBitCount = AppendBits(dataBitCount, group, 7);
                } else if (len - j == 1) {
                    dataBitCount = AppendBits(dataBitCount, ByteOf(s, j) - '0', 4);
                }
                break;
            }
            case kAlphanumeric: {
                std::int32_t j = 0;
                for (; j + 2 <= len; j += 2) {
                    const std::int32_t pair =
                        45 * AlphanumericValue(ByteOf(s, j)) + AlphanumericValue(ByteOf(s, j + 1));
                    dataBitCount = AppendBits(dataBitCount, pair, 11);
                }
                if (j < len) {
                    dataBitCount = AppendBits(dataBitCount, AlphanumericValue(ByteOf(s, j)), 6);
                }
                break;
            }
            case kByte:
                for (std::int32_t j = 0; j < len; ++j) {
                    dataBitCount = AppendBits(dataBitCount, ByteOf(s, j), 8);
                }
                break;
            default:
                for (std::int32_t j = 0; j + 1 < len; j += 2) {
                    dataBitCount = AppendBits(
                        dataBitCount, KanjiValue(ByteOf(s, j) * 256 + ByteOf(s, j + 1)), 13);
                }
                break;
        }
        offset += len;
    }
    return dataBitCount != -1;
}

// ---- Version selection --------------------------------------------------------------------

std::int32_t QREncoder::SelectVersion(std::int32_t requestedVersion, const char* text,
                                      std::int32_t length) {
    std::int32_t startGroup = 0;
    if (requestedVersion >= 27) {
        startGroup = 2;
    } else if (requestedVersion >= 10) {
        startGroup = 1;
    }
    for (std::int32_t g = startGroup; g <= 2; ++g) {
        if (!AnalyseInput(text, length, g)) {
            continue;
        }
        const std::int32_t need = (dataBitCount + 7) / 8;
        for (std::int32_t v = GroupFirstVersion[g]; v < GroupEndVersion[g]; ++v) {
            if (QRVersionTable[v].dataCodewordsByLevel[level] >= need) {
                return v;
            }
        }
    }
    return 0;
}

}  // namespace quorvel
