// UTF-16 to code page 932: the mapping of JIS X 0208 and the code page's own extensions, the
// '?' for what it lacks, unpaired surrogates, the buffer capacity, and locale independence.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/code_page.h"

namespace quorvel::platform {
namespace {

struct ConversionCase {
    const char* name;
    std::u16string text;
    std::string expected;
};

const ConversionCase kConversionCases[] = {
    {"empty", u"", ""},
    {"ASCII", u"Hello, 123!", "Hello, 123!"},
    // JIS X 0208 kanji in Shift JIS: nichi 0x93FA, hon 0x967B, go 0x8CEA.
    {"kanji", u"\u65E5\u672C\u8A9E", "\x93\xFA\x96\x7B\x8C\xEA"},
    {"hiragana and katakana", u"\u3042\u30A2", "\x82\xA0\x83\x41"},
    {"halfwidth katakana is one byte", u"\uFF71\uFF9D", "\xB1\xDD"},
    // Code page 932 extensions beyond plain Shift JIS: NEC circled digit one, and the
    // fullwidth tilde where Shift JIS has the wave dash.
    {"NEC special character", u"\u2460", "\x87\x40"},
    {"fullwidth tilde", u"\uFF5E", "\x81\x60"},
    {"missing characters become ?", u"caf\u00E9 \u00C5", "caf? ?"},
    {"a surrogate pair is one character", u"a\U0001F600b", "a?b"},
    // The last low surrogate still completes a pair: U+1F3FF is D83C DFFF, U+10FFFF DBFF DFFF.
    {"pair ending in DFFF is one character", u"a\U0001F3FFb", "a?b"},
    {"the last code point is one character", u"\U0010FFFFz", "?z"},
    {"lone high surrogate",
     u"a\xD800"
     u"b",
     "a?b"},
    {"lone high surrogate at the end", u"ab\xDBFF", "ab?"},
    {"lone low surrogate", u"\xDC00x", "?x"},
    {"reversed pair is two lone surrogates", u"\xDC00\xD800", "??"},
    {"two high surrogates then a low one", u"\xD800\xD83D\xDE00", "??"},
    {"private use area outside the code page", u"\xF8F0", "?"},
};

void ExpectConversions() {
    for (const ConversionCase& c : kConversionCases) {
        SCOPED_TRACE(c.name);
        char out[64];
        const std::ptrdiff_t length = ConvertToCodePage(c.text.c_str(), out, sizeof out);
        ASSERT_EQ(length, static_cast<std::ptrdiff_t>(c.expected.size()));
        EXPECT_EQ(std::string(out), c.expected);
        EXPECT_EQ(Utf16Length(c.text.c_str()), c.text.size());
    }
}

TEST(CodePage, ConvertsToCodePage932) {
    ExpectConversions();
}

TEST(CodePage, IgnoresTheLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    int otherThanC = 0;  // locales whose character set is not the C locale's
    for (const char* locale :
         {"C", "POSIX", "C.UTF-8", "en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.eucJP"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) {
            continue;
        }
        SCOPED_TRACE(locale);
        otherThanC += std::string(locale).find('.') != std::string::npos ? 1 : 0;
        ExpectConversions();
    }
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_GE(otherThanC, 1) << "no locale but C could be set, so the test showed nothing";
}

TEST(CodePage, CapacityIncludesTheTerminator) {
    const struct {
        std::u16string text;
        std::size_t capacity;
        std::ptrdiff_t expected;
    } cases[] = {
        {u"abc", 4, 3},      {u"abc", 3, -1}, {u"\u65E5", 3, 2},
        {u"\u65E5", 2, -1},  // a double-byte character is never split
        {u"a\u00E9", 3, 2},  // room for the '?'
        {u"a\u00E9", 2, -1}, {u"", 1, 0},     {u"a", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity);
        char out[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
        EXPECT_EQ(ConvertToCodePage(c.text.c_str(), out, c.capacity), c.expected);
        if (c.capacity > 0) {
            // A failed conversion leaves the empty text.
            EXPECT_EQ(std::string(out).size(),
                      c.expected < 0 ? 0u : static_cast<std::size_t>(c.expected));
        }
    }
}

TEST(CodePage, TwoBytesPerCodeUnitAlwaysSuffice) {
    // The worst case: every unit a double-byte character, plus the terminator.
    std::u16string text(300, u'\u65E5');
    std::string out((text.size() + 1) * 2, 'x');
    EXPECT_EQ(ConvertToCodePage(text.c_str(), out.data(), out.size()), 600);
}

}  // namespace
}  // namespace quorvel::platform
