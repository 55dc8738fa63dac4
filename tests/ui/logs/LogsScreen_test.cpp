/*
 * Drives the logs screen as a user would, over an AppState with in-memory preferences, a test
 * clipboard and a scripted save dialog. A test seeds the log, shows the screen at a fixed size,
 * sends input and lets events settle before it reads labels by object name, the clipboard or an
 * exported file. The screen is built on the fixture's state, so the fixture is declared first and
 * outlives it. One test instead renders the screen into a recording paint device and compares the
 * glyphs of the text drawn.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEngine>
#include <QRawFont>
#include <QStackedWidget>
#include <QTest>
#include <QTextLayout>

#include <nlohmann/json.hpp>

#include "platform/FilePicker.hpp"
#include "platform/PreferencesStore.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/logs/LogsScreen.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"

namespace kestrix {
namespace {

// Answers save dialogs with `answer` and keeps what they proposed.
class SavePicker final : public FilePicker {
public:
    // The open and folder dialogs count as cancelled and leave no request behind, so `requests`
    // holds save dialogs alone.
    std::optional<std::filesystem::path> chooseFile(const FilePickerRequest&) override { return std::nullopt; }
    std::vector<std::filesystem::path> chooseFiles(const FilePickerRequest&) override { return {}; }
    std::optional<std::filesystem::path> chooseSaveFile(const FilePickerRequest& request) override {
        requests.push_back(request);
        return answer;
    }
    std::optional<std::filesystem::path> chooseFolder(const FilePickerRequest&) override { return std::nullopt; }
    std::optional<std::filesystem::path> answer;
    std::vector<FilePickerRequest> requests;
};

void settle() {
    // Handling one event can post another, such as a layout or repaint request, so a single pass
    // may leave the screen half updated.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

struct LogsFixture {
    test::TemporaryDirectory home{"logs-screen"};
    std::shared_ptr<test::TestClipboard> clipboard = std::make_shared<test::TestClipboard>();
    std::shared_ptr<SavePicker> picker = std::make_shared<SavePicker>();
    std::shared_ptr<AppState> state;
    Host web;

    LogsFixture() {
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
        dependencies.clipboard = clipboard;
        dependencies.filePicker = picker;
        dependencies.defaultBackupDirectory = home.path() / "Backups";
        state = AppState::make(std::move(dependencies), false);
        web.id = UUID::random();
        web.name = "web";
        // A loopback address, so that an attempt to connect, once the double-click test opens a
        // tab for this host, would stay on this machine.
        web.address = "127.0.0.1";
        web.port = 1;
        web.user = "deploy";
        state->upsertHosts({web});
    }

    // The id and the name of the host are separate: a row can carry an id that the screen can
    // open, a bare name that it can only show, or neither.
    void log(LogRow::Level level, const std::string& message, std::optional<UUID> hostID = std::nullopt,
             std::optional<std::string> hostName = std::nullopt, const std::string& source = "SSH",
             std::optional<std::string> details = std::nullopt) {
        AppLogEvent event;
        event.hostID = hostID;
        event.hostName = std::move(hostName);
        event.source = source;
        event.level = level;
        event.message = message;
        event.category = LogRow::Category::ssh;
        event.details = std::move(details);
        state->appendLog(event);
    }

    // The state keeps the newest row first, so the visible order is the reverse of these calls: 0
    // "Connected", 1 the disk warning, 2 the failed authentication, 3 "Session started". Tests
    // rely on these indexes. Rows 1 and 2 carry the id of the saved host, and row 0 has a name
    // without an id and two tokens for the masking checks.
    void fill() {
        log(LogRow::Level::info, "Session started", std::nullopt, std::nullopt, "App");
        log(LogRow::Level::err, "Authentication failed for deploy", web.id, std::nullopt, "SSH", "server refused the key");
        log(LogRow::Level::warn, "Disk usage 91% on /var", web.id, std::nullopt, "Monitoring");
        log(LogRow::Level::ok, "Connected", std::nullopt, "db token=tok-screen-1", "SSH",
            "Authorization: Bearer tok-screen-2");
    }
};

QString labelText(QWidget& screen, const char* name) {
    auto* label = screen.findChild<QLabel*>(name);
    // An ASSERT cannot be used in a function that returns a value, so a missing label is reported
    // here and an empty text is returned in place of a null dereference.
    EXPECT_TRUE(label) << name;
    return label ? label->text() : QString();
}

void click(QWidget& screen, const char* name) {
    auto* widget = screen.findChild<QWidget*>(name);
    // Leaves this helper alone, not the calling test, which goes on with its next statement after
    // the failure.
    ASSERT_TRUE(widget) << name;
    QTest::mouseClick(widget, Qt::LeftButton);
    settle();
}

QPoint rowCentre(LogsScreen& screen, std::size_t index) {
    auto* table = screen.findChild<QWidget*>("logs.table");
    // The vertical position repeats the row geometry of the table: index 2 gives 8 + 2 * 34 + 15 =
    // 91. It holds for an unscrolled table, and a change of row height there must be made here
    // too.
    return {table->width() / 2, 8 + static_cast<int>(index) * 34 + 15};
}

TEST(LogsScreen, AnEmptyLogShowsItsEmptyStateWithTheButtonsOff) {
    LogsFixture f;
    LogsScreen screen(*f.state);
    screen.resize(1100, 640);
    screen.show();
    settle();
    EXPECT_EQ(labelText(screen, "logs.empty.title"), "Nu există evenimente încă");
    EXPECT_FALSE(screen.findChild<KestrixSmallButton*>("logs.export")->isEnabled());
    EXPECT_FALSE(screen.findChild<KestrixSmallButton*>("logs.clear")->isEnabled());
    EXPECT_FALSE(screen.selectedLogID());
    test::saveScreenshot(screen, "logs-empty");
}

TEST(LogsScreen, ShowsTheNewestRowSelectedAndFollowsClicksChipsAndClear) {
    LogsFixture f;
    f.fill();
    LogsScreen screen(*f.state);
    screen.resize(1100, 640);
    screen.show();
    settle();
    ASSERT_EQ(screen.visibleLogs().size(), 4u);
    // Nothing was clicked yet, so the newest row is selected by default.
    EXPECT_EQ(screen.selectedLogID(), f.state->logs().front().id);
    EXPECT_EQ(labelText(screen, "logs.detail.message"), "Connected");
    // The detail pane shows the host text as it was logged; masking is checked for copies and
    // exports.
    EXPECT_EQ(labelText(screen, "logs.detail.host"), "db token=tok-screen-1");
    test::saveScreenshot(screen, "logs-list");

    auto* table = screen.findChild<QWidget*>("logs.table");
    QTest::mouseClick(table, Qt::LeftButton, {}, rowCentre(screen, 2));
    settle();
    EXPECT_EQ(labelText(screen, "logs.detail.message"), "Authentication failed for deploy");
    EXPECT_EQ(labelText(screen, "logs.detail.details"), "server refused the key");
    // isVisibleTo asks whether the button would show with the screen, so the result does not
    // depend on the window itself being visible.
    EXPECT_TRUE(screen.findChild<QWidget*>("logs.detail.openHost")->isVisibleTo(&screen));
    test::saveScreenshot(screen, "logs-error-selected");

    // A new row leaves the selection where it is.
    f.log(LogRow::Level::info, "Later event");
    settle();
    EXPECT_EQ(labelText(screen, "logs.detail.message"), "Authentication failed for deploy");

    click(screen, "logs.chip.warn");
    // The chip hides the selected error row and leaves the single warning, which takes over the
    // selection.
    ASSERT_EQ(screen.visibleLogs().size(), 1u);
    EXPECT_EQ(labelText(screen, "logs.detail.message"), "Disk usage 91% on /var") << "the hidden selection moves";
    click(screen, "logs.clear");
    // The later event made five rows. Clearing under the filter removes the one visible warning
    // and keeps the four hidden rows.
    EXPECT_EQ(f.state->logs().size(), 4u) << "only the warning went";
    EXPECT_EQ(labelText(screen, "logs.empty.title"), "Nu există loguri pentru filtrele curente");
    // With no visible row left there is nothing to fall back to, although the log itself is not
    // empty.
    EXPECT_FALSE(screen.selectedLogID());
    test::saveScreenshot(screen, "logs-filtered-empty");
}

TEST(LogsScreen, CopiesAreMaskedAndADoubleClickOpensTheRowsHost) {
    LogsFixture f;
    f.fill();
    LogsScreen screen(*f.state);
    screen.resize(1100, 640);
    screen.show();
    settle();
    // No click on a row is needed, since the newest row, the one with both tokens, is selected
    // from the start.
    click(screen, "logs.detail.copyFull");
    ASSERT_TRUE(f.clipboard->contents);
    EXPECT_EQ(f.clipboard->contents->find("tok-screen-1"), std::string::npos);
    EXPECT_EQ(f.clipboard->contents->find("tok-screen-2"), std::string::npos);
    // Checks that the row was copied at all. Without it, an empty clipboard text would pass the
    // two searches for tokens.
    EXPECT_NE(f.clipboard->contents->find("[SSH] [db token=[REDACTED]] Connected"), std::string::npos);

    // Index 2 is the failed authentication, which carries the host id that the third menu item
    // needs.
    const auto row = screen.visibleLogs()[2];
    auto* menu = screen.makeRowMenu(row, &screen);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[2]->text(), QString::fromStdString(f.state->localizedText("Open host")));
    // The menu is a child of the screen and would live as long as it does, so it is deleted as
    // soon as it has been read.
    delete menu;
    auto* noHostMenu = screen.makeRowMenu(screen.visibleLogs()[0], &screen);
    EXPECT_EQ(noHostMenu->actions().size(), 2) << "no host: no open item";
    delete noHostMenu;

    auto* table = screen.findChild<QWidget*>("logs.table");
    QTest::mouseDClick(table, Qt::LeftButton, {}, rowCentre(screen, 2));
    settle();
    EXPECT_EQ(f.state->route(), AppRoute::terminal);
    // The route alone would not tell which host was opened, so the tabs are searched for the id of
    // the row's host.
    EXPECT_TRUE(std::ranges::any_of(f.state->tabs(), [&](const auto& tab) { return tab.hostID == f.web.id; }));
}

TEST(LogsScreen, ExportWritesOnlyTheVisibleRowsMasked) {
    LogsFixture f;
    f.fill();
    LogsScreen screen(*f.state);
    screen.resize(1100, 640);
    screen.show();
    settle();
    // Starts from the current filter and changes one field, so the other conditions stay as the
    // screen set them.
    auto filter = screen.filter();
    filter.source = "SSH";
    screen.setFilter(filter);
    // Given without an extension. The file is read back below as visible.json, so the export has
    // to add the ending itself.
    f.picker->answer = f.home.path() / "visible";
    click(screen, "logs.export");
    ASSERT_EQ(f.picker->requests.size(), 1u);
    const auto json = nlohmann::json::parse(test::readFileText(f.home.path() / "visible.json"));
    // Of the four rows, "Session started" comes from App and the disk warning from Monitoring,
    // which leaves two, newest first.
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0]["message"], "Connected");
    EXPECT_EQ(json[1]["message"], "Authentication failed for deploy");
    // Searches the whole document, as one token sits in the host name and the other in the
    // details. The common prefix covers both.
    EXPECT_EQ(json.dump().find("tok-screen"), std::string::npos);
}

// A paint device that keeps every run of text drawn on it with the font it was drawn in.
class TextRecorder final : public QPaintDevice {
public:
    struct Run {
        QString text;
        QFont font;
    };
    explicit TextRecorder(QSize size) : size_(size) {}
    // QPainter needs a non-const engine from this const method, which is why the engine member is
    // mutable. Recorded runs stay available after painting ends.
    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<Run>& runs() const { return engine_.runs; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth: return size_.width();
            // Fixed at 96 dots per inch, so point sizes resolve the same way whatever display the
            // test runs on.
            case PdmHeight: return size_.height();
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return 96;
            case PdmDepth: return 32;
            case PdmNumColors: return 1 << 24;
            case PdmDevicePixelRatio: return 1;
            // The same ratio of 1 as above, in the scaled integer form Qt uses for fractional
            // ratios.
            case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
            default: return 0;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        // Claims every feature, so QPainter has no reason to emulate an operation and turn it into
        // other drawing calls.
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        // Must be true: QPainter refuses to start on an engine whose begin fails, and nothing
        // would be recorded.
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        // This and the other empty overrides drop images and shapes, since the test looks at text
        // alone.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawEllipse(const QRectF&) override {}
        // Stores the font along with the text, because whether a ligature forms depends on the
        // font and its settings. Qt may split one string into several items, and each then becomes
        // a run of its own.
        void drawTextItem(const QPointF&, const QTextItem& item) override { runs.push_back({item.text(), item.font()}); }
        Type type() const override { return QPaintEngine::User; }
        std::vector<Run> runs;
    };
    QSize size_;
    mutable Engine engine_;
};

// The glyphs a font draws for the text once shaped for display.
QList<quint32> shapedGlyphs(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    // Lines can be created only between beginLayout and endLayout. No line width is set, and one
    // line is enough for the short texts passed in.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<quint32> glyphs;
    // One text can yield several glyph runs, for example when a fallback font supplies some
    // characters, so their indexes are joined in order.
    for (const auto& run : layout.glyphRuns()) glyphs += run.glyphIndexes();
    return glyphs;
}

// Log lines are read as written: `!=` and `->` in a message, its details or the search stay two characters,
// in the list as in the detail pane, never a ligature.
TEST(LogsScreen, OperatorsInLogsAreDrawnAsTyped) {
    LogsFixture f;
    // Puts both operators into the message and the details, so the list and the detail pane each
    // have something to draw.
    f.log(LogRow::Level::warn, "probe exit != 0 -> retry", f.web.id, std::nullopt, "Monitoring", "status != ok -> alert");
    LogsScreen screen(*f.state);
    screen.resize(1100, 640);
    screen.show();
    settle();
    ASSERT_EQ(labelText(screen, "logs.detail.message"), "probe exit != 0 -> retry");
    auto* field = screen.findChild<QWidget*>("logs.search");
    ASSERT_NE(field, nullptr);
    auto* search = field->findChild<QLineEdit*>();
    ASSERT_NE(search, nullptr);
    // Does two jobs: the field itself now draws an operator, and the text still matches the
    // message, so the row stays in view.
    search->setText(QStringLiteral("!= 0"));
    settle();
    ASSERT_EQ(screen.visibleLogs().size(), 1u);
    test::saveScreenshot(screen, "logs-operators");

    TextRecorder recorder(screen.size());
    // Paints the screen and its child widgets into the recorder, through the same paint code that
    // draws them on the display.
    screen.render(&recorder);
    std::vector<std::string> drawn;
    for (const auto& run : recorder.runs()) {
        // Runs without an operator say nothing about ligatures and are skipped.
        if (!run.text.contains(QStringLiteral("!=")) && !run.text.contains(QStringLiteral("->"))) continue;
        drawn.push_back(run.text.toStdString());
        // QRawFont maps characters to glyphs one by one without shaping, while the layout applies
        // the features of the font. For "!= 0" the plain mapping gives four glyphs, so a ligature
        // for "!=" would make the two lists differ.
        EXPECT_EQ(shapedGlyphs(run.font, run.text), QRawFont::fromFont(run.font).glyphIndexesForString(run.text))
            << run.text.toStdString() << " in " << run.font.family().toStdString();
    }
    // The row in the list, the detail's message and details, and the search field.
    EXPECT_GE(drawn.size(), 4u);
    // Compares whole runs, so a text that was shortened or split while drawing counts as not
    // shown.
    const auto shows = [&](const std::string& text) { return std::ranges::count(drawn, text) > 0; };
    EXPECT_TRUE(shows("probe exit != 0 -> retry"));
    EXPECT_TRUE(shows("status != ok -> alert"));
    EXPECT_TRUE(shows("!= 0"));
}

TEST(LogsScreen, ANarrowWindowPutsTheButtonsOnASecondRow) {
    LogsFixture f;
    f.fill();
    LogsScreen screen(*f.state);
    screen.resize(1100, 640);
    screen.show();
    settle();
    // The wide state is checked first, so the result below proves a switch on resize and not a
    // toolbar that is compact at any width.
    EXPECT_FALSE(screen.toolbarIsCompact());
    screen.resize(640, 640);
    settle();
    EXPECT_TRUE(screen.toolbarIsCompact());
    auto* exportButton = screen.findChild<QWidget*>("logs.export");
    auto* search = screen.findChild<QWidget*>("logs.search");
    // Positions are mapped to the screen because y() is relative to the parent, and the two
    // widgets may sit in different containers. A larger value means further down.
    EXPECT_GT(exportButton->mapTo(&screen, QPoint(0, 0)).y(), search->mapTo(&screen, QPoint(0, 0)).y());
    test::saveScreenshot(screen, "logs-narrow");
}

}  // namespace
}  // namespace kestrix
