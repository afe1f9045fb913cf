// The packed mask choice, reachable by the tests that hold it against the byte matrix.
#pragma once

#include <cstdint>

#include "quorvel/qr_encoder.h"

namespace quorvel {

// The penalty of each of the eight candidates, as BuildMatrix scores them in packed form, of a
// record whose matrix holds the function patterns and codewords before any mask (the state
// after PlaceFunctionPatterns and PlaceCodewords). Equals, mask by mask, ApplyMask, then
// PlaceFormatInfo, then CountPenalty on that matrix.
void PackedMaskPenalties(const QREncoder& encoder, std::int32_t (&penalties)[8]);

}  // namespace quorvel
