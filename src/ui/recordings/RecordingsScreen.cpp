/*
 * Shows recorded sessions as a filterable list of cards under a capture bar, with an explanatory
 * panel in the list's place when nothing matches. Buttons and the state's change signal do not
 * touch the list directly: recording actions go to AppState, whose changes schedule refresh(),
 * while search and chips go through setFilter(), which stores the filter and refreshes at once.
 * refresh() then derives the whole view from the state and the filter. Cards are keyed by
 * recording id and reused between refreshes, so their button handlers read the recording the card
 * holds at the moment of the click.
 */
#include "ui/recordings/RecordingsScreen.hpp"

#include "ui/widgets/KestrixText.hpp"

#include <algorithm>
#include <utility>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "platform/RawValue.hpp"
#include "ui/recordings/RecordingExportDialog.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixRuledStrip.hpp"
#include "ui/widgets/KestrixSearchField.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {


// The 38-point circle with the recording type's glyph.
class TypeIcon : public QWidget {
public:
    explicit TypeIcon(QWidget* parent) : QWidget(parent) { setFixedSize(38, 38); }
    // The glyph is painted rather than held in a label, so a change needs an explicit repaint.
    void setGlyph(const QString& glyph) {
        glyph_ = glyph;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(T::withAlpha(T::accent(), 0.11));
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(QPen(T::withAlpha(T::accent(), 0.3), 1));
        painter.setBrush(Qt::NoBrush);
        // A pen 1 wide is centred on its path. The half-pixel inset keeps the outline inside the
        // widget, where an edge at the full rectangle would lose half of it.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(T::accentLight());
        painter.setFont(T::mono(12, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, glyph_);
    }

private:
    QString glyph_;
};

// The accent-tinted "▶ Replay" button of a row.
class ReplayButton : public QAbstractButton {
public:
    // The label comes in localized and without the arrow, which paintEvent() draws separately.
    ReplayButton(QString label, QWidget* parent) : QAbstractButton(parent) {
        setText(std::move(label));
        setFont(T::sans(11, QFont::Bold));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Arrow, a gap of 6, the label and 10 on each side. paintEvent() adds up the same parts, so a
    // change to the gap or the arrow must be made in both.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(QStringLiteral("▶")) + 6 + metrics.horizontalAdvance(text()) + 20, 28};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Fades everything drawn after it, so a recording that can't be replayed shows a dimmed
        // button without separate colours.
        if (!isEnabled()) painter.setOpacity(0.4);
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(T::withAlpha(T::accent(), 0.3), 1));
        painter.setBrush(T::withAlpha(T::accent(), isDown() ? 0.2 : 0.11));
        painter.drawRoundedRect(shape, 7, 7);
        painter.setPen(T::accentLight());
        const QFontMetrics metrics(font());
        const int arrow = metrics.horizontalAdvance(QStringLiteral("▶"));
        const int total = arrow + 6 + metrics.horizontalAdvance(text());
        // Centres arrow and label as one unit. An arrow of 10 and a label of 40 make 56; in the
        // hinted width of 76 they start at 10.
        const int left = (width() - total) / 2;
        painter.drawText(QRect(left, 0, arrow, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("▶"));
        painter.drawText(QRect(left + arrow + 6, 0, width() - left - arrow - 6, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
    }
};

// Makes a caption with its value on one line. The value label is returned through the reference
// and starts empty; the returned item owns it, and the caller keeps the pointer to fill it later.
QWidget* metaItem(const QString& label, QLabel*& value, QWidget* parent) {
    auto* item = new QWidget(parent);
    auto* layout = new QHBoxLayout(item);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(plainTextLabel(label.toUpper(), T::sans(9, QFont::Bold), T::textMuted, item));
    value = plainTextLabel({}, T::mono(10, QFont::Normal), T::textSecondary, item);
    layout->addWidget(value);
    return item;
}

// Works like metaItem(), with the value below the caption instead of beside it.
QWidget* statItem(const QString& label, QLabel*& value, QWidget* parent) {
    auto* item = new QWidget(parent);
    auto* layout = new QVBoxLayout(item);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(plainTextLabel(label.toUpper(), T::sans(9, QFont::Bold), T::textMuted, item));
    value = plainTextLabel({}, T::mono(11, QFont::Medium), T::textPrimary, item);
    layout->addWidget(value);
    return item;
}

}  // namespace

// A filter chip: a capsule that is accent-tinted while selected.
class RecordingsScreen::Chip : public QAbstractButton {
public:
    // The chip is not checkable, so a click does not change its look by itself. The click changes
    // the filter, and refresh() then sets the selected state from it.
    Chip(const QString& label, QWidget* parent) : QAbstractButton(parent) {
        setText(label);
        setFont(T::sans(10, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setSelected(bool selected) {
        // refresh() sets each chip every time, so unchanged chips return here without a repaint.
        if (selected == selected_) return;
        selected_ = selected;
        update();
    }
    bool selected() const { return selected_; }
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text()) + 20, 24}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Half the height makes the ends round: 24 high less the inset is 23, so the radius is
        // 11.5.
        const double radius = shape.height() / 2;
        painter.setPen(QPen(selected_ ? T::withAlpha(T::accent(), 0.3) : T::border, 1));
        painter.setBrush(selected_ ? T::withAlpha(T::accent(), 0.11) : T::surfaceRaised);
        painter.drawRoundedRect(shape, radius, radius);
        painter.setPen(selected_ ? T::accentLight() : T::textMuted);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool selected_ = false;
};

// One recording card; its buttons act on the recording it shows now.
class RecordingsScreen::Row : public QWidget {
public:
    // Builds the widgets once with empty values; display() fills them and may do so many times. A
    // row must therefore be displayed before it is shown.
    Row(RecordingsScreen& screen, QWidget* parent) : QWidget(parent), screen_(screen) {
        setObjectName("recordings.row");
        setAttribute(Qt::WA_StyledBackground, false);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 14, 14, 14);
        layout->setSpacing(12);

