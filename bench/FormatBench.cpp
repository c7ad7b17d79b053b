/*
 * Times the byte, rate and duration formatters, each fed a value that grows from pass to pass and
 * starts over past a limit, so that small and very large figures are both covered.
 */
#include "model/Format.h"

#include <benchmark/benchmark.h>

// The formatters run for every cell, tile and figure of each published sample.
namespace {

void formatBytesBench(benchmark::State& state)
{
    double bytes = 1.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarnel::formatBytes(bytes, false));
        // Runs 1, 14.7, 37.99 and so on, back to 1 past 1e16.
        bytes = bytes * 1.7 + 13;
        if (bytes > 1e16)
            bytes = 1.0;
    }
}
BENCHMARK(formatBytesBench);

void formatRateBench(benchmark::State& state)
{
    double rate = 1.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarnel::formatRate(rate, true));
        rate = rate * 1.9 + 7;
        if (rate > 1e13)
            rate = 1.0;
    }
}
BENCHMARK(formatRateBench);

void durationTextBench(benchmark::State& state)
{
    double seconds = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarnel::durationText(seconds));
        seconds = seconds > 1e7 ? 0 : seconds + 977;
    }
}
BENCHMARK(durationTextBench);

} // namespace
