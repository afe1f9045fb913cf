#include "encoder_handle.h"

#include <cstddef>

#include "quorvel/internal/utf8_decode.h"
#include "quorvel/text_forms.h"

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

// The core's form and designator for a public form with or without ECI; the Shift JIS
// designator for Shift JIS, UTF-8's for the forms that carry UTF-8.
TextFormOptions CoreForm(std::int32_t form, bool eci) {
    switch (form) {
        case QUORVEL_FORM_BYTES_NO_KANJI:
            return {TextForm::BytesWithoutKanji, eci ? EciUtf8 : NoEci};
        case QUORVEL_FORM_EIGHT_BIT:
            return {TextForm::EightBit, eci ? EciUtf8 : NoEci};
        default:
            return {TextForm::ShiftJis, eci ? EciShiftJis : NoEci};
    }
}

std::int32_t PublicForm(TextForm form) {
    switch (form) {
        case TextForm::BytesWithoutKanji:
            return QUORVEL_FORM_BYTES_NO_KANJI;
        case TextForm::EightBit:
            return QUORVEL_FORM_EIGHT_BIT;
        case TextForm::ShiftJis:
            break;
    }
    return QUORVEL_FORM_SHIFT_JIS;
}

void Publish(quorvel_encoder* encoder, const TextFormOptions& form) {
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
    symbol.form = PublicForm(form.form);
    symbol.eci = form.eciAssignment == NoEci ? 0 : form.eciAssignment;
    encoder->hasSymbol = true;
}

// `data` in the core's form, with the reasons for a failure told apart.
quorvel_status EncodeInForm(quorvel_encoder* encoder, const std::uint8_t* data, std::size_t length,
                            const EncodeRequest& request, const TextFormOptions& form) {
    if (length == 0) {
        return QUORVEL_ERROR_EMPTY_INPUT;
    }
    if (length > static_cast<std::size_t>(MaxTextLength)) {
        return QUORVEL_ERROR_TOO_LONG;  // more than the longest text any symbol holds
    }
    QREncoder& core = encoder->core;
    const auto* text = reinterpret_cast<const char*>(data);
    const auto count = static_cast<std::int32_t>(length);
    if (core.EncodeInForm(form, request.level, request.version, request.exactVersion ? 0 : 1,
                          request.mask, text, count) == 1) {
        Publish(encoder, form);
        return QUORVEL_OK;
    }
    if (request.exactVersion &&
        core.EncodeInForm(form, request.level, 0, 1, request.mask, text, count) == 1) {
        encoder->neededVersion = core.version;
        return QUORVEL_ERROR_VERSION_TOO_SMALL;
    }
    return QUORVEL_ERROR_TOO_LONG;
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

// The UTF-8 text in code page 932 in encoder->converted, ASCII as it is. `strict` (the Shift
// JIS form) refuses a character without a double-byte code in the Kanji ranges; otherwise
// (the auto rule) every character is shown to `rule`, and conversion stops at the first
// that has no code page 932 form, since the rule then picks UTF-8 anyway.
quorvel_status ConvertToCodePage932(quorvel_encoder* encoder, const std::uint8_t* utf8,
                                    std::size_t length, bool strict, AutoTextForm* rule,
                                    std::size_t* convertedLength) {
    std::size_t used = 0;
    std::size_t index = 0;
    bool converting = true;
    while (index < length) {
        const std::uint32_t codePoint = NextUtf8CodePoint(utf8, length, &index);
        char bytes[2] = {static_cast<char>(codePoint), 0};
        std::int32_t count = 1;
        if (codePoint >= 0x80) {
            count = encoder->codePage932.Convert(codePoint, bytes);
            const std::uint32_t code =
                static_cast<std::uint8_t>(bytes[0]) << 8 | static_cast<std::uint8_t>(bytes[1]);
            if (strict && (count != 2 || !IsInKanjiRanges(code))) {
                return QUORVEL_ERROR_NOT_IN_SHIFT_JIS;
            }
        }
        if (rule != nullptr) {
            rule->Add(codePoint, bytes, count);
        }
        converting = converting && count > 0;
        if (!converting) {
            continue;
        }
        if (used + static_cast<std::size_t>(count) > sizeof encoder->converted) {
            return QUORVEL_ERROR_TOO_LONG;  // longer than any symbol holds in any form
        }
        for (std::int32_t i = 0; i < count; ++i) {
            encoder->converted[used++] = static_cast<std::uint8_t>(bytes[i]);
        }
    }
    *convertedLength = used;
    return QUORVEL_OK;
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
    if (request.form == QUORVEL_FORM_AUTO) {
        return QUORVEL_ERROR_INVALID_ARGUMENT;  // a rule about characters, not bytes
    }
    const TextFormOptions form = CoreForm(request.form, request.eci);
    if (form.eciAssignment == EciUtf8 && !ValidUtf8(data, length)) {
        return QUORVEL_ERROR_INVALID_UTF8;  // the designator would say UTF-8
    }
    return EncodeInForm(encoder, data, length, request, form);
}

quorvel_status EncodeText(quorvel_encoder* encoder, const std::uint8_t* utf8, std::size_t length,
                          const EncodeRequest& request) {
    if (!ValidUtf8(utf8, length)) {
        return QUORVEL_ERROR_INVALID_UTF8;
    }
    if (length == 0) {
        return QUORVEL_ERROR_EMPTY_INPUT;
    }
    std::size_t convertedLength = 0;
    switch (request.form) {
        case QUORVEL_FORM_BYTES_NO_KANJI:
        case QUORVEL_FORM_EIGHT_BIT:
            return EncodeInForm(encoder, utf8, length, request,
                                CoreForm(request.form, request.eci));
        case QUORVEL_FORM_SHIFT_JIS: {
            const quorvel_status converted =
                ConvertToCodePage932(encoder, utf8, length, true, nullptr, &convertedLength);
            if (converted != QUORVEL_OK) {
                return converted;
            }
            return EncodeInForm(encoder, encoder->converted, convertedLength, request,
                                CoreForm(QUORVEL_FORM_SHIFT_JIS, request.eci));
        }
        default: {
            AutoTextForm rule;
            const quorvel_status converted =
                ConvertToCodePage932(encoder, utf8, length, false, &rule, &convertedLength);
            const TextFormOptions form = rule.Choice(request.eci);
            if (form.form == TextForm::ShiftJis) {
                if (converted != QUORVEL_OK) {
                    return converted;
                }
                return EncodeInForm(encoder, encoder->converted, convertedLength, request, form);
            }
            return EncodeInForm(encoder, utf8, length, request, form);
        }
    }
}

}  // namespace quorvel