        icon_ = new TypeIcon(this);
        layout->addWidget(icon_, 0, Qt::AlignTop);

        auto* column = new QVBoxLayout;
        column->setSpacing(8);
        auto* titleLine = new QHBoxLayout;
        titleLine->setSpacing(8);
        // The title carries a command: `->` and `!=` stay two characters, as typed.
        auto titleFont = T::sans(13, QFont::Bold);
        titleFont.setStyleStrategy(QFont::PreferNoShaping);
        title_ = plainTextLabel({}, titleFont, T::textPrimary, this);
        title_->setObjectName("recordings.row.title");
        title_->setWordWrap(true);
        // Room for two lines of title and 2 spare pixels; a line spacing of 17 gives 36. Text
        // beyond that is cut.
        title_->setMaximumHeight(QFontMetrics(title_->font()).lineSpacing() * 2 + 2);
        title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        titleLine->addWidget(title_, 0, Qt::AlignVCenter);
        statusPill_ = new KestrixPill({}, T::textSecondary, T::surfaceRaised, T::border, this);
        statusPill_->setObjectName("recordings.row.status");
        titleLine->addWidget(statusPill_, 0, Qt::AlignVCenter);
        typePill_ = new KestrixPill({}, T::textSecondary, T::surfaceRaised, T::border, this);
        typePill_->setObjectName("recordings.row.type");
        titleLine->addWidget(typePill_, 0, Qt::AlignVCenter);
        // Takes the spare width, so the pills stay next to the title instead of drifting to the
        // right edge.
        titleLine->addStretch(1);
        column->addLayout(titleLine);

        auto* meta = new QHBoxLayout;
        meta->setSpacing(12);
        meta->addWidget(metaItem(screen_.text("Host"), host_, this));
        meta->addWidget(metaItem(screen_.text("User"), user_, this));
        meta->addWidget(metaItem(screen_.text("Date"), date_, this));
        meta->addStretch(1);
        column->addLayout(meta);
        // The value labels exist only after metaItem() has assigned the pointers, so they are
        // named here and not earlier.
        host_->setObjectName("recordings.row.host");
        user_->setObjectName("recordings.row.user");
        date_->setObjectName("recordings.row.date");

