/*
 * Drives a terminal view from tests: it turns bytes into screens, sends mouse events and inspects
 * the painted pixels. A test usually passes a snapshot from screenAfter to ViewHarness::show,
 * which renders it and drains the event queue, then clicks or drags at points from cellCenter.
 * Input the view sends back collects in the harness's events list. The mouse helpers share one
 * synthetic clock, so gesture spacing doesn't depend on how fast the test runs.
 */
#pragma once

#include "ui/support/UITestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "terminal/TerminalEmulator.hpp"
#include "ui/terminal/TerminalTextView.hpp"

namespace kestrix::test {

// The emulator's snapshot after it consumed `bytes` (LF taken as CR LF).
inline TerminalANSIEmulator::Snapshot screenAfter(std::int64_t columns, std::int64_t rows, const std::string& bytes) {
    TerminalANSIEmulator::Emulator emulator(columns, rows, 200);
    std::string crlf;
    for (const char c : bytes) {
        // A bare LF keeps the cursor's column, so without the CR the "cd" of "ab\ncd" would start
        // at column 2.
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    emulator.consume(crlf);
    return emulator.makeSnapshot(true);
}

// Saves the widget's picture as <build>/screenshots/terminal-<state>.png.
inline void saveTerminalScreenshot(QWidget& widget, const std::string& state) {
    saveScreenshot(widget, "terminal-" + state);
}

// A terminal view on its own window, with every input event it sends kept.
class ViewHarness {
public:
    explicit ViewHarness(QSize size = QSize(900, 560)) {
        view.resize(size);
        view.setInputEnabled(true);
        view.setClipboard(clipboard);
        // The handler captures this, so the harness must stay at one address while the view can
        // send input.
        view.inputHandler = [this](TerminalInputEvent event) { events.push_back(std::move(event)); };
        view.show();
    }

    void show(const TerminalANSIEmulator::Snapshot& snapshot, const std::function<void(TerminalTextView::RenderInput&)>& adjust = {}) {
        TerminalTextView::RenderInput input;
        input.renderSnapshot = snapshot;
        input.renderVersion = ++version;
        // Runs last, so a test can override any field set above, the version included.
        if (adjust) adjust(input);
        view.update(input);
        settle();
    }

    // Runs the queued work: a layout pass may queue a viewport report of its own.
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    // 16 and 12 are the insets before the first cell, repeated in cellsShowColour. With cells 8
    // wide and 18 high, row 2, column 3 gives x = 16 + 3.5 * 8 = 44 and y = 12 + 2.5 * 18 = 57.
    QPointF cellCenter(std::int64_t row, std::int64_t column) const {
        return {16 + (static_cast<double>(column) + 0.5) * view.characterWidth(),
                12 + (static_cast<double>(row) + 0.5) * view.rowHeight()};
    }

    // Sends one mouse event to the canvas; a new gesture starts far from the last in time.
    void mouse(QEvent::Type type, QPointF point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {}, bool newGesture = true) {
        // From 100,000, a double click is stamped 110,000, 110,005, 110,010 and 110,015: its
        // second press passes newGesture as false and so stays close to the first.
        timestamp += newGesture && type == QEvent::MouseButtonPress ? 10'000 : 5;
        auto* canvas = view.canvas();
        // Qt reports the buttons held after the event, so a release carries none.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
        QMouseEvent event(type, point, canvas->mapToGlobal(point), type == QEvent::MouseMove ? Qt::NoButton : button, buttons,
                          modifiers);
        event.setTimestamp(timestamp);
        QApplication::sendEvent(canvas, &event);
    }

    void click(QPointF point, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {}, int count = 1) {
        for (int i = 0; i < count; ++i) {
            mouse(QEvent::MouseButtonPress, point, button, modifiers, i == 0);
            mouse(QEvent::MouseButtonRelease, point, button, modifiers);
        }
    }

    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton) {
        mouse(QEvent::MouseButtonPress, from, button, modifiers);
        QMouseEvent move(QEvent::MouseMove, to, view.canvas()->mapToGlobal(to), Qt::NoButton, button, modifiers);
        move.setTimestamp(timestamp += 5);
        QApplication::sendEvent(view.canvas(), &move);
        mouse(QEvent::MouseButtonRelease, to, button, modifiers);
    }

    TerminalTextView view;
    std::shared_ptr<TestClipboard> clipboard = std::make_shared<TestClipboard>();
    std::vector<TerminalInputEvent> events;
    std::int64_t version = 0;
    std::uint64_t timestamp = 100'000;
};

// Whether some pixel of the cells is close to the colour.
inline bool cellsShowColour(TerminalTextView& view, std::int64_t row, std::int64_t column, std::int64_t count, const QColor& colour) {
    view.canvas()->repaint();
    const auto image = view.canvas()->grab().toImage();
    const auto cw = view.characterWidth();
    const auto rh = view.rowHeight();
    for (int y = static_cast<int>(12 + static_cast<double>(row) * rh); y < static_cast<int>(12 + static_cast<double>(row + 1) * rh); ++y) {
        for (int x = static_cast<int>(16 + static_cast<double>(column) * cw); x < static_cast<int>(16 + static_cast<double>(column + count) * cw); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The three channel differences are summed, which lets blended glyph edges match:
            // being off by 20, 20 and 10 gives 50 and passes, while 20 on each channel gives 60
            // and fails.
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) < 60) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace kestrix::test
