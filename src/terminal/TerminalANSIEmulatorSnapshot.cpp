#include "terminal/TerminalScreen.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <new>

#include <unicode/uchar.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Pieces given back are poisoned, so the address sanitizer sees uses of them as it does of freed memory.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KESTRIX_POISON(at, bytes) ASAN_POISON_MEMORY_REGION(at, bytes)
#define KESTRIX_UNPOISON(at, bytes) ASAN_UNPOISON_MEMORY_REGION(at, bytes)
#else
#define KESTRIX_POISON(at, bytes) ((void)(at), (void)(bytes))
#define KESTRIX_UNPOISON(at, bytes) ((void)(at), (void)(bytes))
#endif

namespace kestrix::TerminalANSIEmulator {

namespace {

std::uint64_t mixSignature(std::uint64_t seed, std::uint64_t value) {
    value *= 0x9E3779B97F4A7C15ull;
    value ^= value >> 31;
    return (seed ^ value) * 0xBF58476D1CE4E5B9ull + 0x94D049BB133111EBull;
}

// Copies the cells' characters to `out` as bytes while finding out whether every cell is one ASCII character
// (and no wide continuation), and whether all carry the style bits of the first: one pass of plain reductions,
// which the compiler vectorises. A line whose first character is beyond ASCII is not scanned.
struct PlainScan {
    bool ascii = true;
    bool oneStyle = true;
};
// The same in plain code, from cell `x` on, adding to what earlier cells gave.
PlainScan scanTail(const Cell* __restrict cells, std::size_t x, std::size_t count, char* __restrict out,
                   std::uint32_t characters, std::uint32_t styles, std::uint32_t differs) {
    const auto first = cells[0].styleBits;
    for (; x < count; ++x) {
        const auto c = cells[x].character;
        const auto bits = cells[x].styleBits;
        out[x] = static_cast<char>(c);
        characters |= c;
        styles |= bits;
        differs |= bits ^ first;
    }
    return {characters < 0x80 && (styles & Cell::kContinuationBit) == 0, differs == 0};
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Sixteen cells at a time: the reductions work on the cells as they lie, characters and styles interleaved,
// and only the characters are narrowed to bytes. Saturation spoils only text that is not ASCII, which is not
// used.
__attribute__((target("avx2"))) PlainScan scanCellsWide(const Cell* __restrict cells, std::size_t count,
                                                        char* __restrict out) {
    static_assert(sizeof(Cell) == 8);
    const auto first = static_cast<int>(cells[0].styleBits);
    const auto firstStyle = _mm256_set_epi32(first, 0, first, 0, first, 0, first, 0);
    auto all = _mm256_setzero_si256();
    auto changed = _mm256_setzero_si256();
    std::size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const auto* p = reinterpret_cast<const __m256i*>(cells + x);
        const auto a = _mm256_loadu_si256(p);
        const auto b = _mm256_loadu_si256(p + 1);
        const auto c = _mm256_loadu_si256(p + 2);
        const auto d = _mm256_loadu_si256(p + 3);
        all = _mm256_or_si256(all, _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)));
        changed = _mm256_or_si256(
            changed, _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(a, firstStyle), _mm256_xor_si256(b, firstStyle)),
                                     _mm256_or_si256(_mm256_xor_si256(c, firstStyle), _mm256_xor_si256(d, firstStyle))));
        // Per half: characters 0 1 4 5 8 9 12 13 and 2 3 6 7 10 11 14 15; pairs of them interleave back in order.
        const auto ab = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0x88));
        const auto cd = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(c), _mm256_castsi256_ps(d), 0x88));
        const auto words = _mm256_packs_epi32(ab, cd);
        const auto bytes = _mm256_packus_epi16(words, words);
        const auto ordered = _mm_unpacklo_epi16(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), ordered);
    }
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), all);
    const auto characters = lanes[0] | lanes[2] | lanes[4] | lanes[6];
    const auto styles = lanes[1] | lanes[3] | lanes[5] | lanes[7];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), changed);
    const auto differs = lanes[1] | lanes[3] | lanes[5] | lanes[7];
    return scanTail(cells, x, count, out, characters, styles, differs);
}
#endif

PlainScan scanCells(const Cell* cells, std::size_t count, char* out) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (count >= 16 && __builtin_cpu_supports("avx2")) return scanCellsWide(cells, count, out);
#endif
    return scanTail(cells, 0, count, out, 0, 0, 0);
}

inline PlainScan scanPlain(const Cell* cells, std::size_t count, char* out) {
    if (count == 0) return {};
    if (cells[0].character >= 0x80) return {false, false};
    return scanCells(cells, count, out);
}

// The end of the stretch from `from` (below `limit`) whose cells carry exactly `bits`. Styles often change every
// few cells, so the first few are tested one at a time, then eight at a time.
[[gnu::always_inline]] inline std::int64_t runEnd(const Cell* cells, std::int64_t from, std::int64_t limit, std::uint32_t bits) {
    auto x = from;
    const auto probe = std::min(limit, from + 3);
    while (x < probe && cells[x].styleBits == bits) ++x;
    if (x < probe) return x;
    while (x + 8 <= limit) {
        std::uint32_t differs = 0;
        for (std::int64_t i = 0; i < 8; ++i) differs |= cells[x + i].styleBits ^ bits;
        if (differs != 0) break;
        x += 8;
    }
    while (x < limit && cells[x].styleBits == bits) ++x;
    return x;
}

