/*
 * Shows a session's command history as a filterable list of rows and lets the user copy, rerun or
 * clear entries. Signals from the session, the preferences and the search field schedule refresh,
 * which rereads the history, filters it and updates the rows to match. Rows keep a copy of their
 * entry and pass user actions back to the panel. The selection is kept in the panel by entry id,
 * apart from the row widgets, so it outlives them. Closing only clears a flag in the shared
 * AppState. The constructor ends with refresh, which needs the widgets built before it.
 */
#include "ui/terminal/CommandHistoryPanel.hpp"

#include "ui/widgets/KestrixText.hpp"

#include <string>
#include <string_view>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/Snippet.hpp"
#include "platform/Text.hpp"
#include "platform/qt/QtClipboard.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/terminal/ActiveTerminalScreen.hpp"
#include "ui/terminal/CommandHistoryPanelState.hpp"
#include "ui/terminal/SessionInfoPanelButton.hpp"
#include "ui/widgets/KestrixDestructiveQuestion.hpp"
#include "ui/widgets/KestrixIcons.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixRuledStrip.hpp"
#include "ui/widgets/KestrixSearchField.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {


// A strip with an optional fill and a hairline along its bottom edge.
PanelButton::Look rowButtonLook() {
    PanelButton::Look look;
    look.font = T::sans(9, QFont::Bold);
    look.rest = {T::textMuted, Qt::transparent, T::border};
    look.pressed = PanelButton::Colors{T::greenLight, T::greenTint, T::withAlpha(T::green, 0.3)};
    look.cornerRadius = 4;
    look.fixedSize = QSize(18, 18);
    return look;
}

}  // namespace

// One entry: badge, command, details, copy and run. A click selects the row; Enter on it runs it again.
class CommandHistoryPanel::Row : public QWidget {
public:
    // Builds the widgets without content; display fills them, which lets refresh reuse a row for a
    // newer state of its entry.
    Row(CommandHistoryPanel& panel, QWidget* parent) : QWidget(parent), panel_(panel) {
        setObjectName("commandHistory.row");
        setFocusPolicy(Qt::ClickFocus);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 6, 12, 7);
        layout->setSpacing(10);

        auto* slot = new QWidget(this);
        // A minimum width shared by all rows keeps commands aligned while badge texts differ in
        // length, such as OK and FAIL.
        slot->setMinimumWidth(80);
        auto* slotLayout = new QHBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        badge_ = new QLabel(slot);
        badge_->setObjectName("commandHistory.row.badge");
        badge_->setTextFormat(Qt::PlainText);
        badge_->setFont(T::sans(9, QFont::Bold));
        slotLayout->addWidget(badge_, 0, Qt::AlignCenter);
        layout->addWidget(slot);

        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        command_ = plainTextLabel({}, T::mono(11, QFont::Normal), T::textSecondary, this);
        command_->setObjectName("commandHistory.row.command");
        // The label's preferred width is ignored, so a long command is cut off at the row's edge
        // instead of widening the list, which has no horizontal scroll bar.
        command_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        command_->setMinimumWidth(1);
        column->addWidget(command_);
        auto* details = new QHBoxLayout;
        details->setSpacing(8);
        started_ = plainTextLabel({}, T::sans(9, QFont::Normal), T::textMuted, this);
        started_->setObjectName("commandHistory.row.started");
        exit_ = plainTextLabel({}, T::mono(9, QFont::Normal), T::textMuted, this);
        exit_->setObjectName("commandHistory.row.exit");
        duration_ = plainTextLabel({}, T::sans(9, QFont::Normal), T::textMuted, this);
        duration_->setObjectName("commandHistory.row.duration");
        details->addWidget(started_);
        details->addWidget(exit_);
        details->addWidget(duration_);
        details->addStretch(1);
        column->addLayout(details);
        layout->addLayout(column, 1);

