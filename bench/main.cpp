// The benchmarks' main: runs them as Google Benchmark does, then prints
// every limit that a benchmark checked, ok or FAIL, and ends with status 1
// when one was missed.
#include <stdio.h>

#include <string>
#include <vector>

#include "bench/limits.h"

namespace {

struct Outcome {
    std::string text;
    bool met;
};

std::vector<Outcome>& Outcomes() {
    static std::vector<Outcome> outcomes;
    return outcomes;
}

}  // namespace

void CheckLimit(benchmark::State& state, bool met, const std::string& text) {
    Outcomes().push_back({text, met});
    if (!met) state.SkipWithError(text.c_str());
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bool missed = false;
    fflush(stdout);
    for (const Outcome& outcome : Outcomes()) {
        if (outcome.text.empty() && outcome.met) continue;
        printf("%s%s\n", outcome.met ? "ok    " : "FAIL  ", outcome.text.c_str());
        missed = missed || !outcome.met;
    }
    return missed ? 1 : 0;
}
