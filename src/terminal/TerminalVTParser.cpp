#include "terminal/TerminalVTParser.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrix::TerminalANSIEmulator {

enum class VTParser::Action : std::uint8_t {
    ignore,
    execute,
    abandonExecute,  // a line control cuts the sequence: back to ground, then the control acts
    cancel,          // CAN and SUB: back to ground
    escape,
    collect,
    parameter,
    marker,
    escapeDispatch,
    csiEnter,
    csiDispatch,
    csiIgnore,
    oscEnter,
    stringPut,  // an OSC or hooked DCS payload byte
    oscDispatch,
    oscEscape,
    oscEscapeOther,  // ESC inside an OSC followed by anything but '\': the OSC is dropped, a new escape starts
    dcsEnter,
    dcsHook,
    stringEnter,
    stringIgnore,
    stringEscape,
    stringTerminate,
    stringEscapeOther,  // the ESC is skipped and the byte judged inside the string
    highInEscape,
};

namespace {

using State = VTParser::State;

constexpr auto index(State s) { return static_cast<std::size_t>(s); }

constexpr bool isParameterByte(unsigned char b) { return b >= 0x30 && b <= 0x3B; }

// The rest of a long run of parameter bytes from `i`, eight bytes at a time.
std::size_t longParameterRunEnd(const unsigned char* bytes, std::size_t i, std::size_t size) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t high = 0x80 * ones;
    while (size - i >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof(word));
        const auto low = word & ~high;
        // A byte's top bit: below '0', above ';' or not ASCII. No sum carries into the next byte.
        const auto outside = (~(low + 0x50 * ones) | (low + 0x44 * ones) | word) & high;
        if (outside != 0) {
            const auto bit = std::endian::native == std::endian::little ? std::countr_zero(outside)
                                                                         : std::countl_zero(outside);
            return i + static_cast<std::size_t>(bit) / 8;
        }
        i += 8;
    }
    while (i < size && isParameterByte(bytes[i])) ++i;
    return i;
}

constexpr bool isPrintableASCII(unsigned char b) { return b >= 0x20 && b < 0x80; }

// The rest of a long run of printable ASCII from `i`, eight bytes at a time.
std::size_t longPrintableRunEnd(const unsigned char* bytes, std::size_t i, std::size_t size) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        constexpr std::uint64_t high = 0x80 * ones;
        while (size - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, sizeof(word));
            // A byte below 0x20 borrows and one above 0x7F has its top bit set. A borrow only changes the bytes
            // after the first such byte, so the lowest bit found marks it.
            const auto outside = ((word - 0x20 * ones) | word) & high;
            if (outside != 0) return i + static_cast<std::size_t>(std::countr_zero(outside)) / 8;
            i += 8;
        }
    }
    while (i < size && isPrintableASCII(bytes[i])) ++i;
    return i;
}

// The end of the run of `inRun` bytes that starts at `i`. Most runs are a few bytes; past `probe` the rest goes
// to `longRunEnd`.
template <bool (*inRun)(unsigned char), std::size_t (*longRunEnd)(const unsigned char*, std::size_t, std::size_t),
          std::size_t probe>
inline std::size_t runEnd(const unsigned char* bytes, std::size_t i, std::size_t size) {
    const auto start = i;
    while (i < size && inRun(bytes[i])) {
        if (++i - start == probe) return longRunEnd(bytes, i, size);
    }
    return i;
}

#if defined(__SSE2__)
// Sixteen bytes at a time while sixteen are left, then a word at a time. `outside` marks the bytes that end the
// run in a block of sixteen.
template <std::size_t (*byWords)(const unsigned char*, std::size_t, std::size_t), typename Outside>
[[gnu::always_inline]] inline std::size_t blockRunEnd(const unsigned char* bytes, std::size_t i, std::size_t size,
                                                      Outside outside) {
    while (size - i >= 16) {
        const auto block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(outside(block))); mask != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(mask));
        }
        i += 16;
    }
    return byWords(bytes, i, size);
}

inline std::size_t longParameterRunEndByBlocks(const unsigned char* bytes, std::size_t i, std::size_t size) {
    // Adding 0x50 takes '0' … ';' to the lowest twelve signed bytes and everything else above them.
    return blockRunEnd<longParameterRunEnd>(bytes, i, size, [](__m128i block) {
        return _mm_cmpgt_epi8(_mm_add_epi8(block, _mm_set1_epi8(0x50)), _mm_set1_epi8(-128 + 11));
    });
}