        auto* stats = new QHBoxLayout;
        stats->setSpacing(18);
        stats->addWidget(statItem(screen_.text("Duration"), duration_, this));
        stats->addWidget(statItem(screen_.text("Size"), size_, this));
        stats->addWidget(statItem(screen_.text("Commands"), commands_, this));
        stats->addStretch(1);
        column->addLayout(stats);
        duration_->setObjectName("recordings.row.duration");
        size_->setObjectName("recordings.row.size");
        commands_->setObjectName("recordings.row.commands");
        problemLabel_ = plainTextLabel({}, T::sans(11, QFont::DemiBold), T::red, this);
        problemLabel_->setObjectName("recordings.row.problem");
        problemLabel_->setWordWrap(true);
        // A hidden label takes no room in the column, so cards without a problem stay compact.
        problemLabel_->hide();
        column->addWidget(problemLabel_);
        layout->addLayout(column, 1);
        layout->addSpacing(12);

        auto* actions = new QVBoxLayout;
        actions->setSpacing(8);
        replay_ = new ReplayButton(screen_.text("Replay"), this);
        replay_->setObjectName("recordings.row.replay");
        // The handler reads the member at click time, which lets a reused row switch recordings
        // without being reconnected.
        connect(replay_, &QAbstractButton::clicked, this, [this] { screen_.state_.openReplay(recording_); });
        actions->addWidget(replay_, 0, Qt::AlignRight);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(6);
        // Goes through the screen rather than straight to the state, because the screen holds the
        // save panel that the export needs.
        export_ = new KestrixSmallButton(screen_.text("Export"), KestrixSmallButton::Style::defaultStyle,
                                         [this] { screen_.exportRecording(recording_); }, this);
        export_->setObjectName("recordings.row.export");
        buttons->addWidget(export_);
        // The handler removes no widget. refreshRows() drops the row once its recording is no
        // longer listed.
        delete_ = new KestrixSmallButton(screen_.text("Delete"), KestrixSmallButton::Style::danger,
                                         [this] { screen_.state_.deleteRecording(recording_); }, this);
        delete_->setObjectName("recordings.row.delete");
        buttons->addWidget(delete_);
        actions->addLayout(buttons);
        actions->addStretch(1);
        layout->addLayout(actions);
    }

