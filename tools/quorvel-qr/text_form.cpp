#include "text_form.h"

#include <cstdio>

#include "quorvel/internal/utf8_decode.h"
#include "symbol_job.h"
#include "utf8.h"

namespace quorvel::tool {

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// How the library's conversion reports an unpaired surrogate.
constexpr std::uint32_t UnpairedSurrogateMark = 0xFFFFFFFFu;

std::string CodePointName(std::uint32_t codePoint) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(codePoint));
    return name;
}

void AppendUtf8(std::uint32_t codePoint, std::string* out) {
    if (codePoint < 0x80) {
        out->push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

bool IsAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string DescribeCharacter(std::uint32_t codePoint) {
    if (codePoint == UnpairedSurrogateMark) {
        return "an unpaired surrogate";
    }
    // Control characters would disturb the message line; they are named by code alone.
    if (codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint < 0xA0)) {
        return CodePointName(codePoint);
    }
    std::string described;
    AppendUtf8(codePoint, &described);
    return described + " (" + CodePointName(codePoint) + ")";
}

std::string DescribeEci(std::int32_t assignment) {
    switch (assignment) {
        case NoEci:
            return "none";
        case EciUtf8:
            return "26 (UTF-8)";
        case EciShiftJis:
            return "20 (Shift JIS)";
        default:
            return std::to_string(assignment);
    }
}

bool DropByteOrderMark(std::string* text) {
    if (text->compare(0, ByteOrderMark.size(), ByteOrderMark) != 0) {
        return false;
    }
    text->erase(0, ByteOrderMark.size());
    return true;
}

TextOutcome PrepareFormText(std::string_view input, const TextFormRequest& request,
                            platform::CodePage932* codePage, SymbolText* text, std::string* error) {
    text->bytes.assign(input);
    if (request.raw) {
        text->form = LibraryTextForm;
        text->jsonName = "raw";
        text->formName = "raw (the bytes as given, Shift JIS pairs in Kanji mode)";
        return TextOutcome::Ready;
    }
    if (request.eightBit) {
        WideString ignored;
        const bool utf8 = Utf8ToUtf16(input, &ignored);
        if (request.eci && !utf8) {
            *error =
                "--eci with -8 marks the bytes as UTF-8 (26), and these bytes are not valid "
                "UTF-8; leave out --eci";
            return TextOutcome::UsageError;
        }
        text->form = {TextForm::EightBit, request.eci ? EciUtf8 : NoEci};
        text->jsonName = "eight_bit";
        text->formName = "8-bit (the bytes as given, one byte segment)";
        return TextOutcome::Ready;
    }

    WideString wide;
    if (!DecodeTextArgument(input, &wide, error)) {
        return TextOutcome::Unusable;
    }
    if (!codePage->IsOpen()) {
        *error = "code page 932 (Shift JIS) has no converter on this system; give --encoding utf8";
        return TextOutcome::Unusable;
    }
    // The code page 932 bytes, the auto rule's view of every character, and the first
    // character that has no double-byte form in the Kanji ranges.
    std::string shiftJis;
    AutoTextForm rule;
    std::uint32_t unwritable = 0;
    std::size_t unwritablePosition = 0;
    bool haveUnwritable = false;
    bool unwritableLooksAlike = false;
    const auto* const utf8 = reinterpret_cast<const std::uint8_t*>(input.data());
    std::size_t index = 0;
    for (std::size_t position = 1; index < input.size(); ++position) {
        // Valid UTF-8: DecodeTextArgument checked it.
        const std::uint32_t codePoint = NextUtf8CodePoint(utf8, input.size(), &index);
        char bytes[2];
        const std::int32_t length = codePage->Convert(codePoint, bytes);
        rule.Add(codePoint, bytes, length);
        const std::uint32_t code = length == 2 ? static_cast<std::uint8_t>(bytes[0]) * 256u +
                                                     static_cast<std::uint8_t>(bytes[1])
                                               : 0;
        // A look-alike would be a silent replacement: readers show the JIS X 0208 character.
        const bool lookAlike = length == 2 && ReadsAsAnotherCharacter(code);
        const bool writable = codePoint < 0x80 || (IsInKanjiRanges(code) && !lookAlike);
        if (!writable && !haveUnwritable) {
            haveUnwritable = true;
            unwritable = codePoint;
            unwritablePosition = position;
            unwritableLooksAlike = lookAlike;
        }
        shiftJis.append(bytes, static_cast<std::size_t>(length));
    }

    TextEncoding encoding = request.encoding;
    if (encoding == TextEncoding::Auto) {
        encoding = rule.ChoosesShiftJis() ? TextEncoding::ShiftJis : TextEncoding::Utf8;
    }
    // ASCII reads the same in both character sets; UTF-8 is the designator readers know best.
    const bool ascii = IsAscii(input);
    if (encoding == TextEncoding::ShiftJis) {
        if (haveUnwritable) {
            *error = "character " + std::to_string(unwritablePosition) + ", " +
                     DescribeCharacter(unwritable) +
                     (unwritableLooksAlike
                          ? ", would read back as another character (readers take Kanji mode "
                            "for JIS X 0208)"
                          : ", has no Shift JIS double-byte form in the QR Kanji ranges") +
                     "; give --encoding utf8";
            return TextOutcome::Unusable;
        }
        text->bytes = shiftJis;
        text->form = {TextForm::ShiftJis, request.eci ? (ascii ? EciUtf8 : EciShiftJis) : NoEci};
        text->jsonName = "shift_jis";
        text->formName = "Shift JIS (code page 932, double-byte characters in Kanji mode)";
        return TextOutcome::Ready;
    }
    text->form = {TextForm::BytesWithoutKanji, request.eci ? EciUtf8 : NoEci};
    text->jsonName = "utf8";
    text->formName = "UTF-8 (multi-byte characters in byte segments)";
    return TextOutcome::Ready;
}

}  // namespace quorvel::tool
