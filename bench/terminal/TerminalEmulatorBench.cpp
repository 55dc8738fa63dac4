// Throughput of the emulator against libvterm on the same corpora, fed in 8 KiB chunks.
#include "shell/ShellOutputDecoder.hpp"
#include "terminal/TerminalEmulator.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

// Signed, since a block allocated before counting began and freed during it takes the total down.
// Only differences between two readings mean anything.
std::atomic<long long> liveBytes{0};
std::atomic<bool> counting{false};  // only the memory benchmark pays for the bookkeeping

}  // namespace

// Replaces the global allocator for the whole program; the standard array and nothrow forms end up
// here too. A request for 0 bytes becomes 1, because malloc(0) may return null, which would be
// taken for exhaustion.
void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    if (counting.load(std::memory_order_relaxed)) {
        // Counts the size malloc really set aside, rounding included. The delete below can ask for
        // the same figure, so no size has to be stored with the block.
        liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    }
    return p;
}

void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    if (counting.load(std::memory_order_relaxed)) {
        // The size has to be read before free, after which the pointer may no longer be used.
        liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    }
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

// Aligned blocks (snapshot storage slabs) count the same way.
void* operator new(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc traditionally
    // requires: 100 bytes at alignment 64 become (100 + 63) / 64 * 64 = 128.
    void* p = std::aligned_alloc(align, (std::max<std::size_t>(size, 1) + align - 1) / align * align);
    if (p == nullptr) throw std::bad_alloc();
    if (counting.load(std::memory_order_relaxed)) {
        liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    }
    return p;
}

// Memory from aligned_alloc is released with plain free, so the aligned forms can share the
// ordinary delete and its bookkeeping.
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { operator delete(p); }