// Writes the UTF-8 form of `c` at `out`; returns its length.
[[gnu::always_inline]] inline std::size_t encodeUTF8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// A slab of snapshot storage: each piece carved from it holds a reference, and so does the thread carving from it
// while it does. Slabs are aligned to their size, so a piece finds its slab from its address.
struct alignas(16) StorageSlab {
    static constexpr std::size_t kSize = 32 * 1024;
    static constexpr std::size_t kLargestPiece = 4 * 1024;

    std::atomic<std::uint32_t> references{1};

    static StorageSlab* make() {
        auto* slab = new (::operator new(kSize, std::align_val_t{kSize})) StorageSlab;
        KESTRIX_POISON(slab + 1, kSize - sizeof(StorageSlab));
        return slab;
    }
    // The room a piece of `bytes` takes: pieces come in sixteenths.
    static std::size_t pieceBytes(std::size_t bytes) { return (bytes + 15) & ~std::size_t{15}; }
    static StorageSlab* of(void* piece) {
        return reinterpret_cast<StorageSlab*>(reinterpret_cast<std::uintptr_t>(piece) & ~(std::uintptr_t{kSize} - 1));
    }
    void release(std::uint32_t count = 1) noexcept {
        if (references.fetch_sub(count, std::memory_order_acq_rel) != count) return;
        this->~StorageSlab();
        KESTRIX_UNPOISON(this, kSize);
        ::operator delete(static_cast<void*>(this), std::align_val_t{kSize});
    }
};
static_assert(sizeof(StorageSlab) == 16);

// The slab this thread carves from. It holds references for the pieces it will carve, paid in advance, so carving
// needs no atomic operation. Pieces of that slab given back on this thread are kept by size and handed out again
// first, while they are still in the cache; their references return to the advance. It needs no destructor, so
// pieces taken while the thread ends still find it; the closer gives its slab back, and later pieces get a slab
// each.
class StorageCursor {
public:
    void* take(std::size_t bytes) {
        bytes = StorageSlab::pieceBytes(bytes);
        if (auto*& kept = kept_[bytes / 16 - 1]; kept != nullptr) {
            auto* piece = kept;
            kept = piece->next;
            --keptCount_;
            KESTRIX_UNPOISON(piece, bytes);
            return piece;
        }
        if (slab_ == nullptr || top_ + bytes > StorageSlab::kSize) renew();
        auto* piece = reinterpret_cast<std::byte*>(slab_) + top_;
        top_ += bytes;
        if (prepaid_ == 0) {
            slab_->references.fetch_add(kPrepaid, std::memory_order_relaxed);
            prepaid_ = kPrepaid;
        }
        --prepaid_;
        KESTRIX_UNPOISON(piece, bytes);
        if (closed_) drop();
        return piece;
    }
    // Keeps a piece of the current slab for reuse; false for any other piece.
    bool keep(void* piece, std::size_t bytes) {
        if (slab_ == nullptr || StorageSlab::of(piece) != slab_) return false;
        auto* kept = static_cast<Kept*>(piece);
        auto*& bin = kept_[bytes / 16 - 1];
        kept->next = bin;
        bin = kept;
        ++keptCount_;
        KESTRIX_POISON(kept + 1, bytes - sizeof(Kept));
        return true;
    }
    void close() {
        closed_ = true;
        drop();
    }

private:
    struct Kept {
        Kept* next;
    };

    void renew() {
        forget();
        // A slab that only this cursor still holds is empty: carve it again from the start.
        if (slab_ != nullptr && slab_->references.load(std::memory_order_acquire) == 1 + prepaid_) {
            top_ = sizeof(StorageSlab);
            return;
        }
        if (!opened_) open();
        drop();
        slab_ = StorageSlab::make();
        top_ = sizeof(StorageSlab);
    }
    // Kept pieces turn back into references paid in advance.
    void forget() {
        if (keptCount_ == 0) return;
        for (auto& bin : kept_) {
            while (bin != nullptr) {
                auto* kept = bin;
                bin = kept->next;
                KESTRIX_POISON(kept, sizeof(Kept));
            }
        }
        prepaid_ += keptCount_;
        keptCount_ = 0;
    }
    void drop() {
        forget();
        if (slab_ != nullptr) slab_->release(1 + prepaid_);
        slab_ = nullptr;
        prepaid_ = 0;
    }
    void open();

    static constexpr std::uint32_t kPrepaid = StorageSlab::kSize / 16;

    Kept* kept_[StorageSlab::kLargestPiece / 16]{};
    StorageSlab* slab_ = nullptr;
    std::size_t top_ = 0;
    std::uint32_t prepaid_ = 0;
    std::uint32_t keptCount_ = 0;
    bool opened_ = false;
    bool closed_ = false;
};

thread_local StorageCursor storageCursor;

