// Composing one log line with a 1 KiB attribute, and how many heap allocations
// that takes once the line buffer is warm (goal: none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "logging/logger.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// The replacements pair malloc with free; gcc cannot see that and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

static void BM_ComposeLine(benchmark::State& state) {
  const std::string value(1024, 'v');
  const tuvo::logging::Attr attrs[] = {{"command", value}};
  const timespec time{1736929805, 418273551};
  std::string buffer;
  tuvo::logging::ComposeLine(buffer, time, "INFO", "executing...", attrs);  // warm up
  const long before = allocations.load();
  for (auto _ : state) {
    tuvo::logging::ComposeLine(buffer, time, "INFO", "executing...", attrs);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["allocs_per_line"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_ComposeLine);

BENCHMARK_MAIN();
