#include "image_writers.h"
#include "sink_writer.h"

namespace quorvel::tool {

bool WriteSvg(const ModuleMatrix& modules, std::int32_t symbolSize, std::int32_t scale,
              std::int32_t border, const ByteSink& sink) {
    SinkWriter out(sink);
    const std::int32_t side = symbolSize + 2 * border;
    out.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    out.Put("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"");
    out.PutNumber(std::int64_t{side} * scale);
    out.Put("\" height=\"");
    out.PutNumber(std::int64_t{side} * scale);
    out.Put("\" viewBox=\"0 0 ");
    out.PutNumber(side);
    out.Put(" ");
    out.PutNumber(side);
    // Module edges on whole units, drawn without anti-aliasing: no seams between modules.
    out.Put("\" shape-rendering=\"crispEdges\">\n");
    out.Put("<rect width=\"");
    out.PutNumber(side);
    out.Put("\" height=\"");
    out.PutNumber(side);
    out.Put("\" fill=\"#fff\"/>\n<path fill=\"#000\" d=\"");
    // Each horizontal run of dark modules is one closed rectangle of the path.
    for (std::int32_t y = 0; y < symbolSize && out.Ok(); ++y) {
        std::int32_t x = 0;
        while (x < symbolSize) {
            if (modules[x][y] == 0) {
                ++x;
                continue;
            }
            const std::int32_t start = x;
            while (x < symbolSize && modules[x][y] != 0) {
                ++x;
            }
            out.Put("M");
            out.PutNumber(border + start);
            out.Put(" ");
            out.PutNumber(border + y);
            out.Put("h");
            out.PutNumber(x - start);
            out.Put("v1h-");
            out.PutNumber(x - start);
            out.Put("z");
        }
        out.Put(y + 1 < symbolSize ? "\n" : "");
    }
    out.Put("\"/>\n</svg>\n");
    return out.Finish();
}

}  // namespace quorvel::tool
