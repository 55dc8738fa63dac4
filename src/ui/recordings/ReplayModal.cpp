/*
 * Builds the replay sheet and keeps its widgets in step with the playback controller and the
 * AppState. Changes in either schedule refresh(), which reads the current values and writes them
 * into the widgets. Buttons, slider and moment rows act on playback_ or state_ and leave the
 * display to that refresh, while a timer feeds elapsed time into playback_. The player and the
 * unavailable page are both built once, and refreshRecording() picks the one to show. The make
 * methods must run before the first refresh, since they set the pointers it writes through.
 */
#include "ui/recordings/ReplayModal.hpp"

#include "ui/widgets/KestrixText.hpp"

#include <utility>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "platform/Text.hpp"
#include "ui/recordings/RecordingExportDialog.hpp"
#include "ui/recordings/RecordingsScreenState.hpp"
#include "ui/recordings/ReplayTranscriptView.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixRuledStrip.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {


// A text button on a rounded, outlined fill.
class FramedButton : public QAbstractButton {
public:
    struct Look {
        QColor text;
        QColor fill;
        QColor outline;
    };

    // A fixed width of 0 means the width follows the text, with padding on both sides; the height
    // is taken from fixed in either case.
    FramedButton(const QString& title, QFont font, Look look, int radius, int padding, QSize fixed, QWidget* parent)
        : QAbstractButton(parent), look_(std::move(look)), radius_(radius), padding_(padding), fixed_(fixed) {
        setText(title);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        // Fixed policies make the layout use sizeHint() as the exact size in both directions.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setLook(Look look) {
        look_ = std::move(look);
        // Storing new colours does not repaint by itself, so a repaint is requested.
        update();
    }
    const Look& look() const { return look_; }
    QSize sizeHint() const override {
        // With padding 10 and a fixed size of 0 by 28, a text 50 pixels wide gives a button of 70
        // by 28. The close button passes 28 by 28 and gets that whatever its text.
        const int width = fixed_.width() > 0 ? fixed_.width() : QFontMetrics(font()).horizontalAdvance(text()) + 2 * padding_;
        return {width, fixed_.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(look_.outline, 1));
        painter.setBrush(isDown() ? look_.fill.lighter(130) : look_.fill);
        // The half-pixel inset puts the centre of the one-pixel pen in the middle of the edge
        // pixels, so the outline is sharp and none of it falls outside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
        painter.setPen(look_.text);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    Look look_;
    int radius_;
    int padding_;
    QSize fixed_;
};

// One command moment: its time and command; a press seeks there.
class MomentRow : public QAbstractButton {
public:
    MomentRow(const QString& time, const QString& command, QWidget* parent) : QAbstractButton(parent) {
        setObjectName("replay.moment");
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(8);
        auto* timeLabel = plainTextLabel(time, T::mono(10, QFont::Medium), T::accentLight(), this);
        layout->addWidget(timeLabel, 0, Qt::AlignVCenter);
        command_ = plainTextLabel(command, T::mono(10, QFont::Normal), T::textPrimary, this);
        command_->setWordWrap(true);
        // Room for three lines and two spare pixels; a longer command is cut off there.
        command_->setMaximumHeight(QFontMetrics(command_->font()).lineSpacing() * 3 + 2);
        // Lets the label shrink below its longest word, so a long unbroken command cannot force
        // the row wider than the list.
        command_->setMinimumWidth(1);
        layout->addWidget(command_, 1, Qt::AlignVCenter);
        // Mouse events over the words go to the row itself, so the whole row acts as one button.
        for (auto* label : {timeLabel, command_}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Not drawn by paintEvent, as the labels show the words; Qt's accessibility support reads
        // it as the button's name.
        setText(command);
    }
    QSize sizeHint() const override { return layout()->totalSizeHint(); }
    QSize minimumSizeHint() const override { return layout()->totalMinimumSize(); }
    bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
    // The command wraps, so the row's height depends on its width. Passing the question to the
    // inner layout lets the list give a wrapped row the height it needs.
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(T::border, 1));
        painter.setBrush(isDown() ? T::surfaceHighlight : T::surface);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QLabel* command_ = nullptr;
};

// Uses the same colours as the success pill while playing and those of the cancelled pill
// otherwise.
FramedButton::Look playLook(bool playing) {
    if (playing) return {T::greenLight, T::greenTint, T::withAlpha(T::green, 0.3)};
    return {T::textSecondary, T::surfaceRaised, T::border};
}

}  // namespace

