#include "quorvel/internal/image_writers.h"
#include "raster.h"
#include "sink_writer.h"

namespace quorvel {

namespace {

void PutLittleEndian(SinkWriter& out, std::uint32_t value, int bytes) {
    std::uint8_t data[4];
    for (int i = 0; i < bytes; ++i) {
        data[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    out.Put(data, static_cast<std::size_t>(bytes));
}

// Keeps width * rowBytes + header inside the 32-bit size fields.
constexpr std::int64_t MaxBmpWidth = 37'000;

}  // namespace

WriteResult WriteUprightBmp(const ModuleMatrix& modules, std::int32_t symbolSize,
                            const ImageStyle& style, const ByteSink& sink) {
    const std::int64_t width = RasterWidth(symbolSize, style, MaxBmpWidth);
    if (width == 0) {
        return WriteResult::BadStyle;
    }
    const auto rowBytes = static_cast<std::uint32_t>((width * 3 + 3) / 4 * 4);
    const auto pixelBytes = rowBytes * static_cast<std::uint32_t>(width);
    const std::uint32_t resolution = PixelsPerMetre(style.dpi);

    SinkWriter out(sink);
    out.Put("BM");
    PutLittleEndian(out, BmpHeaderSize + pixelBytes, 4);
    PutLittleEndian(out, 0, 4);              // reserved
    PutLittleEndian(out, BmpHeaderSize, 4);  // pixels follow the headers
    PutLittleEndian(out, 40, 4);             // BITMAPINFOHEADER
    PutLittleEndian(out, static_cast<std::uint32_t>(width), 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(width), 4);  // positive: bottom-up rows
    PutLittleEndian(out, 1, 2);                                  // planes
    PutLittleEndian(out, 24, 2);                                 // bits a pixel
    PutLittleEndian(out, 0, 4);                                  // no compression
    PutLittleEndian(out, pixelBytes, 4);
    PutLittleEndian(out, resolution, 4);
    PutLittleEndian(out, resolution, 4);
    PutLittleEndian(out, 0, 4);  // colours used
    PutLittleEndian(out, 0, 4);  // important colours

    const std::uint8_t dark[3] = {style.dark.blue, style.dark.green, style.dark.red};
    const std::uint8_t light[3] = {style.light.blue, style.light.green, style.light.red};
    const std::size_t padding = rowBytes - static_cast<std::uint32_t>(width) * 3;
    RasterRow row(modules, symbolSize, style.border, width);
    for (std::int64_t pixelRow = width - 1; pixelRow >= 0 && out.Ok(); --pixelRow) {
        row.Select(pixelRow);
        for (std::int64_t column = 0; column < width; ++column) {
            out.Put(row.Dark(column) ? dark : light, 3);
        }
        out.PutRun(0, padding);
    }
    return out.Finish() ? WriteResult::Written : WriteResult::WriteFailed;
}

}  // namespace quorvel
