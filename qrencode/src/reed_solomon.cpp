// Error correction codewords of one block: the remainder of D(x) * x^n divided by the
// generator polynomial, computed in place in the caller's work buffer.
#include <cstring>

#include "galois_field.h"
#include "quorvel/qr_encoder.h"

namespace quorvel {

void QREncoder::ComputeEcc(std::uint8_t* buffer, std::int32_t dataCount, std::int32_t ecCount) {
    if (dataCount <= 0) {
        return;
    }
    const std::uint8_t* generator = GeneratorPolyTable[ecCount].exponents;
    const std::int32_t dividendLength = dataCount + ecCount;

    // Each iteration consumes the leading coefficient and shifts the dividend one byte to the
    // front; the last byte is never written, so a zero moves in at the end every time.
    for (std::int32_t iteration = 0; iteration < dataCount; ++iteration) {
        const std::uint8_t lead = buffer[0];
        if (lead != 0) {
            const std::int32_t leadExponent = GfLogTable[lead];
            for (std::int32_t k = 0; k < ecCount; ++k) {
                buffer[k] = buffer[k + 1] ^ GfExpTable[(leadExponent + generator[k]) % GfOrder];
            }
            std::memmove(buffer + ecCount, buffer + ecCount + 1,
                         static_cast<std::size_t>(dividendLength - ecCount - 1));
        } else {
            // Zero has no logarithm; subtracting zero times g(x) is just the shift.
            std::memmove(buffer, buffer + 1, static_cast<std::size_t>(dividendLength - 1));
        }
    }
}

}  // namespace quorvel