    // Brings the row up to date with a recording, and is called for each listed row on every
    // refresh. The file problem and the save failure are asked for by id because they are not part
    // of the recording's own data.
    void display(const Recording& recording) {
        const auto problem = screen_.state_.recordingFileProblem(recording.id);
        const auto notSaved = screen_.state_.recordingSaveFailureReason(recording.id);
        // All three inputs must be unchanged to skip the work. Comparing the recording alone would
        // miss a file that has since gone bad or a save that has failed.
        if (recording == recording_ && problem == problem_ && notSaved == notSaved_ && shownOnce_) return;
        shownOnce_ = true;
        recording_ = recording;
        problem_ = problem;
        notSaved_ = notSaved;
        setProperty("recordingID", qs(recording.id.uuidString()));
        const auto values = recordingRowValues(recording, screen_.state_);
        icon_->setGlyph(qs(values.glyph));
        // Title, host and user can carry recorded data, so they go through visibleUTF8Text(). The
        // glyph, pills, date and figures are converted directly.
        title_->setText(visibleUTF8Text(values.title));
        // A wrapping label asks for little width; a title that fits stays on one line.
        title_->setMinimumWidth(std::min(QFontMetrics(title_->font()).horizontalAdvance(title_->text()) + 2, 420));
        statusPill_->setText(qs(values.statusPill));
        const auto colours = recordingStatusColors(recording.status);
        statusPill_->setColors(colours.text, colours.fill, colours.outline);
        typePill_->setText(qs(values.typePill));
        host_->setText(visibleUTF8Text(values.host));
        user_->setText(visibleUTF8Text(values.user));
        date_->setText(qs(values.date));
        duration_->setText(qs(values.duration));
        // A file of another size than written shows the size it has now; one never written has none.
        if (notSaved) {
            size_->setText(QStringLiteral("\u2014"));
        } else {
            // The recorded size is used when there is no problem or when the problem comes without
            // a file size.
            size_->setText(qs(problem && problem->fileSize ? AppState::recordingSizeText(*problem->fileSize) : values.size));
        }
        problemLabel_->setVisible(problem.has_value() || notSaved.has_value());
        // One label serves both cases. When a save failure and a file problem exist together, the
        // save failure is the one shown, in line with the dash in the size field.
        if (notSaved) {
            problemLabel_->setText(qs(screen_.state_.localizedFormat("recordings.notSaved", {*notSaved})));
        } else {
            problemLabel_->setText(problem ? screen_.text(recordingFileProblemText(*problem)) : QString());
        }
        commands_->setText(qs(values.commands));
        // What is allowed is decided in recordingRowValues(); the row only applies it to the three
        // buttons.
        replay_->setEnabled(values.canReplay);
        export_->setEnabled(values.canExport);
        delete_->setEnabled(values.canDelete);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(T::border, 1));
        painter.setBrush(T::surface);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    // The row lives in the screen's own widget tree, so the reference holds for as long as its
    // buttons can be clicked.
    RecordingsScreen& screen_;
    // A copy of what display() last received. It serves both the comparison with the next
    // recording and the button handlers.
    Recording recording_;
    std::optional<RecordingFileProblem> problem_;
    std::optional<std::string> notSaved_;
    // Forces the first display through. Until then the members hold default values, and an equal
    // input would otherwise leave the labels empty.
    bool shownOnce_ = false;
    QLabel* problemLabel_ = nullptr;
    TypeIcon* icon_ = nullptr;
    QLabel* title_ = nullptr;
    KestrixPill* statusPill_ = nullptr;
    KestrixPill* typePill_ = nullptr;
    QLabel* host_ = nullptr;
    QLabel* user_ = nullptr;
    QLabel* date_ = nullptr;
    QLabel* duration_ = nullptr;
    QLabel* size_ = nullptr;
    QLabel* commands_ = nullptr;
    ReplayButton* replay_ = nullptr;
    KestrixSmallButton* export_ = nullptr;
    KestrixSmallButton* delete_ = nullptr;
};

// The order matters: makeEmptyState() uses stack_ as parent, and refresh() reaches into the bars,
// the stack and the rows, so it runs last.
RecordingsScreen::RecordingsScreen(AppState& state, QWidget* parent, AppState::RecordingExportSavePanel savePanel)
    : QWidget(parent), state_(state), savePanel_(std::move(savePanel)), refresh_(this, [this] { refresh(); }) {
    setObjectName("recordings");
    // An empty function means that the caller supplied no panel, and the file dialog over this
    // window is used.
    if (!savePanel_) savePanel_ = recordingExportSaveDialog(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeCaptureBar());
    layout->addWidget(makeFilterBar());

    stack_ = new QStackedWidget(this);
    scroll_ = new QScrollArea(stack_);
    scroll_->setObjectName("recordings.list");
    // The content follows the viewport's width, so cards fit without sideways scrolling and the
    // horizontal bar can stay off.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    auto colours = content->palette();
    colours.setColor(QPalette::Window, T::background);
    content->setPalette(colours);
    content->setAutoFillBackground(true);
    // The viewport gets the same background as the content, so no other colour shows where the
    // content does not cover it.
    scroll_->viewport()->setPalette(colours);
    scroll_->viewport()->setAutoFillBackground(true);
    rowsLayout_ = new QVBoxLayout(content);
    rowsLayout_->setContentsMargins(12, 12, 12, 12);
    rowsLayout_->setSpacing(10);
    // Holds a short list at the top. It has to remain the last item, and refreshRows() inserts the
    // rows in front of it.
    rowsLayout_->addStretch(1);
    scroll_->setWidget(content);
    // The list is page 0 and the empty panel page 1; refresh() selects them by these numbers.
    stack_->addWidget(scroll_);
    stack_->addWidget(makeEmptyState());
    layout->addWidget(stack_, 1);

    // Other fields are ignored, so unrelated state changes cost this screen nothing. The refresh
    // is requested through refresh_, whose callback is refresh().
    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::recordings || field == AppStateField::viewFlags ||
            field == AppStateField::preferences) {
            refresh_.schedule();
        }
    });
    refresh();
}

QString RecordingsScreen::text(std::string_view key) const { return qs(state_.localizedText(key)); }

