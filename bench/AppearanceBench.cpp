#include "service/SignatureAppearance.hpp"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace std::chrono;

// One box of a typical request: all seven texts, the size search of both blocks and the stream.
void BM_FullBoxAppearance(benchmark::State& state) {
    const orv::SignatureAppearance appearance(
        [] { return system_clock::time_point(sys_days{2025y / 1 / 15} + 5h); });
    const orv::SignerTexts texts{.displayName = u"asha.rao",
                                 .certOrg = u"Example Traders Private Limited",
                                 .certCN = u"Asha Rao",
                                 .designation = u"Senior Accounts Manager",
                                 .department = u"Accounts and Finance",
                                 .customReason = u"Approval of the quarterly statement",
                                 .customLocation = u"Head Office, Pune"};
    const auto width = static_cast<float>(state.range(0));
    const auto height = static_cast<float>(state.range(1));
    for (auto _ : state) {
        orv::ContentStreamWriter cs;
        appearance.drawVectorSignatureAppearance(cs, width, height, texts);
        benchmark::DoNotOptimize(cs.content().data());
    }
}
BENCHMARK(BM_FullBoxAppearance)->Args({200, 60})->Args({100, 150})->Args({600, 200});

}  // namespace