inline std::size_t longPrintableRunEndByBlocks(const unsigned char* bytes, std::size_t i, std::size_t size) {
    // As signed bytes, controls and bytes beyond ASCII are both below the space.
    return blockRunEnd<longPrintableRunEnd>(
        bytes, i, size, [](__m128i block) { return _mm_cmplt_epi8(block, _mm_set1_epi8(0x20)); });
}

// Parameter bytes ('0' … ';') and printable ASCII (0x20 … 0x7F, DEL included).
constexpr auto parameterRunEnd = runEnd<isParameterByte, longParameterRunEndByBlocks, 2>;
constexpr auto printableRunEnd = runEnd<isPrintableASCII, longPrintableRunEndByBlocks, 2>;
#else
constexpr auto parameterRunEnd = runEnd<isParameterByte, longParameterRunEnd, 4>;
constexpr auto printableRunEnd = runEnd<isPrintableASCII, longPrintableRunEnd, 4>;
#endif

}  // namespace

bool VTParser::keepsByte(Action action) {
    switch (action) {
    case Action::collect:
    case Action::parameter:
    case Action::csiIgnore:
    case Action::stringPut:
    case Action::dcsHook:
    case Action::stringIgnore:
        return true;
    default:
        return false;
    }
}

const VTParser::Table& VTParser::table() {
    static const Table built = [] {
        Table t{};
        auto range = [&t](State s, int from, int to, Action a, State next) {
            for (int b = from; b <= to; ++b) t[index(s)][static_cast<std::size_t>(b)] = Transition{a, next};
        };
        auto one = [&range](State s, int b, Action a, State next) { range(s, b, b, a, next); };
        // Controls every state shares; a state's own rows below override them.
        auto controls = [&](State s, Action c0, State next) {
            range(s, 0x00, 0x17, c0, next);
            one(s, 0x19, c0, next);
            range(s, 0x1C, 0x1F, c0, next);
            one(s, 0x18, Action::cancel, State::ground);
            one(s, 0x1A, Action::cancel, State::ground);
            one(s, 0x1B, Action::escape, State::escape);
        };

        for (auto s : {State::escape, State::escapeIntermediate}) {
            controls(s, Action::execute, s);
            range(s, 0x20, 0x2F, Action::collect, State::escapeIntermediate);
            range(s, 0x30, 0x7E, Action::escapeDispatch, State::ground);
            one(s, 0x7F, Action::ignore, s);
            range(s, 0x80, 0xFF, Action::highInEscape, State::ground);
        }
        one(State::escape, '[', Action::csiEnter, State::csiEntry);
        one(State::escape, ']', Action::oscEnter, State::oscString);
        one(State::escape, 'P', Action::dcsEnter, State::dcsEntry);
        for (int b : {'X', '^', '_'}) one(State::escape, b, Action::stringEnter, State::sosPmApcString);

        for (auto s : {State::csiEntry, State::csiParam, State::csiIntermediate, State::csiIgnore}) {
            controls(s, Action::abandonExecute, State::ground);
            range(s, 0x20, 0x2F, Action::collect, State::csiIntermediate);
            range(s, 0x30, 0x3B, Action::parameter, State::csiParam);
            range(s, 0x3C, 0x3F, Action::csiIgnore, State::csiIgnore);
            range(s, 0x40, 0x7E, Action::csiDispatch, State::ground);
            one(s, 0x7F, Action::ignore, s);
            range(s, 0x80, 0xFF, Action::csiIgnore, State::csiIgnore);
        }
        range(State::csiEntry, 0x3C, 0x3F, Action::marker, State::csiParam);
        // Digits after an intermediate still count, so "CSI - 3 A" moves three rows.
        range(State::csiIntermediate, 0x30, 0x3B, Action::parameter, State::csiIntermediate);
        range(State::csiIgnore, 0x20, 0x3F, Action::csiIgnore, State::csiIgnore);
        range(State::csiIgnore, 0x40, 0x7E, Action::ignore, State::ground);

        controls(State::oscString, Action::abandonExecute, State::ground);
        range(State::oscString, 0x18, 0x1A, Action::abandonExecute, State::ground);
        one(State::oscString, 0x07, Action::oscDispatch, State::ground);
        one(State::oscString, 0x1B, Action::oscEscape, State::oscEscape);
        range(State::oscString, 0x20, 0xFF, Action::stringPut, State::oscString);
        range(State::oscEscape, 0x00, 0xFF, Action::oscEscapeOther, State::escape);
        one(State::oscEscape, '\\', Action::oscDispatch, State::ground);

        for (auto s : {State::dcsEntry, State::dcsParam, State::dcsIntermediate, State::dcsPassthrough,
                       State::dcsIgnore, State::sosPmApcString}) {
            const bool body = s == State::dcsPassthrough;
            controls(s, body ? Action::stringPut : Action::stringIgnore, s);
            one(s, '\n', Action::abandonExecute, State::ground);
            one(s, '\r', Action::abandonExecute, State::ground);
            one(s, 0x1B, Action::stringEscape, State::stringEscape);
            range(s, 0x20, 0xFF, body ? Action::stringPut : Action::stringIgnore, s);
            one(s, 0x7F, Action::stringIgnore, s);
        }
        for (auto s : {State::dcsEntry, State::dcsParam, State::dcsIntermediate}) {
            range(s, 0x20, 0x2F, Action::collect, State::dcsIntermediate);
            range(s, 0x30, 0x3B, Action::parameter, State::dcsParam);
            range(s, 0x3C, 0x3F, Action::stringIgnore, State::dcsIgnore);
            range(s, 0x40, 0x7E, Action::dcsHook, State::dcsPassthrough);
            range(s, 0x80, 0xFF, Action::stringIgnore, State::dcsIgnore);
        }
        range(State::dcsEntry, 0x3C, 0x3F, Action::marker, State::dcsParam);
        range(State::dcsIntermediate, 0x30, 0x3F, Action::stringIgnore, State::dcsIgnore);

        range(State::stringEscape, 0x00, 0xFF, Action::stringEscapeOther, State::ground);
        one(State::stringEscape, '\\', Action::stringTerminate, State::ground);
        return t;
    }();
    return built;
}

