// CPU time of a benchmark's client side, reported per GiB moved.
#pragma once

#include <sys/resource.h>

#include <benchmark/benchmark.h>

namespace kestrix::bench {

// CPU seconds (user + system) of this process (RUSAGE_SELF) or of its waited-for children (RUSAGE_CHILDREN).
inline double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The client's CPU time per GiB moved: the share of the machine the transfer costs on our side.
inline void reportClientCPU(benchmark::State& state, double cpuSeconds, double gibMoved) {
    state.counters["client_cpu_s_per_GiB"] = cpuSeconds / gibMoved;
}

}  // namespace kestrix::bench
