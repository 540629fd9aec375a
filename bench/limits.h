// The limits that the benchmarks of `make bench` must meet: a benchmark
// states each one it checks, and the run fails when one is missed.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

// Records the limit's outcome, printed at the end of the run: text names the
// figure and its limit, whether met or not (a check whose text says only
// what went wrong, empty when nothing did, prints when it fails). A missed
// limit also marks the benchmark's result as an error with the text, so that
// it shows in the report.
void CheckLimit(benchmark::State& state, bool met, const std::string& text);