VTParser::VTParser(VTEventHandler& handler) : handler_(&handler) {}

VTParser::VTParser(const VTParser& other, VTEventHandler& handler) : VTParser(handler) {
    state_ = other.state_;
    utf8Value_ = other.utf8Value_;
    utf8Need_ = other.utf8Need_;
    utf8Seen_ = other.utf8Seen_;
    utf8Low_ = other.utf8Low_;
    utf8High_ = other.utf8High_;
    discardScalar_ = other.discardScalar_;
    parameters_ = other.parameters_;
    intermediates_ = other.intermediates_;
    payload_ = other.payload_;
    privateMarker_ = other.privateMarker_;
    dcsFinal_ = other.dcsFinal_;
    pendingLength_ = other.pendingLength_;
    stringCharacters_ = other.stringCharacters_;
    stringState_ = other.stringState_;
}

void VTParser::reset() {
    state_ = State::ground;
    utf8Need_ = 0;
    utf8Seen_ = 0;
    discardScalar_ = false;
    scalars_.clear();
    pendingLength_ = 0;
}

void VTParser::enter(State state) {
    state_ = state;
    parameters_.clear();
    intermediates_.clear();
    payload_.clear();
    privateMarker_ = 0;
    stringCharacters_ = 0;
}

void VTParser::abandon() {
    state_ = State::ground;
    pendingLength_ = 0;
}

// Counts a character of a sequence against the limit; false once the sequence is too long.
bool VTParser::chargeCharacter(unsigned char byte) {
    if ((byte & 0xC0) == 0x80) return true;
    if (stringCharacters_ >= kSequenceLimit) return false;
    ++stringCharacters_;
    ++pendingLength_;
    return true;
}

void VTParser::csiDispatch(char final) {
    handler_->controlSequence(ControlSequence{parameters_, privateMarker_, intermediates_, final});
}

void VTParser::closeControlString() {
    auto inString = [](State s) {
        return s == State::dcsEntry || s == State::dcsParam || s == State::dcsIntermediate ||
               s == State::dcsPassthrough || s == State::dcsIgnore || s == State::sosPmApcString;
    };
    if (state_ == State::stringEscape && inString(stringState_)) {
        abandon();
        return;
    }
    if (inString(state_) && stringCharacters_ > 0) abandon();
}

char32_t VTParser::decodeUTF8(unsigned char b) {
    if (utf8Need_ == 0) {
        utf8Low_ = 0x80;
        utf8High_ = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            utf8Need_ = 1;
            utf8Value_ = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            utf8Need_ = 2;
            utf8Value_ = b & 0x0F;
            if (b == 0xE0) utf8Low_ = 0xA0;
            if (b == 0xED) utf8High_ = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            utf8Need_ = 3;
            utf8Value_ = b & 0x07;
            if (b == 0xF0) utf8Low_ = 0x90;
            if (b == 0xF4) utf8High_ = 0x8F;
        } else {
            return 0xFFFD;
        }
        utf8Seen_ = 1;
        return kNoScalar;
    }
    // The caller has checked that `b` continues the character.
    utf8Value_ = (utf8Value_ << 6) | (b & 0x3F);
    utf8Low_ = 0x80;
    utf8High_ = 0xBF;
    ++utf8Seen_;
    if (--utf8Need_ == 0) {
        utf8Seen_ = 0;
        return utf8Value_;
    }
    return kNoScalar;
}

