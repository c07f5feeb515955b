// Sealing and opening store files against raw AES-256-GCM of the same bytes, and an atomic
// sealed write against a plain write. Prints the ratios measured in this run after the table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/atomic_file.h"
#include "crypto/primitives.h"
#include "store/sealed_file.h"
#include "support/ratio_reporter.h"

namespace {

using namespace tessarin;

// Each call makes a new random key, so a benchmark run shares its key with no other run.
store::LocalStore bench_store() {
  store::LocalStore s;
  s.dek = crypto::random_key();
  return s;
}

crypto::Bytes payload(std::size_t size) {
  crypto::Bytes bytes(size);
  crypto::random_bytes(bytes);
  return bytes;
}

// The folder is made on the first call and kept in a function-local static, so both write
// benchmarks and the cleanup in main get the same path.
std::filesystem::path bench_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessarin-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in the buffer it is given, which is why the pattern is
    // a modifiable local string.
    return std::filesystem::path(::mkdtemp(pattern.data()));
  }();
  return folder;
}

void RawGcmSeal(benchmark::State& state) {
  auto s = bench_store();
  auto plaintext = payload(static_cast<std::size_t>(state.range(0)));
  std::uint8_t nonce[12];
  for (auto _ : state) {
    // GCM must not use a nonce twice under one key, so each iteration draws a new one, and the
    // time for that counts towards the raw figure.
    crypto::random_bytes(nonce);
    auto out = crypto::aes256gcm_seal(crypto::view(s.dek), nonce, {}, plaintext);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void SealStoreFile(benchmark::State& state) {
  auto s = bench_store();
  auto plaintext = payload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto out = store::seal_store_file(s, plaintext);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void RawGcmOpen(benchmark::State& state) {
  auto s = bench_store();
  auto plaintext = payload(static_cast<std::size_t>(state.range(0)));
  // A constant nonce is enough here because the key is fresh and seals just this one message; the
  // open below has to pass the same nonce.
  std::uint8_t nonce[12] = {};
  auto sealed = crypto::aes256gcm_seal(crypto::view(s.dek), nonce, {}, plaintext);
  for (auto _ : state) {
    auto out = crypto::aes256gcm_open(crypto::view(s.dek), nonce, {}, *sealed);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void OpenStoreFile(benchmark::State& state) {
  auto s = bench_store();
  // Sealed once before the loop, so the timing covers opening alone.
  auto sealed = store::seal_store_file(s, payload(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    auto out = store::open_store_file(s, *sealed);
    benchmark::DoNotOptimize(out);
  }
  // Counts the plaintext size, not the sealed size, so the throughput compares directly with
  // RawGcmOpen.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The same bytes written in place: open, write, close; no flush, no rename.
void PlainWrite(benchmark::State& state) {
  auto s = bench_store();
  auto sealed = store::seal_store_file(s, payload(static_cast<std::size_t>(state.range(0))));
  const auto path = bench_folder() / "plain.blob";
  for (auto _ : state) {
    // Each iteration reuses the same path, and O_TRUNC empties the file first, so the write starts
    // again from length zero.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ssize_t n = ::write(fd, sealed->data(), sealed->size());
    benchmark::DoNotOptimize(n);
    ::close(fd);
  }
}

// Seal, then replace the file atomically (temporary file, fsync, rename, fsync of the folder).
void AtomicSealedWrite(benchmark::State& state) {
  auto s = bench_store();
  auto plaintext = payload(static_cast<std::size_t>(state.range(0)));
  const auto path = bench_folder() / "atomic.blob";
  for (auto _ : state) {
    // Sealing is inside the timed loop, while PlainWrite seals beforehand; the ratio of the two
    // therefore includes the cost of encryption as well as that of the atomic replacement.
    auto sealed = store::seal_store_file(s, plaintext);
    auto written = write_file_atomic(path, *sealed);
    benchmark::DoNotOptimize(written);
  }
}

// The library names each run after its function and argument, such as RawGcmSeal/1024. main
// rebuilds these names to look up the times, so a size changed here must be changed there too.
BENCHMARK(RawGcmSeal)->Arg(1024)->Arg(65536);
BENCHMARK(SealStoreFile)->Arg(1024)->Arg(65536);
BENCHMARK(RawGcmOpen)->Arg(1024)->Arg(65536);
BENCHMARK(OpenStoreFile)->Arg(1024)->Arg(65536);
BENCHMARK(PlainWrite)->Arg(1024)->Arg(65536);
BENCHMARK(AtomicSealedWrite)->Arg(1024)->Arg(65536);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tessarin::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (same run; goal for seal and open: within 1.3x of raw AES-256-GCM)\n");
  // The measured benchmark comes first and its reference second; a ratio above 1 means the first
  // is slower.
  const std::pair<const char*, const char*> pairs[] = {{"SealStoreFile", "RawGcmSeal"},
                                                       {"OpenStoreFile", "RawGcmOpen"},
                                                       {"AtomicSealedWrite", "PlainWrite"}};
  for (const auto& [subject, reference] : pairs) {
    for (const char* size : {"1024", "65536"}) {
      std::string a = std::string(subject) + "/" + size;
      std::string b = std::string(reference) + "/" + size;
      // A run left out by a filter or ended by an error has no entry. The count checks come before
      // the indexing, which would otherwise insert a zero for a missing name, and the last test
      // prevents a division by zero.
      if (!reporter.ns.count(a) || !reporter.ns.count(b) || reporter.ns[b] <= 0) continue;
      // For example, 1300 ns against 1000 ns prints 1.30x.
      std::printf("  %-24s / %-18s %.2fx\n", a.c_str(), b.c_str(), reporter.ns[a] / reporter.ns[b]);
    }
  }
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, so the program still
  // reaches its normal end.
  std::filesystem::remove_all(bench_folder(), ec);
  benchmark::Shutdown();
  return 0;
}