        auto* copy = new PanelButton(QString(), rowButtonLook(), this);
        copy->setIcon(copyIcon(T::textMuted, T::surface));
        copy->setIconSize(QSize(13, 13));
        copy->setObjectName("commandHistory.row.copy");
        connect(copy, &QAbstractButton::clicked, this, [this] { panel_.copyHistoryCommand(entry_); });
        layout->addWidget(copy);
        auto* run = new PanelButton(QStringLiteral("▶"), rowButtonLook(), this);
        run->setObjectName("commandHistory.row.run");
        connect(run, &QAbstractButton::clicked, this, [this] { panel_.rerunHistoryEntry(entry_); });
        layout->addWidget(run);
    }

    // Stores the entry and renders it. Command text goes through visibleText for display only;
    // entry_ keeps the raw command, which copying and rerunning use.
    void display(const HistoryEntry& entry, const std::string& startedText) {
        entry_ = entry;
        setProperty("entryID", qs(entry.id.uuidString()));
        const auto badge = historyBadge(entry.status);
        badge_->setText(qs(badge.text));
        // HexArgb writes #AARRGGBB, which keeps the alpha of a translucent badge fill; the plain
        // hex name would drop it.
        badge_->setStyleSheet(QString("QLabel { background: %1; color: %2; border-radius: 4px; padding: 2px 6px; }")
                                  .arg(badge.fill.name(QColor::HexArgb), badge.foreground.name(QColor::HexArgb)));
        command_->setText(visibleText(qs(entry.command)));
        started_->setText(visibleText(qs(startedText)));
        const auto exitText = historyExitText(entry);
        exit_->setText(exitText ? qs(*exitText) : QString());
        // An absent exit code or duration hides its label, so the details line closes up without a
        // gap.
        exit_->setVisible(exitText.has_value());
        const auto durationText = historyDurationText(entry);
        duration_->setText(durationText ? qs(*durationText) : QString());
        duration_->setVisible(durationText.has_value());
    }

    const HistoryEntry& entry() const { return entry_; }

    void setSelected(bool selected) {
        // Selecting one entry calls this on every row, so rows whose state stays the same skip the
        // repaint.
        if (selected_ == selected) return;
        selected_ = selected;
        setProperty("selected", selected);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (selected_) {
            painter.fillRect(rect(), T::surfaceHighlight);
            painter.fillRect(QRect(0, 0, 2, height()), T::accent());
        }
        painter.fillRect(QRect(0, height() - 1, width(), 1), T::borderSubtle);
    }
    // Accepting the press keeps it from passing on to the parent and makes this row receive the
    // matching release.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The row is selected on release, and only if the pointer is still inside, so dragging
        // away cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            panel_.selectHistoryEntry(entry_.id);
            setFocus(Qt::MouseFocusReason);
        }
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Focus and selection can differ, because selectHistoryEntry moves the mark without moving
        // focus; Enter therefore counts only on the selected row. Other keys go to the base class.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && selected_) {
            panel_.rerunHistoryEntry(entry_);
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    CommandHistoryPanel& panel_;
    // A copy, because the entry handed to display lives in a list local to refresh.
    HistoryEntry entry_;
    QLabel* badge_ = nullptr;
    QLabel* command_ = nullptr;
    QLabel* started_ = nullptr;
    QLabel* exit_ = nullptr;
    QLabel* duration_ = nullptr;
    bool selected_ = false;
};

