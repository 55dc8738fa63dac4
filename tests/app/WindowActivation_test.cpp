/*
 * Checks, on small groups of top-level widgets, which windows are brought back when the
 * application is reopened and when it becomes active. Each test owns a QApplication and walks a
 * table of starting states; the helpers build the widgets, pass them on as plain pointers and read
 * their states back in the same order.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <memory>
#include <vector>

#include "app/WindowActivation.hpp"

namespace kestrix::app {
namespace {

// `hidden` stands for a widget that was created but not shown.
enum class Shown { normal, minimized, hidden };

// Needs a living QApplication, since it creates widgets. The returned vector owns them, and its
// order is that of `states`.
std::vector<std::unique_ptr<QWidget>> windowsIn(const std::vector<Shown>& states) {
    std::vector<std::unique_ptr<QWidget>> windows;
    for (const auto state : states) {
        auto window = std::make_unique<QWidget>();
        window->resize(200, 100);
        if (state == Shown::normal) window->show();
        if (state == Shown::minimized) window->showMinimized();
        windows.push_back(std::move(window));
    }
    return windows;
}

// The list only borrows the widgets, so the owning vector has to outlive its use.
QList<QWidget*> pointers(const std::vector<std::unique_ptr<QWidget>>& windows) {
    QList<QWidget*> list;
    for (const auto& window : windows) list << window.get();
    return list;
}

std::vector<bool> minimized(const std::vector<std::unique_ptr<QWidget>>& windows) {
    std::vector<bool> flags;
    for (const auto& window : windows) flags.push_back(window->isMinimized());
    return flags;
}

// With normal, minimised, minimised, only the window at index 1 is restored, which leaves {false,
// false, true}. With nothing minimised, the first window is the one chosen, even if it was hidden.
TEST(WindowActivation, ReopenRestoresTheFirstMinimisedWindowElseRaisesTheFirst) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    struct Case {
        const char* name;
        std::vector<Shown> windows;
        // The expected return value: false for the empty list, true for the other cases.
        bool answer;
        std::vector<bool> minimizedAfter;
        std::vector<bool> visibleAfter;
    };
    const Case cases[] = {
        {"no window", {}, false, {}, {}},
        {"one minimised", {Shown::minimized}, true, {false}, {true}},
        {"second minimised", {Shown::normal, Shown::minimized, Shown::minimized}, true, {false, false, true}, {true, true, true}},
        {"ordinary windows", {Shown::normal, Shown::normal}, true, {false, false}, {true, true}},
        {"hidden first", {Shown::hidden, Shown::normal}, true, {false, false}, {true, true}},
    };
    for (const auto& c : cases) {
        const auto windows = windowsIn(c.windows);
        EXPECT_EQ(reopenWindows(pointers(windows)), c.answer) << c.name;
        EXPECT_EQ(minimized(windows), c.minimizedAfter) << c.name;
        // Qt counts a minimised window as visible, so this separates hidden windows from the rest,
        // which the minimised flags cannot do.
        std::vector<bool> visible;
        for (const auto& window : windows) visible.push_back(window->isVisible());
        EXPECT_EQ(visible, c.visibleAfter) << c.name;
    }
}

TEST(WindowActivation, BecomingActiveRestoresOnlyWhenNothingIsShown) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    struct Case {
        const char* name;
        std::vector<Shown> windows;
        std::vector<bool> minimizedAfter;
    };
    // One normal window is enough to leave a minimised one alone. A hidden window does not count
    // as shown, so the minimised one beside it is restored; of two minimised windows only the
    // first is.
    const Case cases[] = {
        {"no window", {}, {}},
        {"one shown beside a minimised one", {Shown::minimized, Shown::normal}, {true, false}},
        {"all minimised", {Shown::minimized, Shown::minimized}, {false, true}},
        {"hidden and minimised", {Shown::hidden, Shown::minimized}, {false, false}},
    };
    for (const auto& c : cases) {
        const auto windows = windowsIn(c.windows);
        restoreOnActivation(pointers(windows));
        EXPECT_EQ(minimized(windows), c.minimizedAfter) << c.name;
    }
}

}  // namespace
}  // namespace kestrix::app
