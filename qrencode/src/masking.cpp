#include "quorvel/qr_encoder.h"

namespace quorvel {}  // namespace quorvel
