#include "terminal/TerminalVTParser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrix::TerminalANSIEmulator {
namespace {

// Writes every event as a line of text.
class RecordingHandler : public VTEventHandler {
public:
    std::vector<std::string> events;

    void printASCII(std::string_view run) override { append("text " + std::string(run)); }
    void print(std::u32string_view run) override {
        std::string text = "scalars";
        for (const auto scalar : run) text += " " + std::to_string(static_cast<std::uint32_t>(scalar));
        append(text);
    }
    void execute(char control) override { events.push_back("execute " + std::to_string(control)); }
    void escapeDispatch(std::string_view intermediates, char final) override {
        events.push_back("esc " + std::string(intermediates) + "|" + final);
    }
    void controlSequence(const ControlSequence& sequence) override {
        std::string marker = sequence.privateMarker == 0 ? "" : std::string(1, sequence.privateMarker);
        events.push_back("csi " + marker + "|" + std::string(sequence.parameters) + "|" +
                         std::string(sequence.intermediates) + "|" + sequence.final);
    }
    void operatingSystemCommand(std::string_view payload) override { events.push_back("osc " + std::string(payload)); }
    void deviceControlString(const DeviceControlString& string) override {
        events.push_back("dcs " + std::string(string.parameters) + "|" + string.final + "|" + std::string(string.payload));
    }

private:
    // Text split across calls comes in pieces; joined, the two feeds compare.
    void append(const std::string& event) {
        if (!events.empty() && event.rfind("text ", 0) == 0 && events.back().rfind("text ", 0) == 0) {
            events.back() += event.substr(5);
        } else if (!events.empty() && event.rfind("scalars", 0) == 0 && events.back().rfind("scalars", 0) == 0) {
            events.back() += event.substr(7);
        } else {
            events.push_back(event);
        }
    }
};

// One input fed to two parsers: whole, and a byte per call.
struct WholeAndByteByByte {
    RecordingHandler whole;
    VTParser wholeParser{whole};
    RecordingHandler bytes;
    VTParser byteParser{bytes};
    explicit WholeAndByteByByte(std::string_view input) {
        wholeParser.consume(input);
        for (const char b : input) byteParser.consume(std::string_view(&b, 1));
    }
};

// Whole control sequences in one input take a shorter way than sequences that arrive byte by byte; both
// must give the same events and leave the same state.
TEST(TerminalVTParser, WholeAndByteByByteInputGiveTheSameEvents) {
    const std::string longParameters(kSequenceLimit - 1, '1');
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> events;
    };
    std::vector<Case> cases{
        {"cursor position", "\x1b[12;40Hx", {"csi |12;40||H", "text x"}},
        {"no parameters", "\x1b[Ka", {"csi |||K", "text a"}},
        {"colons and empty pieces", "\x1b[38:2::1:2:3;;4m", {"csi |38:2::1:2:3;;4||m"}},
        {"private marker", "\x1b[?25l", {"csi ?|25||l"}},
        {"marker after parameters is ignored", "\x1b[1?hz", {"text z"}},
        {"intermediate", "\x1b[2 q", {"csi |2| |q"}},
        {"control inside the sequence", "\x1b[1\n2H", {"execute 10", "text 2H"}},
        {"escape inside the sequence", "\x1b[1\x1b[2J", {"csi |2||J"}},
        {"lowest and highest finals", "\x1b[1@\x1b[2~", {"csi |1||@", "csi |2||~"}},
        {"delete inside is dropped", "\x1b[3\x7f" "4m", {"csi |34||m"}},
        {"longest parameters", "\x1b[" + longParameters + "m", {"csi |" + longParameters + "||m"}},
        {"parameters one past the limit", "\x1b[" + longParameters + "11mok", {}},
        {"sequence at the end of the input", "ab\x1b[5", {"text ab"}},
        // Long parameter runs are read a word at a time; the bytes just outside the parameter range end them.
        {"truecolour and indexed colours", "\x1b[38;2;255;128;0;48;5;17mX", {"csi |38;2;255;128;0;48;5;17||m", "text X"}},
        {"intermediate after a long run", "\x1b[12345678/p", {"csi |12345678|/|p"}},
        {"marker after a long run", "\x1b[123456789<mok", {"text ok"}},
        {"byte above ASCII in a long run", "\x1b[1234567\xB0" "89mok", {"text ok"}},
        {"delete in a long run", "\x1b[12345678\x7f" "9m", {"csi |123456789||m"}},
        {"control in a long run", "\x1b[1;2;3;4;5;6;7\r8m", {"execute 13", "text 8m"}},
        {"text around a control", "ab\x07" "c\x7f" "d", {"text ab", "execute 7", "text c\x7f" "d"}},
    };
    // A run that ends at every place in a word, and the input ending inside it.
    const std::string pieces = "1;22;333;4444;55555;666666:7";
    for (std::size_t length = 0; length <= pieces.size(); ++length) {
        const auto parameters = pieces.substr(0, length);
        cases.push_back({"run ending in a word", "\x1b[" + parameters + "Hx", {"csi |" + parameters + "||H", "text x"}});
        cases.push_back({"run ending with the input", "x\x1b[" + parameters, {"text x"}});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WholeAndByteByByte feeds(c.input);
        auto& [whole, wholeParser, bytes, byteParser] = feeds;
        EXPECT_EQ(whole.events, bytes.events);
        EXPECT_EQ(wholeParser.state(), byteParser.state());
        EXPECT_EQ(wholeParser.pendingSequenceLength(), byteParser.pendingSequenceLength());
        if (!c.events.empty()) {
            EXPECT_EQ(whole.events, c.events);
        }
    }
}

