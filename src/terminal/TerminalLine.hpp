#pragma once

#include "terminal/TerminalANSIEmulator.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// A screen line's cells, the compact form a line takes once it has left the screen, and the ring of lines a
// screen buffer keeps.
namespace kestrix::TerminalANSIEmulator {

// A cell is a code point (or an interned cluster) and an interned style: 8 bytes.
struct Cell {
    static constexpr std::uint32_t kClusterBase = 0x110000;
    static constexpr std::uint32_t kContinuationBit = 0x80000000u;
    static constexpr std::uint32_t kSpace = 0x20;

    std::uint32_t character = kSpace;
    std::uint32_t styleBits = 0;

    static Cell make(std::uint32_t character, std::uint32_t style, bool continuation = false) {
        return Cell{character, style | (continuation ? kContinuationBit : 0u)};
    }
    std::uint32_t style() const { return styleBits & ~kContinuationBit; }
    bool isWideContinuation() const { return (styleBits & kContinuationBit) != 0; }
    bool isSpace() const { return character == kSpace; }
    bool operator==(const Cell&) const = default;
};

// Grows `cells` to `count` cells with `blank`. Default blanks come from value-initialising, which compiles to a
// plain fill; other blanks are written over them.
inline void growCells(std::vector<Cell>& cells, std::size_t count, Cell blank) {
    const auto old = cells.size();
    cells.resize(count);
    if (!(blank == Cell{})) std::fill(cells.begin() + static_cast<std::ptrdiff_t>(old), cells.end(), blank);
}

// Storage for frozen lines, carved in order from large slabs: lines leave the screen, and later the history, in
// order, so slabs empty in order too. A slab is freed when its last block goes and no new ones will come.
class FrozenArena {
public:
    struct Slab {
        std::size_t size = 0;
        std::size_t top = 0;
        std::uint32_t live = 0;
        bool retired = false;
        std::byte* data() { return reinterpret_cast<std::byte*>(this) + kHeader; }
    };
    static constexpr std::size_t kHeader = 32;
    static constexpr std::size_t kSlabSize = 64 * 1024;

    FrozenArena() = default;
    // A copy keeps slabs of its own.
    FrozenArena(const FrozenArena&) {}
    FrozenArena& operator=(const FrozenArena&) { return *this; }
    ~FrozenArena();

    // Room for up to `bytes` at the top of the current slab; `commit` keeps the part used.
    std::byte* reserve(std::size_t bytes);
    Slab* commit(std::size_t bytes);
    static void release(Slab* slab);

private:
    Slab* current_ = nullptr;
};

// A line that left the screen, in one block: for its used cells one byte each when all are single ASCII
// characters or one code each otherwise, then its style runs. Cells from `used` on are blanks. The bytes may
// instead be the text of the line's snapshot picture, which it then keeps alive.
class FrozenCells {
public:
    struct Run {
        std::uint32_t start = 0;
        std::uint32_t style = 0;
    };
    static constexpr std::uint32_t kContinuationBit = Cell::kContinuationBit;