ReplayModal::ReplayModal(AppState& state, QWidget* parent, AppState::RecordingExportSavePanel savePanel)
    : QWidget(parent), state_(state), savePanel_(std::move(savePanel)), refresh_(this, [this] { refresh(); }) {
    setObjectName("replay");
    // Set before the mask is built from rect() below. The mask is made once, which is enough
    // because the size does not change.
    setFixedSize(sheetWidth, sheetHeight);
    if (!savePanel_) savePanel_ = recordingExportSaveDialog(this);
    // Must start before loadPlayback(), which reads this clock to reset the tick clock.
    clock_.start();
    auto* layout = new QVBoxLayout(this);
    // One pixel on each side stays free of children, so the frame drawn by paintEvent remains
    // visible.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    pages_ = new QStackedWidget(this);
    // The order fixes the page numbers: 0 is the player and 1 the unavailable page.
    // refreshRecording() and refresh() both rely on it.
    pages_->addWidget(makePlayer());
    pages_->addWidget(makeUnavailable());
    layout->addWidget(pages_);
    // The header and footer strips end at the rounded corners.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 16, 16);
    // Clips the child widgets too, which a rounded background painted by this widget alone could
    // not do.
    setMask(QRegion(shape.toFillPolygon().toPolygon()));

    // Whichever property changes, the whole sheet is refreshed, so the argument is not used.
    playbackConnection_ = playback_.willChange.connect([this](ReplayPlaybackController::Property) { refresh_.schedule(); });
    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        // Other state fields do not schedule a refresh. If refresh() comes to read another part of
        // the state, its field has to be added here.
        if (field == AppStateField::viewFlags || field == AppStateField::storageFolders) refresh_.schedule();
    });
    // Set before the first refresh(), which would otherwise take the recording for a new one and
    // load the playback a second time.
    shownRecordingID_ = state_.replayRecording() ? std::optional(state_.replayRecording()->id) : std::nullopt;
    loadPlayback();
    refreshRecording();
    refresh();
    timer_.setInterval(tickMilliseconds);
    timer_.setTimerType(Qt::PreciseTimer);
    // The timer also runs while playback is paused; handleTick() decides whether time is passed
    // on.
    connect(&timer_, &QTimer::timeout, this, [this] { handleTick(clockNow()); });
    timer_.start();
}

ReplayModal::~ReplayModal() {
    timer_.stop();
    // Disconnected before playback is stopped, so that stopping it does not schedule a refresh on
    // a sheet that is being destroyed.
    playbackConnection_.disconnect();
    playback_.setPlaying(false);
}

QString ReplayModal::text(std::string_view key) const { return qs(state_.localizedText(key)); }

// Seconds since the constructor started the clock, from a timer that counts forward; 1,500,000,000
// nanoseconds give 1.5.
double ReplayModal::clockNow() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e9; }

QWidget* ReplayModal::makePlayer() {
    auto* player = new QWidget(this);
    auto* layout = new QVBoxLayout(player);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader(player));
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    transcript_ = new ReplayTranscriptView(playback_, "Waiting for replay...", player);
    // The stretch of 1 gives the transcript the width left over by the moments panel, which is
    // fixed at 250 pixels.
    body->addWidget(transcript_, 1);
    body->addWidget(makeMomentsPanel(player));
    layout->addLayout(body, 1);
    layout->addWidget(makeFooter(player));
    return player;
}

