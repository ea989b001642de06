#include "support/Base64.hpp"

#include <benchmark/benchmark.h>

#include <random>

namespace {

std::vector<std::uint8_t> randomBytes(std::size_t size) {
    std::mt19937 random(1);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// Bytes per second count the binary side in both directions.
void encode(benchmark::State& state) {
    const auto bytes = randomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(orv::encodeBase64(bytes));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void decode(benchmark::State& state) {
    const auto bytes = randomBytes(static_cast<std::size_t>(state.range(0)));
    const auto text = orv::encodeBase64(bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(orv::decodeBase64(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

BENCHMARK(encode)->Arg(64 << 10)->Arg(10 << 20);
BENCHMARK(decode)->Arg(64 << 10)->Arg(10 << 20);

}  // namespace
