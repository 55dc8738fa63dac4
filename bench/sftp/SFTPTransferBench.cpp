// 1 GiB download and upload through SFTPClient (on each SSH back end) and through OpenSSH's sftp client,
// all against one local sshd whose "sftp" subsystem is OpenSSH's sftp-server, with the same cipher.
// Each OpenSSH case starts a new sftp; BM_Session_OpenSSH is what that costs, to take off its times when
// they are set against ours.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <boost/asio/io_context.hpp>

#include "BenchCPU.hpp"
#include "LibsshAlone.hpp"
#include "SFTPBenchPeer.hpp"
#include "sftp/SFTPClient.hpp"
#include "support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace kestrix;
using bench::cpuSeconds;
using bench::reportClientCPU;

using bench::kSFTPCipher;
using bench::SFTPBenchPeer;

// 1 GiB unless KESTRIX_BENCH_SFTP_MIB asks for another size.
const std::uint64_t kFileSize = [] {
    const char* mib = std::getenv("KESTRIX_BENCH_SFTP_MIB");
    return (mib ? std::stoull(mib) : 1024) << 20;
}();

struct Environment {
    Environment() {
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

        sftp = std::make_unique<SFTPBenchPeer>(root);
    }
    ~Environment() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path root;
    fs::path source;
    std::unique_ptr<SFTPBenchPeer> sftp;
};

Environment& environment() { return bench::processEnvironment<Environment>(); }

template <typename T>
T run(asio::io_context& io, asio::awaitable<T> operation) {
    return SFTPBenchPeer::run(io, std::move(operation));
}

// The client's CPU per GiB, for one copy of the file per iteration.
void reportCPUPerFile(benchmark::State& state, double cpu) {
    reportClientCPU(state, cpu, static_cast<double>(state.iterations() * kFileSize) / static_cast<double>(1ULL << 30));
}

void runOpenSSH(const std::string& command) { environment().sftp->runOpenSSH(command); }

// Each transfer writes a new file; the previous copy is removed and flushed outside the timing, so dirty
// pages of the last iteration do not slow the next one.
void removeUntimed(benchmark::State& state, const fs::path& path) {
    state.PauseTiming();
    std::error_code ignored;
    fs::remove(path, ignored);
    ::sync();
    state.ResumeTiming();
}

// KESTRIX_BENCH_SFTP_IN_FLIGHT_KIB tries another amount of data on the wire each way, KESTRIX_BENCH_SFTP_REQUEST_KIB
// another largest request.
SFTPClient::Options clientOptions() {
    SFTPClient::Options options;
    if (const char* inFlight = std::getenv("KESTRIX_BENCH_SFTP_IN_FLIGHT_KIB")) {
        options.readBytesInFlight = options.writeBytesInFlight = std::stoul(inFlight) * 1024;
    }
    if (const char* request = std::getenv("KESTRIX_BENCH_SFTP_REQUEST_KIB")) {
        options.largestTransferRequest = static_cast<std::uint32_t>(std::stoul(request) * 1024);
    }
    return options;
}

void connect(asio::io_context& io, SFTPClient& client, SSHTransportPreference preference) {
    environment().sftp->connect(io, client, preference);
}

void drain(asio::io_context& io) { SFTPBenchPeer::drain(io); }

// Our download ends with the file flushed to the disk; OpenSSH's sftp, without -f, leaves it in the page
// cache. KESTRIX_BENCH_DIR=/dev/shm compares the two without a disk.
template <SSHTransportPreference Preference>
void BM_Download(benchmark::State& state) {
    auto& env = environment();
    asio::io_context io;
    SFTPClient client(io.get_executor(), clientOptions());
    connect(io, client, Preference);
    double cpu = 0;
    for (auto _ : state) {
        removeUntimed(state, env.root / "local" / "ours.bin");
        const double before = cpuSeconds(RUSAGE_SELF);
        run(io, client.download((env.root / "remote" / "remote.bin").string(), env.root / "local" / "ours.bin"));
        cpu += cpuSeconds(RUSAGE_SELF) - before;
    }
    reportCPUPerFile(state, cpu);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
    run(io, client.disconnect());
    drain(io);
}

void BM_Download_OpenSSH(benchmark::State& state) {
    auto& env = environment();
    double cpu = 0;
    for (auto _ : state) {
        removeUntimed(state, env.root / "local" / "theirs.bin");
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        runOpenSSH("get " + (env.root / "remote" / "remote.bin").string() + " " + (env.root / "local" / "theirs.bin").string());
        cpu += cpuSeconds(RUSAGE_CHILDREN) - before;
    }
    reportCPUPerFile(state, cpu);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

// What each OpenSSH transfer pays besides the transfer: starting sftp and ssh, the handshake, the login,
// the subsystem and the exit. Our clients connect once, outside the timing.
// Its CPU is given per GiB of the file the transfers move, so it too can be taken off theirs.
void BM_Session_OpenSSH(benchmark::State& state) {
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        runOpenSSH("pwd");
        cpu += cpuSeconds(RUSAGE_CHILDREN) - before;
    }
    reportCPUPerFile(state, cpu);
}

// The ceiling of any download over libssh: libssh alone reading the remote file as one `cat` stream, with no
// SFTP requests and nothing written here.
void BM_Download_LibsshAloneCat(benchmark::State& state) {
    auto& env = environment();
    bench::LibsshAloneSession session(bench::libsshAloneTarget(env.sftp->peer(), kSFTPCipher));
    const std::string command = "cat " + test::shellQuoted((env.root / "remote" / "remote.bin").string());
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        const auto drained = session.execToEnd(command);
        cpu += cpuSeconds(RUSAGE_SELF) - before;
        if (drained.bytes != kFileSize) state.SkipWithError("short transfer");
    }
    reportCPUPerFile(state, cpu);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

template <SSHTransportPreference Preference>
void BM_Upload(benchmark::State& state) {
    auto& env = environment();
    asio::io_context io;
    SFTPClient client(io.get_executor(), clientOptions());
    connect(io, client, Preference);
    double cpu = 0;
    for (auto _ : state) {
        removeUntimed(state, env.root / "remote" / "ours-up.bin");
        const double before = cpuSeconds(RUSAGE_SELF);
        run(io, client.upload(env.source, (env.root / "remote" / "ours-up.bin").string()));
        cpu += cpuSeconds(RUSAGE_SELF) - before;
    }
    reportCPUPerFile(state, cpu);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
    run(io, client.disconnect());
    drain(io);
}

void BM_Upload_OpenSSH(benchmark::State& state) {
    auto& env = environment();
    double cpu = 0;
    for (auto _ : state) {
        removeUntimed(state, env.root / "remote" / "theirs-up.bin");
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        runOpenSSH("put " + env.source.string() + " " + (env.root / "remote" / "theirs-up.bin").string());
        cpu += cpuSeconds(RUSAGE_CHILDREN) - before;
    }
    reportCPUPerFile(state, cpu);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

BENCHMARK_TEMPLATE(BM_Download, SSHTransportPreference::custom)->Name("BM_Download_OwnStack")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_TEMPLATE(BM_Download, SSHTransportPreference::library)->Name("BM_Download_Library")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Download_OpenSSH)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Session_OpenSSH)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Download_LibsshAloneCat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_TEMPLATE(BM_Upload, SSHTransportPreference::custom)->Name("BM_Upload_OwnStack")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_TEMPLATE(BM_Upload, SSHTransportPreference::library)->Name("BM_Upload_Library")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Upload_OpenSSH)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
