/*
 * Sends key events to a ShortcutRecorderField and to a line edit with a mapped key handler, and
 * checks who receives each key. RecorderWindow holds the recorder next to a second field and
 * counts what its callbacks report: a captured combination, a cancel or a beep. Qt gives a widget
 * focus only in an active window, so the recorder tests wait for activation and then run the loop
 * before they send keys.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "ShellAppTestSupport.hpp"
#include "ui/shell/KeyPressAdapter.hpp"
#include "ui/shell/ShortcutRecorder.hpp"
#include "ui/support/UITestSupport.hpp"

namespace kestrix {
namespace {

namespace m = shortcut_modifier;

// The recorder in a window beside another field, with what it reported.
struct RecorderWindow {
    // The callbacks capture this, so the object must stay where it was built and must not be
    // copied or moved. The layout and both fields belong to the window, which deletes them.
    explicit RecorderWindow(AppState& state) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(12, 12, 12, 12);
        other = new QLineEdit(&window);
        other->setObjectName(QStringLiteral("other"));
        recorder = new ShortcutRecorderField(
            state, [this](const CapturedShortcutCombination& combination) { captured.push_back(combination); },
            [this] { ++cancels; }, &window);
        // Replaces the sound with a counter, so that a refused key can be checked.
        recorder->setBeep([this] { ++beeps; });
        layout->addWidget(other);
        layout->addWidget(recorder);
        window.resize(340, 90);
        window.show();
        window.activateWindow();
    }

    QWidget window;
    QLineEdit* other = nullptr;
    ShortcutRecorderField* recorder = nullptr;
    std::vector<CapturedShortcutCombination> captured;
    int cancels = 0;
    int beeps = 0;
};

TEST(ShortcutRecorderField, TakesTheFocusWhenShownAndBackAfterAnUpdate) {
    test::ShellAppState app;
    RecorderWindow ui(*app.state);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ui.window));
    QApplication::processEvents();
    EXPECT_TRUE(ui.recorder->hasFocus());

    // Moves the focus away first; otherwise the check after setCallbacks would pass without the
    // recorder having taken it back.
    ui.other->setFocus();
    ASSERT_TRUE(ui.other->hasFocus());
    ui.recorder->setCallbacks([&](const CapturedShortcutCombination& combination) { ui.captured.push_back(combination); },
                              [&] { ui.cancels += 10; });
    QApplication::processEvents();
    EXPECT_TRUE(ui.recorder->hasFocus());
    // The new callbacks are the ones called.
    QTest::keyClick(ui.recorder, Qt::Key_Escape);
    EXPECT_EQ(ui.cancels, 10);
    test::saveScreenshot(ui.window, "shell-shortcut-recorder");
}

TEST(ShortcutRecorderField, CapturesCancelsOrBeeps) {
    // One key press with its expected outcome; without a captured value, that outcome is a cancel,
    // a beep or nothing.
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers held;
        std::optional<CapturedShortcutCombination> captured;
        int cancels;
        int beeps;
    };
    // Control and Shift together stand for command, while Control alone is control, so
    // Control+Shift+K is captured as "k" with command and no shift. Escape cancels whatever is
    // held with it. A key without command, control or option beeps, and so does an arrow even with
    // command. A modifier pressed alone does nothing, since the combination isn't finished yet.
    const Case cases[] = {
        {"escape", Qt::Key_Escape, Qt::NoModifier, std::nullopt, 1, 0},
        {"command escape", Qt::Key_Escape, Qt::ControlModifier | Qt::ShiftModifier, std::nullopt, 1, 0},
        {"shift escape", Qt::Key_Escape, Qt::ShiftModifier, std::nullopt, 1, 0},
        {"command K", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, CapturedShortcutCombination{"k", m::command}, 0, 0},
        {"control space", Qt::Key_Space, Qt::ControlModifier, CapturedShortcutCombination{"space", m::control}, 0, 0},
        {"option return", Qt::Key_Return, Qt::AltModifier, CapturedShortcutCombination{"return", m::option}, 0, 0},
        {"control tab", Qt::Key_Tab, Qt::ControlModifier, CapturedShortcutCombination{"tab", m::control}, 0, 0},
        {"shift K", Qt::Key_K, Qt::ShiftModifier, std::nullopt, 0, 1},
        {"plain letter", Qt::Key_A, Qt::NoModifier, std::nullopt, 0, 1},
        {"plain tab", Qt::Key_Tab, Qt::NoModifier, std::nullopt, 0, 1},
        {"command arrow", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, std::nullopt, 0, 1},
        {"a lone modifier", Qt::Key_Control, Qt::ControlModifier, std::nullopt, 0, 0},
    };
    test::ShellAppState app;
    for (const auto& c : cases) {
        // A new window for each case starts the counters at zero and gives the recorder the focus
        // again.
        RecorderWindow ui(*app.state);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&ui.window));
        QApplication::processEvents();
        // A window action on the same key must not take it from the recorder.
        QAction stealer;
        int stolen = 0;
        stealer.setShortcut(QKeySequence(QKeyCombination(c.held, c.key)));
        QObject::connect(&stealer, &QAction::triggered, [&] { ++stolen; });
        ui.window.addAction(&stealer);

        QTest::keyClick(ui.recorder, c.key, c.held);
        if (c.captured) {
            // Stops here when nothing was captured, because front() on an empty vector is
            // undefined.
            ASSERT_EQ(ui.captured.size(), 1u) << c.name;
            EXPECT_EQ(ui.captured.front(), *c.captured) << c.name;
        } else {
            EXPECT_TRUE(ui.captured.empty()) << c.name;
        }
        EXPECT_EQ(ui.cancels, c.cancels) << c.name;
        EXPECT_EQ(ui.beeps, c.beeps) << c.name;
        EXPECT_EQ(stolen, 0) << c.name;
        // Nothing moved the focus away, whatever the key.
        EXPECT_TRUE(ui.recorder->hasFocus()) << c.name;
    }
}

TEST(MappedKeyPress, MappedKeysStopAtTheHandlerOthersGoOn) {
    QLineEdit view;
    std::vector<KestrixKeyPress> presses;
    // The handler sits on a line edit, which has its own use for keys, so it shows whether a key
    // was stopped or passed on.
    onMappedKeyPress(view, [&](const KestrixKeyPress& press) { presses.push_back(press); });
    view.show();

    QTest::keyClick(&view, Qt::Key_A);
    EXPECT_TRUE(presses.empty());
    // A letter isn't mapped: the handler isn't called and the edit types it as usual.
    EXPECT_EQ(view.text(), QStringLiteral("a"));

    // A held Escape repeats; its release delivers nothing.
    QTest::keyPress(&view, Qt::Key_Escape);
    QTest::keyPress(&view, Qt::Key_Escape, Qt::NoModifier);
    // The last argument marks the event as an auto-repeat. It is built by hand and sent directly
    // so that isAccepted() can be read afterwards.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&view, &repeat);
    EXPECT_TRUE(repeat.isAccepted());
    QTest::keyRelease(&view, Qt::Key_Escape);
    // Two presses and one repeat make three; the release must not add a fourth.
    ASSERT_EQ(presses.size(), 3u);
    for (const auto& press : presses) EXPECT_EQ(press.key, KestrixKeyPress::Key::escape);

    // The line edit would move its cursor on Left; the handler keeps it.
    view.setCursorPosition(1);
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(view.cursorPosition(), 1);
    EXPECT_EQ(presses.back().key, KestrixKeyPress::Key::left);
}

}  // namespace
}  // namespace kestrix
