#include "encoder_handle.h"

#include <cstddef>

#include "utf8_decode.h"

namespace quorvel {

namespace {

// Whether a caller's struct of `size` bytes reaches past the field at `offset`.
bool Holds(std::size_t size, std::size_t offset, std::size_t fieldSize) {
    return size >= offset + fieldSize;
}

#define QUORVEL_READ_FIELD(options, field, target)                          \
    do {                                                                    \
        if (Holds((options)->size, offsetof(quorvel_encode_options, field), \
                  sizeof(options)->field)) {                                \
            (target) = (options)->field;                                    \
        }                                                                   \
    } while (0)

// The QR Kanji ranges of Shift JIS double-byte codes.
bool InKanjiRanges(std::uint8_t lead, std::uint8_t trail) {
    const unsigned code = lead << 8 | trail;
    return (code >= 0x8140 && code <= 0x9FFC) || (code >= 0xE040 && code <= 0xEBBF);
}

void Publish(quorvel_encoder* encoder, std::int32_t form) {
    const QREncoder& core = encoder->core;
    const std::int32_t width = core.symbolSize;
    for (std::int32_t y = 0; y < width; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            encoder->rowMajor[y * width + x] = core.modules[x][y];
        }
    }
    for (std::int32_t i = 0; i < core.segmentCount; ++i) {
        encoder->segments[i].mode = core.segmentModes[i];
        encoder->segments[i].length = core.segmentLengths[i];
    }
    quorvel_symbol& symbol = encoder->symbol;
    symbol.size = sizeof symbol;
    symbol.version = core.version;
    symbol.level = core.level;
    symbol.mask = core.maskNumber;
    symbol.width = width;
    symbol.modules = encoder->rowMajor;
    symbol.segment_count = core.segmentCount;
    symbol.segments = encoder->segments;
    symbol.form = form;
    symbol.eci = 0;
    encoder->hasSymbol = true;
}

// The encoder's own analysis of `data`, with the reasons for a failure told apart.
quorvel_status EncodeAnalysed(quorvel_encoder* encoder, const std::uint8_t* data,
                              std::size_t length, const EncodeRequest& request, std::int32_t form) {
    if (length == 0) {
        return QUORVEL_ERROR_EMPTY_INPUT;
    }
    if (length > static_cast<std::size_t>(MaxTextLength)) {
        return QUORVEL_ERROR_TOO_LONG;  // more than the longest text any symbol holds
    }
    QREncoder& core = encoder->core;
    const auto* text = reinterpret_cast<const char*>(data);
    const auto count = static_cast<std::int32_t>(length);
    if (core.Encode(request.level, request.version, request.exactVersion ? 0 : 1, request.mask,
                    text, count) == 1) {
        Publish(encoder, form);
        return QUORVEL_OK;
    }
    if (request.exactVersion && core.Encode(request.level, 0, 1, request.mask, text, count) == 1) {
        encoder->neededVersion = core.version;
        return QUORVEL_ERROR_VERSION_TOO_SMALL;
    }
    return QUORVEL_ERROR_TOO_LONG;
}

// UTF-8 to Shift JIS in encoder->converted: ASCII as it is, every other character as a
// double-byte code in the Kanji ranges, or the text is refused.
quorvel_status ConvertToShiftJis(quorvel_encoder* encoder, const std::uint8_t* utf8,
                                 std::size_t length, std::size_t* convertedLength) {
    std::size_t used = 0;
    std::size_t index = 0;
    while (index < length) {
        const std::uint32_t codePoint = NextUtf8CodePoint(utf8, length, &index);
        if (codePoint == InvalidUtf8) {
            return QUORVEL_ERROR_INVALID_UTF8;
        }
        std::uint8_t bytes[2] = {static_cast<std::uint8_t>(codePoint), 0};
        int count = 1;
        if (codePoint >= 0x80) {
            count = encoder->shiftJis.Convert(codePoint, bytes);
            if (count != 2 || !InKanjiRanges(bytes[0], bytes[1])) {
                return QUORVEL_ERROR_NOT_IN_SHIFT_JIS;
            }
        }
        if (used + static_cast<std::size_t>(count) > sizeof encoder->converted) {
            return QUORVEL_ERROR_TOO_LONG;
        }
        for (int i = 0; i < count; ++i) {
            encoder->converted[used++] = bytes[i];
        }
    }
    *convertedLength = used;
    return QUORVEL_OK;
}

bool ValidUtf8(const std::uint8_t* text, std::size_t length) {
    std::size_t index = 0;
    while (index < length) {
        if (NextUtf8CodePoint(text, length, &index) == InvalidUtf8) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ReadEncodeOptions(const quorvel_encode_options* options, EncodeRequest* request) {
    *request = EncodeRequest{};
    if (options == nullptr) {
        return true;
    }
    if (options->size < sizeof options->size) {
        return false;
    }
    int exact = 0;
    int eci = 0;
    QUORVEL_READ_FIELD(options, level, request->level);
    QUORVEL_READ_FIELD(options, version, request->version);
    QUORVEL_READ_FIELD(options, exact_version, exact);
    QUORVEL_READ_FIELD(options, mask, request->mask);
    QUORVEL_READ_FIELD(options, form, request->form);
    QUORVEL_READ_FIELD(options, eci, eci);
    request->exactVersion = exact != 0;
    request->eci = eci != 0;
    return request->level >= QUORVEL_LEVEL_L && request->level <= QUORVEL_LEVEL_H &&
           request->version >= 0 && request->version <= MaxVersion &&
           (!request->exactVersion || request->version >= MinVersion) && request->mask >= -1 &&
           request->mask <= 7 && request->form >= QUORVEL_FORM_DEFAULT &&
           request->form <= QUORVEL_FORM_EIGHT_BIT;
}

quorvel_status EncodeBytes(quorvel_encoder* encoder, const std::uint8_t* data, std::size_t length,
                           const EncodeRequest& request) {
    switch (request.form) {
        case QUORVEL_FORM_DEFAULT:
        case QUORVEL_FORM_SHIFT_JIS:
            if (request.eci) {
                return QUORVEL_ERROR_UNAVAILABLE;
            }
            return EncodeAnalysed(encoder, data, length, request, QUORVEL_FORM_SHIFT_JIS);
        case QUORVEL_FORM_AUTO:
            return QUORVEL_ERROR_INVALID_ARGUMENT;  // a rule about characters, not bytes
        default:
            if (request.eci && !ValidUtf8(data, length)) {
                return QUORVEL_ERROR_INVALID_UTF8;  // the designator would say UTF-8
            }
            return QUORVEL_ERROR_UNAVAILABLE;
    }
}

quorvel_status EncodeText(quorvel_encoder* encoder, const std::uint8_t* utf8, std::size_t length,
                          const EncodeRequest& request) {
    if (!ValidUtf8(utf8, length)) {
        return QUORVEL_ERROR_INVALID_UTF8;
    }
    if (request.form != QUORVEL_FORM_SHIFT_JIS || request.eci) {
        return QUORVEL_ERROR_UNAVAILABLE;
    }
    if (length == 0) {
        return QUORVEL_ERROR_EMPTY_INPUT;
    }
    std::size_t convertedLength = 0;
    const quorvel_status converted = ConvertToShiftJis(encoder, utf8, length, &convertedLength);
    if (converted != QUORVEL_OK) {
        return converted;
    }
    return EncodeAnalysed(encoder, encoder->converted, convertedLength, request,
                          QUORVEL_FORM_SHIFT_JIS);
}

}  // namespace quorvel
