#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The emulator's visible types: snapshots, styles and modes. The byte parser is in TerminalVTParser.hpp, the
// screen model in TerminalScreen.hpp, the two together in TerminalEmulator.hpp and the worker that owns them in
// RenderWorker.hpp.
namespace kestrix::TerminalANSIEmulator {

enum class NamedColor : std::uint8_t {
    black,
    red,
    green,
    yellow,
    blue,
    magenta,
    cyan,
    white,
    brightBlack,
    brightRed,
    brightGreen,
    brightYellow,
    brightBlue,
    brightMagenta,
    brightCyan,
    brightWhite,
};

// None for anything outside 0 … 15.
std::optional<NamedColor> namedColorFromRawValue(std::int64_t value);

class ANSIColor {
public:
    enum class Kind : std::uint8_t { named, indexed, rgb };

    static ANSIColor named(NamedColor color) { return ANSIColor(Kind::named, static_cast<std::uint8_t>(color), 0, 0); }
    // Palette index and components are clamped to 0 … 255.
    static ANSIColor indexed(std::int64_t index) { return ANSIColor(Kind::indexed, clampByte(index), 0, 0); }
    static ANSIColor rgb(std::int64_t red, std::int64_t green, std::int64_t blue) {
        return ANSIColor(Kind::rgb, clampByte(red), clampByte(green), clampByte(blue));
    }

    Kind kind() const { return kind_; }
    NamedColor namedColor() const { return static_cast<NamedColor>(a_); }
    std::int64_t index() const { return a_; }
    std::int64_t red() const { return a_; }
    std::int64_t green() const { return b_; }
    std::int64_t blue() const { return c_; }
    std::uint32_t packed() const {
        return (static_cast<std::uint32_t>(kind_) << 24) | (static_cast<std::uint32_t>(a_) << 16) |
               (static_cast<std::uint32_t>(b_) << 8) | c_;
    }

    bool operator==(const ANSIColor&) const = default;

private:
    ANSIColor(Kind kind, std::uint8_t a, std::uint8_t b, std::uint8_t c) : kind_(kind), a_(a), b_(b), c_(c) {}
    static std::uint8_t clampByte(std::int64_t v) {
        return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }

    Kind kind_;
    std::uint8_t a_;
    std::uint8_t b_;
    std::uint8_t c_;
};

struct Style {
    std::optional<ANSIColor> foreground;
    std::optional<ANSIColor> background;
    bool bold = false;
    bool dim = false;
    bool italic = false;
    bool underline = false;
    bool doubleUnderline = false;
    bool inverse = false;
    bool blink = false;
    bool hidden = false;
    bool strikethrough = false;
    std::optional<ANSIColor> underlineColor;

    bool operator==(const Style&) const = default;
    std::size_t hash() const;
};

// The snapshot's style carries exactly the emulator style's fields.
using SnapshotStyle = Style;

enum class CursorShape : std::uint8_t { block, underline, bar };

enum class MouseTrackingMode : std::uint8_t { disabled, button, drag, any };

// A forward iterator over a container read by position; a const container and value give a read-only one.
template <typename Container, typename T>
class IndexedIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    IndexedIterator() = default;
    IndexedIterator(Container* container, std::size_t index) : container_(container), index_(index) {}
    reference operator*() const { return (*container_)[index_]; }
    pointer operator->() const { return &(*container_)[index_]; }
    IndexedIterator& operator++() {
        ++index_;
        return *this;
    }
    IndexedIterator operator++(int) {
        auto copy = *this;
        ++index_;
        return copy;
    }
    bool operator==(const IndexedIterator& other) const { return index_ == other.index_; }

private:
    Container* container_ = nullptr;
    std::size_t index_ = 0;
};

template <typename Container, typename T>
using IndexedConstIterator = IndexedIterator<const Container, const T>;

// make(i) for i counting up, as a random-access range a vector can take in one pass: its entries are made in
// place, with no default entries written only to be replaced.
template <typename T, typename Make>
struct MadeIterator {
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;