// The title, type, host, date and status start out empty here and are filled by
// refreshRecording(), so the header can be reused when another recording is opened.
QWidget* ReplayModal::makeHeader(QWidget* parent) {
    auto* header = new KestrixRuledStrip(T::surface, Qt::BottomEdge, parent);
    header->setObjectName("replay.header");
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(16, 14, 16, 15);
    layout->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    title_ = plainTextLabel({}, T::sans(15, QFont::Bold), T::textPrimary, header);
    title_->setObjectName("replay.title");
    title_->setWordWrap(true);
    // Room for two lines and two spare pixels, so a long title cannot keep pushing the header
    // taller.
    title_->setMaximumHeight(QFontMetrics(title_->font()).lineSpacing() * 2 + 2);
    column->addWidget(title_);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(8);
    kind_ = plainTextLabel({}, T::mono(10, QFont::Medium), T::accentLight(), header);
    kind_->setObjectName("replay.kind");
    meta->addWidget(kind_);
    meta->addWidget(plainTextLabel(text("•"), T::sans(10, QFont::Normal), T::textMuted, header));
    hostLabel_ = plainTextLabel({}, T::mono(10, QFont::Normal), T::textSecondary, header);
    hostLabel_->setObjectName("replay.host");
    meta->addWidget(hostLabel_);
    meta->addWidget(plainTextLabel(text("•"), T::sans(10, QFont::Normal), T::textMuted, header));
    started_ = plainTextLabel({}, T::mono(10, QFont::Normal), T::textSecondary, header);
    started_->setObjectName("replay.started");
    meta->addWidget(started_);
    meta->addStretch(1);
    column->addLayout(meta);
    layout->addLayout(column, 1);
    statusPill_ = new KestrixPill({}, T::textSecondary, T::surfaceRaised, T::border, header);
    statusPill_->setObjectName("replay.status");
    layout->addWidget(statusPill_);
    auto* close = new FramedButton(text("✕"), T::sans(12, QFont::Normal), {T::textSecondary, T::surfaceRaised, T::border},
                                   7, 0, QSize(28, 28), header);
    close->setObjectName("replay.close");
    // Closing is requested through the state; the sheet does not hide or delete itself here.
    connect(close, &QAbstractButton::clicked, this, [this] { state_.closeReplay(); });
    layout->addWidget(close);
    return header;
}

QWidget* ReplayModal::makeMomentsPanel(QWidget* parent) {
    auto* panel = new KestrixRuledStrip(T::surfaceRaised, Qt::LeftEdge, parent);
    panel->setObjectName("replay.moments");
    panel->setFixedWidth(250);
    auto* layout = new QVBoxLayout(panel);
    // The left margin keeps children off the strip's ruled edge.
    layout->setContentsMargins(1, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new KestrixRuledStrip(T::surfaceRaised, Qt::BottomEdge, panel);
    header->setFixedHeight(40);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 0, 12, 1);
    headerLayout->addWidget(plainTextLabel(text("Command Moments"), T::sans(11, QFont::Bold), T::textSecondary, header));
    headerLayout->addStretch(1);
    momentCount_ = plainTextLabel({}, T::mono(10, QFont::Medium), T::textMuted, header);
    momentCount_->setObjectName("replay.momentCount");
    headerLayout->addWidget(momentCount_);
    layout->addWidget(header);

    // Page 0 is the list and page 1 the message for a recording without commands; rebuildMoments()
    // chooses between them.
    momentPages_ = new QStackedWidget(panel);
    auto* scroll = new QScrollArea(momentPages_);
    scroll->setObjectName("replay.momentList");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto colours = content->palette();
    colours.setColor(QPalette::Window, T::surface);
    content->setPalette(colours);
    content->setAutoFillBackground(true);
    scroll->viewport()->setPalette(colours);
    // Both the viewport and the content are filled with the same colour, so no other background
    // shows around the rows.
    scroll->viewport()->setAutoFillBackground(true);
    momentsLayout_ = new QVBoxLayout(content);
    momentsLayout_->setContentsMargins(10, 10, 10, 10);
    momentsLayout_->setSpacing(6);
    // The stretch stays the last item and takes up the spare height, which holds the rows at the
    // top. rebuildMoments() inserts its rows in front of it.
    momentsLayout_->addStretch(1);
    scroll->setWidget(content);
    momentPages_->addWidget(scroll);

    auto* none = new QWidget(momentPages_);
    none->setObjectName("replay.noMoments");
    auto* noneLayout = new QVBoxLayout(none);
    noneLayout->setContentsMargins(16, 16, 16, 16);
    noneLayout->setSpacing(8);
    noneLayout->addStretch(1);
    auto* noneTitle = plainTextLabel(text("No command markers"), T::sans(12, QFont::DemiBold), T::textSecondary, none);
    noneTitle->setAlignment(Qt::AlignHCenter);
    noneTitle->setWordWrap(true);
    noneLayout->addWidget(noneTitle);
    auto* noneText = plainTextLabel(text("Recording-ul curent nu are comenzi indexate."), T::sans(10, QFont::Normal),
                                    T::textMuted, none);
    noneText->setAlignment(Qt::AlignHCenter);
    noneText->setWordWrap(true);
    noneLayout->addWidget(noneText);
    noneLayout->addStretch(1);
    momentPages_->addWidget(none);
    layout->addWidget(momentPages_, 1);
    return panel;
}