struct StorageCloser {
    ~StorageCloser() { storageCursor.close(); }
};

void StorageCursor::open() {
    // Constructing the closer registers its destructor for this thread's end.
    thread_local StorageCloser closer;
    (void)closer;
    opened_ = true;
}

std::shared_ptr<SnapshotLine> makeLine() { return std::allocate_shared<SnapshotLine>(SnapshotAllocator<SnapshotLine>{}); }

// The entry of a line build's style table for `style`: its own, or the empty one where it goes.
[[gnu::always_inline]] inline LocalStyleSlot& localStyleSlot(LocalStyleSlot* slots, std::size_t mask, std::uint32_t style,
                                                             std::uint64_t generation) {
    auto at = static_cast<std::size_t>((style * 0x9E3779B97F4A7C15ull) >> 40) & mask;
    while (slots[at].generation == generation && slots[at].style != style) at = (at + 1) & mask;
    return slots[at];
}

// One blank cell in the default style.
void makeBlankCells(SnapshotLine& line) {
    line.storedCells.clear();
    line.cellTotal = 1;
    line.styles.clear();
    line.styles.push_back(SnapshotStyle{});
}

// A plain line's segments, written from `segment` on: the prompt's cells, then the rest, a segment per stretch of
// one style. Cells past the stored ones are blanks in the blank style, which join the stretch before them when it
// has that style. A style's local index comes from `slots`, whose entries count only when they carry
// `generation`; new styles are listed in `styles`. Returns the end of the segments written.
struct PlainRuns {
    const Cell* source;
    std::int64_t stored;
    std::int64_t length;
    std::int64_t promptEnd;
    std::uint32_t blankStyle;
    std::uint64_t* keptSlots;
    LocalStyleSlot* slots;
    std::size_t slotMask;
    std::uint64_t generation;
    std::uint32_t* styles;
};
[[gnu::noinline]] SnapshotSegment* addPlainRuns(const PlainRuns& line, SnapshotSegment* segment, std::size_t& styleCount) {
    // Locals, so that the stores below need not be assumed to change them.
    const auto* const source = line.source;
    auto* const slots = line.slots;
    auto* const styles = line.styles;
    const auto generation = line.generation;
    const auto stored = line.stored;
    const auto blankStyle = line.blankStyle;
    auto local = styleCount;
    const auto slotMask = line.slotMask;
    auto* const keptSlots = line.keptSlots;
    auto localIndex = [&](std::uint32_t bits) __attribute__((always_inline)) {
        if (!StyleTable::isInline(bits)) {
            auto kept = keptSlots[bits];
            if ((kept >> 16) != generation) {
                kept = (generation << 16) | local;
                keptSlots[bits] = kept;
                styles[local++] = bits;
            }
            return static_cast<std::uint16_t>(kept & 0xFFFF);
        }
        auto& slot = localStyleSlot(slots, slotMask, bits, generation);
        if (slot.generation != generation) {
            slot = LocalStyleSlot{generation, bits, static_cast<std::uint32_t>(local)};
            styles[local++] = bits;
        }
        return static_cast<std::uint16_t>(slot.local);
    };
    auto addPart = [&](std::int64_t from, std::int64_t to, bool isPrompt) __attribute__((always_inline)) {
        const auto cellEnd = std::min(to, stored);
        auto x = from;
        std::uint32_t bits = 0;
        while (x < cellEnd) {
            bits = source[x].styleBits;
            const auto end = runEnd(source, x + 1, cellEnd, bits);
            *segment++ = SnapshotSegment{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(end - x), localIndex(bits),
                                         isPrompt};
            x = end;
        }
        if (x >= to) return;
        if (x > from && bits == blankStyle) {
            segment[-1].length += static_cast<std::uint32_t>(to - x);
            return;
        }
        *segment++ = SnapshotSegment{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(to - x), localIndex(blankStyle),
                                     isPrompt};
    };
    if (line.promptEnd > 0) addPart(0, line.promptEnd, true);
    addPart(line.promptEnd, line.length, false);
    styleCount = local;
    return segment;
}

}  // namespace

// --- snapshot lines -----------------------------------------------------------------------------------------

void* snapshotStorage::take(std::size_t bytes) {
    if (bytes > StorageSlab::kLargestPiece) return ::operator new(bytes);
    return storageCursor.take(bytes);
}

void snapshotStorage::give(void* piece, std::size_t bytes) noexcept {
    if (bytes > StorageSlab::kLargestPiece) {
        ::operator delete(piece);
        return;
    }
    bytes = StorageSlab::pieceBytes(bytes);
    if (storageCursor.keep(piece, bytes)) return;
    KESTRIX_POISON(piece, bytes);
    StorageSlab::of(piece)->release();
}

SnapshotCell SnapshotLine::cell(std::size_t column) const {
    if (column >= cellTotal) return SnapshotCell{};
    if (!storedCells.empty()) return storedCells[column];
    SnapshotCell out;
    out.code = column < plainText.size() ? static_cast<unsigned char>(plainText[column]) : ' ';
    for (const auto& segment : segments) {
        if (segment.start == SnapshotSegment::kBlankText ||
            (column >= segment.start && column < segment.start + segment.length)) {
            out.styleIndex = segment.styleIndex;
            out.isPrompt = segment.isPrompt;
            break;
        }
    }
    return out;
}

