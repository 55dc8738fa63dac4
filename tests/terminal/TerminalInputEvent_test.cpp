/*
 * Checks that input events give a log label naming the kind of event and none of its content,
 * compare equal only when kind and payload both match, and cannot be built without a payload they
 * need. The events are made through the static functions of TerminalInputEvent: text, paste,
 * function and mouse take a payload, and key takes only a kind.
 */
#include "terminal/TerminalInputEvent.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kestrix {
namespace {

using Kind = TerminalInputEvent::Kind;

// Sets the kind and leaves the other fields at their defaults, as the label cases depend on the
// kind alone.
TerminalMouseEvent mouse(TerminalMouseEvent::Kind kind) {
    TerminalMouseEvent event;
    event.kind = kind;
    return event;
}

TEST(TerminalInputEvent, LogLabelNamesTheEventNeverItsContent) {
    // Content that would be recognised at once if it turned up in a label.
    TerminalPastePayload secretPaste;
    secretPaste.sanitizedUTF8 = "hunter2\n";
    secretPaste.lineCount = 1;

    struct Case {
        TerminalInputEvent event;
        std::string label;
    };
    // The labels are compared as whole strings, so any content added to one would fail its case.
    // For function keys the number is part of the label, 5 giving "f5", and for the mouse the kind
    // of event is.
    const std::vector<Case> cases = {
        {TerminalInputEvent::text("rm -rf / --password=hunter2"), "text"},
        {TerminalInputEvent::paste(secretPaste), "paste"},
        {TerminalInputEvent::function(5), "f5"},
        {TerminalInputEvent::function(12), "f12"},
        {TerminalInputEvent::mouse(mouse(TerminalMouseEvent::Kind::wheelUp)), "mouse-wheelUp"},
        {TerminalInputEvent::mouse(mouse(TerminalMouseEvent::Kind::release)), "mouse-release"},
        {TerminalInputEvent::key(Kind::enter), "enter"},
        {TerminalInputEvent::key(Kind::tab), "tab"},
        {TerminalInputEvent::key(Kind::shiftTab), "shift-tab"},
        {TerminalInputEvent::key(Kind::backspace), "backspace"},
        {TerminalInputEvent::key(Kind::deleteForward), "delete-forward"},
        {TerminalInputEvent::key(Kind::insert), "insert"},
        {TerminalInputEvent::key(Kind::arrowUp), "arrow-up"},
        {TerminalInputEvent::key(Kind::arrowDown), "arrow-down"},
        {TerminalInputEvent::key(Kind::arrowLeft), "arrow-left"},
        {TerminalInputEvent::key(Kind::arrowRight), "arrow-right"},
        {TerminalInputEvent::key(Kind::home), "home"},
        {TerminalInputEvent::key(Kind::end), "end"},
        {TerminalInputEvent::key(Kind::pageUp), "page-up"},
        {TerminalInputEvent::key(Kind::pageDown), "page-down"},
        {TerminalInputEvent::key(Kind::escape), "escape"},
        {TerminalInputEvent::key(Kind::clearScreen), "clear-screen"},
        {TerminalInputEvent::key(Kind::interrupt), "interrupt"},
        {TerminalInputEvent::key(Kind::eof), "eof"},
        {TerminalInputEvent::key(Kind::focusIn), "focus-in"},
        {TerminalInputEvent::key(Kind::focusOut), "focus-out"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.event.logLabel(), c.label);
    }
}

TEST(TerminalInputEvent, EqualityComparesCaseAndWholePayload) {
    TerminalPastePayload a{"ls\n", 0, 1, true, 3, 3};
    TerminalPastePayload b = a;
    // The copy differs in this one count while the text stays the same, so comparing only the text
    // would wrongly find the two equal.
    b.removedControlCharacterCount = 2;
    TerminalMouseEvent press{TerminalMouseEvent::Kind::press, TerminalMouseEvent::Button::left, 4, 2, {}, true};
    TerminalMouseEvent legacyPress = press;
    // Again a single field differs, here the encoding flag, with kind, button and position
    // unchanged.
    legacyPress.usesSGREncoding = false;

    EXPECT_EQ(TerminalInputEvent::paste(a), TerminalInputEvent::paste(a));
    EXPECT_NE(TerminalInputEvent::paste(a), TerminalInputEvent::paste(b));
    EXPECT_NE(TerminalInputEvent::mouse(press), TerminalInputEvent::mouse(legacyPress));
    EXPECT_NE(TerminalInputEvent::text("a"), TerminalInputEvent::text("b"));
    EXPECT_NE(TerminalInputEvent::function(1), TerminalInputEvent::function(2));
    EXPECT_NE(TerminalInputEvent::key(Kind::focusIn), TerminalInputEvent::key(Kind::focusOut));
    EXPECT_EQ(TerminalInputEvent::text("x").textValue(), "x");
}

TEST(TerminalInputEvent, KeyRefusesCasesThatNeedAPayload) {
    // These four kinds carry data that key() has no parameter for, so it must throw rather than
    // return an event with an empty payload.
    for (Kind kind : {Kind::text, Kind::paste, Kind::function, Kind::mouse}) {
        EXPECT_THROW(TerminalInputEvent::key(kind), std::invalid_argument);
    }
}

}  // namespace
}  // namespace kestrix