// Creates the bar with its fixed texts. The two pills and the button are kept as members because
// refresh() updates them with the capture flag and the number of recordings.
QWidget* RecordingsScreen::makeCaptureBar() {
    auto* bar = new KestrixRuledStrip(T::surface, Qt::BottomEdge, this);
    bar->setObjectName("recordings.captureBar");
    bar->setFixedHeight(52);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);
    layout->addWidget(plainTextLabel(text(">"), T::mono(11, QFont::Bold), T::accentLight(), bar), 0, Qt::AlignVCenter);
    auto* heading = new QWidget(bar);
    auto* column = new QVBoxLayout(heading);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(plainTextLabel(text("Session Recordings"), T::sans(12, QFont::DemiBold), T::textSecondary, heading));
    column->addWidget(plainTextLabel(text("Event-based replay pentru sesiuni importante. MVP activ: SSH."),
                                     T::sans(10, QFont::Normal), T::textMuted, heading));
    heading->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(heading, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    armedPill_ = new KestrixPill(text("REC ARMED"), T::red, T::redTint, T::withAlpha(T::red, 0.25), bar);
    armedPill_->setObjectName("recordings.armedPill");
    layout->addWidget(armedPill_);
    itemsPill_ = new KestrixPill({}, T::textSecondary, T::surfaceRaised, T::border, bar);
    itemsPill_->setObjectName("recordings.itemsPill");
    layout->addWidget(itemsPill_);
    // Starts without a title. refresh() supplies title and style, since both depend on whether
    // capture is on.
    captureButton_ = new KestrixSmallButton({}, KestrixSmallButton::Style::amber,
                                            [this] { state_.setRecordingCaptureEnabled(); }, bar);
    captureButton_->setObjectName("recordings.captureButton");
    layout->addWidget(captureButton_);
    return bar;
}

// Builds the search row and the two chip rows. Each control copies the current filter, changes its
// own part and passes the copy to setFilter(), so the other parts keep their values.
QWidget* RecordingsScreen::makeFilterBar() {
    auto* bar = new KestrixRuledStrip(T::surface, Qt::BottomEdge, this);
    bar->setObjectName("recordings.filterBar");
    auto* layout = new QVBoxLayout(bar);
    layout->setContentsMargins(12, 10, 12, 11);
    layout->setSpacing(10);

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(10);
    KestrixSearchField::Look look;
    look.placeholder = text("Cauta dupa host, user, comanda sau data...");
    look.icon = QStringLiteral("⌕");
    look.font = T::mono(11, QFont::Normal);
    look.foreground = T::textPrimary;
    look.height = 32;
    look.cornerRadius = 8;
    look.horizontalPadding = 10;
    look.verticalPadding = 7;
    search_ = new KestrixSearchField(look, bar);
    search_->setObjectName("recordings.search");
    connect(search_, &KestrixSearchField::textChanged, this, [this](const QString& typed) {
        auto next = filter_;
        next.searchQuery = typed.toStdString();
        setFilter(std::move(next));
    });
    searchRow->addWidget(search_, 1);
    // A default filter clears the query, the type and the status together.
    reset_ = new KestrixSmallButton(text("Reset"), KestrixSmallButton::Style::defaultStyle,
                                    [this] { setFilter({}); }, bar);
    reset_->setObjectName("recordings.reset");
    searchRow->addWidget(reset_);
    layout->addLayout(searchRow);

    auto* typeRow = new QHBoxLayout;
    typeRow->setSpacing(8);
    // An empty type stands for the chip that lifts the restriction. The helper is called only
    // during this function, so capturing by reference is fine here, while the click handler
    // outlives it and copies the type.
    const auto addTypeChip = [&](std::optional<RecordingType> type) {
        auto* chip = new Chip(text(type ? displayTitle(*type) : "All types"), bar);
        // Built from the raw value instead of the title, so the name does not depend on the
        // interface language.
        chip->setObjectName(QStringLiteral("recordings.typeChip.") + (type ? qs(rawValue(*type)) : QStringLiteral("all")));
        connect(chip, &QAbstractButton::clicked, this, [this, type] {
            auto next = filter_;
            // The current choice is passed along with the pressed one, so the outcome can differ
            // when the chip is already selected.
            next.type = pressedChip(filter_.type, type);
            setFilter(std::move(next));
        });
        typeChips_.push_back(chip);
        typeRow->addWidget(chip);
    };
    // The order is relied on later: refresh() takes chip 0 as the unrestricted one and chip i as
    // allRecordingTypes[i - 1].
    addTypeChip(std::nullopt);
    for (const auto type : allRecordingTypes) addTypeChip(type);
    typeRow->addStretch(1);
    layout->addLayout(typeRow);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    // The same pattern as for the types, acting on the filter's status.
    const auto addStatusChip = [&](std::optional<RecordingStatus> status) {
        auto* chip = new Chip(text(status ? displayTitle(*status) : "All status"), bar);
        chip->setObjectName(QStringLiteral("recordings.statusChip.") +
                            (status ? qs(rawValue(*status)) : QStringLiteral("all")));
        connect(chip, &QAbstractButton::clicked, this, [this, status] {
            auto next = filter_;
            next.status = pressedChip(filter_.status, status);
            setFilter(std::move(next));
        });
        statusChips_.push_back(chip);
        statusRow->addWidget(chip);
    };
    // Position matters here too: the unrestricted chip first, then the statuses in the order of
    // allRecordingStatuses.
    addStatusChip(std::nullopt);
    for (const auto status : allRecordingStatuses) addStatusChip(status);
    statusRow->addStretch(1);
    layout->addLayout(statusRow);
    return bar;
}

