// Throughput of the streaming payload decryptor on a 256 MiB stream, fed in 64 KiB chunks as the
// artifact download feeds it, and the resident memory it adds while it runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>

#include "cipher_utils/cipher.h"

namespace {

constexpr std::size_t kStreamSize = 256u << 20;
constexpr std::size_t kChunk = 64u << 10;

long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

const common::Bytes& payload() {
  static const common::Bytes encrypted = [] {
    common::Bytes plain(kStreamSize, 0x5a);
    auto result = cipher_utils::encrypt(plain);
    if (!result) std::abort();
    return std::move(result).value();
  }();
  return encrypted;
}

void BM_DecryptorStream(benchmark::State& state) {
  const common::Bytes& input = payload();
  long rss_before = max_rss_kib();
  std::size_t out = 0;
  cipher_utils::UnauthenticatedSink sink = [&out](common::ByteView plain) {
    out += plain.size();
    return common::ok();
  };
  for (auto _ : state) {
    cipher_utils::Decryptor decryptor;
    for (std::size_t at = 0; at < input.size(); at += kChunk) {
      std::size_t n = std::min(kChunk, input.size() - at);
      if (!decryptor.update(common::ByteView(input.data() + at, n), sink)) std::abort();
    }
    if (!std::move(decryptor).finish()) std::abort();
  }
  benchmark::DoNotOptimize(out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kStreamSize));
  state.counters["rss_growth_KiB"] = static_cast<double>(max_rss_kib() - rss_before);
}
BENCHMARK(BM_DecryptorStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
