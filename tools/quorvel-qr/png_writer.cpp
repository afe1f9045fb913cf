#include <vector>

#include "image_writers.h"

#if QUORVEL_HAVE_PNG
#include <png.h>
#endif

namespace quorvel::tool {

#if QUORVEL_HAVE_PNG

namespace {

// Everything the libpng callbacks and the row loop need. Plain data only: libpng leaves a
// failed call by longjmp, which must not cross anything with a destructor.
struct PngJob {
    const ModuleMatrix* modules;
    std::int32_t symbolSize;
    std::int32_t scale;
    std::int32_t border;
    std::uint32_t width;  // pixels a side
    std::uint8_t* row;    // (width + 7) / 8 bytes
    std::size_t rowBytes;
    const ByteSink* sink;
};

void WriteToSink(png_structp png, png_bytep data, std::size_t size) {
    const auto* job = static_cast<const PngJob*>(png_get_io_ptr(png));
    if (!job->sink->write(job->sink->context, data, size)) {
        png_error(png, "write failed");
    }
}

void FlushNothing(png_structp) {}

// libpng's own handlers print to standard error; the caller reports failures itself.
[[noreturn]] void LeaveOnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Packs pixel row `modulesRow` of the bordered picture (in modules) into job->row: 1 bits for
// light pixels, 0 bits for dark ones, the first pixel in the high bit.
void PackRow(const PngJob& job, std::int32_t modulesRow) {
    for (std::size_t i = 0; i < job.rowBytes; ++i) {
        job.row[i] = 0xFF;
    }
    const std::int32_t y = modulesRow - job.border;
    if (y < 0 || y >= job.symbolSize) {
        return;
    }
    for (std::int32_t x = 0; x < job.symbolSize; ++x) {
        if ((*job.modules)[x][y] == 0) {
            continue;
        }
        const std::uint32_t first =
            static_cast<std::uint32_t>(job.border + x) * static_cast<std::uint32_t>(job.scale);
        for (std::uint32_t pixel = first; pixel < first + static_cast<std::uint32_t>(job.scale);
             ++pixel) {
            job.row[pixel / 8] &= static_cast<std::uint8_t>(~(0x80u >> (pixel % 8)));
        }
    }
}

bool WriteWithLibpng(PngJob* job) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, LeaveOnError, IgnoreWarning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // png and info are not changed after this point, so they are intact after a longjmp.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, job, WriteToSink, FlushNothing);
    png_set_IHDR(png, info, job->width, job->width, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::int32_t side = job->symbolSize + 2 * job->border;
    for (std::int32_t modulesRow = 0; modulesRow < side; ++modulesRow) {
        PackRow(*job, modulesRow);
        for (std::int32_t repeat = 0; repeat < job->scale; ++repeat) {
            png_write_row(png, job->row);
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool PngAvailable() {
    return true;
}

bool WritePng(const ModuleMatrix& modules, std::int32_t symbolSize, std::int32_t scale,
              std::int32_t border, const ByteSink& sink) {
    if (symbolSize < 1 || symbolSize > MaxModuleSize || scale < 1 || border < 0) {
        return false;
    }
    const std::int64_t width = (std::int64_t{symbolSize} + 2 * std::int64_t{border}) * scale;
    if (width > PNG_USER_WIDTH_MAX) {
        return false;
    }
    // One packed row; the picture itself is never held in memory.
    std::vector<std::uint8_t> row(static_cast<std::size_t>((width + 7) / 8));
    PngJob job{&modules,   symbolSize, scale, border, static_cast<std::uint32_t>(width),
               row.data(), row.size(), &sink};
    return WriteWithLibpng(&job);
}

#else  // built without libpng

bool PngAvailable() {
    return false;
}

bool WritePng(const ModuleMatrix&, std::int32_t, std::int32_t, std::int32_t, const ByteSink&) {
    return false;
}

#endif

}  // namespace quorvel::tool
