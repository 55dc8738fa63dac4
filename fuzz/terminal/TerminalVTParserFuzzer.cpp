// Random bytes through the VT parser, whole and cut at a point the first byte picks: the events must be the
// same either way, since unfinished sequences and characters wait in the parser state.
#include "terminal/TerminalVTParser.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace kestrix::TerminalANSIEmulator;

namespace {

// Writes every event as text; runs of printed text are joined, since a cut may split a run in two.
class Recorder : public VTEventHandler {
public:
    std::string log;

    void printASCII(std::string_view run) override { printed(run.begin(), run.end()); }
    void print(std::u32string_view run) override {
        for (const auto scalar : run) {
            if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) std::abort();
        }
        printed(run.begin(), run.end());
    }
    void execute(char control) override { event("X", std::string(1, control)); }
    void escapeDispatch(std::string_view intermediates, char final) override {
        event("E", std::string(intermediates) + final);
    }
    void controlSequence(const ControlSequence& s) override {
        if (s.parameters.size() + s.intermediates.size() > kSequenceLimit) std::abort();
        event("C", std::string(1, s.privateMarker) + std::string(s.parameters) + "|" + std::string(s.intermediates) +
                       s.final);
    }
    void operatingSystemCommand(std::string_view payload) override {
        if (payload.size() > 4 * kSequenceLimit) std::abort();
        event("O", std::string(payload));
    }
    void deviceControlString(const DeviceControlString& s) override {
        event("D", std::string(s.parameters) + "|" + std::string(s.intermediates) + s.final + std::string(s.payload));
    }

private:
    template <typename Iterator>
    void printed(Iterator begin, Iterator end) {
        if (!inText_) log += "\nP";
        inText_ = true;
        for (auto it = begin; it != end; ++it) log += std::to_string(static_cast<std::uint32_t>(*it)) + ",";
    }
    void event(const char* kind, const std::string& body) {
        inText_ = false;
        log += "\n";
        log += kind;
        log += body;
    }
    bool inText_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto cut = input.empty() ? 0 : data[0] % (input.size() + 1);

    Recorder whole;
    VTParser one(whole);
    one.consume(input);

    Recorder split;
    VTParser two(split);
    two.consume(input.substr(0, cut));
    two.consume(input.substr(cut));

    if (whole.log != split.log || one.state() != two.state() ||
        one.pendingSequenceLength() != two.pendingSequenceLength()) {
        std::abort();
    }
    return 0;
}
