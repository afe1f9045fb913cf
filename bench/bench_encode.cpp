// Encoding speed across the symbol sizes, with an independent encoder beside ours when present.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "quorvel/qr_encoder.h"

#ifdef QUORVEL_BENCH_PEER_LIBQRENCODE
#include <qrencode.h>
#endif

namespace {

// Texts that need a small, a middle and the largest symbol at level M.
std::string SampleText(int bytes) {
    std::string text;
    const char* words = "The quick brown fox jumps over the lazy dog 0123456789 ";
    while (static_cast<int>(text.size()) < bytes)
        text += words;
    text.resize(bytes);
    return text;
}

void BM_Encode(benchmark::State& state) {
    const std::string text = SampleText(static_cast<int>(state.range(0)));
    auto enc = std::make_unique<quorvel::QREncoder>();
    for (auto _ : state) {
        const int ok =
            enc->Encode(quorvel::ECLevel::M, 0, 1, -1, text.data(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(enc->modules[0][0]);
    }
    state.counters["version"] = enc->version;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Encode)->Arg(10)->Arg(180)->Arg(1000)->Arg(2300);

void BM_EncodeFixedMask(benchmark::State& state) {
    const std::string text = SampleText(static_cast<int>(state.range(0)));
    auto enc = std::make_unique<quorvel::QREncoder>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            enc->Encode(quorvel::ECLevel::M, 0, 1, 0, text.data(), static_cast<int>(text.size())));
    }
}
BENCHMARK(BM_EncodeFixedMask)->Arg(10)->Arg(2300);

// A record holding version `version`'s flagged matrix with mask 0 and its format information,
// as one candidate of the automatic mask choice sees it.
std::unique_ptr<quorvel::QREncoder> FlaggedMatrix(int version) {
    auto enc = std::make_unique<quorvel::QREncoder>();
    const std::string text = SampleText(10);
    enc->Encode(quorvel::ECLevel::M, version, 0, 0, text.data(), static_cast<int>(text.size()));
    std::memset(enc->modules, 0, sizeof enc->modules);
    enc->PlaceFunctionPatterns();
    enc->PlaceCodewords();
    enc->ApplyMask(0);
    enc->PlaceFormatInfo(0);
    return enc;
}

void BM_CountPenalty(benchmark::State& state) {
    auto enc = FlaggedMatrix(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(enc->CountPenalty());
    }
    state.counters["modules"] = enc->symbolSize * enc->symbolSize;
}
BENCHMARK(BM_CountPenalty)->Arg(1)->Arg(10)->Arg(40);

void BM_ApplyMask(benchmark::State& state) {
    auto enc = FlaggedMatrix(static_cast<int>(state.range(0)));
    std::int32_t mask = 0;
    for (auto _ : state) {
        enc->ApplyMask(mask);
        mask = (mask + 1) & 7;
        benchmark::ClobberMemory();
    }
    state.counters["modules"] = enc->symbolSize * enc->symbolSize;
}
BENCHMARK(BM_ApplyMask)->Arg(1)->Arg(10)->Arg(40);

#ifdef QUORVEL_BENCH_PEER_LIBQRENCODE
void BM_PeerLibqrencode(benchmark::State& state) {
    const std::string text = SampleText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
        benchmark::DoNotOptimize(code);
        QRcode_free(code);
    }
}
BENCHMARK(BM_PeerLibqrencode)->Arg(10)->Arg(180)->Arg(1000)->Arg(2300);
#endif

}  // namespace
