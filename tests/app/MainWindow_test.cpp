/*
 * Runs the real main window under Qt and checks its start-up rule, menus, quit keys,
 * unsaved-changes question, minimum size and handover of shell views. Each window test builds a
 * QApplication first, then a state, then a window that refers to the state, so destruction runs in
 * the opposite order and no widget outlives the application. Preferences go to test stores, and
 * one of these can be told to refuse writes. Message boxes hold up the call that opened them, so a
 * timer-driven helper presses their buttons while the test is still inside a key click or a close.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QDir>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/DisplayCheck.hpp"
#include "app/MainWindow.hpp"
#include "ui/shell/StandardShellParts.hpp"
#include "platform/PreferencesStore.hpp"
#include "support/RefusingPreferencesStore.hpp"
#include "state/AppState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix::app {
namespace {

TEST(DisplayCheck, RefusesToStartOnlyWithoutAnyDisplay) {
    struct Case {
        const char* name;
        DisplayEnvironment environment;
        bool refuses;
    };
    // The three texts stand for the Qt platform, the X11 display and the Wayland display, in that
    // order. A single filled one is enough to start, so only the first row expects a message.
    const Case cases[] = {
        {"nothing set", {"", "", ""}, true},
        {"X11 display", {"", ":0", ""}, false},
        {"Wayland display", {"", "", "wayland-0"}, false},
        {"offscreen platform", {"offscreen", "", ""}, false},
    };
    for (const auto& c : cases) {
        auto message = missingDisplayMessage(c.environment);
        EXPECT_EQ(message.has_value(), c.refuses) << c.name;
        // An allowed start has no message to look into; a refusal has to name both ways to run
        // without a display.
        if (message) {
            EXPECT_NE(message->find("xvfb-run"), std::string::npos);
            EXPECT_NE(message->find("QT_QPA_PLATFORM=offscreen"), std::string::npos);
        }
    }
}

// A state without background services over an in-memory store and the program's localisation tables.
std::shared_ptr<AppState> windowState() {
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
    dependencies.localizationTablesFolder = std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / "share" / "kestrix" / "localization";
    return AppState::make(std::move(dependencies), false);
}

TEST(MainWindow, ShowsTitledWindowWithItsMenusAndScreenshot) {
    // QApplication keeps using argc and argv for as long as it lives, so they are locals declared
    // before it. The name is an array because argv needs writable characters.
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    KestrixTheme::apply(application);
    const auto state = windowState();
    MainWindow window(*state);
    // The window as the application shows it: the shell with its parts.
    window.setShellView(new AppShellView(*state, standardShellParts()));
    window.resize(1100, 700);
    window.show();
    QApplication::processEvents();
    // A second pass gives events posted during the first one their turn before the window is
    // checked and pictured.
    QApplication::processEvents();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kestrix"));
    EXPECT_TRUE(window.isVisible());
    QStringList menus;
    for (const auto* entry : window.menuBar()->actions()) menus << entry->text();
    // No language is set in this test, so the expected menu texts are Romanian.
    EXPECT_EQ(menus, (QStringList{"Kestrix", "Fișier", "Editare"}));
    const QString shots = QStringLiteral(KESTRIX_SCREENSHOT_DIR);
    // Saving a picture does not create its folder; mkpath also succeeds when the folder is already
    // there.
    QDir().mkpath(shots);
    EXPECT_TRUE(window.grab().save(shots + QStringLiteral("/main-window.png")));
}

// Counts the close events a window receives.
class CloseCounter : public QObject {
public:
    int closes = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) ++closes;
        // The base class answers false, which lets the event travel on to the window. Answering
        // true would swallow the close and leave the window open.
        return QObject::eventFilter(watched, event);
    }
};

TEST(MainWindow, QuitKeysCloseTheWindowAndEndTheEventLoop) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const auto state = windowState();
    MainWindow window(*state);
    window.setShellView(new AppShellView(*state, standardShellParts()));
    CloseCounter counter;
    window.installEventFilter(&counter);
    const QKeyCombination keys[] = {QKeyCombination(Qt::ControlModifier, Qt::Key_Q),
                                    QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Q)};
    // The same window is closed and shown again for the second key, so the close count runs on
    // over both rounds.
    int round = 0;
    for (const auto key : keys) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The zero timer fires only once exec() below is running. A key pressed before that would
        // ask a loop to quit that has not started, and exec() would then wait for the watchdog.
        QTimer::singleShot(0, &window, [&window, key] { QTest::keyClick(&window, key.key(), key.keyboardModifiers()); });
        // A quit that does not come ends the loop with another code.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        // The watchdog belongs to one round: it is destroyed at the end of the loop body, so it
        // cannot end the loop of the next key.
        watchdog.start(5000);
        EXPECT_EQ(QApplication::exec(), 0);
        // One close event per key is expected: the total is 1 after Ctrl+Q and 2 after
        // Ctrl+Shift+Q. A key that closed the window twice would fail here.
        EXPECT_EQ(counter.closes, ++round);
        EXPECT_FALSE(window.isVisible());
    }
}

// Answers the message boxes as they come, one button each (by object name), keeping what each said.
struct Answers {
    explicit Answers(std::vector<QString> presses, std::string picture) : presses_(std::move(presses)), picture_(std::move(picture)) {
        timer_.setInterval(5);
        // A modal box runs an event loop of its own, in which this timer keeps firing; that is how
        // a box gets answered while the test's call is blocked. The lambda holds this, which stays
        // valid because the QTimer member makes the struct impossible to copy or move.
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    // Entry i is the box that was answered with presses_[i]: its text, a line break, then its
    // informative text.
    std::vector<QString> said;

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The cast gives null both when no modal widget is open and when it is not a message box.
        // The size check keeps the index into presses_ in range once all presses are used.
        if (box == nullptr || !box->isVisible() || box->property("answered").toBool() || said.size() == presses_.size()) return;
        // The mark is set before events are processed, so another poll that meets the same box
        // returns early and it is recorded and pressed once.
        box->setProperty("answered", true);
        // Lets the box finish its layout and painting before it is pictured.
        QCoreApplication::processEvents();
        said.push_back(box->text() + "\n" + box->informativeText());
        if (said.size() == 1) {
            const QString shots = QStringLiteral(KESTRIX_SCREENSHOT_DIR);
            QDir().mkpath(shots);
            box->grab().save(shots + "/" + QString::fromStdString(picture_) + ".png");
        }
        // The text was added just above, so the first box gives size 1 and takes presses_[0].
        QTest::mouseClick(box->findChild<QAbstractButton*>(presses_[said.size() - 1]), Qt::LeftButton);
    }
    std::vector<QString> presses_;
    std::string picture_;
    // Declared last and so destroyed first: no poll can reach the other members after they are
    // gone.
    QTimer timer_;
};

// Ctrl+Q with changes the folder refused asks first and names them with the reason: "Anulează" keeps the
// window, "Salvează din nou" that fails again asks again and says so, "Ieși oricum" quits without them, and a
// save again that succeeds writes them and quits.
TEST(MainWindow, QuittingWithChangesThatWereNotWrittenAsksAndNamesThem) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    // question is written the way Answers records a box: the first line is the box's text, the
    // rest its informative text.
    const struct {
        AppLanguage language;
        const char* code;
        QString question;
        QString stillFailing;
    } languages[] = {
        {AppLanguage::romanian, "ro",
         QString::fromUtf8("Unele modificări nu au fost salvate\nNu au putut fi scrise și se pierd dacă ieși acum:\n"
                           "• snippet-urile: folderul nu permite scrierea (/config/Kestrix/Kestrix.conf)"),
         QString::fromUtf8("Salvarea din nou nu a reușit.")},
        {AppLanguage::english, "en",
         "Some changes were not saved\nThey could not be written and are lost if you quit now:\n"
         "• snippets: the folder cannot be written (/config/Kestrix/Kestrix.conf)",
         "Saving again did not succeed."},
        {AppLanguage::german, "de",
         QString::fromUtf8("Einige Änderungen wurden nicht gespeichert\nSie konnten nicht geschrieben werden und gehen "
                           "verloren, wenn du jetzt beendest:\n"
                           "• Snippets: der Ordner ist nicht beschreibbar (/config/Kestrix/Kestrix.conf)"),
         QString::fromUtf8("Erneutes Speichern ist nicht gelungen.")},
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.code);
        // Each language gets its own store, state and window, so changes left over from one round
        // cannot show up in the next.
        const auto store = std::make_shared<test::RefusingPreferencesStore>();
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.localizationTablesFolder =
            std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / "share" / "kestrix" / "localization";
        const auto state = AppState::make(std::move(dependencies), false);
        state->setAppLanguage(language.language);
        MainWindow window(*state);
        window.setShellView(new AppShellView(*state, standardShellParts()));
        // Set before the snippet is added, so the save below fails and leaves a change that exists
        // only in memory.
        store->refusal = std::errc::operation_not_permitted;
        state->updateSnippets([](std::vector<Snippet>& snippets) {
            Snippet kept;
            kept.title = "kept-only-in-memory";
            kept.command = "uptime";
            snippets.insert(snippets.begin(), kept);
        });
        state->saveSnippets();
        const auto quitKeys = [&] {
            window.show();
            window.activateWindow();
            // A failed ASSERT leaves only this lambda, not the test; the counts of answered boxes
            // after each call catch that case.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        };

        {
            // Each block has its own Answers, whose timer ends with the block, so two lists of
            // presses never compete for one box.
            Answers answers({"unsavedChanges.cancel"}, std::string("main-window-unsaved-question-") + language.code);
            quitKeys();
            ASSERT_EQ(answers.said.size(), 1u);
            EXPECT_EQ(answers.said[0], language.question);
            EXPECT_TRUE(window.isVisible());
        }
        {
            // The store still refuses, so the retry brings up a second box, and that one is
            // answered with quit.
            Answers answers({"unsavedChanges.retry", "unsavedChanges.quit"},
                            std::string("main-window-unsaved-question-again-") + language.code);
            quitKeys();
            ASSERT_EQ(answers.said.size(), 2u);
            // The failed retry is reported between the first line and the rest. In English: "Some
            // changes were not saved", "Saving again did not succeed.", an empty line, then "They
            // could not be written" and what follows.
            EXPECT_EQ(answers.said[1], language.question.section('\n', 0, 0) + "\n" + language.stillFailing + "\n\n" +
                                           language.question.section('\n', 1));
            EXPECT_FALSE(window.isVisible());
            EXPECT_FALSE(store->onDisk.contains("app.preferences.snippets.saved"));
        }
        {
            // The window's own close asks as the keys do.
            store->refusal.reset();
            window.show();
            Answers answers({"unsavedChanges.retry"}, std::string("main-window-unsaved-saved-") + language.code);
            EXPECT_TRUE(window.close());
            EXPECT_EQ(answers.said.size(), 1u);
            EXPECT_FALSE(window.isVisible());
            EXPECT_TRUE(state->unsavedChanges().empty());
            ASSERT_FALSE(store->onDisk.empty());
            // Searches the byte values under all keys for the snippet's title, which avoids
            // depending on the key or on how the snippets are encoded.
            bool written = false;
            for (const auto& [key, value] : store->onDisk) {
                if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value)) {
                    written = written || std::string(bytes->begin(), bytes->end()).find("kept-only-in-memory") != std::string::npos;
                }
            }
            EXPECT_TRUE(written);
        }
    }
}

TEST(MainWindow, RefusesSizesBelowItsMinimumAndTakesTheShellView) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const auto state = windowState();
    MainWindow window(*state);
    window.show();
    // Pairs of asked and given size. Width and height are limited separately at 760 and 560:
    // 759x900 becomes 760x900, 1000x559 becomes 1000x560, and 900x700 stays as it is.
    const std::pair<QSize, QSize> sizes[] = {
        {{500, 300}, {760, 560}}, {{759, 900}, {760, 900}}, {{1000, 559}, {1000, 560}}, {{900, 700}, {900, 700}}};
    for (const auto& [asked, given] : sizes) {
        window.resize(asked);
        EXPECT_EQ(window.size(), given) << asked.width() << "x" << asked.height();
    }

    // The QPointer turns null when the widget is destroyed, which makes the deletion visible
    // without touching freed memory.
    QPointer<QWidget> first = new QWidget;
    window.setShellView(first);
    EXPECT_EQ(window.centralWidget(), first.data());
    auto* second = new QWidget;
    window.setShellView(second);
    EXPECT_EQ(window.centralWidget(), second);
    // The window owned the view it let go of.
    QApplication::processEvents();
    // processEvents() called outside a running event loop leaves deleteLater() requests waiting,
    // so they are delivered explicitly here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

}  // namespace
}  // namespace kestrix::app
