// The streaming payload decryptor beside OpenSSL's EVP interface on the same 256 MiB payload in
// the same 64 KiB steps (the artifact download's), in one run, alternated: each repetition runs
// both sides once, the first side changing from one repetition to the next.
//
// Both sides key one context per stream, decrypt step by step into memory they own and check the
// tag at the end; the EVP side is the floor. Each side's memory growth is its peak resident size
// during the stream (the peak is reset before it) above the resident size taken before the payload
// was made plus the payload's own bytes, so nothing left over from making the payload can hide it
// (a few KiB below zero when the allocator has handed pages back since).
//
//   bench_cipher   (15 repetitions)
#include "cipher_utils/cipher.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kStreamSize = 256u << 20;
constexpr std::size_t kStep = 64u << 10;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bench_cipher: %s\n", what);
  std::abort();
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  fail("no memory figures in /proc/self/status");
}

// Makes VmHWM the current resident size again, so that the next peak is the stream's own.
void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  if (!clear.flush()) fail("cannot reset the peak resident size (/proc/self/clear_refs)");
}

// The payload's 64 KiB steps, fed to the decryptor as they arrive.
std::size_t decrypt_with_decryptor(const common::Bytes& input) {
  std::size_t out = 0;
  const cipher_utils::UnauthenticatedSink sink = [&out](common::ByteView plain) {
    out += plain.size();
    return common::ok();
  };
  cipher_utils::Decryptor decryptor;
  for (std::size_t at = 0; at < input.size(); at += kStep) {
    const std::size_t n = std::min(kStep, input.size() - at);
    if (!decryptor.update(common::ByteView(input.data() + at, n), sink)) fail("decryptor update");
  }
  if (!std::move(decryptor).finish()) fail("decryptor finish");
  return out;
}

struct ContextDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// The same steps straight on EVP: the ciphertext of each step (up to the tag) into one buffer.
std::size_t decrypt_with_evp(const common::Bytes& input, common::ByteView key) {
  const std::size_t end = input.size() - cipher_utils::kTagSize;
  std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(),
                                 input.data()) != 1) {
    fail("EVP set-up");
  }
  std::unique_ptr<std::uint8_t[]> plain(new std::uint8_t[kStep]);
  std::size_t out = 0;
  for (std::size_t at = 0; at < end; at += kStep) {
    const std::size_t from = std::max(at, cipher_utils::kNonceSize);
    const std::size_t to = std::min(at + kStep, end);
    int written = 0;
    if (EVP_DecryptUpdate(ctx.get(), plain.get(), &written, input.data() + from,
                          static_cast<int>(to - from)) != 1) {
      fail("EVP update");
    }
    out += static_cast<std::size_t>(written);
  }
  std::array<std::uint8_t, cipher_utils::kTagSize> tag{};
  std::copy(input.end() - cipher_utils::kTagSize, input.end(), tag.begin());
  int written = 0;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag.size()),
                          tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plain.get(), &written) != 1) {
    fail("EVP tag check");
  }
  return out;
}

struct Payload {
  long rss_before_kib = 0;  // resident size before the payload was made
  common::Bytes encrypted;
  common::SecretBytes key;
};

const Payload& payload() {
  static const Payload made = [] {
    Payload p;
    // Both sides once on a small payload first, so that the libraries' pages and one-time state
    // are resident before the baseline and only a stream's own memory counts as growth.
    auto small = cipher_utils::encrypt(common::Bytes(kStep, 1));
    if (!small) fail("cannot encrypt the warm-up payload");
    decrypt_with_decryptor(*small);
    auto key = cipher_utils::key();
    if (!key) fail("no payload key");
    decrypt_with_evp(*small, key->view());
    p.rss_before_kib = status_kib("VmRSS");
    p.key = std::move(key).value();
    common::Bytes plain(kStreamSize);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 131);
    auto encrypted = cipher_utils::encrypt(plain);
    if (!encrypted) fail("cannot encrypt the payload");
    p.encrypted = std::move(encrypted).value();
    return p;
  }();
  return made;
}

struct Run {
  double ms = 0;
  long growth_kib = 0;
};

template <class F>
Run measured(const Payload& p, F decrypt) {
  reset_peak();
  const Clock::time_point start = Clock::now();
  const std::size_t out = decrypt();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (out != p.encrypted.size() - cipher_utils::kOverhead) fail("wrong plaintext length");
  const long payload_kib = static_cast<long>(p.encrypted.size() >> 10);
  return {ms, status_kib("VmHWM") - p.rss_before_kib - payload_kib};
}

double gib_per_s(double ms) {
  return static_cast<double>(kStreamSize) / static_cast<double>(1u << 30) / (ms / 1000.0);
}

void BM_DecryptorBesideEvp(benchmark::State& state) {
  static int repetition = 0;
  const Payload& p = payload();
  for (auto _ : state) {
    auto decryptor = [&] {
      return measured(p, [&] { return decrypt_with_decryptor(p.encrypted); });
    };
    auto evp = [&] {
      return measured(p, [&] { return decrypt_with_evp(p.encrypted, p.key.view()); });
    };
    Run ours, floor;
    if (repetition++ % 2 == 0) {
      ours = decryptor();
      floor = evp();
    } else {
      floor = evp();
      ours = decryptor();
    }
    state.SetIterationTime(ours.ms / 1000.0);
    state.counters["decryptor_ms"] = ours.ms;
    state.counters["evp_ms"] = floor.ms;
    state.counters["decryptor_GiBps"] = gib_per_s(ours.ms);
    state.counters["evp_GiBps"] = gib_per_s(floor.ms);
    state.counters["vs_evp"] = floor.ms / ours.ms;
    state.counters["decryptor_growth_KiB"] = static_cast<double>(ours.growth_kib);
    state.counters["evp_growth_KiB"] = static_cast<double>(floor.growth_kib);
  }
}
BENCHMARK(BM_DecryptorBesideEvp)
    ->Iterations(1)
    ->Repetitions(15)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) {
                          return *std::min_element(v.begin(), v.end());
                        })
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) {
                          return *std::max_element(v.begin(), v.end());
                        })
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