QWidget* ReplayModal::makeFooter(QWidget* parent) {
    auto* footer = new KestrixRuledStrip(T::surface, Qt::TopEdge, parent);
    footer->setObjectName("replay.footer");
    auto* layout = new QVBoxLayout(footer);
    layout->setContentsMargins(16, 13, 16, 12);
    layout->setSpacing(10);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    auto* play = new FramedButton(text("▶ Play"), T::sans(11, QFont::Bold), playLook(false), 7, 10, QSize(0, 28), footer);
    play->setObjectName("replay.play");
    connect(play, &QAbstractButton::clicked, this, [this] { togglePlayback(); });
    playButton_ = play;
    controls->addWidget(play);
    scrubber_ = new QSlider(Qt::Horizontal, footer);
    scrubber_->setObjectName("replay.scrubber");
    scrubber_->setRange(0, scrubberSteps);
    auto colours = scrubber_->palette();
    colours.setColor(QPalette::Highlight, T::accent());
    scrubber_->setPalette(colours);
    connect(scrubber_, &QSlider::valueChanged, this, [this](int value) {
        // refresh() also moves the slider, and that emits valueChanged as well. Without the flag
        // each refresh would seek playback to the slider's rounded position. The cast to double
        // comes before the division, so a slider at half its range gives 0.5.
        if (!updatingScrubber_) seekToFraction(static_cast<double>(value) / scrubberSteps);
    });
    controls->addWidget(scrubber_, 1);
    time_ = plainTextLabel({}, T::mono(11, QFont::Medium), T::textMuted, footer);
    time_->setObjectName("replay.time");
    // The fixed width stops the controls beside it from shifting as the digits change.
    time_->setFixedWidth(120);
    time_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    controls->addWidget(time_);
    // The label is a starting value; refresh() replaces it with the controller's actual speed.
    auto* speed = new FramedButton(QStringLiteral("1x"), T::sans(11, QFont::DemiBold),
                                   {T::textSecondary, T::surfaceRaised, T::border}, 6, 8, QSize(0, 26), footer);
    speed->setObjectName("replay.speed");
    speedMenu_ = new QMenu(speed);
    speedMenu_->setObjectName("replay.speedMenu");
    for (const auto& choice : replaySpeedChoices) {
        auto* action = speedMenu_->addAction(qs(choice.label));
        // Copied so that the handler keeps its own number and does not refer to the loop variable.
        const double value = choice.speed;
        connect(action, &QAction::triggered, this, [this, value] { playback_.setSpeed(value); });
    }
    connect(speed, &QAbstractButton::clicked, this,
            [this, speed] { speedMenu_->popup(speed->mapToGlobal(QPoint(0, speed->height()))); });
    speedButton_ = speed;
    controls->addWidget(speed);
    auto* exportButton = new KestrixSmallButton(text("Export"), KestrixSmallButton::Style::defaultStyle, [this] {
        // Looks up the recording at the moment of the press, so a sheet that has moved on to
        // another recording exports that one. With no recording open, the press does nothing.
        if (const auto& recording = state_.replayRecording()) state_.exportRecording(*recording, savePanel_);
    }, footer);
    exportButton->setObjectName("replay.export");
    controls->addWidget(exportButton);
    layout->addLayout(controls);

    auto* stats = new QHBoxLayout;
    stats->setSpacing(18);
    // The order must match that of replayStatistics(), because refresh() pairs values and labels
    // by index.
    for (const char* label : {"DURATION", "SIZE", "COMMANDS", "STORAGE"}) {
        auto* block = new QVBoxLayout;
        block->setSpacing(3);
        block->addWidget(plainTextLabel(qs(state_.localizedText(label)), T::sans(9, QFont::Bold), T::textMuted, footer));
        auto* value = plainTextLabel({}, T::mono(10, QFont::Normal), T::textSecondary, footer);
        value->setObjectName(QStringLiteral("replay.stat.") + qs(label).toLower());
        block->addWidget(value);
        statValues_.push_back(value);
        // Compares the characters and not the pointers. The storage path gets the spare width, as
        // its stretch is 1 and that of the others 0.
        stats->addLayout(block, std::string_view(label) == "STORAGE" ? 1 : 0);
    }
    layout->addLayout(stats);
    return footer;
}

