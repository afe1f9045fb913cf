// Sixteen threads with a handle each, encoding and writing at once: every result equals the
// one made alone. Built with ThreadSanitizer (the tsan preset) this also shows any data race
// between handles, in the constant tables, the converters or the writers.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "library_testing.h"
#include "quorvel/quorvel.h"
#include "test_temp_dir.h"

namespace {

using quorvel::testing::Collect;

constexpr int ThreadCount = 16;
constexpr int Rounds = 6;

// Input i's images (BMP, SVG, text) and the row-major modules, or the status when it failed.
std::string Work(quorvel_encoder* encoder, int i, const std::string& directory) {
    static const char* const texts[] = {
        "0123456789012345678901234567890123456789",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE5\xAD\x97",
        "Mixed CASE text with digits 31415926535 and symbols $%*+-./:",
        "caf\xC3\xA9",  // refused in the Shift JIS form
    };
    quorvel_encode_options options;
    quorvel_encode_options_init(&options, sizeof options);
    options.level = i % 4;
    options.mask = i % 9 - 1;
    // Each text in the Shift JIS form and by the auto rule, which takes café as UTF-8.
    options.form = (i / 4) % 2 == 0 ? QUORVEL_FORM_SHIFT_JIS : QUORVEL_FORM_AUTO;
    options.eci = i % 3 == 0 ? 1 : 0;
    const char* text = texts[i % 4];
    const quorvel_symbol* symbol = nullptr;
    const quorvel_status status =
        quorvel_encode_text(encoder, text, std::char_traits<char>::length(text), &options, &symbol);
    if (status != QUORVEL_OK) {
        return quorvel_status_message(status);
    }
    std::string out(reinterpret_cast<const char*>(symbol->modules),
                    static_cast<std::size_t>(symbol->width * symbol->width));
    quorvel_write_options style;
    quorvel_write_options_init(&style, sizeof style);
    style.scale = 1 + i % 3;
    for (const quorvel_format format :
         {QUORVEL_FORMAT_BMP, QUORVEL_FORMAT_SVG, QUORVEL_FORMAT_TEXT, QUORVEL_FORMAT_BLOCKS}) {
        if (quorvel_write(encoder, format, &style, Collect, &out) != QUORVEL_OK) {
            return "write failed";
        }
    }
    // A file of this thread's own; only whether it was written counts here.
    const std::string path = directory + "/" + std::to_string(i) + ".svg";
    if (quorvel_save(encoder, QUORVEL_FORMAT_SVG, &style, path.c_str()) != QUORVEL_OK) {
        return "save failed";
    }
    return out;
}

TEST(LibquorvelConcurrency, SixteenHandlesAtOnceGiveTheResultsMadeAlone) {
    quorvel::testing::TempDir dir;
    constexpr int Inputs = ThreadCount * Rounds;
    std::vector<std::string> alone(Inputs);
    {
        quorvel_encoder* encoder = nullptr;
        ASSERT_EQ(quorvel_encoder_create(&encoder), QUORVEL_OK);
        for (int i = 0; i < Inputs; ++i) {
            alone[static_cast<std::size_t>(i)] = Work(encoder, i, dir.Path());
        }
        quorvel_encoder_destroy(encoder);
    }
    std::vector<std::string> together(Inputs);
    std::latch start(ThreadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([&, t] {
            quorvel_encoder* encoder = nullptr;
            if (quorvel_encoder_create(&encoder) != QUORVEL_OK) {
                return;
            }
            start.arrive_and_wait();
            for (int round = 0; round < Rounds; ++round) {
                const int i = round * ThreadCount + t;
                together[static_cast<std::size_t>(i)] = Work(encoder, i, dir.Path());
            }
            quorvel_encoder_destroy(encoder);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    int refused = 0;
    for (int i = 0; i < Inputs; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(together[static_cast<std::size_t>(i)] == alone[static_cast<std::size_t>(i)]);
        refused += alone[static_cast<std::size_t>(i)].size() < 100 ? 1 : 0;
    }
    EXPECT_EQ(refused, Inputs / 8);  // the text without a Shift JIS form, in that form
}

}  // namespace
