#include "terminal/TerminalLine.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kestrix::TerminalANSIEmulator {

// --- frozen lines -------------------------------------------------------------------------------------------

FrozenArena::~FrozenArena() {
    if (current_ == nullptr) return;
    current_->retired = true;
    if (current_->live == 0) ::operator delete(current_);
}

std::byte* FrozenArena::reserve(std::size_t bytes) {
    if (current_ != nullptr && current_->size - current_->top >= bytes) return current_->data() + current_->top;
    if (current_ != nullptr) {
        current_->retired = true;
        if (current_->live == 0) ::operator delete(current_);
    }
    const auto size = std::max(kSlabSize, bytes);
    static_assert(sizeof(Slab) <= kHeader);
    current_ = new (::operator new(kHeader + size)) Slab{size, 0, 0, false};
    return current_->data();
}

FrozenArena::Slab* FrozenArena::commit(std::size_t bytes) {
    current_->top += bytes;
    current_->live += 1;
    return current_;
}

void FrozenArena::release(Slab* slab) {
    if (--slab->live != 0) return;
    if (slab->retired) {
        ::operator delete(slab);
    } else {
        slab->top = 0;  // the current slab, empty again
    }
}

std::size_t FrozenCells::findRuns(const Cell* cells, std::size_t count, Run* out) {
    constexpr auto kStyle = ~kContinuationBit;
    std::size_t runs = 0;
    std::size_t x = 0;
    while (x < count) {
        const auto style = cells[x].styleBits & kStyle;
        out[runs++] = Run{static_cast<std::uint32_t>(x), style};
        ++x;
        // Runs are long: test eight cells at a time before one at a time.
        while (x + 8 <= count) {
            std::uint32_t differs = 0;
            for (std::size_t i = 0; i < 8; ++i) differs |= cells[x + i].styleBits ^ style;
            if ((differs & kStyle) != 0) break;
            x += 8;
        }
        while (x < count && (cells[x].styleBits & kStyle) == style) ++x;
    }
    return runs;
}

std::size_t FrozenCells::pictureRuns(const SnapshotLine& picture, const Cell* cells, std::size_t count, std::size_t used,
                                     Run* out) {
    constexpr auto kStyle = ~kContinuationBit;
    std::size_t runs = 0;
    // The picture's segments split its text wherever the style changes (and where the prompt ends), and its
    // text has one byte per cell; the blank segment starts nowhere in the text.
    const auto text = std::min(used, count);
    // Read in the list's two stretches; false once a segment starts past the text. A run is written at every
    // segment and kept when its style differs from the last one; no masked style equals the continuation bit.
    auto last = kContinuationBit;
    auto take = [&](std::span<const SnapshotSegment> part) {
        for (const auto& segment : part) {
            if (segment.start >= text) return false;
            const auto style = cells[segment.start].styleBits & kStyle;
            out[runs] = Run{segment.start, style};
            runs += style != last ? 1 : 0;
            last = style;
        }
        return true;
    };
    if (take(picture.segments.head())) take(picture.segments.tail());
    if (text >= count) return runs;
    // The blanks after the text, joined to the last run when they share its style.
    const auto base = runs;
    const auto tail = findRuns(cells + text, count - text, out + base);
    for (std::size_t i = 0; i < tail; ++i) {
        auto next = out[base + i];
        next.start += static_cast<std::uint32_t>(text);
        if (runs > 0 && out[runs - 1].style == next.style) continue;
        out[runs++] = next;
    }
    return runs;
}

FrozenCells::FrozenCells(const Cell* cells, std::size_t count, std::size_t used,
                         std::shared_ptr<const SnapshotLine> picture, FrozenArena& arena) {
    if (picture && (!picture->storedCells.empty() || picture->plainText.size() < used)) picture.reset();
    // Most lines are ASCII: room is taken for that layout first.
    bool ownText = !picture && used > 0;
    auto* block = arena.reserve(sizeof(Header) + payloadSize(true, ownText, used) + count * sizeof(Run));
    auto* text = reinterpret_cast<char*>(block + sizeof(Header));
    auto* run = reinterpret_cast<Run*>(block + sizeof(Header) + payloadSize(true, ownText, used));
    const auto runCount = picture ? pictureRuns(*picture, cells, count, used, run) : findRuns(cells, count, run);
    // A picture that kept no cells was made from these cells when all its text was single ASCII characters;
    // otherwise one plain loop, which the compiler vectorises, finds out while it writes the text (there is
    // room for it whenever there is no picture). A line that starts beyond ASCII needs no loop.
    bool ascii = true;
    if (!picture && used > 0 && cells[0].character >= 0x80) {
        ascii = false;
    } else if (!picture) {
        std::uint32_t seen = 0;
        for (std::size_t x = 0; x < used; ++x) {
            seen |= cells[x].character | (cells[x].styleBits & kContinuationBit);
            text[x] = static_cast<char>(cells[x].character);
        }
        ascii = seen < 0x80;
    }
    if (!ascii) {
        picture.reset();
        ownText = false;
        block = arena.reserve(sizeof(Header) + payloadSize(false, false, used) + runCount * sizeof(Run));
        auto* code = reinterpret_cast<std::uint32_t*>(block + sizeof(Header));
        for (std::size_t x = 0; x < used; ++x) {
            code[x] = cells[x].character | (cells[x].isWideContinuation() ? kContinuationBit : 0u);
        }
        // The runs were written for the ASCII layout; they move behind the codes.
        findRuns(cells, count, reinterpret_cast<Run*>(block + sizeof(Header) + payloadSize(false, false, used)));
    }
    block_ = block;
    const auto size = sizeof(Header) + payloadSize(ascii, ownText, used) + runCount * sizeof(Run);
    auto* slab = arena.commit(size);
    new (block_) Header{static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(used),
                        static_cast<std::uint32_t>(runCount), ascii, ownText, slab, std::move(picture)};
}