QWidget* ReplayModal::makeUnavailable() {
    auto* page = new QWidget(this);
    page->setObjectName("replay.unavailable");
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(10);
    layout->addStretch(1);
    layout->addWidget(plainTextLabel(text("Replay unavailable"), T::sans(15, QFont::Bold), T::textPrimary, page), 0,
                      Qt::AlignHCenter);
    layout->addWidget(plainTextLabel(text("Recording payload-ul nu a putut fi incarcat."), T::sans(11, QFont::Normal),
                                     T::textMuted, page),
                      0, Qt::AlignHCenter);
    // This page needs its own close button, since the header with the other one belongs to the
    // player page.
    auto* close = new KestrixSmallButton(text("Close"), KestrixSmallButton::Style::defaultStyle,
                                         [this] { state_.closeReplay(); }, page);
    close->setObjectName("replay.unavailable.close");
    layout->addWidget(close, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

void ReplayModal::loadPlayback() {
    const auto& recording = state_.replayRecording();
    // Without an open recording the controller is given an empty ID, so the previous recording
    // does not stay loaded under its old ID.
    playback_.load(recording ? std::optional(recording->id) : std::nullopt, state_.replayPayload());
    // Starts measuring from now, so time that passed before the load is not counted as playback.
    tickClock_.reset(clockNow());
}

void ReplayModal::togglePlayback() {
    playback_.togglePlayback();
    // Measuring restarts at the switch, so the first tick after Play counts from the press and not
    // from an earlier reading.
    tickClock_.reset(clockNow());
}

void ReplayModal::handleTick(double now) {
    // Called while paused too, so the clock learns of each tick. The step comes from clock
    // readings and not from the timer's nominal interval, because timer events can arrive late.
    const double seconds = tickClock_.tick(now, playback_.isPlaying());
    if (playback_.isPlaying()) playback_.advance(seconds);
}

void ReplayModal::seekToFraction(double fraction) {
    // The slider's range keeps the fraction between 0 and 1. The total is read at the time of the
    // seek, so it belongs to the recording loaded then.
    playback_.seek(replaySeekOffset(fraction, playback_.totalMilliseconds()), true);
}

void ReplayModal::hideEvent(QHideEvent* event) {
    // Qt also sends this event when a parent is hidden. The timer keeps running, but handleTick()
    // then finds playback stopped and does not advance it.
    playback_.setPlaying(false);
    QWidget::hideEvent(event);
}

void ReplayModal::refreshRecording() {
    const auto& recording = state_.replayRecording();
    // Stored before the early return below, so that refresh() has the current recording to compare
    // with even while the unavailable page is showing.
    shownRecording_ = recording;
    // Both parts are needed: a recording whose payload is absent shows the unavailable page.
    const bool available = recording && state_.replayPayload();
    pages_->setCurrentIndex(available ? 0 : 1);
    // The player's labels keep their former text here, hidden behind the other page, and are
    // rewritten once a payload is available.
    if (!available) return;
    title_->setText(visibleUTF8Text(recordingDisplayTitle(*recording, state_)));
    kind_->setText(qs(state_.localizedText(displayTitle(recording->type))));
    // Recording::hostLabel with its words for a missing user or host in the interface language.
    hostLabel_->setText(visibleUTF8Text(recording->user.value_or(state_.localizedText("unknown")) + "@" +
                                        recording->hostName.value_or(state_.localizedText("Unknown host"))));
    started_->setText(qs(Recording::dateFormatter().string(recording->startedAt)));
    // Upper-cased before the lookup, as in recordingRowValues(), so the row and this sheet use the
    // same key.
    statusPill_->setText(qs(state_.localizedText(text::uppercased(displayTitle(recording->status)))));
    const auto colours = recordingStatusColors(recording->status);
    statusPill_->setColors(colours.text, colours.fill, colours.outline);
    rebuildMoments();
}

void ReplayModal::rebuildMoments() {
    // Deleting a widget also removes it from its layout, so just the stretch is left and the new
    // rows can be numbered from 0.
    for (auto* row : momentRows_) delete row;
    momentRows_.clear();
    const auto moments = state_.replayPayload() ? state_.replayPayload()->commandMoments()
                                                : std::vector<RecordingCommandMoment>{};
    momentCount_->setText(qs(state_.localizedFormat("%lld", {static_cast<std::int64_t>(moments.size())})));
    int at = 0;
    for (const auto& moment : moments) {
        auto* row = new MomentRow(qs(replayMomentTime(moment)), visibleUTF8Text(moment.command), momentsLayout_->parentWidget());
        // Copied into the handler, because the list of moments is gone by the time a row is
        // pressed.
        const auto offset = moment.offsetMilliseconds;
        connect(row, &QAbstractButton::clicked, this, [this, offset] { playback_.seek(offset, true); });
        // Rising positions keep the moments in their given order above the stretch: three rows
        // take 0, 1 and 2, and the stretch moves to 3.
        momentsLayout_->insertWidget(at++, row);
        momentRows_.push_back(row);
    }
    momentPages_->setCurrentIndex(moments.empty() ? 1 : 0);
}

void ReplayModal::refresh() {
    const auto& recording = state_.replayRecording();
    const std::optional<UUID> id = recording ? std::optional(recording->id) : std::nullopt;
    // Another recording, or none after one was open: the playback has to be loaded anew before the
    // texts are filled.
    if (id != shownRecordingID_) {
        shownRecordingID_ = id;
        loadPlayback();
        refreshRecording();
    } else if (recording != shownRecording_ || (recording && state_.replayPayload()) != (pages_->currentIndex() == 0)) {
        // The same recording, but its details changed or the visible page no longer fits the
        // payload's presence. The texts are filled again without reloading, which leaves the
        // playback position alone.
        refreshRecording();
    }
    const bool playing = playback_.isPlaying();
    playButton_->setText(text(playing ? "⏸ Pause" : "▶ Play"));
    // The cast holds because makeFooter() stores a FramedButton in playButton_; a different button
    // class there would break it.
    static_cast<FramedButton*>(playButton_)->setLook(playLook(playing));
    playButton_->updateGeometry();
    // setValue() emits valueChanged before it returns, so the flag has to be set around this one
    // call.
    updatingScrubber_ = true;
    // Rounds to the nearest slider step, where a plain cast would cut the fraction off and leave
    // the handle up to one step behind.
    scrubber_->setValue(static_cast<int>(std::lround(playback_.progress() * scrubberSteps)));
    updatingScrubber_ = false;
    const auto [elapsed, total] = replayTimeTexts(playback_.elapsedMilliseconds(), playback_.totalMilliseconds());
    time_->setText(qs(state_.localizedFormat("%@ / %@", {elapsed, total})));
    speedButton_->setText(qs(replaySpeedLabel(playback_.speed())));
    speedButton_->updateGeometry();
    if (recording) {
        const auto stats = replayStatistics(*recording, state_.recordingStore().recordingsDirectory().string());
        // Stops at the shorter of the two lists, so a difference in their lengths cannot lead to
        // an index out of range.
        for (std::size_t i = 0; i < stats.size() && i < statValues_.size(); ++i) statValues_[i]->setText(visibleUTF8Text(stats[i].value));
    }
    // Stands outside the recording check, so the transcript is refreshed even when no recording is
    // open.
    transcript_->refresh(playback_.transcriptRevision(), playing);
}

void ReplayModal::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(T::borderStrong, 1));
    painter.setBrush(T::surface);
    // The radius equals that of the mask in the constructor; change both together, or the outline
    // and the clipped corners will not meet.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

}  // namespace kestrix
