// What the library's suites share: an owning handle and a callback that collects the bytes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "quorvel/quorvel.h"

namespace quorvel::testing {

struct EncoderDeleter {
    void operator()(quorvel_encoder* encoder) const { quorvel_encoder_destroy(encoder); }
};
using Encoder = std::unique_ptr<quorvel_encoder, EncoderDeleter>;

inline Encoder MakeEncoder() {
    quorvel_encoder* made = nullptr;
    EXPECT_EQ(quorvel_encoder_create(&made), QUORVEL_OK);
    return Encoder(made);
}

// A quorvel_write callback appending to the std::string at `context`.
inline int Collect(void* context, const void* data, size_t size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
    return 1;
}

}  // namespace quorvel::testing