std::string SnapshotLine::character(std::size_t column) const {
    std::string out;
    if (column >= cellTotal) return out;
    const auto code = cell(column).code;
    if ((code & SnapshotCell::kClusterBit) != 0) {
        const auto index = code & ~SnapshotCell::kClusterBit;
        if (index < clusters.size()) out = clusters[index];
    } else if (code < 0x80) {
        out.assign(1, static_cast<char>(code));
    } else {
        appendUTF8(out, code);
    }
    return out;
}

const SnapshotStyle& SnapshotLine::styleAt(std::uint16_t index) const {
    static const SnapshotStyle plain;
    return index < styles.size() ? styles[index] : plain;
}

const SnapshotStyle& SnapshotLine::style(std::size_t column) const {
    static const SnapshotStyle plain;
    if (column >= cellTotal) return plain;
    return styleAt(cell(column).styleIndex);
}

std::string_view SnapshotLine::segmentText(std::size_t index) const {
    const auto& segment = segments[index];
    const std::string_view text(plainText);
    if (segment.start == SnapshotSegment::kBlankText) return " ";
    if (segment.start >= text.size()) return {};
    return text.substr(segment.start, segment.length);
}

bool SnapshotLines::operator==(const SnapshotLines& other) const {
    if (size_ != other.size_) return false;
    for (std::size_t i = 0; i < size_; ++i) {
        const auto& a = pointer(i);
        const auto& b = other.pointer(i);
        if (a != b && !(*a == *b)) return false;
    }
    return true;
}

SnapshotLinesBuilder::SnapshotLinesBuilder(const SnapshotLines& source, std::size_t from, std::size_t count) {
    if (count == 0 || from + count > source.size()) return;
    constexpr auto B = SnapshotLines::kBlockSize;
    const auto first = source.offset_ + from;
    const auto last = first + count - 1;
    // Room for the shared blocks and a few more, so a snapshot that adds a chunk's lines does not grow the list
    // block by block.
    lines_.blocks_.reserve(last / B - first / B + 1 + kSpareBlocks);
    for (auto b = first / B; b <= last / B; ++b) lines_.blocks_.push_back(source.blocks_[b]);
    lines_.offset_ = first % B;
    lines_.size_ = count;
    const auto used = (lines_.offset_ + count) % B;
    if (used != 0) {
        // The last shared block is only partly ours: copy that part so new lines can follow it.
        const auto& partial = *lines_.blocks_.back();
        tail_ = std::make_shared<SnapshotLines::Block>(partial.begin(), partial.begin() + static_cast<std::ptrdiff_t>(used));
        tail_->reserve(B);
        lines_.blocks_.pop_back();
    }
}

SnapshotLinesBuilder::SnapshotLinesBuilder(SnapshotLines&& source, std::size_t from, std::size_t count) {
    if (count == 0 || from + count > source.size()) return;
    constexpr auto B = SnapshotLines::kBlockSize;
    const auto first = source.offset_ + from;
    const auto last = first + count - 1;
    auto blocks = std::move(source.blocks_);
    source = SnapshotLines();
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(last / B + 1), blocks.end());
    blocks.erase(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(first / B));
    blocks.reserve(blocks.size() + kSpareBlocks);
    lines_.blocks_ = std::move(blocks);
    lines_.offset_ = first % B;
    lines_.size_ = count;
    const auto used = (lines_.offset_ + count) % B;
    if (used == 0) return;
    auto& partial = lines_.blocks_.back();
    if (partial.use_count() == 1) {
        // Every block is made writable and only lists share it, so one that no other list holds is ours.
        tail_ = std::const_pointer_cast<SnapshotLines::Block>(std::move(partial));
        tail_->resize(used);
        tail_->reserve(B);
    } else {
        tail_ = std::make_shared<SnapshotLines::Block>(partial->begin(), partial->begin() + static_cast<std::ptrdiff_t>(used));
        tail_->reserve(B);
    }
    lines_.blocks_.pop_back();
}

void SnapshotLinesBuilder::push_back(SnapshotLines::LinePointer line) {
    constexpr auto B = SnapshotLines::kBlockSize;
    if (!tail_) {
        tail_ = std::make_shared<SnapshotLines::Block>();
        tail_->reserve(B);
    }
    tail_->push_back(std::move(line));
    lines_.size_ += 1;
    if (tail_->size() == B) sealTail();
}

void SnapshotLinesBuilder::replace(std::size_t index, SnapshotLines::LinePointer line) {
    constexpr auto B = SnapshotLines::kBlockSize;
    const auto global = lines_.offset_ + index;
    const auto block = global / B;
    if (block < lines_.blocks_.size()) {
        auto copy = std::make_shared<SnapshotLines::Block>(*lines_.blocks_[block]);
        (*copy)[global % B] = std::move(line);
        lines_.blocks_[block] = std::move(copy);
    } else if (tail_) {
        (*tail_)[global % B] = std::move(line);
    }
}

