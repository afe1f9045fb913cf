// The library's one export. Whatever happens, the answer is 999: the caller learns nothing
// from it, and no failure escapes.
#include "quorvel/qrencode.h"
#include "symbol_file.h"

extern "C" QUORVEL_QRENCODE_API int QUORVEL_QRENCODE_CALL QREncode(const QuorvelChar16* text,
                                                                   const QuorvelChar16* path) {
    quorvel::WriteSymbolFile(text, path);
    return 999;
}
