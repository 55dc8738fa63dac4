#include <benchmark/benchmark.h>

#include "support/TestEnvironment.hpp"

// Runs the benchmarks with HOME and the XDG folders pointing at a private folder.
int main(int argc, char** argv) {
    kestrix::test::setUpProcessHome();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kestrix::test::tearDownProcessHome();
    return 0;
}
