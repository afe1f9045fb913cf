// A C++ program built against an installed Quorvel through find_package: the export, the
// compose launcher and the encoder core, each through its imported target.
#include <quorvel/mms.h>
#include <quorvel/qr_encoder.h>
#include <quorvel/qrencode.h>
#include <quorvel/text_forms.h>

#include <cstdio>
#include <memory>

#include "bmp_check.h"

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "CMake consumer: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    // "HELLO" fits version 1 (21 modules); with the one-module border at 10 pixels a module
    // the picture is 230 pixels square.
    std::remove("cmake.bmp");
    if (QREncode(u"HELLO", u"cmake.bmp") != 999) {
        return Fail("QREncode did not return 999");
    }
    if (quorvel_check_bmp("cmake.bmp", 230) != 0) {
        return Fail("QREncode wrote no valid BMP");
    }

    // No messaging library is installed where the tests run; SendMMS still answers 999.
    if (SendMMS(0, 0, 0, 0) != 999) {
        return Fail("SendMMS did not return 999");
    }

    // The record is some 70 KiB, kept off the stack.
    auto encoder = std::make_unique<quorvel::QREncoder>();
    if (encoder->Encode(quorvel::ECLevel::M, 0, 1, -1, "HELLO", 5) != 1) {
        return Fail("Encode failed");
    }
    if (encoder->version != 1 || encoder->symbolSize != 21) {
        return Fail("Encode chose a version other than 1");
    }
    // Top-left finder pattern: dark outer ring, light ring, dark 3 x 3 centre, then the light
    // separator.
    const auto& m = encoder->modules;
    if (m[0][0] != 1 || m[6][6] != 1 || m[1][1] != 0 || m[5][1] != 0 || m[3][3] != 1 ||
        m[7][0] != 0 || m[0][7] != 0 || m[7][7] != 0) {
        return Fail("the top-left finder pattern is not where it belongs");
    }
    // UTF-8 with its ECI designator: 12 + 12 + 6 x 8 bits still fit version 1.
    const quorvel::TextFormOptions utf8{quorvel::TextForm::BytesWithoutKanji, quorvel::EciUtf8};
    if (encoder->EncodeInForm(utf8, 1, 0, 1, -1, "\xE6\x97\xA5\xE6\x9C\xAC", 6) != 1 ||
        encoder->version != 1) {
        return Fail("EncodeInForm failed");
    }
    std::puts(
        "CMake consumer: QREncode wrote a 230 x 230 BMP; SendMMS returned 999; "
        "Encode made a version 1 symbol");
    return 0;
}