CommandHistoryPanel::CommandHistoryPanel(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent)
    : QWidget(parent), state_(state), session_(std::move(session)), refresh_(this, [this] { refresh(); }) {
    setObjectName("commandHistory");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAutoFillBackground(true);
    auto palette = this->palette();
    palette.setColor(QPalette::Window, T::surface);
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new KestrixRuledStrip(T::surfaceRaised, Qt::BottomEdge, this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 8, 12, 9);
    headerLayout->setSpacing(8);
    auto* title = plainTextLabel({}, letterSpaced(T::sans(10, QFont::Bold), 1.2), T::textMuted, header);
    title->setObjectName("commandHistory.title");
    localize("COMMAND HISTORY", [title](const QString& text) { title->setText(text); });
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    KestrixSearchField::Look look;
    look.font = T::mono(11, QFont::Normal);
    look.foreground = T::textPrimary;
    look.height = 24;
    look.cornerRadius = 5;
    look.horizontalPadding = 8;
    look.verticalPadding = 3;
    search_ = new KestrixSearchField(look, header);
    search_->setObjectName("commandHistory.search");
    localize("Caută în istoric…", [this](const QString& text) { search_->lineEdit()->setPlaceholderText(text); });
    search_->setMaximumWidth(180);
    search_->setMinimumWidth(140);
    connect(search_, &KestrixSearchField::textChanged, this, [this](const QString& query) {
        refresh_.schedule();
        emit historyQueryChanged(query);
    });
    headerLayout->addWidget(search_);

    PanelButton::Look clearLook;
    clearLook.font = T::sans(10, QFont::DemiBold);
    clearLook.rest = {T::textMuted, T::background, T::border};
    clearLook.cornerRadius = 5;
    clearLook.padding = QMargins(8, 4, 8, 4);
    clearButton_ = new PanelButton({}, clearLook, header);
    localize("Clear", [this](const QString& text) {
        clearButton_->setText(text);
        // Makes the layout ask for the button's size again, as the text length changes with the
        // language.
        clearButton_->updateGeometry();
    });
    clearButton_->setObjectName("commandHistory.clear");
    connect(clearButton_, &QAbstractButton::clicked, this, [this] { clearHistory(); });
    headerLayout->addWidget(clearButton_);

    PanelButton::Look closeLook;
    closeLook.font = T::sans(10, QFont::Bold);
    closeLook.rest = {T::textMuted, T::surfaceActive, Qt::transparent};
    closeLook.cornerRadius = 4;
    closeLook.fixedSize = QSize(18, 18);
    auto* closeButton = new PanelButton(QStringLiteral("✕"), closeLook, header);
    closeButton->setObjectName("commandHistory.close");
    connect(closeButton, &QAbstractButton::clicked, this, [this] { close(); });
    headerLayout->addWidget(closeButton);
    layout->addWidget(header);

    refusal_ = plainTextLabel({}, T::sans(10, QFont::DemiBold), T::amber, this);
    refusal_->setObjectName("commandHistory.refusal");
    refusal_->setContentsMargins(12, 4, 12, 4);
    refusal_->setWordWrap(true);
    refusal_->hide();
    layout->addWidget(refusal_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("commandHistory.list");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFixedHeight(listHeight);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);

    emptyState_ = new QWidget(content);
    emptyState_->setObjectName("commandHistory.empty");
    auto* emptyLayout = new QVBoxLayout(emptyState_);
    emptyLayout->setContentsMargins(12, 28, 12, 28);
    emptyLayout->setSpacing(8);
    auto* emptyTitle = plainTextLabel({}, T::sans(12, QFont::Bold), T::textPrimary, emptyState_);
    auto* emptyDetail = plainTextLabel({}, T::sans(11, QFont::Normal), T::textMuted, emptyState_);
    localize("Istoric gol", [emptyTitle](const QString& text) { emptyTitle->setText(text); });
    localize("Comenzile rulate în sesiunea curentă vor apărea aici.",
             [emptyDetail](const QString& text) { emptyDetail->setText(text); });
    emptyDetail->setWordWrap(true);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyDetail->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyDetail);
    contentLayout->addWidget(emptyState_);

    // Rows get a layout of their own, so a layout index equals the entry's position in the
    // filtered list; the empty state and the stretch sit outside it.
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(0);
    contentLayout->addLayout(rowsLayout_);
    contentLayout->addStretch(1);
    scroll_->setWidget(content);
    scroll_->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns autoFillBackground on for its widget, so it has to be switched
    // off again after that call for the panel's surface colour to show through.
    content->setAutoFillBackground(false);
    layout->addWidget(scroll_);

    // The connection and host key states matter because refresh hides the refusal once the session
    // can take input.
    sessionConnection_ = session_->changed.connect([this](TerminalSessionViewModel::Property property) {
        using Property = TerminalSessionViewModel::Property;
        if (property == Property::commandHistory || property == Property::connectionState ||
            property == Property::pendingHostKeyState) {
            refresh_.schedule();
        }
    });
    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::preferences) refresh_.schedule();
    });
    refresh();
}

CommandHistoryPanel::~CommandHistoryPanel() = default;

void CommandHistoryPanel::localize(std::string key, std::function<void(const QString&)> apply) {
    // The key is used before it is moved into the list. The callbacks are kept for the panel's
    // lifetime, so a widget captured by one must live as long as the panel.
    apply(qs(state_.localizedText(key)));
    localized_.emplace_back(std::move(key), std::move(apply));
}

QString CommandHistoryPanel::historyQuery() const { return search_->text(); }

void CommandHistoryPanel::setHistoryQuery(const QString& query) {
    // Equal text is skipped, so a query handed back after historyQueryChanged leaves the field
    // alone.
    if (search_->text() != query) search_->setText(query);
}

// isVisible is also false while the panel itself is hidden, so the result is empty then, even if
// the label was not hidden itself.
QString CommandHistoryPanel::refusalText() const { return refusal_->isVisible() ? refusal_->text() : QString(); }

std::vector<QWidget*> CommandHistoryPanel::rowWidgets() const {
    std::vector<QWidget*> widgets;
    // Walks the layout and not rows_, since the map is ordered by id and not by position.
    for (int index = 0; index < rowsLayout_->count(); ++index) {
        if (auto* widget = rowsLayout_->itemAt(index)->widget()) widgets.push_back(widget);
    }
    return widgets;
}

void CommandHistoryPanel::selectHistoryEntry(const UUID& id) {
    // The id is stored even when no row shows it; refresh marks the row when the entry appears
    // again, for example after the filter is cleared.
    selectedEntryID_ = id;
    for (const auto& [rowID, row] : rows_) row->setSelected(rowID == id);
}

