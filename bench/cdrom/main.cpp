// The CD-ROM and checksum benchmarks.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