    Make* make;
    std::size_t at;

    T operator*() const { return (*make)(at); }
    MadeIterator& operator++() {
        ++at;
        return *this;
    }
    MadeIterator operator++(int) {
        auto old = *this;
        ++at;
        return old;
    }
    MadeIterator& operator--() {
        --at;
        return *this;
    }
    MadeIterator& operator+=(difference_type n) {
        at += static_cast<std::size_t>(n);
        return *this;
    }
    difference_type operator-(const MadeIterator& other) const {
        return static_cast<difference_type>(at) - static_cast<difference_type>(other.at);
    }
    bool operator==(const MadeIterator& other) const { return at == other.at; }
};

// Storage for snapshot lines and their lists, carved in turn from slabs that each thread fills; a slab goes back
// once everything carved from it has, whichever thread gives it back. Lines are made by the thousand and die
// in about the order they were made, so slabs fill and empty in order too. Large pieces come from the heap.
namespace snapshotStorage {
void* take(std::size_t bytes);
void give(void* piece, std::size_t bytes) noexcept;
}  // namespace snapshotStorage

template <typename T>
struct SnapshotAllocator {
    static_assert(alignof(T) <= 16);
    using value_type = T;
    SnapshotAllocator() = default;
    template <typename U>
    SnapshotAllocator(const SnapshotAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(snapshotStorage::take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { snapshotStorage::give(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const SnapshotAllocator<U>&) const {
        return true;
    }
};

// A snapshot line's text, in snapshot storage: read like a std::string, written whole.
class SnapshotText {
public:
    SnapshotText() = default;
    explicit SnapshotText(std::string_view text) { assign(text); }
    SnapshotText(const SnapshotText& other) { assign(other); }
    SnapshotText(SnapshotText&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    SnapshotText& operator=(const SnapshotText& other) {
        if (this != &other) assign(other);
        return *this;
    }
    SnapshotText& operator=(SnapshotText&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    SnapshotText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    ~SnapshotText() { release(); }

    void assign(std::string_view text) {
        auto* data = text.empty() ? nullptr : static_cast<char*>(snapshotStorage::take(text.size()));
        std::copy(text.begin(), text.end(), data);
        release();
        data_ = data;
        size_ = text.size();
    }
    // Room for `size` characters, for the caller to write; earlier text is gone.
    char* make(std::size_t size) {
        release();
        if (size > 0) data_ = static_cast<char*>(snapshotStorage::take(size));
        size_ = size;
        return data_;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const char* data() const { return size_ > 0 ? data_ : ""; }
    const char* begin() const { return data(); }
    const char* end() const { return data() + size_; }
    char operator[](std::size_t index) const { return data_[index]; }
    operator std::string_view() const { return {data(), size_}; }
    operator std::string() const { return std::string(data(), size_); }

    friend bool operator==(const SnapshotText& a, const SnapshotText& b) {
        return std::string_view(a) == std::string_view(b);
    }
    friend bool operator==(const SnapshotText& a, std::string_view b) { return std::string_view(a) == b; }
    template <typename Stream>
    friend auto operator<<(Stream& out, const SnapshotText& text) -> decltype(out << std::string_view()) {
        return out << std::string_view(text);
    }
    friend std::string operator+(const SnapshotText& a, const SnapshotText& b) {
        std::string out(a);
        out += b;
        return out;
    }

private:
    void release() {
        if (size_ > 0) snapshotStorage::give(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// A list whose first N entries live inside the object, so short lists need no allocation of their own.
template <typename T, std::size_t N, typename Allocator = std::allocator<T>>
class InlineList {
public:
    using const_iterator = IndexedConstIterator<InlineList, T>;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](std::size_t index) const { return index < N ? inline_[index] : overflow_[index - N]; }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_); }
    void push_back(T value) {
        if (size_ < N) {
            inline_[size_] = std::move(value);
        } else {
            overflow_.push_back(std::move(value));
        }
        ++size_;
    }
    void clear() {
        size_ = 0;
        overflow_.clear();
    }
    // Room for `count` entries in all.
    void reserve(std::size_t count) {
        if (count > N) overflow_.reserve(count - N);
    }
    // Replaces the entries with values[0, count).
    void assign(const T* values, std::size_t count) {
        const auto head = count < N ? count : N;
        std::copy(values, values + head, inline_.begin());
        if (count > N || !overflow_.empty()) overflow_.assign(values + head, values + count);
        size_ = count;
    }
    // Replaces the entries with `count` made by make(i), allocating once.
    template <typename Make>
    void assign(std::size_t count, Make&& make) {
        const auto head = count < N ? count : N;
        for (std::size_t i = 0; i < head; ++i) inline_[i] = make(i);
        overflow_.clear();
        // Each entry is made in place: no default entries are written only to be replaced.
        if (count > N) overflow_.assign(MadeIterator<T, Make>{&make, N}, MadeIterator<T, Make>{&make, count});
        size_ = count;
    }
    // The entries in two stretches: those inside the object, then the rest.
    std::span<const T> head() const { return {inline_.data(), size_ < N ? size_ : N}; }
    std::span<const T> tail() const { return overflow_; }

    bool operator==(const InlineList& other) const {
        if (size_ != other.size_) return false;
        for (std::size_t i = 0; i < size_; ++i) {
            if (!((*this)[i] == other[i])) return false;
        }
        return true;
    }

private:
    std::array<T, N> inline_{};
    std::size_t size_ = 0;
    std::vector<T, Allocator> overflow_;
};

// A cell refers to its line: its style is an index into the line's `styles`, and a character made of more
// than one scalar is an index into the line's `clusters`. SnapshotLine::cell, character and style give a
// cell, its text and its style.
struct SnapshotCell {
    static constexpr std::uint32_t kClusterBit = 0x80000000u;

    std::uint32_t code = ' ';  // a Unicode scalar, or kClusterBit | index into the line's clusters
    std::uint16_t styleIndex = 0;
    bool isPrompt = false;
    bool isWideContinuation = false;

    bool operator==(const SnapshotCell&) const = default;
};

// A run of the line's plainText; SnapshotLine::segmentText and SnapshotLine::segmentStyle give its text and style.
struct SnapshotSegment {
    // `start` of the blank segment, whose text is one space even where plainText is empty.
    static constexpr std::uint32_t kBlankText = 0xFFFFFFFFu;

    std::uint32_t start = 0;   // byte offset into plainText, or kBlankText
    std::uint32_t length = 0;  // in bytes
    std::uint16_t styleIndex = 0;
    bool isPrompt = false;

    bool operator==(const SnapshotSegment&) const = default;
};

struct SnapshotLine {
    // Written out, so that making a line runs the member initialisers alone instead of zeroing it all first.
    SnapshotLine() {}

    std::int64_t id = 0;
    InlineList<SnapshotSegment, 3, SnapshotAllocator<SnapshotSegment>> segments;
    SnapshotText plainText;
    bool isSoftWrappedFromPrevious = false;
    // The distinct styles of the cells, in order of first use.
    InlineList<SnapshotStyle, 2, SnapshotAllocator<SnapshotStyle>> styles;
    // The cells' characters made of more than one scalar.
    std::vector<std::string> clusters;
    // Cells are stored only when some cell is not one ASCII character; plainText and the segments give the
    // others.
    std::vector<SnapshotCell> storedCells;
    std::uint32_t cellTotal = 0;

    std::size_t cellCount() const { return cellTotal; }
    SnapshotCell cell(std::size_t column) const;
    // The text element of cell(column).
    std::string character(std::size_t column) const;
    const SnapshotStyle& style(std::size_t column) const;
    const SnapshotStyle& styleAt(std::uint16_t index) const;
    std::string_view segmentText(std::size_t index) const;
    const SnapshotStyle& segmentStyle(std::size_t index) const { return styleAt(segments[index].styleIndex); }

    bool operator==(const SnapshotLine&) const = default;
};

// An immutable list of shared lines. Unchanged lines, and whole blocks of them, are shared with the
// snapshot they came from, so a new snapshot after a small change costs little.
class SnapshotLines {
public:
    using LinePointer = std::shared_ptr<const SnapshotLine>;
    using Block = std::vector<LinePointer>;
    static constexpr std::size_t kBlockSize = 64;

    using const_iterator = IndexedConstIterator<SnapshotLines, SnapshotLine>;

    SnapshotLines() = default;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const SnapshotLine& operator[](std::size_t index) const { return *pointer(index); }
    const LinePointer& pointer(std::size_t index) const {
        const auto global = offset_ + index;
        return (*blocks_[global / kBlockSize])[global % kBlockSize];
    }
    const SnapshotLine& front() const { return (*this)[0]; }
    const SnapshotLine& back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_); }

    bool operator==(const SnapshotLines& other) const;

private:
    friend class SnapshotLinesBuilder;

    std::vector<std::shared_ptr<const Block>> blocks_;
    std::size_t offset_ = 0;
    std::size_t size_ = 0;
};

// Builds SnapshotLines, starting from a range of an earlier list that it shares.
class SnapshotLinesBuilder {
public:
    SnapshotLinesBuilder() = default;
    // Starts with lines [from, from + count) of `source`.
    SnapshotLinesBuilder(const SnapshotLines& source, std::size_t from, std::size_t count);
    // The same from a list that is given up: its last, partly used block is taken over instead of copied when
    // no other list holds it.
    SnapshotLinesBuilder(SnapshotLines&& source, std::size_t from, std::size_t count);

    void push_back(SnapshotLines::LinePointer line);
    // Replaces an earlier line; a shared block is copied first.
    void replace(std::size_t index, SnapshotLines::LinePointer line);
    std::size_t size() const { return lines_.size_; }
    SnapshotLines finish();

private:
    static constexpr std::size_t kSpareBlocks = 8;
    void sealTail();

    SnapshotLines lines_;
    std::shared_ptr<SnapshotLines::Block> tail_;
};

struct CursorState {
    enum class Shape : std::uint8_t { block, underline, bar };

    std::int64_t row = 0;
    std::int64_t column = 0;
    Shape shape = Shape::block;

    bool operator==(const CursorState&) const = default;
};

struct SnapshotPoint {
    std::int64_t row = 0;
    std::int64_t column = 0;

    bool operator==(const SnapshotPoint&) const = default;
};

struct EditableRegion {
    SnapshotPoint anchor;
    SnapshotPoint cursor;
    std::string text;

    bool operator==(const EditableRegion&) const = default;
};

struct Snapshot {
    std::int64_t columns = 20;
    std::int64_t rows = 8;
    SnapshotLines lines;
    // Index in `lines` of the screen's first row; the lines before it are history.
    std::int64_t screenTopLine = 0;
    std::optional<CursorState> cursor;
    bool bracketedPasteEnabled = false;
    bool applicationCursorKeysEnabled = false;
    MouseTrackingMode mouseTrackingMode = MouseTrackingMode::disabled;
    bool mouseSGREnabled = false;
    bool focusReportingEnabled = false;
    std::optional<std::string> currentEditableInput;
    std::optional<EditableRegion> currentEditableRegion;
    std::optional<std::string> currentPromptLine;
    // A full-screen program (an editor, a pager) has switched to the alternate screen.
    bool alternateScreenActive = false;
    std::int64_t pendingControlSequenceCharacterCount = 0;

    static Snapshot blank(std::int64_t columns, std::int64_t rows);
    std::vector<std::string> plainTextLines() const;

    bool operator==(const Snapshot&) const = default;
};

}  // namespace kestrix::TerminalANSIEmulator