namespace {

using kestrix::TerminalANSIEmulator::Emulator;

constexpr std::size_t kChunk = 8 * 1024;
// A minimum: the generators stop after the first whole line or unit that reaches it, so a corpus
// runs slightly over.
constexpr std::size_t kCorpusSize = 4 * 1024 * 1024;

// A file that cannot be opened yields an empty string, which repeatTo passes on as an empty
// corpus.
std::string readFixture(const char* name) {
    std::ifstream in(std::string(KESTRIX_TERMINAL_FIXTURES) + "/" + name + ".bin", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string repeatTo(const std::string& unit, std::size_t size) {
    std::string out;
    // An empty unit would never reach the size, and the loop below would not end.
    if (unit.empty()) return out;
    while (out.size() < size) out += unit;
    return out;
}

std::string asciiCorpus() {
    std::string out;
    for (int i = 0; out.size() < kCorpusSize; ++i) {
        // 10 + i % 50 stays within 10 to 59, so the seconds always have two digits.
        out += "2026-12-13T13:47:" + std::to_string(10 + i % 50) + " worker[" + std::to_string(i % 977) +
               "] processed request id=" + std::to_string(i * 7919) + " status=ok bytes=" + std::to_string(i % 65536) +
               "\r\n";
    }
    return out;
}

std::string sgrCorpus() {
    std::string out;
    const char* colours[] = {"01;34", "01;36", "01;32", "00", "40;33;01", "01;35", "37;41"};
    for (int i = 0; out.size() < kCorpusSize; ++i) {
        // The second colour has no separate "m": the first letter of "mother-" ends the escape
        // sequence. For i = 0 the sequence is ESC[00m and the screen shows "other-0".
        out += "drwxr-xr-x  2 root root  4096 Dec 13 13:11 \x1b[" + std::string(colours[i % 7]) + "m" + "entry-" +
               std::to_string(i) + "\x1b[0m  \x1b[" + colours[(i + 3) % 7] + "mother-" + std::to_string(i % 91) +
               "\x1b[0m\r\n";
    }
    return out;
}

// 256-colour and truecolour runs, a few cells per style change.
std::string colourRunCorpus() {
    std::string out;
    for (int i = 0; out.size() < kCorpusSize; ++i) {
        // The "m" closes the colour sequence, so only "ab" is printed; "mcd" and "mef" below work
        // the same way.
        out += "\x1b[38;5;" + std::to_string(i % 256) + ";48;5;" + std::to_string((i * 7) % 256) + "mab";
        out += "\x1b[38;2;" + std::to_string(i % 256) + ";" + std::to_string((i * 3) % 256) + ";" +
               std::to_string((i * 5) % 256) + "mcd\x1b[1;4mef\x1b[0m";
        // Eight groups of six cells make lines of 48 columns, which fit the 80-column screen
        // without wrapping.
        if (i % 8 == 7) out += "\r\n";
    }
    return out;
}

// Absolute moves, short writes and line erases all over the screen, as status bars and dashboards do.
std::string cursorCorpus() {
    std::string out;
    for (int i = 0; out.size() < kCorpusSize; ++i) {
        // Rows stay within 1 to 24 and columns within 1 to 70. Steps of 7 and 13 share no factor
        // with 24 and 70, so each row and column gets visited: i = 1 goes to row 8, column 14.
        out += "\x1b[" + std::to_string(1 + (i * 7) % 24) + ";" + std::to_string(1 + (i * 13) % 70) + "H" +
               std::to_string(i % 1000) + "%\x1b[K\x1b[2A\x1b[3Cok\x1b[1B\x1b[5D|";
    }
    return out;
}

std::string unicodeCorpus() {
    // Mixes wide characters with emoji built from several code points: a skin tone, a joined
    // family, a flag and a variation selector. Whole units are repeated, so none of these
    // sequences is cut at the corpus's end.
    const std::string unit =
        "中文字符测试 日本語のテキスト 한국어 텍스트 表示の確認\r\n"
        "emoji 👍🏽 👨‍👩‍👧 🇩🇪 ❤️ 😀😃😄 🚀 done\r\n"
        "混合 mixed テキスト with ASCII 과 漢字 🎉🎊\r\n";
    return repeatTo(unit, kCorpusSize);
}

// Lines of words, each in its own random 256-colour or truecolour, some bold, reset after each word, as
// rainbow and image-to-text tools print.
std::string colourWordCorpus() {
    // The fixed seed gives each run of the program the same text, so timings can be compared
    // between runs.
    std::mt19937 random(53);
    const auto below = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
    std::string out;
    while (out.size() < kCorpusSize) {
        for (int column = 0; column < 72;) {
            // One word in four is bold; the 1 shares a single sequence with the colour that
            // follows.
            out += below(4) == 0 ? "\x1b[1;" : "\x1b[";
            if (below(2) == 0) {
                out += "38;5;" + std::to_string(below(256));
            } else {
                out += "38;2;" + std::to_string(below(256)) + ";" + std::to_string(below(256)) + ";" +
                       std::to_string(below(256));
            }
            out += "m";
            // Words have 2 to 9 letters, and column also counts the space after each. Escape
            // sequences take no cells and are left out.
            const auto length = 2 + static_cast<int>(below(8));
            for (int k = 0; k < length; ++k) out += static_cast<char>('a' + below(26));
            out += "\x1b[0m ";
            column += length + 1;
        }
        out += "\r\n";
    }
    return out;
}

// Chunks end on character boundaries, as the session's decoder delivers them.
std::vector<std::string_view> chunks(const std::string& corpus) {
    // The views point into the corpus, which has to outlive them.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < corpus.size()) {
        // Steps back while the next chunk would begin with a UTF-8 continuation byte. If a
        // three-byte character occupies bytes 8190 to 8192, end moves from 8192 to 8190 and the
        // whole character opens the next chunk.
        auto end = std::min(start + kChunk, corpus.size());
        while (end < corpus.size() && (static_cast<unsigned char>(corpus[end]) & 0xC0) == 0x80) --end;
        out.emplace_back(corpus.data() + start, end - start);
        start = end;
    }
    return out;
}

const std::string& corpus(int which) {
    // All eight texts are built on the first call and kept until exit. The benchmarks call this
    // before their timed loop, so building them is not measured. An unknown key makes at() throw.
    static const std::map<int, std::string> corpora{
        {0, asciiCorpus()},
        {1, sgrCorpus()},
        {2, unicodeCorpus()},
        {3, repeatTo(readFixture("vim"), kCorpusSize)},
        {4, repeatTo(readFixture("top"), kCorpusSize)},
        {5, colourRunCorpus()},
        {6, cursorCorpus()},
        {7, colourWordCorpus()},
    };
    return corpora.at(which);
}

const char* corpusName(int which) {
    // The order has to follow the keys in corpus(), and the index is not checked: a new corpus
    // needs an entry in both places and a wider DenseRange below.
    static const char* names[] = {"ascii", "sgr", "cjk_emoji", "vim", "top", "sgr_colour_runs", "cursor", "colour_words"};
    return names[which];
}

void parserOnly(benchmark::State& state) {
    const auto& text = corpus(static_cast<int>(state.range(0)));
    const auto pieces = chunks(text);
    for (auto _ : state) {
        // A new emulator per iteration keeps screen and history from carrying over; its
        // construction and destruction are part of the time.
        Emulator parser(80, 24, 10'000);
        for (const auto piece : pieces) parser.consume(piece);
        benchmark::DoNotOptimize(parser.currentScreen().cursor);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetLabel(corpusName(static_cast<int>(state.range(0))));
}

void fullPipeline(benchmark::State& state) {
    const auto& text = corpus(static_cast<int>(state.range(0)));
    const auto pieces = chunks(text);
    for (auto _ : state) {
        Emulator parser(80, 24, 10'000);
        for (const auto piece : pieces) {
            parser.consume(piece);
            // A snapshot after each chunk of up to 8 KiB, so the difference from parserOnly is the
            // cost of taking and dropping snapshots.
            auto snapshot = parser.makeSnapshot(true);
            benchmark::DoNotOptimize(snapshot.lines.size());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetLabel(corpusName(static_cast<int>(state.range(0))));
}

void libvterm(benchmark::State& state) {
    const auto& text = corpus(static_cast<int>(state.range(0)));
    const auto pieces = chunks(text);
    for (auto _ : state) {
        // libvterm takes rows before columns, so this is the same 80 by 24 screen as the
        // emulator's. No callbacks are registered, so lines that scroll off are not kept, whereas
        // the emulator is constructed with 10,000 as its third argument.
        VTerm* vt = vterm_new(24, 80);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        // Without this, libvterm has no second buffer for programs that switch to the alternate
        // screen.
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        for (const auto piece : pieces) vterm_input_write(vt, piece.data(), piece.size());
        vterm_free(vt);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetLabel(corpusName(static_cast<int>(state.range(0))));
}

// The session's UTF-8 decoding of the same chunks, which runs in front of the parser.
void sessionDecoding(benchmark::State& state) {
    const auto& text = corpus(static_cast<int>(state.range(0)));
    const auto pieces = chunks(text);
    for (auto _ : state) {
        kestrix::ShellOutputDecoder decoder;
        for (const auto piece : pieces) {
            // Pieces of well-formed text already end on character boundaries, so joining a
            // character split between two calls plays no part in this time.
            auto decoded = decoder.decodeOutputChunk(
                std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
            benchmark::DoNotOptimize(decoded.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetLabel(corpusName(static_cast<int>(state.range(0))));
}

// Heap bytes the parser holds per used cell: 10,000 lines of 80 coloured cells; with range 1 a snapshot is
// taken at the end and kept, so its caches count too.
void parserMemory(benchmark::State& state) {
    std::string text;
    for (int line = 0; line < 10'000; ++line) {
        // Ten runs of eight letters fill the 80 cells, each run opened by its own colour sequence.
        for (int x = 0; x < 80; x += 8) text += "\x1b[3" + std::to_string((line + x) % 8) + "mabcdefgh";
        text += "\x1b[0m\r\n";
    }
    const auto pieces = chunks(text);
    double perCell = 0;
    for (auto _ : state) {
        // Switched on only after the text and its pieces exist, so the input is not charged to the
        // parser.
        counting = true;
        const auto before = liveBytes.load();
        // Allocated with new so that the Emulator object itself is counted along with what it
        // holds.
        auto* parser = new Emulator(80, 24, 10'000);
        for (const auto piece : pieces) parser->consume(piece);
        std::optional<kestrix::TerminalANSIEmulator::Snapshot> snapshot;
        if (state.range(0) == 1) snapshot = parser->makeSnapshot(true);
        // Read while parser and snapshot are both alive; the releases below would bring the figure
        // down again.
        const auto used = liveBytes.load() - before;
        // Divides by 800,000 cells: 8,000,000 bytes in use would be reported as 10 bytes per cell.
        perCell = static_cast<double>(used) / (10'000.0 * 80.0);
        snapshot.reset();
        // Freed before counting stops, so these blocks leave liveBytes again.
        delete parser;
        counting = false;
    }
    state.counters["bytes_per_cell"] = perCell;
}

}  // namespace

// DenseRange includes both ends, so 0 to 7 runs each of the eight corpora.
BENCHMARK(parserOnly)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(fullPipeline)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(libvterm)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(sessionDecoding)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
// One iteration is enough, as the result is the memory counter rather than the time.
BENCHMARK(parserMemory)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