// Printable runs are scanned several bytes at a time: the first byte outside 0x20 … 0x7F ends the run wherever
// it falls, and the bytes around it (spaces, DEL) must not move that end.
TEST(TerminalVTParser, PrintableRunsEndAtTheFirstByteOutsideThem) {
    const std::string cycle = " ~\x7f!aZ0 ";
    struct Ending {
        const char* name;
        std::string bytes;
        bool control;             // the run goes out as text and the control is executed
        std::string scalars;      // otherwise the run goes out as scalars with these after it
    };
    const std::vector<Ending> endings{
        {"bell", "\x07", true, ""},
        {"unit separator", "\x1f", true, ""},
        {"two-byte character", "\xC3\xA9", false, " 233"},
        {"stray continuation byte", "\x80", false, " 65533"},
        {"lead byte of four", "\xF0\x9F\x98\x80", false, " 128512"},
    };
    for (std::size_t length = 0; length <= 26; ++length) {
        std::string run;
        for (std::size_t k = 0; k < length; ++k) run += cycle[k % cycle.size()];
        for (const auto& ending : endings) {
            SCOPED_TRACE(std::string(ending.name) + ", run of " + std::to_string(length));
            const auto input = run + ending.bytes + "  z";
            std::vector<std::string> expected;
            if (ending.control) {
                if (!run.empty()) expected.push_back("text " + run);
                expected.push_back("execute " + std::to_string(static_cast<int>(ending.bytes[0])));
                expected.push_back("text   z");
            } else {
                std::string scalars = "scalars";
                for (const char c : run) scalars += " " + std::to_string(static_cast<int>(c));
                scalars += ending.scalars + " 32 32 122";
                expected.push_back(scalars);
            }
            RecordingHandler handler;
            VTParser parser(handler);
            parser.consume(input);
            EXPECT_EQ(handler.events, expected);
            EXPECT_EQ(parser.state(), VTParser::State::ground);
        }
    }
}

// Characters beyond ASCII decode the same whether a whole character lies in the input or comes byte by byte:
// well-formed ones to their scalar, the bytes of an ill-formed one to one U+FFFD per maximal bad prefix.
TEST(TerminalVTParser, CharactersDecodeAloneAndWhole) {
    struct Case {
        const char* name;
        std::string input;
        std::string scalars;
    };
    const std::vector<Case> cases{
        {"three bytes", "\xE4\xB8\xAD" "a", " 20013 97"},
        {"three bytes at both ends of their range", "\xE1\x80\x80\xEF\xBF\xBF", " 4096 65535"},
        {"lowest second byte after E0", "\xE0\xA0\x80", " 2048"},
        {"overlong after E0", "\xE0\x9F\x80", " 65533 65533 65533"},
        {"highest second byte after ED", "\xED\x9F\xBF", " 55295"},
        {"surrogate after ED", "\xED\xA0\x80", " 65533 65533 65533"},
        {"bad second byte", "\xE4\x41" "b", " 65533 65 98"},
        {"bad third byte", "\xE4\xB8\x41", " 65533 65"},
        {"two bytes and four bytes", "\xC3\xA9\xF0\x9F\x98\x80", " 233 128512"},
        {"stray continuation between characters", "\xE4\xB8\xAD\x80\xE6\x96\x87", " 20013 65533 25991"},
        {"cut off by a control", "\xE4\xB8\ra", " 65533 97"},
    };
    // Everything printed, as scalars: ASCII fed alone goes out as text.
    auto printed = [](const std::vector<std::string>& events) {
        std::string out;
        for (const auto& event : events) {
            if (event.rfind("scalars", 0) == 0) out += event.substr(7);
            if (event.rfind("text ", 0) == 0) {
                for (const char ch : event.substr(5)) out += " " + std::to_string(static_cast<int>(ch));
            }
        }
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WholeAndByteByByte feeds(c.input);
        auto& [whole, wholeParser, bytes, byteParser] = feeds;
        EXPECT_EQ(printed(whole.events), c.scalars);
        EXPECT_EQ(printed(bytes.events), c.scalars);
    }
}

}  // namespace
}  // namespace kestrix::TerminalANSIEmulator
