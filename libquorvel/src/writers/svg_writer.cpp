#include <cmath>

#include "quorvel/internal/image_writers.h"
#include "raster.h"
#include "sink_writer.h"

namespace quorvel {

namespace {

// "#000" and "#fff" as before; any other colour as #rrggbb.
void PutColour(SinkWriter& out, const Rgba& colour) {
    if (colour.red == colour.green && colour.green == colour.blue &&
        (colour.red == 0 || colour.red == 255)) {
        out.Put(colour.red == 0 ? "#000" : "#fff");
        return;
    }
    constexpr char Hex[] = "0123456789abcdef";
    const char text[7] = {'#',
                          Hex[colour.red >> 4],
                          Hex[colour.red & 15],
                          Hex[colour.green >> 4],
                          Hex[colour.green & 15],
                          Hex[colour.blue >> 4],
                          Hex[colour.blue & 15]};
    out.Put(std::string_view(text, sizeof text));
}

void PutFill(SinkWriter& out, const Rgba& colour) {
    out.Put(" fill=\"");
    PutColour(out, colour);
    out.Put("\"");
    if (colour.alpha != 255) {
        out.Put(" fill-opacity=\"");
        out.PutDecimal(colour.alpha / 255.0);
        out.Put("\"");
    }
}

// Pixels, or at a resolution the printed size in millimetres.
void PutLength(SinkWriter& out, std::int32_t side, const ImageStyle& style) {
    if (style.dpi == 0) {
        out.PutDecimal(side * style.scale);
        return;
    }
    out.PutFixed(side * style.scale / style.dpi * 25.4, 4);
    out.Put("mm");
}

// Text as XML character data: markup characters as entities, and the control characters XML
// 1.0 does not allow left out.
void PutEscaped(SinkWriter& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '<':
                out.Put("&lt;");
                break;
            case '>':
                out.Put("&gt;");
                break;
            case '&':
                out.Put("&amp;");
                break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
                    out.Put(std::string_view(&c, 1));
                }
        }
    }
}

}  // namespace

WriteResult WriteSvg(const ModuleMatrix& modules, std::int32_t symbolSize, const ImageStyle& style,
                     const ByteSink& sink) {
    if (symbolSize < 1 || symbolSize > MaxModuleSize || !std::isfinite(style.scale) ||
        style.scale <= 0 || style.border < 0 || style.border > MaxModuleSize) {
        return WriteResult::BadStyle;
    }
    SinkWriter out(sink);
    const std::int32_t border = style.border;
    const std::int32_t side = symbolSize + 2 * border;
    out.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    out.Put("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"");
    PutLength(out, side, style);
    out.Put("\" height=\"");
    PutLength(out, side, style);
    out.Put("\" viewBox=\"0 0 ");
    out.PutNumber(side);
    out.Put(" ");
    out.PutNumber(side);
    // Module edges on whole units, drawn without anti-aliasing: no seams between modules.
    out.Put("\" shape-rendering=\"crispEdges\">\n");
    if (!style.title.empty()) {
        out.Put("<title>");
        PutEscaped(out, style.title);
        out.Put("</title>\n");
    }
    out.Put("<rect width=\"");
    out.PutNumber(side);
    out.Put("\" height=\"");
    out.PutNumber(side);
    out.Put("\"");
    PutFill(out, style.light);
    out.Put("/>\n<path");
    PutFill(out, style.dark);
    out.Put(" d=\"");
    // Each horizontal run of dark modules is one closed rectangle of the path, a line a row.
    std::int32_t lastRow = 0;
    ForEachDarkRun(
        modules, symbolSize,
        [&](std::int32_t x, std::int32_t y, std::int32_t length) {
            for (; lastRow < y; ++lastRow) {
                out.Put("\n");
            }
            out.Put("M");
            out.PutNumber(border + x);
            out.Put(" ");
            out.PutNumber(border + y);
            out.Put("h");
            out.PutNumber(length);
            out.Put("v1h-");
            out.PutNumber(length);
            out.Put("z");
        },
        [&] { return out.Ok(); });
    for (; lastRow < symbolSize - 1; ++lastRow) {
        out.Put("\n");
    }
    out.Put("\"/>\n</svg>\n");
    return out.Finish() ? WriteResult::Written : WriteResult::WriteFailed;
}

}  // namespace quorvel