void SnapshotLinesBuilder::sealTail() {
    if (!tail_) return;
    lines_.blocks_.push_back(std::move(tail_));
    tail_.reset();
}

SnapshotLines SnapshotLinesBuilder::finish() {
    sealTail();
    return std::move(lines_);
}

Snapshot Snapshot::blank(std::int64_t columns, std::int64_t rows) {
    Snapshot snapshot;
    snapshot.columns = std::max<std::int64_t>(columns, 20);
    snapshot.rows = std::max<std::int64_t>(rows, 8);
    auto line = std::make_shared<SnapshotLine>();
    line->plainText = " ";
    makeBlankCells(*line);
    SnapshotLinesBuilder builder;
    builder.push_back(std::move(line));
    snapshot.lines = builder.finish();
    return snapshot;
}

std::vector<std::string> Snapshot::plainTextLines() const {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const auto& line : lines) out.emplace_back(line.plainText);
    return out;
}

// --- prompt detection ---------------------------------------------------------------------------------------

std::optional<std::int64_t> Screen::promptPrefixLength(const std::vector<Cell>& cells, std::int64_t limit) const {
    return prompt_.promptPrefixLength(*this, cells, limit);
}

std::optional<CursorPosition> Screen::promptAnchorAtCursor() const { return prompt_.anchorAtCursor(*this); }

std::optional<std::string> Screen::editableInputText() const { return prompt_.editableInputText(*this); }

std::optional<EditableRegion> Screen::editableRegion() const { return prompt_.editableRegion(*this); }

std::optional<std::string> Screen::cursorLineText() const {
    const auto& screen = currentScreen();
    if (screen.lines.empty()) return std::nullopt;
    const auto row = clampValue<std::int64_t>(screen.cursor.row, 0, screen.lineCount() - 1);
    const auto& cells = readCells(screen.lines[static_cast<std::size_t>(row)]);
    std::string out;
    out.reserve(cells.size());
    for (const auto& cell : cells) {
        if (cell.isWideContinuation()) continue;
        if (cell.character < 0x80) {
            out.push_back(static_cast<char>(cell.character));
        } else {
            out += cellCharacter(cell);
        }
    }
    return trimmedTrailing(std::move(out));
}

// --- snapshot -----------------------------------------------------------------------------------------------

std::optional<std::int64_t> Screen::pendingWrapCursorRow(bool showsCursor) const {
    if (!showsCursor || cursorHidden || !autoWrapEnabled || usingAlternateScreen || columnCount <= 0) return std::nullopt;
    const auto& screen = currentScreen();
    if (screen.scrollRegionTop != 0 || screen.scrollRegionBottom != rowCount - 1) return std::nullopt;
    if (screen.lines.empty()) return std::nullopt;
    const auto r = clampValue<std::int64_t>(screen.cursor.row, 0, screen.lineCount() - 1);
    if (screen.cursor.column < columnCount) return std::nullopt;
    if (usedLength(screen.lines[static_cast<std::size_t>(r)]) < columnCount) return std::nullopt;
    return std::min<std::int64_t>(r, kMaximumRow - 1) + 1;
}

std::int64_t Screen::snapshotLineCount() const {
    const auto& screen = currentScreen();
    const auto n = screen.lineCount();
    if (n == 0) return 0;
    const auto c = clampValue<std::int64_t>(screen.cursor.row, 0, n - 1) + 1;
    if (usingAlternateScreen) return std::min(n, std::max(rowCount, c));
    std::int64_t lastText = 0;
    for (auto r = n; r > c; --r) {
        const auto& cells = screen.lines[static_cast<std::size_t>(r - 1)].cells();
        if (std::any_of(cells.begin(), cells.end(), [](const Cell& cell) { return !cell.isSpace(); })) {
            lastText = r;
            break;
        }
    }
    return std::min(n, std::max(lastText, c));
}

std::optional<std::int64_t> Screen::snapshotRowPromptLength(std::int64_t row, const Line* line, std::int64_t used,
                                                            bool softWrapped) const {
    if (const auto& anchor = prompt_.anchor(); anchor && anchor->row == row) {
        return std::min(used, std::max<std::int64_t>(anchor->column, 0));
    }
    if (softWrapped) return std::nullopt;
    if (line == nullptr) return promptPrefixLength({}, used);
    if (line->stamp != 0 && line->promptStamp == line->stamp && line->promptLimit == used) {
        if (line->promptCache < 0) return std::nullopt;
        return line->promptCache;
    }
    auto result = promptPrefixLength(readCells(*line), used);
    if (line->stamp != 0) {
        line->promptStamp = line->stamp;
        line->promptLimit = static_cast<std::int32_t>(used);
        line->promptCache = static_cast<std::int32_t>(result.value_or(-1));
    }
    return result;
}

