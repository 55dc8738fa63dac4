#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

// The byte side of the emulator: a VT500-series state machine that turns output bytes into events. It knows
// nothing of cells; a VTEventHandler (the screen) applies the events.
namespace kestrix::TerminalANSIEmulator {

// Characters a control sequence or string may hold before it is abandoned and the rest is shown as text.
constexpr std::size_t kSequenceLimit = 16'384;

struct ControlSequence {
    std::string_view parameters;     // digits, ';' and ':'
    char privateMarker = 0;          // one of "<=>?" right after the introducer, or 0
    std::string_view intermediates;  // bytes 0x20 … 0x2F
    char final = 0;
};

struct DeviceControlString {
    std::string_view parameters;
    char privateMarker = 0;
    std::string_view intermediates;
    char final = 0;
    std::string_view payload;
};

class VTEventHandler {
public:
    virtual ~VTEventHandler() = default;
    // Printable ASCII, DEL included, straight from the input.
    virtual void printASCII(std::string_view run) = 0;
    // Decoded scalars of a printable run that holds anything beyond ASCII; invalid UTF-8 comes as U+FFFD.
    virtual void print(std::u32string_view run) = 0;
    // A C0 control other than ESC, CAN and SUB.
    virtual void execute(char control) = 0;
    virtual void escapeDispatch(std::string_view intermediates, char final) = 0;
    virtual void controlSequence(const ControlSequence& sequence) = 0;
    // A rendition (final 'm') with no marker or intermediates, found whole in one input; a handler may take
    // these, the most frequent sequence, on a shorter way.
    virtual void selectGraphicRendition(std::string_view parameters) {
        controlSequence(ControlSequence{parameters, 0, {}, 'm'});
    }
    // The text between "ESC ]" and BEL or ST.
    virtual void operatingSystemCommand(std::string_view payload) = 0;
    virtual void deviceControlString(const DeviceControlString& string) = 0;
};

class VTParser {
public:
    enum class State : std::uint8_t {
        ground,
        escape,
        escapeIntermediate,
        csiEntry,
        csiParam,
        csiIntermediate,
        csiIgnore,
        oscString,
        oscEscape,
        dcsEntry,
        dcsParam,
        dcsIntermediate,
        dcsPassthrough,
        dcsIgnore,
        sosPmApcString,
        stringEscape,
    };
    static constexpr std::size_t kStateCount = 16;

    explicit VTParser(VTEventHandler& handler);
    // A copy keeps the state and sends its events to `handler`.
    VTParser(const VTParser& other, VTEventHandler& handler);
    VTParser& operator=(const VTParser&) = delete;

    // Feeds bytes; whatever a sequence or a UTF-8 character still lacks waits in the state for the next call.
    void consume(std::string_view bytes);
    // Ends an unterminated DCS, SOS, PM or APC string that has content, so a stray introducer hides at most
    // the rest of one chunk.
    void closeControlString();
    void reset();

    State state() const { return state_; }
    // Characters of the unfinished sequence, its introducer included; 0 in the ground state.
    std::size_t pendingSequenceLength() const { return state_ == State::ground ? 0 : pendingLength_; }
    // Bytes of a UTF-8 character begun but not finished.
    std::size_t pendingUTF8Bytes() const { return utf8Seen_; }

private:
    enum class Action : std::uint8_t;
    struct Transition {
        Action action;
        State next;
    };
    using Table = std::array<std::array<Transition, 256>, kStateCount>;
    static const Table& table();
    // Actions that keep their byte in the sequence, which counts it against the sequence limit.
    static bool keepsByte(Action action);

    void enter(State state);
    std::size_t groundRun(const unsigned char* bytes, std::size_t size, std::size_t i);
    // The scalar a byte completes; kNoScalar while the character goes on.
    char32_t decodeUTF8(unsigned char byte);
    void abandon();
    void csiDispatch(char final);
    void collectString(unsigned char byte);
    bool chargeCharacter(unsigned char byte);

    VTEventHandler* handler_;
    State state_ = State::ground;
    // The UTF-8 character being decoded in the ground state.
    char32_t utf8Value_ = 0;
    std::uint8_t utf8Need_ = 0;
    std::uint8_t utf8Seen_ = 0;
    unsigned char utf8Low_ = 0x80;
    unsigned char utf8High_ = 0xBF;
    // Drops the next decoded scalar (one that followed ESC in place of a final).
    bool discardScalar_ = false;
    // Room for the scalars of one ground run: one per byte, and one for a character cut short before it.
    std::vector<char32_t> scalars_;
    static constexpr char32_t kNoScalar = 0xFFFFFFFFu;
    std::string parameters_;
    std::string intermediates_;
    std::string payload_;
    char privateMarker_ = 0;
    char dcsFinal_ = 0;
    std::size_t pendingLength_ = 0;
    std::size_t stringCharacters_ = 0;
    State stringState_ = State::ground;
};

}  // namespace kestrix::TerminalANSIEmulator