std::optional<UUID> CommandHistoryPanel::selectedHistoryEntryID() const { return selectedEntryID_; }

bool CommandHistoryPanel::confirmDestructiveRun(const HistoryEntry& entry) {
    if (Snippet::classifyRisk(entry.command, false) != SnippetRiskLevel::destructive) return true;
    const auto title = qs(state_.localizedText("Rulezi din nou o comandă distructivă?"));
    QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    box.setObjectName("commandHistory.confirmRun");
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QStringLiteral("$ ") + qs(entry.command));
    auto* run = box.addButton(qs(state_.localizedText("Run acum")), QMessageBox::DestructiveRole);
    keepByDefault(box, box.addButton(qs(state_.localizedText("Anulează")), QMessageBox::RejectRole));
    box.setWindowModality(Qt::WindowModal);
    box.exec();
    // Cancel, Escape or closing the box leave a different button or none, so only an explicit
    // choice to run gives true.
    return box.clickedButton() == run;
}

void CommandHistoryPanel::rerunHistoryEntry(const HistoryEntry& entry) {
    if (!confirmDestructiveRun(entry)) return;
    // Each outcome but refused ends in close; refused returns early, so the drawer stays open with
    // the reason on screen.
    switch (runPanelCommand(this, *session_, entry.command)) {
    case PanelCommandOutcome::refused:
        refusal_->setText(visibleText(QString::fromStdString(panelCommandRefusalText(state_))));
        refusal_->show();
        return;
    case PanelCommandOutcome::sent:
        refusal_->hide();
        emit terminalFocusRequested();
        break;
    // Nothing went out, so focus is not requested, though the drawer still closes.
    case PanelCommandOutcome::empty:
        break;
    }
    close();
}

void CommandHistoryPanel::copyHistoryCommand(const HistoryEntry& entry) { QtClipboard().setText(entry.command); }

void CommandHistoryPanel::clearHistory() {
    session_->clearCommandHistory();
    setHistoryQuery({});
    refusal_->hide();
    // Scheduled explicitly because setHistoryQuery does nothing when the filter is already empty.
    refresh_.schedule();
}

// Hides QWidget::close of the same name: only the shared flag changes here, and this method itself
// neither hides nor deletes the widget.
void CommandHistoryPanel::close() {
    state_.updateViewFlags([](AppStateViewFlags& flags) { flags.isHistoryPanelOpen = false; });
}

// Brings the rows in line with the filtered history. Each shown entry takes its existing row out
// of rows_ or gets a new one, and the rows collected in kept become the new map. Reusing rows
// preserves their keyboard focus and spares rebuilding them. For rows A, B, C and a new list D, A,
// B: D is created at index 0, A and B are then already at 1 and 2, and C is deleted.
void CommandHistoryPanel::refresh() {
    for (const auto& [key, apply] : localized_) apply(qs(state_.localizedText(key)));
    const auto& history = session_->commandHistory();
    // Depends on the whole history, so Clear stays available while a filter hides every entry.
    clearButton_->setVisible(!history.empty());
    if (canSendInput(*session_)) refusal_->hide();

    const auto shown = filteredHistory(history, search_->text().toStdString());
    emptyState_->setVisible(shown.empty());
    const auto language = state_.preferences().appLanguage;
    // Taken once, so all relative times in the list refer to the same moment.
    const auto now = Date::now();
    std::map<UUID, Row*> kept;
    for (std::size_t index = 0; index < shown.size(); ++index) {
        const auto& entry = shown[index];
        Row* row = nullptr;
        if (const auto found = rows_.find(entry.id); found != rows_.end()) {
            row = found->second;
            rows_.erase(found);
        } else {
            row = new Row(*this, rowsLayout_->parentWidget());
        }
        row->display(entry, Localization::relativeTimeText(language, entry.startedAt, now));
        // Set on each pass because a new row starts unselected; with no selection the comparison
        // is false for every entry.
        row->setSelected(selectedEntryID_ == entry.id);
        const int position = static_cast<int>(index);
        // indexOf gives -1 for a new row, so it is inserted too; rows already in place are left
        // untouched.
        if (rowsLayout_->indexOf(row) != position) {
            rowsLayout_->removeWidget(row);
            rowsLayout_->insertWidget(position, row);
        }
        row->setVisible(true);
        kept.emplace(entry.id, row);
    }
    // Only rows without a shown entry are left in rows_ by now; deleting a widget also removes it
    // from its layout.
    for (auto& [id, row] : rows_) delete row;
    rows_ = std::move(kept);
}

}  // namespace kestrix