std::shared_ptr<const SnapshotLine> Screen::buildSnapshotLine(std::int64_t id, const Line* line, std::int64_t length,
                                                              bool isVirtual, std::optional<std::int64_t> prompt,
                                                              bool softWrapped, std::uint32_t blankStyle) const {
    auto built = makeLine();
    built->id = id;
    built->isSoftWrappedFromPrevious = softWrapped;
    if (isVirtual || length == 0) {
        built->segments.push_back(SnapshotSegment{SnapshotSegment::kBlankText, 1, 0, false});
        built->plainText = isVirtual ? "" : " ";
        makeBlankCells(*built);
        return built;
    }
    const auto promptLength = prompt.value_or(0);
    const std::vector<Cell> empty;
    const auto& cells = line != nullptr ? readCells(*line) : empty;
    const auto count = static_cast<std::int64_t>(cells.size());
    auto& text = built->plainText;
    const auto stored = std::min(length, count);
    built->cellTotal = static_cast<std::uint32_t>(length);
    // Lines of single ASCII characters keep no cells of their own. Their text is gathered while finding that out.
    if (textScratch_.size() < static_cast<std::size_t>(stored)) textScratch_.resize(static_cast<std::size_t>(stored));
    const auto scan = scanPlain(cells.data(), static_cast<std::size_t>(stored), textScratch_.data());
    const bool plain = scan.ascii;
    auto& outCells = built->storedCells;
    // A parser style's local index, by a table over the parser's styles whose entries count only when they
    // carry this build's generation.
    const auto generation = ++localStyleGeneration_;
    // Kept styles by their index; inline ones (at most one per cell and the blank one) in a table at most half
    // full.
    if (keptStyleSlots_.size() < styles_.size()) keptStyleSlots_.resize(styles_.size(), 0);
    if (const auto wanted = std::bit_ceil(static_cast<std::size_t>(length) * 2 + 4); localStyleSlots_.size() < wanted) {
        localStyleSlots_.assign(wanted, LocalStyleSlot{});
    }
    const auto slotMask = localStyleSlots_.size() - 1;
    std::size_t styleCount = 0;
    std::uint32_t lastStyle = ~0u;  // no style: the continuation bit is never part of one
    std::uint16_t lastLocal = 0;
    auto localStyle = [&](std::uint32_t style) __attribute__((always_inline)) -> std::uint16_t {
        if (style == lastStyle) return lastLocal;
        std::uint32_t local = 0;
        if (!StyleTable::isInline(style)) {
            auto& kept = keptStyleSlots_[style];
            if ((kept >> 16) != generation) {
                kept = (generation << 16) | styleCount;
                styleScratch_.push_back(style);
                ++styleCount;
            }
            local = static_cast<std::uint32_t>(kept & 0xFFFF);
        } else {
            auto& slot = localStyleSlot(localStyleSlots_.data(), slotMask, style, generation);
            if (slot.generation != generation) {
                slot = LocalStyleSlot{generation, style, static_cast<std::uint32_t>(styleCount)};
                styleScratch_.push_back(style);
                ++styleCount;
            }
            local = slot.local;
        }
        lastStyle = style;
        lastLocal = static_cast<std::uint16_t>(local);
        return lastLocal;
    };
    if (plain) {
        // One byte per cell, then a segment per stretch of one style and prompt state.
        auto* const out = text.make(static_cast<std::size_t>(length));
        std::copy(textScratch_.data(), textScratch_.data() + stored, out);
        std::fill(out + stored, out + length, ' ');
        const auto* source = cells.data();
        const auto promptEnd = prompt.has_value() ? std::min(promptLength, length) : 0;
        if (promptEnd == 0 && scan.oneStyle && (stored == length || (stored > 0 && source[0].styleBits == blankStyle))) {
            // One style from end to end: a single segment.
            built->segments.push_back(SnapshotSegment{0, static_cast<std::uint32_t>(length), 0, false});
            built->styles.push_back(styles_[stored > 0 ? source[0].styleBits : blankStyle]);
            return built;
        }
        // At most one segment and one style per cell: the scratch lists are written by index, without checks.
        const auto most = static_cast<std::size_t>(length) + 1;
        if (segmentScratch_.size() < most) segmentScratch_.resize(most);
        if (styleScratch_.size() < most) styleScratch_.resize(most);
        auto* const firstSegment = segmentScratch_.data();
        auto* const style = styleScratch_.data();
        const auto* const segment = addPlainRuns(
            PlainRuns{source, stored, length, promptEnd, blankStyle, keptStyleSlots_.data(), localStyleSlots_.data(), slotMask,
                      generation, style}, firstSegment,
            styleCount);
        built->segments.assign(firstSegment, static_cast<std::size_t>(segment - firstSegment));
        built->styles.assign(styleCount, [this, style](std::size_t i) -> Style { return styles_[style[i]]; });
        return built;
    }
    segmentScratch_.clear();
    styleScratch_.clear();
    clusterScratch_.clear();
    // Cells and text are gathered in scratch room and copied out once at their final size. Every cell but a
    // cluster writes at most four bytes; a cluster makes more room where it needs it.
    if (cellScratch_.size() < static_cast<std::size_t>(length)) cellScratch_.resize(static_cast<std::size_t>(length));
    if (textScratch_.size() < static_cast<std::size_t>(length) * 4) textScratch_.resize(static_cast<std::size_t>(length) * 4);
    auto* const outCell = cellScratch_.data();
    char* bytes = textScratch_.data();
    std::size_t used = 0;
    // A run's text is the stretch of text written since the run began.
    std::size_t runStart = 0;
    std::uint16_t runStyle = 0;
    bool runPrompt = false;
    bool runOpen = false;
    auto closeRun = [&]() {
        if (runOpen && used > runStart) {
            segmentScratch_.push_back(SnapshotSegment{static_cast<std::uint32_t>(runStart),
                                                      static_cast<std::uint32_t>(used - runStart), runStyle, runPrompt});
        }
    };
    auto put = [&](std::int64_t x, Cell cell, bool isPrompt) __attribute__((always_inline)) {
        const auto style = localStyle(cell.style());
        const bool continuation = cell.isWideContinuation();
        auto code = cell.character;
        if (code >= Cell::kClusterBase) {
            clusterScratch_.push_back(code - Cell::kClusterBase);
            code = SnapshotCell::kClusterBit | static_cast<std::uint32_t>(clusterScratch_.size() - 1);
        }
        outCell[x] = SnapshotCell{code, style, isPrompt, continuation};
        if (continuation) return;
        if (!runOpen || runStyle != style || runPrompt != isPrompt) {
            closeRun();
            runOpen = true;
            runStart = used;
            runStyle = style;
            runPrompt = isPrompt;
        }
        const auto c = cell.character;
        if (c < 0x80) {
            bytes[used++] = static_cast<char>(c);
        } else if (c < Cell::kClusterBase) {
            used += encodeUTF8(c, bytes + used);
        } else {
            const auto& cluster = clusters_[c - Cell::kClusterBase];
            const auto needed = used + cluster.size() + static_cast<std::size_t>(length - x - 1) * 4;
            if (needed > textScratch_.size()) {
                textScratch_.resize(needed);
                bytes = textScratch_.data();
            }
            cluster.copy(bytes + used, cluster.size());
            used += cluster.size();
        }
    };
    const auto* const source = cells.data();
    const auto promptEnd = std::min(prompt.has_value() ? promptLength : 0, length);
    std::int64_t x = 0;
    for (; x < promptEnd; ++x) put(x, x < stored ? source[x] : Cell::make(Cell::kSpace, blankStyle), true);
    for (; x < stored; ++x) {
        const auto cell = source[x];
        put(x, cell, false);
        // A wide character's right half in the same style goes with it.
        if (x + 1 < stored && !cell.isWideContinuation() && source[x + 1].styleBits == (cell.styleBits | Cell::kContinuationBit) &&
            source[x + 1].character < Cell::kClusterBase) {
            ++x;
            outCell[x] = SnapshotCell{source[x].character, lastLocal, false, true};
        }
    }
    for (; x < length; ++x) put(x, Cell::make(Cell::kSpace, blankStyle), false);
    closeRun();
    outCells.assign(outCell, outCell + length);
    text.assign(std::string_view(bytes, used));
    if (!clusterScratch_.empty()) {
        built->clusters.reserve(clusterScratch_.size());
        for (const auto index : clusterScratch_) built->clusters.push_back(clusters_[index]);
    }
    finishSnapshotLine(*built);
    return built;
}

