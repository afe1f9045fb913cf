#include "qr_readers.h"

// zbar first: a macro of zxing-cpp's headers breaks zbar's C++ declarations.
#include <zbar.h>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace quorvel::testing {

namespace {

// Binary mode makes zbar hand back the decoded bytes unconverted.
std::vector<std::string> ZbarRead(const GreyPicture& picture, bool binary) {
    using namespace zbar;  // the C interface, declared in this namespace for C++
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, binary ? 1 : 0);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, static_cast<unsigned>(picture.side),
                        static_cast<unsigned>(picture.side));
    zbar_image_set_data(image, picture.pixels.data(), picture.pixels.size(), nullptr);
    zbar_scan_image(scanner, image);
    std::vector<std::string> found;
    for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s != nullptr;
         s = zbar_symbol_next(s)) {
        if (zbar_symbol_get_type(s) == ZBAR_QRCODE) {
            found.emplace_back(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s));
        }
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return found;
}

// bytes() is the content before any character set conversion, text() after it.
std::vector<std::string> ZxingRead(const GreyPicture& picture, bool text) {
    const ZXing::ImageView view(picture.pixels.data(), picture.side, picture.side,
                                ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    std::vector<std::string> found;
    for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) {
        if (r.isValid()) {
            found.push_back(text ? r.text() : std::string(r.bytes().begin(), r.bytes().end()));
        }
    }
    return found;
}

}  // namespace

std::vector<std::string> ReadWithZbar(const GreyPicture& picture) {
    return ZbarRead(picture, true);
}

std::vector<std::string> ReadWithZxing(const GreyPicture& picture) {
    return ZxingRead(picture, false);
}

std::vector<std::string> ReadTextWithZbar(const GreyPicture& picture) {
    return ZbarRead(picture, false);
}

std::vector<std::string> ReadTextWithZxing(const GreyPicture& picture) {
    return ZxingRead(picture, true);
}

}  // namespace quorvel::testing
