// Speed of the local engine: a free-text answer over a full transcript tail, and the log summary of 1 MB of
// journalctl output. `grep -ciE` over the same megabyte runs beside the summary as the reference scan.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ai/LocalAIEngine.hpp"

namespace {

using kestrix::LocalAIEngine;

// journalctl's short format; one line in nine reports a failure.
std::vector<std::string> journalLines(std::size_t bytes) {
    static const char* messages[]{
        "Started Session 4711 of User deploy.",
        "nginx.service: Consumed 1.204s CPU time, 18.2M memory peak.",
        "pam_unix(sshd:session): session opened for user deploy(uid=1000) by (uid=0)",
        "Accepted publickey for deploy from 10.0.0.7 port 51234 ssh2: ED25519 SHA256:9x3F...",
        "[emerg] 811#811: bind() to 0.0.0.0:80 failed (98: Address already in use)",
        "kernel: TCP: request_sock_TCP: Possible SYN flooding on port 443. Sending cookies.",
        "Reloading nginx.service - A high performance web server and a reverse proxy server...",
        "systemd-journald[312]: Data hash table of /var/log/journal/system.journal has a fill level at 75.0",
        "cron[902]: (root) CMD (/usr/local/bin/backup --incremental >/dev/null 2>&1)",
    };
    std::vector<std::string> lines;
    std::size_t total = 0;
    for (std::size_t i = 0; total < bytes; ++i) {
        auto line = "Dec 16 09:" + std::to_string(10 + i / 600 % 50) + ":" + std::to_string(10 + i / 10 % 50) + " web-1 proc[" +
                    std::to_string(800 + i % 97) + "]: " + messages[i % 9];
        total += line.size() + 1;
        lines.push_back(std::move(line));
    }
    return lines;
}

// A transcript tail of 60 lines and 6000 characters, as the session hands it to the engine.
std::string transcriptTail() {
    std::string tail = "root@web-1:~# journalctl -u nginx -n 58 --no-pager\n";
    for (const auto& line : journalLines(8000)) {
        if (tail.size() + line.size() + 1 > 6000) break;
        tail += line + "\n";
    }
    return tail;
}

void freeText(benchmark::State& state, const char* prompt) {
    kestrix::LocalAIRequestContext context;
    context.prompt = prompt;
    context.hostName = "web-1";
    context.lastCommand = "journalctl -u nginx -n 58 --no-pager";
    context.lastExitCode = 0;
    context.transcriptTail = transcriptTail();
    kestrix::LocalAIConfiguration configuration;
    configuration.isEnabled = true;
    for (const auto command : kestrix::allCases<kestrix::LocalAICommand>()) configuration.enabledCommands.insert(command);
    state.counters["context_chars"] = static_cast<double>(context.transcriptTail.size());
    for (auto _ : state) benchmark::DoNotOptimize(LocalAIEngine::respond(context, configuration));
}

void routedQuestion(benchmark::State& state) { freeText(state, "arata memoria disponibila cu awk in procent"); }
void unroutedQuestion(benchmark::State& state) { freeText(state, "de ce nu porneste serverul dupa update?"); }
void translatedAnswer(benchmark::State& state) {
    kestrix::LocalAIRequestContext context;
    context.prompt = "/explain";
    context.hostName = "web-1";
    context.lastCommand = "journalctl -u nginx -n 58 --no-pager";
    context.transcriptTail = transcriptTail();
    kestrix::LocalAIConfiguration configuration;
    configuration.isEnabled = true;
    configuration.enabledCommands.insert(kestrix::LocalAICommand::explain);
    const auto message = LocalAIEngine::respond(context, configuration).message;
    for (auto _ : state) benchmark::DoNotOptimize(LocalAIEngine::translateMessage(LocalAIEngine::translationPhrases(), message));
}

LocalAIEngine::Observation journalObservation() {
    LocalAIEngine::Observation observation;
    observation.command = "journalctl -u app --since -1d --no-pager";
    observation.outputLines = journalLines(1 << 20);
    for (const auto& line : observation.outputLines) observation.lowercasedOutput += line + "\n";
    return observation;
}

void logSummary(benchmark::State& state) {
    const auto observation = journalObservation();
    for (auto _ : state) benchmark::DoNotOptimize(LocalAIEngine::summarizeCommandOutput(observation));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
}

// The reference: grep counting the same error words in the same megabyte, read from a file.
void grepReference(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() / "kestrix-ai-bench-journal.log";
    {
        std::ofstream out(path);
        for (const auto& line : journalLines(1 << 20)) out << line << '\n';
    }
    const auto command = "grep -ciE 'error|failed|denied|exception' " + path.string();
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[64];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        }
        ::pclose(pipe);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
    std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(routedQuestion)->Unit(benchmark::kMillisecond);
BENCHMARK(unroutedQuestion)->Unit(benchmark::kMillisecond);
BENCHMARK(translatedAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(logSummary)->Unit(benchmark::kMillisecond);
BENCHMARK(grepReference)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