// Segments and styles are gathered first, so a line with many of them allocates their room once.
void Screen::finishSnapshotLine(SnapshotLine& line) const {
    line.segments.assign(segmentScratch_.data(), segmentScratch_.size());
    const auto* styles = styleScratch_.data();
    line.styles.assign(styleScratch_.size(), [this, styles](std::size_t i) -> Style { return styles_[styles[i]]; });
}

Snapshot Screen::makeSnapshot(bool showsCursor) {
    auto& screen = currentScreen();
    const auto alternate = usingAlternateScreen;
    const auto lineTotal = screen.lineCount();
    const auto pendingRow = pendingWrapCursorRow(showsCursor);
    auto rowsShown = snapshotLineCount();
    if (pendingRow) rowsShown = std::max(rowsShown, *pendingRow + 1);
    rowsShown = std::min<std::int64_t>(rowsShown, kMaximumScrollback);
    const bool cursorShown = showsCursor && !cursorHidden;
    const auto cursorColumn = pendingRow ? 0 : clampValue<std::int64_t>(screen.cursor.column, 0, std::max<std::int64_t>(columnCount - 1, 0));
    const auto cursorRow = pendingRow ? *pendingRow : screen.cursor.row;
    const auto blankStyle = currentStyleIndex();

    // Rows whose picture depends on more than their cells.
    const std::int64_t specials[4] = {cursorShown ? cursorRow : -1, pendingRow.value_or(-1),
                                      prompt_.anchor() ? prompt_.anchor()->row : -1, -1};
    std::size_t prefix = 0;
    const auto removed = screen.removedFromTop;
    if (snapshotReuseEnabled_ && lastSnapshotAlternate_ == alternate && lastSnapshotLines_.size() > removed) {
        prefix = std::min<std::size_t>({screen.cleanRows, lastSnapshotLines_.size() - removed, static_cast<std::size_t>(rowsShown)});
    }
    // Rows whose picture depended, or now depends, on the cursor or the anchor are rebuilt like changed rows.
    std::vector<std::size_t> rebuild(screen.dirtyRows.begin(), screen.dirtyRows.end());
    for (const auto old : lastSpecialRows_) {
        if (old >= static_cast<std::int64_t>(removed)) rebuild.push_back(static_cast<std::size_t>(old) - removed);
    }
    for (const auto now : specials) {
        if (now >= 0) rebuild.push_back(static_cast<std::size_t>(now));
    }

    Snapshot snapshot;
    if (rowsShown == 0) {
        snapshot.lines = Snapshot::blank(columnCount, rowCount).lines;
    } else {
        SnapshotLinesBuilder builder(std::move(lastSnapshotLines_), removed, prefix);
        auto buildRow = [&](std::int64_t r) -> SnapshotLines::LinePointer {
            Line* line = r < lineTotal ? &screen.lines[static_cast<std::size_t>(r)] : nullptr;
            const auto id = line != nullptr ? line->id : r;
            const bool onRow = cursorShown && r == cursorRow;
            const bool isVirtual = pendingRow && r == *pendingRow && line == nullptr;
            if (line != nullptr && line->stamp == 0) line->stamp = nextStamp_++;
            const auto used = line != nullptr ? usedLength(*line) : 0;
            const auto length = std::max(used, onRow ? cursorColumn + 1 : 0);
            const bool wrapped = (r > 0 && line != nullptr && line->softWrappedFromPrevious) || (pendingRow && r == *pendingRow);
            const auto prompt = snapshotRowPromptLength(r, line, length, wrapped);
            std::uint64_t signature = mixSignature(line != nullptr ? line->stamp : 0, static_cast<std::uint64_t>(length));
            signature = mixSignature(signature, (isVirtual ? 1u : 0u) | (onRow ? 2u : 0u) | (wrapped ? 4u : 0u) | (prompt ? 8u : 0u));
            signature = mixSignature(signature, static_cast<std::uint64_t>(prompt.value_or(0)));
            if (onRow || length > used) {
                signature = mixSignature(signature, static_cast<std::uint64_t>(cursorColumn));
                signature = mixSignature(signature, blankStyle);
            }
            if (line != nullptr && line->snapshotLine && line->snapshotSignature == signature && snapshotReuseEnabled_) {
                return line->snapshotLine;
            }
            auto built = buildSnapshotLine(id, line, length, isVirtual, prompt, wrapped, blankStyle);
            if (line != nullptr) {
                line->snapshotLine = built;
                line->snapshotSignature = signature;
                line->snapshotStamp = line->stamp;
                // A frozen line's text can live in its picture instead of a copy of its own.
                if (auto* frozen = line->frozen()) frozen->usePicture(built, screen.frozenArena);
            }
            return built;
        };
        std::sort(rebuild.begin(), rebuild.end());
        rebuild.erase(std::unique(rebuild.begin(), rebuild.end()), rebuild.end());
        for (const auto row : rebuild) {
            if (row < prefix) builder.replace(row, buildRow(static_cast<std::int64_t>(row)));
        }
        for (auto r = static_cast<std::int64_t>(prefix); r < rowsShown; ++r) builder.push_back(buildRow(r));
        snapshot.lines = builder.finish();
    }
    freezeHistory(screenTopOf(primaryScreen));
    sweepHistory(false);
    lastSnapshotLines_ = snapshot.lines;
    lastSnapshotAlternate_ = alternate;
    std::copy(std::begin(specials), std::end(specials), std::begin(lastSpecialRows_));
    screen.cleanRows = std::numeric_limits<std::size_t>::max();
    screen.dirtyRows.clear();
    screen.removedFromTop = 0;

    snapshot.currentEditableRegion = editableRegion();
    if (snapshot.currentEditableRegion) snapshot.currentEditableInput = snapshot.currentEditableRegion->text;
    if (cursorShown) {
        CursorState cursor;
        cursor.row = clampValue<std::int64_t>(pendingRow ? *pendingRow : screen.cursor.row, 0, kMaximumRow);
        cursor.column = pendingRow ? 0 : clampValue<std::int64_t>(screen.cursor.column, 0, std::max<std::int64_t>(columnCount - 1, 0));
        cursor.shape = static_cast<CursorState::Shape>(cursorShape);
        snapshot.cursor = cursor;
    }
    snapshot.screenTopLine = std::min(screenTopOf(screen), static_cast<std::int64_t>(snapshot.lines.size()));
    snapshot.currentPromptLine = cursorLineText();
    snapshot.alternateScreenActive = alternate;
    snapshot.columns = columnCount;
    snapshot.rows = rowCount;
    snapshot.bracketedPasteEnabled = bracketedPasteEnabled;
    snapshot.applicationCursorKeysEnabled = applicationCursorKeysEnabled;
    snapshot.mouseTrackingMode = mouseTrackingMode;
    snapshot.mouseSGREnabled = mouseSGREnabled;
    snapshot.focusReportingEnabled = focusReportingEnabled;
    return snapshot;
}

}  // namespace kestrix::TerminalANSIEmulator