// Needs stack_ to exist already. Explanation, button title and button style are left open, as they
// depend on the state and are set by refresh().
QWidget* RecordingsScreen::makeEmptyState() {
    auto* empty = new QWidget(stack_);
    empty->setObjectName("recordings.empty");
    auto colours = empty->palette();
    colours.setColor(QPalette::Window, T::background);
    empty->setPalette(colours);
    empty->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(empty);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto* glyph = plainTextLabel(text(">"), T::mono(28, QFont::Bold), T::textFaint, empty);
    layout->addWidget(glyph, 0, Qt::AlignHCenter);
    auto* heading = plainTextLabel(text("Nu exista recordings pentru filtrele curente"), T::sans(16, QFont::Bold),
                                   T::textPrimary, empty);
    heading->setAlignment(Qt::AlignHCenter);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    emptyExplanation_ = plainTextLabel({}, T::sans(11, QFont::Normal), T::textMuted, empty);
    emptyExplanation_->setObjectName("recordings.empty.explanation");
    emptyExplanation_->setWordWrap(true);
    emptyExplanation_->setAlignment(Qt::AlignHCenter);
    // With a fixed width, refresh() can work out the height of the wrapped text without waiting
    // for the layout.
    emptyExplanation_->setFixedWidth(420);
    layout->addWidget(emptyExplanation_, 0, Qt::AlignHCenter);
    // The flag is read at the click, not when the button is built, and emptyStateButton() says
    // whether pressing changes the capture at all. The title shown and the effect thus come from
    // the same rule.
    emptyButton_ = new KestrixSmallButton({}, KestrixSmallButton::Style::primary, [this] {
        if (emptyStateButton(state_.viewFlags().isRecordingOn).toggles) state_.setRecordingCaptureEnabled();
    }, empty);
    emptyButton_->setObjectName("recordings.empty.captureButton");
    layout->addWidget(emptyButton_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return empty;
}

// The single way to change the filter. An equal filter returns at once, which also ends the loop
// when setting the search field's text reports back as a change.
void RecordingsScreen::setFilter(RecordingsFilter filter) {
    if (filter == filter_) return;
    // Stored before the search field is touched. On a reset from "ssh", the field's change handler
    // then builds a filter equal to the stored one and stops; with the old filter still in place
    // it would bring the old chips back.
    filter_ = std::move(filter);
    // While the user types, the field already holds the query and is left alone, so the cursor is
    // not disturbed.
    if (search_->text().toStdString() != filter_.searchQuery) search_->setText(qs(filter_.searchQuery));
    refresh();
}

void RecordingsScreen::exportRecording(const Recording& recording) { state_.exportRecording(recording, savePanel_); }

// Recomputes everything shown from the state and filter_, without relying on what changed. It can
// be repeated freely once the constructor has built the widgets.
void RecordingsScreen::refresh() {
    const bool on = state_.viewFlags().isRecordingOn;
    const auto& all = state_.recordings();
    armedPill_->setVisible(on);
    // Counts all recordings, not the filtered ones: with 12 stored and 3 matching, the pill still
    // reports 12.
    itemsPill_->setText(qs(state_.localizedFormat("recordings.itemsCount", {static_cast<std::int64_t>(all.size())})));
    const auto bar = captureBarButton(on);
    captureButton_->setText(text(bar.titleKey));
    captureButton_->setStyle(bar.style);
    // The new title may need another width, so the layout is told to ask for the size again.
    captureButton_->updateGeometry();

    reset_->setVisible(showsResetButton(filter_));
    // With no type chosen, only chip 0 is selected, because an empty optional equals none of the
    // types. With the first type chosen, chip 0 goes off and chip 1 on.
    for (std::size_t i = 0; i < typeChips_.size(); ++i) {
        typeChips_[i]->setSelected(i == 0 ? !filter_.type : filter_.type == allRecordingTypes[i - 1]);
    }
    for (std::size_t i = 0; i < statusChips_.size(); ++i) {
        statusChips_[i]->setSelected(i == 0 ? !filter_.status : filter_.status == allRecordingStatuses[i - 1]);
    }

    const auto listed = filteredRecordings(all, filter_);
    // Runs for an empty result too, so that cards no longer listed are deleted rather than left
    // behind the empty panel.
    refreshRows(listed);
    if (listed.empty()) {
        // The key depends on whether recordings exist at all, which separates a filter that hides
        // them from a list that has none.
        emptyExplanation_->setText(text(emptyStateExplanationKey(!all.empty())));
        // Centred in its column the label gets its one-line height unless told the wrapped one.
        emptyExplanation_->setFixedHeight(emptyExplanation_->heightForWidth(emptyExplanation_->width()));
        // Offered only when nothing is recorded yet. If the filter hides existing recordings,
        // turning capture on would not help.
        emptyButton_->setVisible(all.empty());
        const auto look = emptyStateButton(on);
        emptyButton_->setText(text(look.titleKey));
        emptyButton_->setStyle(look.style);
        emptyButton_->updateGeometry();
        stack_->setCurrentIndex(1);
    } else {
        stack_->setCurrentIndex(0);
    }
}

// Matches the cards to the listed recordings by id. With cards A, B, C and the list C, A, D, it
// reuses C and A, creates D and deletes B. Ids in the list must be unique, since each one keys a
// single card.
void RecordingsScreen::refreshRows(const std::vector<Recording>& shown) {
    std::map<UUID, Row*> kept;
    for (const auto& recording : shown) {
        auto found = rows_.find(recording.id);
        Row* row = nullptr;
        if (found != rows_.end()) {
            row = found->second;
            // Taking a reused card out of rows_ leaves behind just those that are no longer
            // listed, which the loop further down deletes.
            rows_.erase(found);
        } else {
            row = new Row(*this, scroll_->widget());
        }
        row->display(recording);
        kept.emplace(recording.id, row);
    }
    // Deleting a widget also removes it from its layout, so this comes before the ordering below,
    // whose positions then count live cards only.
    for (auto& [id, row] : rows_) delete row;
    rows_ = std::move(kept);
    // Rows in list order, the stretch last.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        auto* row = rows_.at(shown[i].id);
        // Gives -1 for a card just created, which is inserted without being removed first.
        const int at = rowsLayout_->indexOf(row);
        // Cards already in place are not moved. For C, A, D over a layout of A, C: C moves from 1
        // to 0, A is then found at 1 and stays, and D goes in at 2, ahead of the stretch.
        if (at != static_cast<int>(i)) {
            if (at >= 0) rowsLayout_->removeWidget(row);
            rowsLayout_->insertWidget(static_cast<int>(i), row);
        }
        // A child created after its parent is on screen stays hidden until it is shown explicitly.
        row->show();
    }
}

// Lays the base colour under the whole screen; the bars and the stack paint over it.
void RecordingsScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), T::background);
}

}  // namespace kestrix
