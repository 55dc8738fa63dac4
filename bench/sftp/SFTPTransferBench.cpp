// 1 GiB download and upload through SFTPClient and through OpenSSH's sftp client, both against a local
// sftp-server child process, in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/optional.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>

#include "SFTPProcessChannel.hpp"
#include "sftp/SFTPClient.hpp"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace kestrix;

// 1 GiB unless KESTRIX_BENCH_SFTP_MIB asks for another size.
const std::uint64_t kFileSize = [] {
    const char* mib = std::getenv("KESTRIX_BENCH_SFTP_MIB");
    return (mib ? std::stoull(mib) : 1024) << 20;
}();

struct Scratch {
    Scratch() {
        const char* base = std::getenv("KESTRIX_BENCH_DIR");
        root = fs::path(base ? base : "/tmp") / ("kestrix-sftp-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "remote");
        fs::create_directories(root / "local");
        source = root / "local" / "source.bin";
        std::ofstream out(source, std::ios::binary);
        std::mt19937_64 engine(42);
        std::vector<std::uint64_t> block(1 << 17);
        for (std::uint64_t written = 0; written < kFileSize; written += block.size() * 8) {
            for (auto& word : block) word = engine();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
        out.close();
        fs::copy_file(source, root / "remote" / "remote.bin");
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
    fs::path source;
};

Scratch& scratch() {
    static Scratch instance;
    return instance;
}

template <typename T>
T run(asio::io_context& io, asio::awaitable<T> operation) {
    auto future = asio::co_spawn(io, std::move(operation), asio::use_future);
    io.restart();
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (io.run_one() == 0) io.restart();
    }
    return future.get();
}

void runOpenSSH(const std::string& command) {
    const auto batch = scratch().root / "batch";
    {
        std::ofstream out(batch);
        out << command << "\n";
    }
    asio::io_context io;
    boost::process::v2::process sftp(io, "/usr/bin/sftp",
                                     {"-q", "-b", batch.string(), "-D", test::kOpenSSHSFTPServer.string()},
                                     boost::process::v2::process_stdio{nullptr, nullptr, nullptr});
    if (sftp.wait() != 0) throw std::runtime_error("sftp failed: " + command);
}

// Each transfer writes a new file; the previous copy is removed and flushed outside the timing, so dirty
// pages of the last iteration do not slow the next one.
void removeUntimed(benchmark::State& state, const fs::path& path) {
    state.PauseTiming();
    std::error_code ignored;
    fs::remove(path, ignored);
    ::sync();
    state.ResumeTiming();
}

// KESTRIX_BENCH_SFTP_IN_FLIGHT_KIB tries another amount of data on the wire.
SFTPClient::Options clientOptions() {
    SFTPClient::Options options;
    if (const char* inFlight = std::getenv("KESTRIX_BENCH_SFTP_IN_FLIGHT_KIB")) options.bytesInFlight = std::stoul(inFlight) * 1024;
    return options;
}

void BM_Download_SFTPClient(benchmark::State& state) {
    auto& files = scratch();
    asio::io_context io;
    SFTPClient client(io.get_executor(), clientOptions());
    run(io, client.connect(test::localServerRequest(), test::processChannelOpener(io.get_executor(), test::kOpenSSHSFTPServer, {"-d", (files.root / "remote").string()})));
    for (auto _ : state) {
        removeUntimed(state, files.root / "local" / "ours.bin");
        run(io, client.download((files.root / "remote" / "remote.bin").string(), files.root / "local" / "ours.bin"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
    run(io, client.disconnect());
}

void BM_Download_OpenSSH(benchmark::State& state) {
    auto& files = scratch();
    for (auto _ : state) {
        removeUntimed(state, files.root / "local" / "theirs.bin");
        runOpenSSH("get " + (files.root / "remote" / "remote.bin").string() + " " + (files.root / "local" / "theirs.bin").string());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_Upload_SFTPClient(benchmark::State& state) {
    auto& files = scratch();
    asio::io_context io;
    SFTPClient client(io.get_executor(), clientOptions());
    run(io, client.connect(test::localServerRequest(), test::processChannelOpener(io.get_executor(), test::kOpenSSHSFTPServer, {"-d", (files.root / "remote").string()})));
    for (auto _ : state) {
        removeUntimed(state, files.root / "remote" / "ours-up.bin");
        run(io, client.upload(files.source, (files.root / "remote" / "ours-up.bin").string()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
    run(io, client.disconnect());
}

void BM_Upload_OpenSSH(benchmark::State& state) {
    auto& files = scratch();
    for (auto _ : state) {
        removeUntimed(state, files.root / "remote" / "theirs-up.bin");
        runOpenSSH("put " + files.source.string() + " " + (files.root / "remote" / "theirs-up.bin").string());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_Download_SFTPClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Download_OpenSSH)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Upload_SFTPClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Upload_OpenSSH)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
