// Listing and sorting a remote folder of 2,000 and of 20,000 files: SFTPClient.listDirectory against one
// local sshd whose "sftp" subsystem is OpenSSH's sftp-server, beside OpenSSH's sftp listing the same folder
// ("ls -l" in batch mode), and the browser's displayed order (visibleSFTPEntries) of that listing in the two
// orders the window offers most. Each OpenSSH case starts a new sftp; BM_Session_OpenSSH is what that costs.
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true so that ours and theirs
// alternate.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "SFTPBenchPeer.hpp"
#include "session/SFTPSessionViewModel.hpp"
#include "sftp/SFTPClient.hpp"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace kestrix;
using bench::SFTPBenchPeer;
using Mode = SFTPSessionViewModel::SortMode;

struct Environment {
    Environment() {
        const char* base = std::getenv("KESTRIX_BENCH_DIR");
        root = fs::path(base ? base : "/tmp") / ("kestrix-sftp-list-bench-" + std::to_string(::getpid()));
        const auto now = fs::file_time_type::clock::now();
        for (const int count : {2000, 20000}) {
            const auto folder = this->folder(count);
            fs::create_directories(folder);
            for (int index = 0; index < count; ++index) {
                const auto file = folder / ("report-" + std::to_string((index * 7919) % count) + ".log");
                std::ofstream(file) << index;
                fs::last_write_time(file, now - std::chrono::minutes(index));
            }
        }
        sftp = std::make_unique<SFTPBenchPeer>(root);
    }

    fs::path folder(int count) const { return root / ("files-" + std::to_string(count)); }

    fs::path root;
    std::unique_ptr<SFTPBenchPeer> sftp;
};

Environment& environment() { return bench::processEnvironment<Environment>(); }

// One client connected for the whole run, as the browser keeps its session.
struct Connected {
    asio::io_context io;
    SFTPClient client{io.get_executor()};
    Connected() { environment().sftp->connect(io, client, SSHTransportPreference::custom); }
    ~Connected() {
        SFTPBenchPeer::run(io, client.disconnect());
        SFTPBenchPeer::drain(io);
    }
};

Connected& connected() {
    static Connected instance;
    return instance;
}

void BM_List(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    const auto path = environment().folder(count).string();
    auto& session = connected();
    for (auto _ : state) {
        const auto listing = SFTPBenchPeer::run(session.io, session.client.listDirectory(path));
        if (listing.entries.size() != static_cast<std::size_t>(count)) state.SkipWithError("short listing");
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_List_OpenSSH(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    const auto path = environment().folder(count).string();
    for (auto _ : state) environment().sftp->runOpenSSH("ls -l " + path);
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_Session_OpenSSH(benchmark::State& state) {
    for (auto _ : state) environment().sftp->runOpenSSH("pwd");
}

template <Mode SortMode>
void BM_Sort(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    auto& session = connected();
    const auto listing = SFTPBenchPeer::run(session.io, session.client.listDirectory(environment().folder(count).string()));
    for (auto _ : state) {
        auto shown = visibleSFTPEntries(listing.entries, "", SortMode);
        benchmark::DoNotOptimize(shown.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_List)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_List_OpenSSH)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Session_OpenSSH)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Sort, Mode::nameDescending)->Name("BM_Sort_NameDescending")->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Sort, Mode::dateOldest)->Name("BM_Sort_DateOldest")->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