std::size_t VTParser::groundRun(const unsigned char* bytes, std::size_t size, std::size_t i) {
    if (scalars_.size() < size - i + 1) scalars_.resize(size - i + 1);
    char32_t* const out = scalars_.data();
    std::size_t count = 0;
    // Kept in a local while the run is read, and stored back at its end.
    bool discard = discardScalar_;
    auto emit = [&](char32_t scalar) {
        if (discard) {
            discard = false;
        } else {
            out[count++] = scalar;
        }
    };
    while (i < size) {
        const auto b = bytes[i];
        if (utf8Need_ > 0) {
            if (b >= utf8Low_ && b <= utf8High_) {
                if (const auto scalar = decodeUTF8(b); scalar != kNoScalar) emit(scalar);
                ++i;
                continue;
            }
            // A truncated character: U+FFFD, and the byte starts afresh.
            utf8Need_ = 0;
            utf8Seen_ = 0;
            emit(0xFFFD);
            continue;
        }
        if (b < 0x20) break;
        if (b < 0x80) {
            emit(b);
            ++i;
            continue;
        }
        if (b >= 0xE1 && b <= 0xEF && b != 0xED && i + 2 < size && !discard) {
            // Three bytes with no special second byte, as most CJK text is: decoded straight away.
            const auto b1 = bytes[i + 1];
            const auto b2 = bytes[i + 2];
            if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
                out[count++] = static_cast<char32_t>((b & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
                i += 3;
                continue;
            }
        }
        if (b >= 0xC2 && b <= 0xF4 && !discard) {
            // A whole character inside this input: decoded here without going through the state.
            const std::size_t need = b < 0xE0 ? 1 : (b < 0xF0 ? 2 : 3);
            if (i + need < size) {
                const unsigned char low = b == 0xE0 ? 0xA0 : (b == 0xF0 ? 0x90 : 0x80);
                const unsigned char high = b == 0xED ? 0x9F : (b == 0xF4 ? 0x8F : 0xBF);
                const auto b1 = bytes[i + 1];
                bool valid = b1 >= low && b1 <= high;
                char32_t value = (b & (0x7F >> (need + 1))) << 6 | (b1 & 0x3F);
                for (std::size_t k = 2; valid && k <= need; ++k) {
                    const auto bk = bytes[i + k];
                    valid = bk >= 0x80 && bk <= 0xBF;
                    value = (value << 6) | (bk & 0x3F);
                }
                if (valid) {
                    out[count++] = value;
                    i += need + 1;
                    continue;
                }
            }
        }
        if (const auto scalar = decodeUTF8(b); scalar != kNoScalar) emit(scalar);
        ++i;
    }
    discardScalar_ = discard;
    if (count > 0) handler_->print(std::u32string_view(out, count));
    return i;
}

void VTParser::consume(std::string_view input) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    const auto size = input.size();
    const auto& transitions = table();
    std::size_t i = 0;
    while (i < size) {
        const auto b = bytes[i];
        if (state_ == State::ground) {
            if (b >= 0x20 || utf8Need_ > 0) {
                // Printable ASCII up to a control goes out as it is; a run with anything else takes groundRun.
                if (b < 0x80 && utf8Need_ == 0) {
                    const auto j = printableRunEnd(bytes, i + 1, size);
                    if (j == size || bytes[j] < 0x20) {
                        handler_->printASCII(std::string_view(reinterpret_cast<const char*>(bytes) + i, j - i));
                        i = j;
                        continue;
                    }
                }
                i = groundRun(bytes, size, i);
                continue;
            }
            ++i;
            if (b == 0x1B) {
                // Most escapes start a control sequence: take the bracket with the ESC.
                if (i < size && bytes[i] == '[') {
                    // A whole sequence of parameters and a final, all in this input, goes out from the input
                    // itself; anything else takes the state machine.
                    const auto j = parameterRunEnd(bytes, i + 1, size);
                    if (j < size && bytes[j] >= 0x40 && bytes[j] <= 0x7E && j - i <= kSequenceLimit) {
                        const std::string_view parameters(reinterpret_cast<const char*>(bytes) + i + 1, j - i - 1);
                        if (bytes[j] == 'm') {
                            handler_->selectGraphicRendition(parameters);
                        } else {
                            handler_->controlSequence(ControlSequence{parameters, 0, {}, static_cast<char>(bytes[j])});
                        }
                        i = j + 1;
                        continue;
                    }
                    enter(State::csiEntry);
                    pendingLength_ = 2;
                    ++i;
                    continue;
                }
                enter(State::escape);
                pendingLength_ = 1;
            } else {
                handler_->execute(static_cast<char>(b));
            }
            continue;
        }
        // Parameter digits and string text in bulk; the table takes over at anything else and near the limit.
        if ((state_ == State::csiParam || state_ == State::csiEntry) && isParameterByte(b)) {
            const auto j = parameterRunEnd(bytes, i + 1, size);
            const auto count = j - i;
            if (stringCharacters_ + count <= kSequenceLimit) {
                parameters_.append(reinterpret_cast<const char*>(bytes) + i, count);
                stringCharacters_ += count;
                pendingLength_ += count;
                state_ = State::csiParam;
                i = j;
                continue;
            }
        }
        if (state_ == State::oscString && b >= 0x20) {
            auto j = i;
            std::size_t characters = 0;
            while (j < size && bytes[j] >= 0x20) {
                if ((bytes[j] & 0xC0) != 0x80) ++characters;
                ++j;
            }
            if (stringCharacters_ + characters <= kSequenceLimit) {
                payload_.append(reinterpret_cast<const char*>(bytes) + i, j - i);
                stringCharacters_ += characters;
                pendingLength_ += characters;
                i = j;
                continue;
            }
        }
        const auto from = state_;
        const auto t = transitions[index(from)][b];
        // Bytes kept in a sequence count towards its limit; past it the sequence is dropped and the
        // byte is read again from ground.
        if (keepsByte(t.action) && !chargeCharacter(b)) {
            abandon();
            continue;
        }
        bool advance = true;
        switch (t.action) {
        case Action::ignore:
            state_ = t.next;
            if (state_ == State::ground) pendingLength_ = 0;
            break;
        case Action::execute:
            handler_->execute(static_cast<char>(b));
            break;
        case Action::abandonExecute:
            abandon();
            handler_->execute(static_cast<char>(b));
            break;
        case Action::cancel:
            abandon();
            break;
        case Action::escape:
            enter(State::escape);
            pendingLength_ = 1;
            break;
        case Action::collect:
            intermediates_.push_back(static_cast<char>(b));
            state_ = t.next;
            break;
        case Action::parameter:
            parameters_.push_back(static_cast<char>(b));
            state_ = t.next;
            break;
        case Action::marker:
            ++pendingLength_;
            privateMarker_ = static_cast<char>(b);
            state_ = t.next;
            break;
        case Action::escapeDispatch:
            abandon();
            handler_->escapeDispatch(intermediates_, static_cast<char>(b));
            break;
        case Action::csiEnter:
        case Action::oscEnter:
        case Action::dcsEnter:
        case Action::stringEnter:
            enter(t.next);
            pendingLength_ = 2;
            break;
        case Action::csiDispatch:
            abandon();
            csiDispatch(static_cast<char>(b));
            break;
        case Action::csiIgnore:
            state_ = t.next;
            break;
        case Action::stringPut:
            payload_.push_back(static_cast<char>(b));
            break;
        case Action::oscDispatch:
            abandon();
            handler_->operatingSystemCommand(payload_);
            break;
        case Action::oscEscape:
            ++pendingLength_;
            state_ = t.next;
            break;
        case Action::oscEscapeOther:
            enter(State::escape);
            pendingLength_ = 1;
            advance = false;
            break;
        case Action::dcsHook:
            dcsFinal_ = static_cast<char>(b);
            state_ = t.next;
            break;
        case Action::stringIgnore:
            state_ = t.next;
            break;
        case Action::stringEscape:
            ++pendingLength_;
            stringState_ = from;
            state_ = t.next;
            break;
        case Action::stringTerminate: {
            const bool hooked = stringState_ == State::dcsPassthrough;
            abandon();
            if (hooked) {
                handler_->deviceControlString(
                    DeviceControlString{parameters_, privateMarker_, intermediates_, dcsFinal_, payload_});
            }
            break;
        }
        case Action::stringEscapeOther:
            state_ = stringState_;
            advance = false;
            break;
        case Action::highInEscape:
            // A character in place of a final: the escape is dropped with it.
            abandon();
            discardScalar_ = true;
            advance = false;
            break;
        }
        if (advance) ++i;
    }
}

}  // namespace kestrix::TerminalANSIEmulator
