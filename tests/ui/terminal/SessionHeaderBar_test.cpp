/*
 * Checks the header bar above a terminal in two layers. The static functions that map a state to
 * the pill, the connection controls, the AI button and the activity text are called directly with
 * tables of cases. The other tests build a real bar over an offline session, change the session,
 * the view flags, the preferences or the language, let the events settle, and then read the child
 * widgets by object name. Settling after a change matters, because the widgets are checked for
 * what they show once pending events have run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLabel>
#include <QTest>

#include "shell/CommandInterrupt.hpp"
#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/terminal/ActiveTerminalScreen.hpp"
#include "ui/terminal/SessionHeaderBar.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace session_header_bar_test {

using Case = SSHConnectionState::Case;
using Controls = SessionHeaderBar::Controls;
using Style = KestrixSmallButton::Style;

// A pending host-key decision outranks the connection state: connected and failed both turn into
// SYNC. The awaiting flag turns LIVE into STREAM for a connected session. The intermediate
// connection states share the SYNC pill, and idle and disconnected share OFF.
TEST(SessionHeaderBar, StatusPillFollowsTheStateAndAPendingHostKeyShowsSync) {
    struct Row {
        Case state;
        bool awaiting;
        bool pending;
        std::string text;
        QColor foreground;
    };
    const std::vector<Row> rows{
        {Case::connected, false, false, "● LIVE", KestrixTheme::greenLight},
        {Case::connected, true, false, "● STREAM", KestrixTheme::amber},
        {Case::failed, false, false, "● FAILED", KestrixTheme::rgb(0xF87171)},
        {Case::idle, false, false, "● OFF", KestrixTheme::textSecondary},
        {Case::disconnected, false, false, "● OFF", KestrixTheme::textSecondary},
        {Case::connecting, false, false, "● SYNC", KestrixTheme::amber},
        {Case::verifyingHost, false, false, "● SYNC", KestrixTheme::amber},
        {Case::openingShell, false, false, "● SYNC", KestrixTheme::amber},
        // A host-key decision pending: never LIVE, whether the connection reads connected or failed.
        {Case::connected, false, true, "● SYNC", KestrixTheme::amber},
        {Case::failed, false, true, "● SYNC", KestrixTheme::amber},
    };
    for (const auto& row : rows) {
        // Names the row in a failure message, since the rows share the same two checks.
        SCOPED_TRACE(std::string(toString(row.state)) + (row.awaiting ? " awaiting" : "") + (row.pending ? " pending" : ""));
        const auto pill = SessionHeaderBar::statusPill(row.state, row.awaiting, row.pending);
        EXPECT_EQ(pill.text, row.text);
        EXPECT_EQ(pill.foreground, row.foreground);
    }
    EXPECT_EQ(SessionHeaderBar::statusPill(Case::connected, false, false).border, KestrixTheme::withAlpha(KestrixTheme::green, 0.2));
    EXPECT_EQ(SessionHeaderBar::statusPill(Case::idle, false, false).fill, KestrixTheme::surfaceActive);
}

// Covers two pure mappings. For the controls, the second argument adds Stop to Disconnect on a
// connected session, and the third stands for an automatic reconnect, which swaps Connect for
// Disconnect in the states that are not connected.
TEST(SessionHeaderBar, ConnectionControlsAndAIButton) {
    EXPECT_EQ(SessionHeaderBar::connectionControls(Case::connected, false, false), Controls::disconnect);
    EXPECT_EQ(SessionHeaderBar::connectionControls(Case::connected, true, false), Controls::stopAndDisconnect);
    for (const auto state : {Case::idle, Case::connecting, Case::authenticating, Case::failed, Case::disconnected}) {
        EXPECT_EQ(SessionHeaderBar::connectionControls(state, false, false), Controls::connect) << toString(state);
        // An automatic reconnect, waiting or under way, is stopped with Disconnect.
        EXPECT_EQ(SessionHeaderBar::connectionControls(state, false, true), Controls::disconnect) << toString(state);
    }
    struct Row {
        bool enabled;
        bool open;
        SessionHeaderBar::AIButton button;
    };
    // Whether the composer is open matters just while the AI is enabled: disabled, the button
    // reads "Ask" in the default style either way.
    const std::vector<Row> rows{
        {true, false, {"🤖 Ask", Style::primary}},
        {true, true, {"🤖 AI", Style::primary}},
        {false, false, {"🤖 Ask", Style::defaultStyle}},
        {false, true, {"🤖 Ask", Style::defaultStyle}},
    };
    for (const auto& row : rows) EXPECT_EQ(SessionHeaderBar::aiButton(row.enabled, row.open), row.button);
}

// A header over the session of a host's terminal tab, which never reaches a server.
struct HeaderFixture {
    // The order counts: the language is set before the bar is built, and opening the host is what
    // makes its session the active one that is fetched next. The session is then taken offline
    // before the bar first reads it. The bar is resized along with the window because no layout
    // does it.
    explicit HeaderFixture(AppLanguage language = AppLanguage::romanian) {
        fixture.state->setAppLanguage(language);
        fixture.state->openHost(host, AppRoute::terminal, false);
        session = fixture.state->activeTerminalSessionModel();
        test::ShellBarsState::disconnectOffline(*session);
        bar = new SessionHeaderBar(*fixture.state, session, screen, host, {}, &window);
        bar->resize(760, SessionHeaderBar::height);
        window.resize(760, SessionHeaderBar::height);
        window.show();
        test::ShellBarsState::settle();
    }

    template <typename T = QWidget>
    T* find(const char* name) const { return bar->findChild<T*>(QString::fromLatin1(name)); }
    // Asks whether the widget would be visible if the bar were, so the answer does not depend on
    // the window itself. The name must exist, since the result of find() is used without a null
    // check.
    bool shown(const char* name) const { return find(name)->isVisibleTo(bar); }
    // Sets the state directly on the session, which lets a test reach connected or failed without
    // a connection, and waits for the bar to follow.
    void set(Case state) {
        session->setConnectionState(state);
        test::ShellBarsState::settle();
    }

    // The name holds a line break on purpose, to show how the header displays a control character.
    // The host is declared before the app state because that is built from it.
    Host host = [] {
        auto value = test::shellHost("web\none");
        value.user = "deploy";
        return value;
    }();
    test::ShellBarsState fixture{{host}};
    // The window comes after the session, the screen state and the app state, so it is destroyed
    // first and takes the bar, its child, with it while these still exist.
    std::shared_ptr<TerminalSessionViewModel> session;
    ActiveTerminalScreenState screen;
    QWidget window;
    SessionHeaderBar* bar = nullptr;
};

TEST(SessionHeaderBar, ShowsTheHostVerbatimAndTheControlsOfTheState) {
    HeaderFixture header;
    EXPECT_EQ(header.find<QLabel>("sessionHeaderBar.user")->text(), "deploy@");
    // The line break appears as the visible symbol U+240A, which keeps the name on one line and
    // shows that the character is there. Plain text format keeps a name that looks like markup
    // from being rendered as such.
    EXPECT_EQ(header.find<QLabel>("sessionHeaderBar.host")->text(), QString::fromUtf8("web\u240Aone"));
    EXPECT_EQ(header.find<QLabel>("sessionHeaderBar.host")->textFormat(), Qt::PlainText);

    header.set(Case::connecting);
    EXPECT_EQ(header.find<KestrixPill>("sessionHeaderBar.pill")->text(), "● SYNC");
    // While connecting without an automatic reconnect the bar still offers Connect, in line with
    // connectionControls.
    EXPECT_TRUE(header.shown("sessionHeaderBar.connect"));
    EXPECT_FALSE(header.shown("sessionHeaderBar.disconnect"));

    header.set(Case::connected);
    EXPECT_EQ(header.find<KestrixPill>("sessionHeaderBar.pill")->text(), "● LIVE");
    EXPECT_FALSE(header.shown("sessionHeaderBar.connect"));
    EXPECT_TRUE(header.shown("sessionHeaderBar.disconnect"));
    // Stop and the activity line belong to a running command; being connected alone does not bring
    // them up.
    EXPECT_FALSE(header.shown("sessionHeaderBar.stop"));
    EXPECT_FALSE(header.shown("sessionHeaderBar.activity"));
    test::saveScreenshot(header.window, "terminal-header-live");

    header.set(Case::failed);
    EXPECT_EQ(header.find<KestrixPill>("sessionHeaderBar.pill")->text(), "● FAILED");
    EXPECT_TRUE(header.shown("sessionHeaderBar.connect"));
}

// A tab whose connect waits for a free connection says so, with the words multi-exec and macros use, in
// each interface language; the line goes once the wait ends.
TEST(SessionHeaderBar, ATabWaitingForAFreeConnectionSaysSo) {
    HeaderFixture header;
    struct Row {
        AppLanguage language;
        std::string expected;
    };
    // The texts are written out in full, so both the wording and the places of the two numbers are
    // fixed for each language.
    const std::vector<Row> rows{
        {AppLanguage::romanian, "Se așteaptă o conexiune liberă: 10 din 10 în uz · limita se schimbă în Setări → Rețea & Proxy"},
        {AppLanguage::english, "Waiting for a free connection: 10 of 10 in use · the limit is set in Settings → Network & Proxy"},
        {AppLanguage::german, "Warte auf eine freie Verbindung: 10 von 10 belegt · das Limit steht unter Einstellungen → Netzwerk & Proxy"},
    };
    // Connecting alone does not show the line; it takes a wait set on the session.
    header.set(Case::connecting);
    EXPECT_FALSE(header.shown("sessionHeaderBar.activity"));
    // Wide enough to leave the long line room. The bar and the window are resized together, as no
    // layout links them.
    header.bar->resize(1400, SessionHeaderBar::height);
    header.window.resize(1400, SessionHeaderBar::height);
    for (const auto& row : rows) {
        SCOPED_TRACE(rawValue(row.language));
        header.fixture.state->setAppLanguage(row.language);
        header.session->setConnectionSlotWait(ConnectionSlotWait{10, 10});
        test::ShellBarsState::settle();
        EXPECT_TRUE(header.shown("sessionHeaderBar.activity"));
        EXPECT_EQ(header.find<QLabel>("sessionHeaderBar.activity")->text().toStdString(), row.expected);
        // Formats the shared text directly as well, which ties the label to the common
        // "connectionLimit.waiting" entry and not to a copy of its own.
        EXPECT_EQ(header.fixture.state->localizedFormat("connectionLimit.waiting", {std::int64_t{10}, std::int64_t{10}}), row.expected);
        // Clears the wait, so the next language starts from a fresh one and does not merely
        // retranslate a line already shown.
        header.session->setConnectionSlotWait(std::nullopt);
    }
    header.fixture.state->setAppLanguage(AppLanguage::romanian);
    header.session->setConnectionSlotWait(ConnectionSlotWait{10, 10});
    test::ShellBarsState::settle();
    test::saveScreenshot(header.window, "terminal-header-waiting-for-connection");
    // Leaving the connect ends the wait.
    header.set(Case::failed);
    // The wait itself must be gone from the session, not just hidden by the header: a later
    // connect would otherwise start with an old wait.
    EXPECT_FALSE(header.session->connectionSlotWait());
    EXPECT_FALSE(header.shown("sessionHeaderBar.activity"));
}

// In a header too narrow for the German waiting line the line is cut with an ellipsis and its whole text
// is in the tool tip, which goes once the line fits; the connect button speaks the language too.
TEST(SessionHeaderBar, ALineTooLongForTheHeaderKeepsItsWholeTextInTheToolTip) {
    // Uses the fixture's default width of 760, at which the German line does not fit.
    HeaderFixture header(AppLanguage::german);
    header.set(Case::failed);
    EXPECT_EQ(header.find<KestrixSmallButton>("sessionHeaderBar.connect")->text(), "⚡ Verbinden");

    header.set(Case::connecting);
    header.session->setConnectionSlotWait(ConnectionSlotWait{10, 10});
    test::ShellBarsState::settle();
    auto* line = header.find<QLabel>("sessionHeaderBar.activity");
    const auto whole = QString::fromStdString(header.fixture.state->localizedFormat("connectionLimit.waiting", {std::int64_t{10}, std::int64_t{10}}));
    // The label's text stays complete even when the line is cut for display, so text() alone
    // cannot tell whether it fits.
    ASSERT_EQ(line->text(), whole);
    test::saveScreenshot(header.window, "terminal-header-waiting-for-connection-de");
    // Measures the premise with the label's own font: should the line fit, for example with a
    // narrower font, the test stops here with this message instead of failing at the tool tip.
    ASSERT_GT(line->fontMetrics().horizontalAdvance(whole), line->width()) << "the header is wide enough for the whole line";
    EXPECT_EQ(line->toolTip(), whole);

    header.bar->resize(1400, SessionHeaderBar::height);
    header.window.resize(1400, SessionHeaderBar::height);
    test::ShellBarsState::settle();
    // Grabbing renders the window at once, so the width and the tool tip below are read after the
    // bar has been laid out and painted at its new size.
    header.window.grab();
    EXPECT_LE(line->fontMetrics().horizontalAdvance(whole), line->width());
    EXPECT_TRUE(line->toolTip().isEmpty());
    header.session->setConnectionSlotWait(std::nullopt);
}

// An interrupt status, when there is one, replaces the general hint about the running command.
// Both follow the app language: the same call without a status gives the Romanian hint first and
// the English one after the switch.
TEST(SessionHeaderBar, ActivityTextIsTheInterruptStatusElseTheHint) {
    HeaderFixture header;
    // A reference to the live state, so the language change made through the fixture below is seen
    // by the later calls.
    const auto& state = *header.fixture.state;
    EXPECT_EQ(SessionHeaderBar::activityText(state, std::nullopt), "Comandă activă · Stop = Ctrl+C");
    EXPECT_EQ(SessionHeaderBar::activityText(state, std::string("Ctrl+C trimis; aștept promptul")), "Ctrl+C trimis; aștept promptul");
    header.fixture.state->setAppLanguage(AppLanguage::english);
    EXPECT_EQ(SessionHeaderBar::activityText(state, std::nullopt), "Command running · Stop = Ctrl+C");
    // The session's status texts are said in the app's language.
    EXPECT_EQ(SessionHeaderBar::activityText(state, std::string(CommandInterrupt::outputArrivingStatusText)),
              "Still receiving output · Ctrl+C again sends another");
}

// Follows one header through its clickable parts: the recording capsule stops the recording, and
// the AI button toggles the composer while the AI is enabled but leads to the settings while it is
// not.
TEST(SessionHeaderBar, RecordingCapsuleAndAIButtonCallTheirOperations) {
    HeaderFixture header;
    auto& state = *header.fixture.state;
    EXPECT_FALSE(header.shown("sessionHeaderBar.recording"));
    state.updateViewFlags([](AppStateViewFlags& flags) { flags.isRecordingOn = true; });
    test::ShellBarsState::settle();
    // On, but nothing of this session recorded yet.
    EXPECT_FALSE(header.shown("sessionHeaderBar.recording"));
    // The capsule needs both the recording flag and some output of this session; adding one line
    // meets the second condition.
    header.session->appendSessionLine("uptime", TerminalBuffer::Line::Kind::output);
    test::ShellBarsState::settle();
    ASSERT_TRUE(header.shown("sessionHeaderBar.recording"));
    test::saveScreenshot(header.window, "terminal-header-recording");
    QTest::mouseClick(header.find("sessionHeaderBar.recording"), Qt::LeftButton);
    test::ShellBarsState::settle();
    // A click clears the flag, hides the capsule and leaves an entry at the front of the log. The
    // message is English although the interface is Romanian here.
    EXPECT_FALSE(state.viewFlags().isRecordingOn);
    EXPECT_FALSE(header.shown("sessionHeaderBar.recording"));
    ASSERT_FALSE(state.logs().empty());
    EXPECT_EQ(state.logs().front().message, "Session recording stopped");

    auto* ai = header.find<KestrixSmallButton>("sessionHeaderBar.ai");
    state.updatePreferences([](AppPreferences& preferences) { preferences.localAIEnabled = true; });
    test::ShellBarsState::settle();
    QTest::mouseClick(ai, Qt::LeftButton);
    test::ShellBarsState::settle();
    // Opening the composer also requests focus for its input, so the user can type right away. The
    // button's text then changes from "Ask" to "AI", and back once a second click has closed it.
    EXPECT_TRUE(header.screen.values().isAIComposerOpen);
    EXPECT_TRUE(header.screen.values().aiInputFocused);
    EXPECT_EQ(ai->text(), "🤖 AI");
    QTest::mouseClick(ai, Qt::LeftButton);
    test::ShellBarsState::settle();
    EXPECT_FALSE(header.screen.values().isAIComposerOpen);
    EXPECT_EQ(ai->text(), "🤖 Ask");

    // The preference is switched off with the composer closed, so the last check shows that the
    // click did not open it besides changing the route.
    state.updatePreferences([](AppPreferences& preferences) { preferences.localAIEnabled = false; });
    test::ShellBarsState::settle();
    EXPECT_EQ(ai->style(), Style::defaultStyle);
    QTest::mouseClick(ai, Qt::LeftButton);
    test::ShellBarsState::settle();
    EXPECT_EQ(state.route(), AppRoute::settings);
    EXPECT_FALSE(header.screen.values().isAIComposerOpen);
}

}  // namespace session_header_bar_test
}  // namespace kestrix