FrozenCells::FrozenCells(const FrozenCells& other) {
    if (!other) return;
    const auto size = other.blockSize();
    block_ = static_cast<std::byte*>(::operator new(size));
    auto* head = new (block_) Header(*other.header());
    head->slab = nullptr;
    std::memcpy(block_ + sizeof(Header), other.block_ + sizeof(Header), size - sizeof(Header));
}

FrozenCells::~FrozenCells() {
    if (block_ == nullptr) return;
    auto* head = header();
    auto* slab = head->slab;
    head->~Header();
    if (slab != nullptr) {
        FrozenArena::release(slab);
    } else {
        ::operator delete(block_);
    }
}

std::string_view FrozenCells::asciiText() const {
    const auto* head = header();
    if (head->ownText) return {reinterpret_cast<const char*>(payload()), head->used};
    if (head->picture) return head->picture->plainText;
    return {};
}

bool FrozenCells::usePicture(std::shared_ptr<const SnapshotLine> picture, FrozenArena& arena) {
    auto* head = header();
    if (!head->ascii || !picture || !picture->storedCells.empty() || picture->plainText.size() < head->used) return false;
    if (head->picture == picture) return true;
    if (!head->ownText) {
        head->picture = std::move(picture);
        return true;
    }
    // A smaller block without the text.
    const auto runBytes = head->runCount * sizeof(Run);
    auto* block = arena.reserve(sizeof(Header) + runBytes);
    std::memcpy(block + sizeof(Header), runData(), runBytes);
    auto* slab = arena.commit(sizeof(Header) + runBytes);
    FrozenCells replaced;
    replaced.block_ = block;
    new (block) Header{head->count, head->used, head->runCount, true, false, slab, std::move(picture)};
    std::swap(block_, replaced.block_);
    return true;
}

void FrozenCells::decode(std::vector<Cell>& out) const {
    out.clear();
    const auto* head = header();
    out.reserve(head->count);
    const auto ascii = asciiText();
    const auto* code = head->ascii ? nullptr : codeData();
    const auto allRuns = runs();
    for (std::size_t r = 0; r < allRuns.size(); ++r) {
        const auto end = r + 1 < allRuns.size() ? allRuns[r + 1].start : head->count;
        const auto style = allRuns[r].style;
        auto x = allRuns[r].start;
        const auto textEnd = std::min(end, head->used);
        if (code != nullptr) {
            for (; x < textEnd; ++x) out.push_back(Cell::make(code[x] & ~kContinuationBit, style, (code[x] & kContinuationBit) != 0));
        } else {
            for (; x < textEnd; ++x) out.push_back(Cell::make(static_cast<unsigned char>(ascii[x]), style));
        }
        for (; x < end; ++x) out.push_back(Cell::make(Cell::kSpace, style));
    }
}

static_assert(sizeof(Line) <= 128, "a buffer holds thousands of lines");

void Line::thaw() const {
    std::vector<Cell> cells;
    frozen_.decode(cells);
    cells_ = std::move(cells);
    frozen_ = FrozenCells();
    settled_ = false;
}

// --- line ring --------------------------------------------------------------------------------------

Line& LineRing::at(std::size_t index) {
    if (index >= size_) throw std::out_of_range("line index");
    return (*this)[index];
}

const Line& LineRing::at(std::size_t index) const {
    if (index >= size_) throw std::out_of_range("line index");
    return (*this)[index];
}

void LineRing::grow(std::size_t needed) {
    const auto capacity = std::max<std::size_t>({needed, 16, slots_.size() + slots_.size() / 2});
    // The lines move straight into new slots; only the slots after them start empty.
    std::vector<Line> slots;
    slots.reserve(capacity);
    for (std::size_t i = 0; i < size_; ++i) slots.push_back(std::move((*this)[i]));
    slots.resize(capacity);
    slots_ = std::move(slots);
    capacity_ = slots_.size();
    head_ = 0;
}

void LineRing::clear() {
    for (std::size_t i = 0; i < size_; ++i) (*this)[i] = Line();
    head_ = 0;
    size_ = 0;
}

void LineRing::erase(std::size_t from, std::size_t to) {
    to = std::min(to, size_);
    if (from >= to) return;
    const auto count = to - from;
    for (auto i = from; i + count < size_; ++i) (*this)[i] = std::move((*this)[i + count]);
    for (auto i = size_ - count; i < size_; ++i) (*this)[i] = Line();
    size_ -= count;
}

void LineRing::insert(std::size_t at, std::vector<Line>&& lines) {
    const auto count = lines.size();
    if (count == 0) return;
    at = std::min(at, size_);
    if (size_ + count > capacity_) grow(size_ + count);
    size_ += count;
    for (auto i = size_; i-- > at + count;) (*this)[i] = std::move((*this)[i - count]);
    for (std::size_t k = 0; k < count; ++k) (*this)[at + k] = std::move(lines[k]);
}

}  // namespace kestrix::TerminalANSIEmulator