    FrozenCells() = default;
    // `picture`, when given, is the snapshot line built from these very cells; its plainText may hold the used
    // cells' text.
    FrozenCells(const Cell* cells, std::size_t count, std::size_t used, std::shared_ptr<const SnapshotLine> picture,
                FrozenArena& arena);
    FrozenCells(const FrozenCells& other);
    FrozenCells(FrozenCells&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    FrozenCells& operator=(FrozenCells other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~FrozenCells();

    explicit operator bool() const { return block_ != nullptr; }
    std::uint32_t count() const { return header()->count; }
    std::uint32_t used() const { return header()->used; }
    bool isASCII() const { return header()->ascii; }
    std::span<Run> runs() { return {runData(), header()->runCount}; }
    std::span<const Run> runs() const { return {runData(), header()->runCount}; }
    // One code per used cell when the line is not ASCII.
    std::span<std::uint32_t> codes() { return {codeData(), isASCII() ? 0u : header()->used}; }
    std::string_view asciiText() const;
    const std::shared_ptr<const SnapshotLine>& picture() const { return header()->picture; }
    // Lets the picture hold the text instead of the line's own bytes. False when the picture does not fit.
    bool usePicture(std::shared_ptr<const SnapshotLine> picture, FrozenArena& arena);
    void decode(std::vector<Cell>& out) const;

private:
    struct Header {
        std::uint32_t count = 0;
        std::uint32_t used = 0;
        std::uint32_t runCount = 0;
        bool ascii = true;
        bool ownText = false;
        FrozenArena::Slab* slab = nullptr;  // none for a block of its own
        std::shared_ptr<const SnapshotLine> picture;
    };
    // Writes the runs of cells[0, count) to `out`; returns how many.
    static std::size_t findRuns(const Cell* cells, std::size_t count, Run* out);
    // The same from a snapshot line built from these cells, whose segments already mark where styles change.
    static std::size_t pictureRuns(const SnapshotLine& picture, const Cell* cells, std::size_t count, std::size_t used,
                                   Run* out);
    static std::size_t roundUp(std::size_t bytes) { return (bytes + 7) & ~std::size_t{7}; }
    static std::size_t payloadSize(bool ascii, bool ownText, std::size_t used) {
        return roundUp(!ascii ? used * sizeof(std::uint32_t) : (ownText ? used : 0));
    }
    std::size_t blockSize() const {
        const auto* head = header();
        return sizeof(Header) + payloadSize(head->ascii, head->ownText, head->used) + head->runCount * sizeof(Run);
    }
    Header* header() const { return std::launder(reinterpret_cast<Header*>(block_)); }
    std::byte* payload() const { return block_ + sizeof(Header); }
    std::uint32_t* codeData() const { return reinterpret_cast<std::uint32_t*>(payload()); }
    Run* runData() const {
        const auto* head = header();
        return reinterpret_cast<Run*>(payload() + payloadSize(head->ascii, head->ownText, head->used));
    }

    std::byte* block_ = nullptr;
};

// Fields are ordered by size, which keeps a line small: a buffer holds thousands.
class Line {
public:
    std::int64_t id = 0;
    // Content stamp: 0 after any change; the snapshot hands out a fresh value before caching on it.
    std::uint64_t stamp = 0;
    mutable std::uint64_t usedLengthStamp = 0;
    mutable std::uint64_t promptStamp = 0;
    std::uint64_t snapshotSignature = 0;
    std::uint64_t snapshotStamp = 0;  // the stamp snapshotLine was built at
    std::shared_ptr<const SnapshotLine> snapshotLine;
    mutable std::int32_t usedLengthCache = 0;
    mutable std::int32_t promptLimit = -1;
    mutable std::int32_t promptCache = -1;  // -1: no prompt
    bool softWrappedFromPrevious = false;

    // A frozen line goes back to plain cells when they are asked for.
    const std::vector<Cell>& cells() const {
        if (frozen_) thaw();
        return cells_;
    }
    std::vector<Cell>& cells() {
        if (frozen_) thaw();
        settled_ = false;
        return cells_;
    }
    std::size_t cellCount() const { return frozen_ ? frozen_.count() : cells_.size(); }
    const FrozenCells* frozen() const { return frozen_ ? &frozen_ : nullptr; }
    FrozenCells* frozen() { return frozen_ ? &frozen_ : nullptr; }
    // Kept in its history form (frozen, or holding no storage) since it was last touched.
    bool settled() const { return settled_; }
    void settle(FrozenCells frozen) {
        frozen_ = std::move(frozen);
        settled_ = true;
    }
    // The storage of the plain cells, for reuse; the line must be settled or about to be.
    std::vector<Cell> takeCellStorage() { return std::move(cells_); }

private:
    void thaw() const;

    mutable std::vector<Cell> cells_;
    mutable FrozenCells frozen_;
    mutable bool settled_ = false;
};

// The lines of a screen buffer in a ring: reaching a line is an addition, and a line leaving the top frees its
// slot for one at the bottom. Slots outside the ring hold empty lines.
class LineRing {
public:
    using iterator = IndexedIterator<LineRing, Line>;
    using const_iterator = IndexedConstIterator<LineRing, Line>;

    LineRing() = default;
    LineRing(const LineRing&) = default;
    LineRing& operator=(const LineRing&) = default;
    // A ring moved from is left empty.
    LineRing(LineRing&& other) noexcept
        : slots_(std::move(other.slots_)),
          capacity_(std::exchange(other.capacity_, 0)),
          head_(std::exchange(other.head_, 0)),
          size_(std::exchange(other.size_, 0)) {}
    LineRing& operator=(LineRing&& other) noexcept {
        slots_ = std::move(other.slots_);
        other.slots_.clear();
        capacity_ = std::exchange(other.capacity_, 0);
        head_ = std::exchange(other.head_, 0);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Line& operator[](std::size_t index) { return slots_[slot(index)]; }
    const Line& operator[](std::size_t index) const { return slots_[slot(index)]; }
    Line& at(std::size_t index);
    const Line& at(std::size_t index) const;
    Line& front() { return slots_[head_]; }
    const Line& front() const { return slots_[head_]; }
    Line& back() { return (*this)[size_ - 1]; }
    const Line& back() const { return (*this)[size_ - 1]; }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size_}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    // A new empty line at the bottom.
    Line& emplace_back() {
        if (size_ == capacity_) grow(size_ + 1);
        return slots_[slot(size_++)];
    }
    void push_back(Line line) { emplace_back() = std::move(line); }
    void pop_front() {
        slots_[head_] = Line();
        head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
        --size_;
    }
    void clear();
    // Removes lines [from, to).
    void erase(std::size_t from, std::size_t to);
    // Inserts `lines` before line `at`.
    void insert(std::size_t at, std::vector<Line>&& lines);

private:
    std::size_t slot(std::size_t index) const {
        const auto at = head_ + index;
        return at >= capacity_ ? at - capacity_ : at;
    }
    void grow(std::size_t needed);

    std::vector<Line> slots_;
    std::size_t capacity_ = 0;  // slots_.size(), kept apart: a Line's size is no power of two
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace kestrix::TerminalANSIEmulator
