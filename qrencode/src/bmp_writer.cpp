/*
 * Writes a square symbol as an uncompressed 24-bit BMP, row by row, without building the picture
 * in memory. WriteBmp first has ComputeBmpGeometry check the sizes and derive the row and file
 * lengths, so a refused size produces no output. Headers, borders and modules then pass through a
 * BufferedSink to the caller's ByteSink. StreamSink supplies such a sink for a C stream and
 * remembers the first error it met.
 */
#include "quorvel/internal/bmp_writer.h"

#include <cerrno>
#include <cstring>

namespace quorvel {

namespace {

constexpr std::int32_t BytesPerPixel = 3;
constexpr std::int32_t InfoHeaderSize = 40;
constexpr std::uint8_t White = 0xFF;
constexpr std::uint8_t Black = 0x00;

// Stores byte by byte, so neither the host's byte order nor the alignment of the target matters:
// 0x0118 becomes 18 01. Bits above the sixteenth are dropped.
void PutLittleEndian16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLittleEndian32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}

bool WriteToStream(void* context, const std::uint8_t* data, std::size_t size) {
    auto* sink = static_cast<StreamSink*>(context);
    // Cleared first so that an old errno is not taken for this write's failure. If fwrite leaves
    // it at zero, EIO is recorded instead.
    errno = 0;
    if (std::fwrite(data, 1, size, sink->stream) == size) {
        return true;
    }
    // The first error is kept; a later failure does not replace it.
    if (sink->error == 0) {
        sink->error = errno != 0 ? errno : EIO;
    }
    return false;
}

}  // namespace

// The sink holds a pointer to this object, which must therefore outlive it and stay where it is.
ByteSink StreamSink::AsSink() {
    return ByteSink{this, &WriteToStream};
}

// Fills geometry only on success. For a symbol of 21 modules, 3 pixels each, with a border of 4,
// the width is (21 + 8) * 3 = 87 pixels; a row has 261 pixel bytes, is padded by 3 to 264, and 87
// rows make 22968 pixel bytes.
bool ComputeBmpGeometry(std::int32_t symbolSize, std::int32_t pixelsPerModule,
                        std::int32_t borderModules, BmpGeometry* geometry) {
    if (symbolSize < 1 || symbolSize > MaxModuleSize || pixelsPerModule < 1 || borderModules < 0) {
        return false;
    }
    // Below 2^33 times below 2^31: no overflow in 64 bits.
    const std::int64_t width =
        (static_cast<std::int64_t>(symbolSize) + 2 * std::int64_t{borderModules}) * pixelsPerModule;
    if (width > INT32_MAX) {
        return false;
    }
    const std::int64_t pixelRowBytes = width * BytesPerPixel;
    // BMP rows must fill a multiple of four bytes, so the length is rounded up.
    const std::int64_t rowBytes = (pixelRowBytes + 3) / 4 * 4;
    const std::int64_t pixelBytes = width * rowBytes;
    if (pixelBytes > std::int64_t{UINT32_MAX} - BmpHeaderSize) {
        return false;
    }
    geometry->width = static_cast<std::int32_t>(width);
    geometry->rowBytes = static_cast<std::int32_t>(rowBytes);
    geometry->rowPadding = static_cast<std::int32_t>(rowBytes - pixelRowBytes);
    geometry->pixelBytes = static_cast<std::uint32_t>(pixelBytes);
    geometry->fileBytes = static_cast<std::uint32_t>(pixelBytes + BmpHeaderSize);
    return true;
}

BmpWriteResult WriteBmp(const std::uint8_t (&modules)[MaxModuleSize][MaxModuleSize],
                        std::int32_t symbolSize, std::int32_t pixelsPerModule,
                        std::int32_t borderModules, const ByteSink& sink) {
    BmpGeometry geometry;
    if (!ComputeBmpGeometry(symbolSize, pixelsPerModule, borderModules, &geometry)) {
        return BmpWriteResult::BadGeometry;
    }

    // Starts all zero, so the fields not set below are written as 0.
    std::uint8_t headers[BmpHeaderSize] = {};
    headers[0] = 'B';
    headers[1] = 'M';
    PutLittleEndian32(headers + 2, geometry.fileBytes);
    PutLittleEndian32(headers + 10, BmpHeaderSize);  // offset of the pixel data
    PutLittleEndian32(headers + 14, InfoHeaderSize);
    PutLittleEndian32(headers + 18, static_cast<std::uint32_t>(geometry.width));
    // A positive height: rows are stored bottom-up.
    PutLittleEndian32(headers + 22, static_cast<std::uint32_t>(geometry.width));
    PutLittleEndian16(headers + 26, 1);                    // colour planes
    PutLittleEndian16(headers + 28, BytesPerPixel * 8);    // bits per pixel
    PutLittleEndian32(headers + 34, geometry.pixelBytes);  // no compression, resolutions,
                                                           // colours: all 0

    BufferedSink out(sink);
    out.Put(headers, sizeof headers);

    const std::size_t borderBytes =
        static_cast<std::size_t>(borderModules) * pixelsPerModule * BytesPerPixel;
    const std::size_t moduleBytes = static_cast<std::size_t>(pixelsPerModule) * BytesPerPixel;
    const std::size_t padding = static_cast<std::size_t>(geometry.rowPadding);
    const std::int64_t borderRows = std::int64_t{borderModules} * pixelsPerModule;

    const auto putBorderRow = [&] {
        out.PutRun(White, static_cast<std::size_t>(geometry.width) * BytesPerPixel);
        out.PutRun(0, padding);
    };

    // The bottom row of the picture comes first; going up the picture walks along x.
    for (std::int64_t row = 0; row < borderRows && out.Ok(); ++row) {
        putBorderRow();
    }
    // The first index chooses the row, counted from the bottom, and the second the column from the
    // left, so modules[0][0] lands in the symbol's bottom left corner.
    for (std::int32_t x = 0; x < symbolSize && out.Ok(); ++x) {
        for (std::int32_t repeat = 0; repeat < pixelsPerModule; ++repeat) {
            out.PutRun(White, borderBytes);
            for (std::int32_t y = 0; y < symbolSize; ++y) {
                // Any nonzero module is dark. Black and white have three equal bytes per pixel, so
                // a run of one byte value is enough and the channel order does not matter.
                out.PutRun(modules[x][y] != 0 ? Black : White, moduleBytes);
            }
            out.PutRun(White, borderBytes);
            // Padding belongs after the right border, at the very end of the stored row.
            out.PutRun(0, padding);
        }
    }
    for (std::int64_t row = 0; row < borderRows && out.Ok(); ++row) {
        putBorderRow();
    }

    // The loops stop without reporting anything, so Finish alone decides between Written and
    // WriteFailed.
    return out.Finish() ? BmpWriteResult::Written : BmpWriteResult::WriteFailed;
}

}  // namespace quorvel
