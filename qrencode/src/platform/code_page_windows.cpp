// Windows: the system's ANSI code page, as on the device.
//
// Unlike the Linux stand-in, the code page here is whatever the system uses: 932 on a Japanese
// system, where Kanji mode serves its purpose, and a single-byte code page such as 1252
// elsewhere, whose accented letters and punctuation can form spurious Kanji pairs.
#include <windows.h>

#include <climits>

#include "platform/code_page.h"

namespace quorvel::platform {

const char* CodePageName() {
    return "the system's ANSI code page";
}

static_assert(sizeof(Utf16Unit) == sizeof(WCHAR), "the text arrives as the system's wide string");

std::ptrdiff_t ConvertToCodePage(const Utf16Unit* text, char* out, std::size_t capacity) {
    if (capacity == 0) {
        return -1;
    }
    out[0] = 0;
    const int size =
        capacity > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(capacity);
    // Desktop Windows would put a look-alike in place of a character the code page lacks ('a'
    // for 'ā'); the device puts the code page's default character, and so does this flag.
    // UTF-8 as the ANSI code page refuses the flag, and lacks no character anyway.
    const DWORD flags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int written = WideCharToMultiByte(CP_ACP, flags, text, -1, out, size, nullptr, nullptr);
    if (written <= 0) {
        // A buffer that was too small may hold part of the text.
        out[0] = 0;
        return -1;
    }
    // The count includes the terminator.
    return written - 1;
}

}  // namespace quorvel::platform
