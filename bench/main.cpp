// The benchmarks' main: runs them as Google Benchmark does and ends with
// status 1 when a benchmark missed one of its limits.
#include <stdio.h>

#include <string>
#include <vector>

#include "bench/limits.h"

namespace {

std::vector<std::string>& Missed() {
    static std::vector<std::string> missed;
    return missed;
}

}  // namespace

void CheckLimit(benchmark::State& state, bool met, const std::string& text) {
    if (met) return;
    Missed().push_back(text);
    state.SkipWithError(text.c_str());
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string& text : Missed()) fprintf(stderr, "limit missed: %s\n", text.c_str());
    return Missed().empty() ? 0 : 1;
}
