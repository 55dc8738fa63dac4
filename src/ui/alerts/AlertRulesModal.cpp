/*
 * Builds the alert rule editor as a fixed-size sheet of widgets laid over one draft rule, which
 * sheet_ holds. The make methods run once, from the constructor: they create the widgets, connect
 * their handlers and push closures into refreshers_. Data then moves in a loop: a handler writes
 * to the draft through edit() or a setter of sheet_, a change reported by sheet_->onChange
 * schedules a refresh, and refresh() runs the closures that copy the state back into the widgets.
 * Changes in AppState enter the same loop through onStateChanged. sheet_ reaches the application
 * through the callbacks that alertRulesEnvironment binds. Widgets hold no truth of their own, so a
 * new control needs both a handler and a refresher.
 */
#include "ui/alerts/AlertRulesModal.hpp"

#include <algorithm>

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "monitoring/DashboardAlertRuleTest.hpp"
#include "monitoring/DashboardMonitor.hpp"
#include "monitoring/DashboardServiceCatalogue.hpp"
#include "monitoring/DashboardStateAccess.hpp"
#include "platform/RawValue.hpp"
#include "ssh/core/SSHError.hpp"
#include "platform/Text.hpp"
#include "ui/alerts/AlertRulesControls.hpp"
#include "ui/home/HomeFormFields.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixLayouts.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSearchField.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixToggle.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;
using Scope = AlertRulesModalState::MonitoringScope;
using Mode = AlertRulesModalState::CustomMonitorMode;
using Kind = DashboardRuleMetricKind;

namespace {

// The order here is the order on screen: makeScopeGrid puts the first entry in column 0, and the
// constructor stacks the sections in the same sequence. A scope added here also needs an entry in
// sections_.
constexpr std::array scopes{Scope::resources, Scope::hostState, Scope::commonServices, Scope::customService};
constexpr std::array modes{Mode::service, Mode::bash, Mode::python};

// Colours the severity pill of the preview. Offline and stale share the secondary text colour, so
// only the pill's wording tells them apart.
QColor severityColour(DashboardAlertItem::Severity severity) {
    switch (severity) {
        case DashboardAlertItem::Severity::critical:
            return T::red;
        case DashboardAlertItem::Severity::warning:
            return T::amber;
        case DashboardAlertItem::Severity::offline:
        case DashboardAlertItem::Severity::stale:
            return T::textSecondary;
    }
    // Reached only by a value outside the named enumerators. With no default label above, a
    // compiler that checks switches can report an enumerator that has no case.
    return T::textSecondary;
}

// Gives a test result its one colour, which the refresher in makeTestCard reuses for the dot, the
// state pill and the tinted border of the result panel.
QColor stateColour(DashboardServiceState state) {
    switch (state) {
        case DashboardServiceState::running:
            return T::greenLight;
        case DashboardServiceState::degraded:
            return T::amber;
        case DashboardServiceState::stopped:
            return T::red;
        case DashboardServiceState::unknown:
            return T::textSecondary;
    }
    return T::textSecondary;
}

// Keeps the order of the given options. The key is what the menu's onChoose hands back and what
// setOptions compares with the current choice; the label is what the user reads.
std::vector<MenuOption> hostMenuOptions(const std::vector<AlertRulesModalState::HostOption>& options) {
    std::vector<MenuOption> result;
    for (const auto& option : options) result.push_back({option.key, option.label});
    return result;
}

// Turns enum values into menu entries whose key and label are both the raw value. The word shown
// is therefore the same string the sheet's text setters receive, and raw values within one list
// have to differ from each other.
template <typename E>
std::vector<MenuOption> rawOptions(std::initializer_list<E> values) {
    std::vector<MenuOption> result;
    for (const auto value : values) result.push_back({std::string(rawValue(value)), std::string(rawValue(value))});
    return result;
}

// A text field that takes a value from the draft without moving the cursor of the one being typed in.
void showText(QLineEdit* field, const std::string& value) {
    const auto text = qs(value);
    // QLineEdit::setText puts the cursor at the end, hence the comparison first. It emits
    // textChanged but not textEdited, and the draft's text fields listen to textEdited, so a write
    // from here does not come back as a user edit.
    if (field->text() != text) field->setText(text);
}

// The sheet's shadow, soft and below it.
void addShadow(QWidget* widget) {
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setBlurRadius(34);
    shadow->setOffset(0, 14);
    shadow->setColor(T::black(0.72));
    // The widget takes ownership of the effect and deletes it when another effect is set or the
    // widget dies.
    widget->setGraphicsEffect(shadow);
}

// A dot of one colour with a soft glow of the same.
class StateDot : public QWidget {
public:
    // The size is repeated as literal coordinates in paintEvent, so the two must be changed
    // together.
    explicit StateDot(QWidget* parent) : QWidget(parent) { setFixedSize(14, 14); }
    void setColour(QColor colour) {
        colour_ = std::move(colour);
        // Storing the colour changes nothing on screen by itself; update() queues the repaint that
        // uses it.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The halo fills the whole 14 by 14 widget at 40 percent opacity. The solid dot is drawn
        // after it, inset by 2 on each side, since 2 + 10 + 2 = 14; drawn the other way round, the
        // halo would tint the dot.
        painter.setBrush(T::withAlpha(colour_, 0.4));
        painter.drawEllipse(QRectF(0, 0, 14, 14));
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(2, 2, 10, 10));
    }

private:
    QColor colour_ = T::textSecondary;
};

// A flat disc whose colour is set once, in the constructor. It paints into rect(), so the fixed
// size alone decides its diameter, unlike StateDot with its literal coordinates.
class Circle : public QWidget {
public:
    Circle(QColor colour, QWidget* parent) : QWidget(parent), colour_(std::move(colour)) { setFixedSize(10, 10); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(rect());
    }

private:
    QColor colour_;
};

// Shared by the host filter and the service filter, so that a change of look reaches both.
KestrixSearchField* searchField(const QString& placeholder, QWidget* parent) {
    KestrixSearchField::Look look;
    look.placeholder = placeholder;
    look.icon = QStringLiteral("⌕");
    look.font = T::sans(12, QFont::Normal);
    look.foreground = T::textPrimary;
    look.height = 34;
    look.cornerRadius = 9;
    look.horizontalPadding = 12;
    look.verticalPadding = 7;
    return new KestrixSearchField(look, parent);
}

// Gives the look only. The save and test buttons call setEnabled themselves, because the two can
// differ: a test button that is busy may keep its gradient while it takes no clicks.
AlertActionButton::Look gradientOrFlat(bool enabled) {
    if (enabled) return {AlertActionButton::Fill::gradient, {}, Qt::white, Qt::transparent};
    return {AlertActionButton::Fill::flat, T::surfaceRaised, Qt::white, Qt::transparent};
}

}  // namespace

// MARK: environment

AlertRulesEnvironment alertRulesEnvironment(AppState& state) {
    // Apart from environmentTag and now, the callbacks capture the AppState by reference, so the
    // environment must not be called once that object is gone. They read the state at the time of
    // the call and take no snapshot here.
    AlertRulesEnvironment environment;
    // A lambda without a declared return type drops references from what it returns, so this
    // yields a value even if hosts() returns a reference. The rules callback below works the same
    // way.
    environment.hosts = [&state] { return state.hosts(); };
    environment.rules = [&state] { return state.dashboardAlertRules(); };
    environment.nameBefore = [&state](std::string_view a, std::string_view b) {
        return state.listOrders().textBefore(a, b);
    };
    // Read afresh on every call, so a reload after the flag has moved to another rule sees the new
    // ID.
    environment.editingRuleID = [&state] { return state.viewFlags().editingDashboardAlertRuleID; };
    environment.preferredHostID = [&state] { return state.viewFlags().preferredDashboardAlertRuleHostID; };
    environment.metricCandidates = [&state](std::optional<UUID> hostID) {
        return dashboardServiceCandidates(state, hostID);
    };
    environment.environmentTag = [](const Host& host) { return hostEnvironmentTag(host); };
    environment.remediationCommands = [&state](const DashboardMetricOption& metric,
                                               const std::optional<std::string>& customName, std::optional<UUID> hostID) {
        return remediationCommandPreview(state, metric, customName, hostID);
    };
    environment.storeRules = [&state](std::vector<DashboardAlertRule> rules) {
        state.setDashboardAlertRules(std::move(rules));
    };
    environment.saveFailure = [&state] { return state.saveFailureText(StoredData::alertRules); };
    environment.close = [&state] { state.closeAlertRulesEditor(); };
    // Starts a test and returns without waiting for it. The result comes later through finished,
    // as either a test result or an error text, both carried by AlertRuleTestOutcome.
    environment.startRuleTest = [&state](AlertRuleTestRequest request,
                                         std::function<void(AlertRuleTestOutcome)> finished) {
        // The coroutine gets a weak pointer, so a test that is still queued does not keep the
        // AppState alive. Once it runs, owner holds a strong reference until the coroutine ends,
        // which keeps the state valid across the co_await.
        const auto weak = state.weak_from_this();
        // The request and the callback are moved into the coroutine's lambda because this function
        // has already returned by the time they are used.
        boost::asio::co_spawn(
            state.mainExecutor(),
            [weak, request = std::move(request), finished = std::move(finished)]() -> boost::asio::awaitable<void> {
                const auto owner = weak.lock();
                // If the AppState is gone before the coroutine starts, it ends here and finished
                // is not called.
                if (!owner) co_return;
                AlertRuleTestOutcome outcome;
                // The detached token discards an exception that leaves the coroutine, and finished
                // would then never run. Turning errors into an outcome here is what lets the sheet
                // show a failed test instead of waiting on it.
                try {
                    outcome = co_await testDashboardAlertRule(*owner, request.hostID, request.metric, request.customName,
                                                              request.customScriptLanguage, request.customScriptBody);
                } catch (const SSHError& error) {
                    // Handlers are tried in the order written, so an SSHError is described by its
                    // own description() before the general handler below is considered.
                    outcome = error.description();
                } catch (const std::exception& error) {
                    outcome = std::string(error.what());
                }
                // Runs on the main executor the coroutine was spawned on. Success and both kinds
                // of failure pass through this one call, so finished is called once per test that
                // got this far.
                finished(std::move(outcome));
            },
            boost::asio::detached);
    };
    environment.now = [] { return Date::now(); };
    return environment;
}

// MARK: the sheet

AlertRulesModal::AlertRulesModal(AppState& state, QWidget* parent)
    : AlertRulesModal(state, alertRulesEnvironment(state), parent) {}

// The order matters. sheet_ gets its words and its callback first, the widgets are built next
// because their refreshers read sheet_, the AppState signal is connected after that, and the first
// refresh comes last, when every pointer a refresher uses has been set.
AlertRulesModal::AlertRulesModal(AppState& state, AlertRulesEnvironment environment, QWidget* parent)
    : QWidget(parent),
      state_(state),
      sheet_(std::make_shared<AlertRulesModalState>(std::move(environment))),
      refresh_(this, [this] { refresh(); }) {
    setObjectName("alertRules");
    setFixedSize(sheetWidth, sheetHeight);
    // Wording that the sheet state puts together itself is localised here and handed over, while
    // the fixed labels go through text() as the widgets are built.
    sheet_->missingHostLabel = state_.localizedText("Server lipsa");
    sheet_->allHostsText = state_.localizedText(AlertRulesModalState::allHostsLabel);
    // Captures the AppState and not this widget. sheet_ is a shared pointer that another holder
    // can keep beyond the widget's life, and this callback does not depend on the widget still
    // being there.
    sheet_->conditionWords = [&state = state_](std::string_view words) { return state.localizedText(words); };
    // This one does capture this, which is why the destructor clears it.
    sheet_->onChange = [this] { refresh_.schedule(); };
    // Remembers which rule the sheet starts on, so that onStateChanged reloads only when the flag
    // moves to a different one and not on every change of the view flags.
    shownEditingID_ = state_.viewFlags().editingDashboardAlertRuleID;

    auto* layout = column(0, this);
    // Leaves one pixel on each side for the border that paintEvent draws; children laid out over
    // it would hide it.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(makeHeader());

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("alertRules.scroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always present the viewport keeps its width when a taller or shorter section is
    // shown, so wrapped text does not reflow between scopes.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The viewport and the content stay unfilled so that the rounded surface painted by the sheet
    // shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll_);
    content->setAutoFillBackground(false);
    auto* stack = column(16, content);
    stack->setContentsMargins(22, 18, 22, 18);
    // The content keeps at least its natural height; the scroll area scrolls instead of squeezing it.
    stack->setSizeConstraint(QLayout::SetMinimumSize);
    auto* sectionHolder = new QWidget(content);
    auto* sectionStack = column(14, sectionHolder);
    // All sections are built up front and refresh() shows the one that matches the draft's scope.
    // Hidden sections are refreshed as well, which is why some refreshers check the scope before
    // they ask for options.
    sections_[Scope::resources] = makeResourcesSection(sectionHolder);
    sections_[Scope::hostState] = makeHostStateSection(sectionHolder);
    sections_[Scope::commonServices] = makeCommonServicesSection(sectionHolder);
    sections_[Scope::customService] = makeCustomSection(sectionHolder);
    // Passes on whatever sections_ holds for each scope, so each entry of scopes must have been
    // given a section above.
    for (const auto scope : scopes) sectionStack->addWidget(sections_[scope], 0, Qt::AlignTop);
    testCard_ = makeTestCard(content);
    // Each region keeps its own height; the room left over stays below the last one.
    auto* saveFailure = plainTextLabel({}, T::sans(12, QFont::Medium), T::red, content);
    saveFailure->setObjectName("alertRules.saveFailure");
    saveFailure->setWordWrap(true);
    saveFailure->hide();
    // The label starts hidden and takes its space only when a save has failed. It is the first
    // region of the stack, which is what lets the save button reveal it by scrolling to 0.
    refreshers_.push_back([this, saveFailure] {
        const auto& failure = sheet_->saveFailureMessage();
        saveFailure->setText(failure ? qs(*failure) : QString());
        saveFailure->setVisible(failure.has_value());
    });
    // A braced list is evaluated from left to right, so the regions are created, and their
    // refreshers registered, in the order they appear on screen. The cast gives the list one
    // element type; the label's pointer type would otherwise clash with the QWidget pointers
    // beside it.
    for (auto* region : {static_cast<QWidget*>(saveFailure), makeTopRow(content), makeScopeGrid(content), sectionHolder,
                         makePreviewCard(content), testCard_, makeScopeDescription(content), makeOptions(content)}) {
        stack->addWidget(region, 0, Qt::AlignTop);
    }
    stack->addStretch(1);
    // The scroll area takes ownership of the content, and Qt expects the content's layout to be in
    // place before this call.
    scroll_->setWidget(content);
    layout->addWidget(scroll_, 1);
    layout->addWidget(makeFooter());
    addShadow(this);

    // Connected only now because a change can lead to refresh(), which needs all the widgets
    // above.
    stateConnection_ = state_.changed.connect([this](AppStateField field) { onStateChanged(field); });
    // Fills the widgets from the draft as it stands before loading; showEvent loads the rule and
    // refreshes again.
    refresh();
}

// sheet_ may still be shared by others when the widget dies. Without this line a late change would
// call schedule() on a destroyed refresh_.
AlertRulesModal::~AlertRulesModal() { sheet_->onChange = nullptr; }

// The argument is the lookup key, and most callers pass the wording itself as the key. The member
// shares its name with the text namespace: before a :: C++ looks for namespaces and types only, so
// text::uppercased and text("...") can stand side by side in these methods.
QString AlertRulesModal::text(std::string_view key) const { return qs(state_.localizedText(key)); }

// Loads the draft when the sheet appears, not when it is built. The refresh is called directly, so
// the first paint already shows the loaded rule. Qt can deliver more than one show event in a
// widget's life, so this may run again on the same sheet.
void AlertRulesModal::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    sheet_->loadInitialState(false);
    refresh();
}

// Filters the AppState's changes down to those that matter here. Example: the sheet is open on
// rule A and the flag moves to B. B differs from shownEditingID_, so it is recorded, the draft is
// reloaded if the sheet is visible, and a refresh is scheduled. A further flag change with B still
// set only schedules a refresh.
void AlertRulesModal::onStateChanged(AppStateField field) {
    if (field == AppStateField::viewFlags) {
        const auto editing = state_.viewFlags().editingDashboardAlertRuleID;
        // Opening the editor on another rule reloads the open sheet.
        if (editing != shownEditingID_ && state_.viewFlags().isAlertRulesOpen) {
            shownEditingID_ = editing;
            // A hidden sheet only records the ID, since showEvent loads the draft when it appears.
            if (isVisible()) sheet_->loadInitialState(true);
        }
    }
    // A new accent recolours the selected cards and chips.
    if (field == AppStateField::preferences) update();
    // These are the fields the refreshers depend on: host lists, stored rules, the rule being
    // edited, and the accent and wording. A refresher that reads another part of AppState needs
    // its field added here, or it will show old data.
    if (field == AppStateField::hosts || field == AppStateField::dashboardAlertRules ||
        field == AppStateField::viewFlags || field == AppStateField::preferences) {
        refresh_.schedule();
    }
}

// Paints the sheet's own background, border and footer line beneath the children, which leave
// their backgrounds unfilled for it.
void AlertRulesModal::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(T::borderStrong, 1));
    painter.setBrush(T::surface);
    // A one pixel pen is centred on its path, so the rectangle is moved in by half a pixel to
    // cover whole pixels and stay inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    // The footer's top line.
    const int footerTop = height() - 1 - 66;
    painter.setPen(QPen(T::borderSubtle, 1));
    painter.drawLine(QPointF(1, footerTop + 0.5), QPointF(width() - 1, footerTop + 0.5));
}

// Shows the pattern the other builders follow: wording that never varies is set once at build
// time, and what depends on the draft, here the title, is set in a refresher.
QWidget* AlertRulesModal::makeHeader() {
    auto* header = new QWidget(this);
    auto* layout = row(0, header);
    layout->setContentsMargins(22, 18, 22, 16);
    auto* texts = column(5);
    title_ = plainTextLabel({}, T::sans(20, QFont::Bold), T::textPrimary, header);
    title_->setObjectName("alertRules.title");
    texts->addWidget(title_);
    auto* subtitle = plainTextLabel(
        text("Configurezi regula, vezi preview-ul final si poti testa monitorul custom inainte de salvare."),
        T::sans(12, QFont::Normal), T::textMuted, header);
    texts->addWidget(subtitle);
    layout->addLayout(texts);
    layout->addStretch(1);
    auto* close = new AlertActionButton(text("✕"), T::sans(13, QFont::Normal), 34, 0, header);
    close->setObjectName("alertRules.close");
    close->setFixedSize(34, 34);
    close->setLook({AlertActionButton::Fill::flat, T::surfaceRaised, T::textSecondary, Qt::transparent});
    // Takes the same path as the footer's cancel button, so closing by the cross and cancelling
    // cannot drift apart.
    connect(close, &QAbstractButton::clicked, this, [this] { sheet_->cancelEditor(); });
    layout->addWidget(close, 0, Qt::AlignVCenter);
    refreshers_.push_back([this] {
        title_->setText(text(sheet_->draft().existingRuleID ? "Editeaza regula de alerta" : "Regula de alerta"));
    });
    return header;
}

// Puts the host picker, at a fixed width of 260, beside an explanation with the status pills,
// which takes the remaining width. One refresher serves both halves.
QWidget* AlertRulesModal::makeTopRow(QWidget* parent) {
    auto* top = new QWidget(parent);
    auto* layout = row(14, top);
    layout->setAlignment(Qt::AlignTop);

    auto* picker = new QWidget(top);
    picker->setMaximumWidth(260);
    picker->setMinimumWidth(260);
    auto* pickerLayout = column(8, picker);
    pickerLayout->addWidget(plainTextLabel(text("Server"), T::sans(11, QFont::DemiBold), T::textSecondary, picker));
    hostSearch_ = searchField(text("Filtreaza serverele..."), picker);
    hostSearch_->setObjectName("alertRules.hostSearch");
    connect(hostSearch_, &KestrixSearchField::textChanged, this, [this](const QString& query) {
        sheet_->setHostSearchQuery(query.toStdString());
        // The query is kept in sheet_ outside the draft, so the refresh that filters the menu
        // again is asked for here and not left to an edit.
        refresh_.schedule();
    });
    pickerLayout->addWidget(hostSearch_);
    hostMenu_ = new AlertMenuField(picker);
    hostMenu_->setObjectName("alertRules.hostMenu");
    hostMenu_->onChoose = [this](const std::string& key) { edit([&](Draft& d) { d.hostKey = key; }); };
    pickerLayout->addWidget(hostMenu_);
    hostCount_ = plainTextLabel({}, T::sans(10, QFont::Normal), T::textMuted, picker);
    hostCount_->setObjectName("alertRules.hostCount");
    pickerLayout->addWidget(hostCount_);
    pickerLayout->addStretch(1);
    layout->addWidget(picker, 0, Qt::AlignTop);

    auto* head = new QWidget(top);
    auto* headLayout = column(8, head);
    // The top margin of 22 brings this heading lower than the picker's, which starts at the top of
    // the row.
    headLayout->setContentsMargins(0, 22, 0, 0);
    headLayout->addWidget(
        plainTextLabel(text("Ce monitorizezi"), T::sans(11, QFont::DemiBold), T::textSecondary, head));
    auto* explanation = plainTextLabel(
        text("Alege categoria, seteaza conditia si valideaza regula pe un host real daca monitorul este custom."),
        T::sans(11, QFont::Normal), T::textMuted, head);
    explanation->setWordWrap(true);
    headLayout->addWidget(explanation);
    auto* pills = row(8);
    enabledPill_ = new KestrixPill({}, T::greenLight, T::greenTint, T::withAlpha(T::green, 0.24), head);
    enabledPill_->setObjectName("alertRules.enabledPill");
    modePill_ = new KestrixPill({}, T::accentLight(), T::withAlpha(T::accent(), 0.11), T::withAlpha(T::accent(), 0.28),
                                head);
    modePill_->setObjectName("alertRules.modePill");
    pills->addWidget(enabledPill_);
    pills->addWidget(modePill_);
    pills->addStretch(1);
    headLayout->addLayout(pills);
    headLayout->addStretch(1);
    layout->addWidget(head, 1);

    refreshers_.push_back([this] {
        const auto& draft = sheet_->draft();
        const auto filtered = sheet_->filteredHostOptions();
        // The chosen host's label is passed separately because the search can filter the chosen
        // host out of the options, and the field still has to name it.
        hostMenu_->setOptions(hostMenuOptions(filtered), draft.hostKey, QStringLiteral("Niciun server"),
                              qs(sheet_->hostLabel()));
        hostCount_->setText(qs(state_.localizedFormat("alertRules.availableHosts",
                                                      {static_cast<std::int64_t>(sheet_->availableHostCount())})));
        // The pill is reused for both states, so each branch sets text and colours together;
        // setting just one would leave the other from the previous state.
        if (draft.isEnabled) {
            enabledPill_->setText(text("ACTIVA"));
            enabledPill_->setColors(T::greenLight, T::greenTint, T::withAlpha(T::green, 0.24));
        } else {
            enabledPill_->setText(text("PAUZATA"));
            enabledPill_->setColors(T::textSecondary, T::surfaceRaised, T::border);
        }
        modePill_->setText(text(draft.existingRuleID ? "EDIT" : "CREATE"));
        // The accent is read again on each refresh, since a change of preferences can replace it
        // while the sheet is open.
        modePill_->setColors(T::accentLight(), T::withAlpha(T::accent(), 0.11), T::withAlpha(T::accent(), 0.28));
        // Writes only when the texts differ, as when the query was changed from outside the field.
        // While the user types they are equal and the cursor stays put. If setText triggers
        // textChanged, the next refresh finds equal texts and the loop ends.
        if (hostSearch_->text().toStdString() != sheet_->hostSearchQuery()) {
            hostSearch_->setText(qs(sheet_->hostSearchQuery()));
        }
    });
    return top;
}

// One row with a card per scope; index is the column, and the equal stretch gives the cards equal
// weight in sharing the width. A click writes only the scope to the draft, and refresh() then
// swaps the section below.
QWidget* AlertRulesModal::makeScopeGrid(QWidget* parent) {
    auto* grid = new QWidget(parent);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(10);
    layout->setVerticalSpacing(10);
    int index = 0;
    for (const auto scope : scopes) {
        const auto card = AlertRulesTexts::scopeCard(scope);
        auto* button = new AlertOptionCard(text(card.title), text(card.subtitle), AlertOptionCard::scopeMetrics(), grid);
        button->setObjectName(QStringLiteral("alertRules.scope.") + qs(rawValue(scope)));
        connect(button, &QAbstractButton::clicked, this, [this, scope] { edit([&](Draft& d) { d.scope = scope; }); });
        layout->addWidget(button, 0, index);
        layout->setColumnStretch(index, 1);
        ++index;
        // Selection is derived from the draft and not from the click. Exactly the matching card is
        // selected, with no button group, even when the scope changes because another rule was
        // loaded.
        refreshers_.push_back([this, button, scope] { button->setSelected(sheet_->draft().scope == scope); });
    }
    return grid;
}

// Used by the resources and the custom section, with name as a prefix that keeps their object
// names apart. Both menus edit the same condition of the draft.
QWidget* AlertRulesModal::conditionColumn(const QString& name, QWidget* parent) {
    auto* menu = new AlertMenuField(parent);
    menu->setObjectName(name + QStringLiteral(".condition"));
    menu->onChoose = [this](const std::string& value) { sheet_->setConditionText(value); };
    refreshers_.push_back([this, menu] {
        std::vector<MenuOption> options;
        // The choices depend on the kind of the selected metric, so the list is rebuilt on each
        // refresh. The raw value is the key that returns through setConditionText; the localised
        // words are only the label.
        for (const auto condition : AlertRulesModalState::allowedRuleConditions(sheet_->selectedMetricOption().kind)) {
            options.push_back({std::string(rawValue(condition)), sheet_->conditionWords(AlertRulesTexts::conditionTitle(condition))});
        }
        menu->setOptions(options, sheet_->conditionText(), QStringLiteral("—"));
    });
    return alertLabelledColumn(text("Conditie"), 4, {menu}, parent);
}

// Each of the four sections has its own copy of this column, all bound to the draft's single
// severity, so the choice carries over when the scope changes.
QWidget* AlertRulesModal::severityColumn(const QString& name, QWidget* parent) {
    auto* menu = new AlertMenuField(parent);
    menu->setObjectName(name + QStringLiteral(".severity"));
    menu->onChoose = [this](const std::string& value) { sheet_->setSeverityText(value); };
    refreshers_.push_back([this, menu] {
        using S = DashboardAlertItem::Severity;
        std::vector<MenuOption> options;
        for (const auto severity : {S::warning, S::critical, S::offline, S::stale}) {
            // Only the label is upper case. The key stays the plain raw value, because that is
            // what setSeverityText receives and what severityText() is matched against.
            options.push_back({std::string(rawValue(severity)), text::uppercased(rawValue(severity))});
        }
        menu->setOptions(options, sheet_->severityText(), QStringLiteral("—"));
    });
    return alertLabelledColumn(text("Severitate"), 4, {menu}, parent);
}

// Takes no space until thresholdProblem() gives a reason. The reason is a wording key, so it is
// localised here before it is shown.
QLabel* AlertRulesModal::thresholdProblemLabel(const QString& name, QWidget* parent) {
    auto* problem = plainTextLabel({}, T::sans(10, QFont::Medium), T::red, parent);
    problem->setObjectName(name + QStringLiteral(".thresholdProblem"));
    problem->setWordWrap(true);
    problem->hide();
    refreshers_.push_back([this, problem] {
        const auto reason = sheet_->thresholdProblem();
        problem->setText(reason ? text(*reason) : QString());
        problem->setVisible(reason.has_value());
    });
    return problem;
}

// Holds every kind of threshold control at once and shows the one that fits the selected metric:
// number fields for resource and freshness, menus for service or custom checks and for
// reachability. With reachability selected, for example, only the reachability menu is visible
// under the title. Creating them once keeps focus and typed text out of the reach of a rebuild.
QWidget* AlertRulesModal::thresholdColumn(const QString& name, QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = column(6, holder);
    auto* title = plainTextLabel({}, T::sans(11, QFont::DemiBold), T::textSecondary, holder);
    title->setObjectName(name + QStringLiteral(".thresholdTitle"));
    layout->addWidget(title);
    auto* resource = new KestrixTextField(text("85"), {}, true, holder);
    resource->setObjectName(name + QStringLiteral(".resourceThreshold"));
    // textEdited fires for the user's typing only, so the showText call in the refresher below
    // does not feed the draft its own value.
    connect(resource, &QLineEdit::textEdited, this, [this](const QString& value) {
        edit([&](Draft& d) { d.resourceThresholdText = value.toStdString(); });
    });
    auto* freshness = new KestrixTextField(text("60"), {}, true, holder);
    freshness->setObjectName(name + QStringLiteral(".freshnessThreshold"));
    connect(freshness, &QLineEdit::textEdited, this, [this](const QString& value) {
        edit([&](Draft& d) { d.freshnessThresholdText = value.toStdString(); });
    });
    auto* serviceMenu = new AlertMenuField(holder);
    serviceMenu->setObjectName(name + QStringLiteral(".serviceThreshold"));
    serviceMenu->onChoose = [this](const std::string& value) { sheet_->setServiceThresholdText(value); };
    auto* reachabilityMenu = new AlertMenuField(holder);
    reachabilityMenu->setObjectName(name + QStringLiteral(".reachabilityThreshold"));
    reachabilityMenu->onChoose = [this](const std::string& value) { sheet_->setReachabilityThresholdText(value); };
    // The controls have different pointer types, so the list's element type is spelled out; it
    // could not be deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{resource, freshness, serviceMenu, reachabilityMenu}) {
        layout->addWidget(control);
    }
    layout->addWidget(thresholdProblemLabel(name, holder));
    layout->addStretch(1);
    // The widget pointers are captured by copy because the closure outlives this function and
    // references to the locals would dangle. The widgets themselves belong to the sheet's tree.
    refreshers_.push_back([=, this] {
        const auto kind = sheet_->selectedMetricOption().kind;
        title->setText(text(sheet_->thresholdTitle()));
        resource->setVisible(kind == Kind::resource);
        freshness->setVisible(kind == Kind::freshness);
        serviceMenu->setVisible(kind == Kind::service || kind == Kind::customCheck);
        reachabilityMenu->setVisible(kind == Kind::reachability);
        // The hidden fields are filled too, so a field already holds the draft's text when a
        // change of metric makes it visible.
        showText(resource, sheet_->draft().resourceThresholdText);
        showText(freshness, sheet_->draft().freshnessThresholdText);
        using S = DashboardServiceState;
        using R = DashboardReachabilityState;
        // A test can also report the unknown state, which stateColour handles, but it is not
        // offered here as a threshold.
        serviceMenu->setOptions(rawOptions({S::running, S::degraded, S::stopped}), sheet_->serviceThresholdText(),
                                QStringLiteral("—"));
        reachabilityMenu->setOptions(rawOptions({R::online, R::warning, R::critical, R::offline, R::stale}),
                                     sheet_->reachabilityThresholdText(), QStringLiteral("—"));
    });
    return holder;
}

// Stacks the metric cards above one row of condition, threshold and severity. The threshold is
// built here and not by thresholdColumn, because it adds preset chips and needs no other kind of
// control.
QWidget* AlertRulesModal::makeResourcesSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* layout = column(14, section);
    auto* cards = new QWidget(section);
    auto* cardRow = row(10, cards);
    for (const auto& metric : AlertRulesTexts::resourceMetricCards()) {
        auto* card = new AlertOptionCard(text(metric.title), text(metric.subtitle), AlertOptionCard::metricMetrics(), cards);
        card->setObjectName(QStringLiteral("alertRules.metric.") + qs(metric.metricID));
        // A copy of its own for the handlers, which run long after the loop variable is gone.
        const auto id = std::string(metric.metricID);
        // Choosing a metric goes through selectResourcePreset and not through a bare write of
        // metricID, so any change that belongs to it stays in sheet_.
        connect(card, &QAbstractButton::clicked, this, [this, id] { sheet_->selectResourcePreset(id); });
        cardRow->addWidget(card);
        refreshers_.push_back([this, card, id] { card->setSelected(sheet_->draft().metricID == id); });
    }
    layout->addWidget(alertSectionCard(text("Metrica resursa"),
                                       text("Cele mai utile semnale pentru v1: CPU, RAM si Disk."), {cards}, section));

    auto* ruleRow = new QWidget(section);
    auto* rowLayout = row(12, ruleRow);
    rowLayout->setAlignment(Qt::AlignTop);
    rowLayout->addWidget(conditionColumn(QStringLiteral("alertRules.resources"), ruleRow), 1, Qt::AlignTop);

    // Edits the same resourceThresholdText as the resource field of thresholdColumn, so both
    // always show the one value in the draft.
    auto* field = new KestrixTextField(text("85"), {}, true, ruleRow);
    field->setObjectName("alertRules.resources.threshold");
    connect(field, &QLineEdit::textEdited, this, [this](const QString& value) {
        edit([&](Draft& d) { d.resourceThresholdText = value.toStdString(); });
    });
    auto* presets = new QWidget(ruleRow);
    auto* presetRow = row(8, presets);
    for (const auto preset : AlertRulesTexts::resourceThresholdPresets()) {
        auto* chip = new AlertSelectionChip(qs(preset) + QStringLiteral("%"), presets);
        chip->setObjectName(QStringLiteral("alertRules.preset.") + qs(preset));
        const auto digits = std::string(preset);
        connect(chip, &QAbstractButton::clicked, this,
                [this, digits] { edit([&](Draft& d) { d.resourceThresholdText = digits; }); });
        presetRow->addWidget(chip);
        // Compares text, not numbers. For a chip with the digits 90, typing 90 selects it just as
        // a click would, while 90.0 leaves it unselected.
        refreshers_.push_back([this, chip, digits] { chip->setSelected(sheet_->draft().resourceThresholdText == digits); });
    }
    presetRow->addStretch(1);
    refreshers_.push_back([this, field] { showText(field, sheet_->draft().resourceThresholdText); });
    rowLayout->addWidget(alertLabelledColumn(text("Prag (%)"), 6,
                                             {field, thresholdProblemLabel(QStringLiteral("alertRules.resources"), ruleRow), presets},
                                             ruleRow),
                         1, Qt::AlignTop);
    rowLayout->addWidget(severityColumn(QStringLiteral("alertRules.resources"), ruleRow), 1, Qt::AlignTop);
    layout->addWidget(ruleRow);
    return section;
}

// Here the signal menu writes metricID directly. The new metric's kind then decides, on the next
// refresh, which control thresholdColumn shows beside it.
QWidget* AlertRulesModal::makeHostStateSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* layout = row(12, section);
    layout->setAlignment(Qt::AlignTop);
    auto* signal = new AlertMenuField(section);
    signal->setObjectName("alertRules.hostState.signal");
    signal->onChoose = [this](const std::string& id) { edit([&](Draft& d) { d.metricID = id; }); };
    refreshers_.push_back([this, signal] {
        std::vector<MenuOption> options;
        // metricOptions() takes no scope of its own, so it is asked only while this scope is the
        // chosen one. Otherwise the hidden menu could be filled with metrics of another section.
        if (sheet_->draft().scope == Scope::hostState) {
            for (const auto& option : sheet_->metricOptions()) options.push_back({option.id, option.title});
        }
        signal->setOptions(options, sheet_->draft().metricID, QStringLiteral("Nicio metrica"));
    });
    layout->addWidget(alertLabelledColumn(text("Semnal host"), 4, {signal}, section), 1, Qt::AlignTop);
    layout->addWidget(thresholdColumn(QStringLiteral("alertRules.hostState"), section), 1, Qt::AlignTop);
    layout->addWidget(severityColumn(QStringLiteral("alertRules.hostState"), section), 1, Qt::AlignTop);
    return section;
}

// Offers the services as chips under a search field, with a notice in their place when nothing
// matches. The chips depend on the hosts and the filter, so they are made in rebuildServiceChips
// and not here.
QWidget* AlertRulesModal::makeCommonServicesSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* layout = column(14, section);
    auto* list = new QWidget(section);
    auto* listLayout = column(10, list);
    serviceSearch_ = searchField(text("Filtreaza serviciile..."), list);
    serviceSearch_->setObjectName("alertRules.serviceSearch");
    connect(serviceSearch_, &KestrixSearchField::textChanged, this, [this](const QString& query) {
        sheet_->setServiceSearchQuery(query.toStdString());
        refresh_.schedule();
    });
    listLayout->addWidget(serviceSearch_);
    serviceChips_ = new AlertFlowLayout(list);
    serviceChips_->setObjectName("alertRules.serviceChips");
    listLayout->addWidget(serviceChips_);
    noServices_ = plainTextLabel(text("Nu am detectat servicii pentru filtrele curente."), T::sans(11, QFont::Normal),
                                 T::textMuted, list);
    noServices_->setObjectName("alertRules.noServices");
    noServices_->setContentsMargins(0, 8, 0, 8);
    listLayout->addWidget(noServices_);
    layout->addWidget(alertSectionCard(text("Servicii uzuale"),
                                       text("Serviciile cele mai folosite si cele detectate pe hosturile selectate."),
                                       {list}, section));
    auto* ruleRow = new QWidget(section);
    auto* rowLayout = row(12, ruleRow);
    rowLayout->setAlignment(Qt::AlignTop);
    rowLayout->addWidget(thresholdColumn(QStringLiteral("alertRules.commonServices"), ruleRow), 1, Qt::AlignTop);
    rowLayout->addWidget(severityColumn(QStringLiteral("alertRules.commonServices"), ruleRow), 1, Qt::AlignTop);
    layout->addWidget(ruleRow);
    refreshers_.push_back([this] { rebuildServiceChips(); });
    return section;
}

// Runs on every refresh but makes new chips only when the list has changed. Example: two services
// appear, their keys differ from the empty list, and two chips are built. Clicking one changes the
// metricID, the keys stay equal, and only the selection loop below runs.
void AlertRulesModal::rebuildServiceChips() {
    // In any other scope the list counts as empty, so leaving this scope drops the chips and
    // coming back builds them again.
    const auto options = sheet_->draft().scope == Scope::commonServices ? sheet_->commonServiceOptions()
                                                                        : std::vector<DashboardMetricOption>{};
    std::vector<std::string> keys;
    // The title is part of the key because the chip displays it, so a renamed service also forces
    // a rebuild. The newline keeps the parts distinct: without it, ab with c and a with bc would
    // give the same key.
    for (const auto& option : options) keys.push_back(option.id + '\n' + option.title);
    // Rebuilding on every refresh would replace buttons while the user is hovering over or
    // pressing them.
    if (keys != shownServiceChipKeys_) {
        shownServiceChipKeys_ = keys;
        std::vector<QWidget*> chips;
        for (const auto& option : options) {
            auto* chip = new AlertSelectionChip(qs(dashboardServiceIcon(option.title) + " " + option.title));
            chip->setObjectName(QStringLiteral("alertRules.service.") + qs(option.id));
            connect(chip, &QAbstractButton::clicked, this,
                    [this, id = option.id] { edit([&](Draft& d) { d.metricID = id; }); });
            chips.push_back(chip);
        }
        serviceChips_->setItems(chips);
    }
    for (auto* chip : serviceChips_->items()) {
        // The cast holds because only the AlertSelectionChip objects made above are put into
        // serviceChips_.
        auto* button = static_cast<AlertSelectionChip*>(chip);
        // The object name doubles as the record of which service a chip stands for, so the prefix
        // must match the one given when the chip was made.
        button->setSelected(button->objectName() == QStringLiteral("alertRules.service.") + qs(sheet_->draft().metricID));
    }
    serviceChips_->setVisible(!options.empty());
    noServices_->setVisible(options.empty());
    // Same guard as for the host search: the field is left alone while its text already equals the
    // query.
    if (serviceSearch_->text().toStdString() != sheet_->serviceSearchQuery()) {
        serviceSearch_->setText(qs(sheet_->serviceSearchQuery()));
    }
}

// Covers the three custom modes with one set of widgets. In service mode the name suggestions are
// shown and the script editor is hidden; in bash and python mode it is the reverse. Name,
// threshold, condition and severity stay visible in each mode, and typed values survive a switch
// because they live in the draft.
QWidget* AlertRulesModal::makeCustomSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* layout = column(14, section);

    auto* modeCards = new QWidget(section);
    auto* modeRow = row(10, modeCards);
    for (const auto mode : modes) {
        const auto card = AlertRulesTexts::customModeCard(mode);
        auto* button =
            new AlertOptionCard(text(card.title), text(card.subtitle), AlertOptionCard::customModeMetrics(), modeCards);
        button->setObjectName(QStringLiteral("alertRules.mode.") + qs(rawValue(mode)));
        connect(button, &QAbstractButton::clicked, this,
                [this, mode] { edit([&](Draft& d) { d.customMonitorMode = mode; }); });
        modeRow->addWidget(button);
        refreshers_.push_back([this, button, mode] { button->setSelected(sheet_->draft().customMonitorMode == mode); });
    }
    layout->addWidget(alertSectionCard(
        text("Tip monitorizare custom"),
        text("Poti monitoriza un serviciu propriu sau un script care intoarce succes/esec."), {modeCards}, section));

    // Name and expected state.
    auto* nameRow = new QWidget(section);
    auto* nameRowLayout = row(12, nameRow);
    nameRowLayout->setAlignment(Qt::AlignTop);
    auto* nameColumn = new QWidget(nameRow);
    auto* nameLayout = column(6, nameColumn);
    auto* nameLabel = plainTextLabel({}, T::sans(11, QFont::DemiBold), T::textSecondary, nameColumn);
    nameLayout->addWidget(nameLabel);
    auto* name = new KestrixTextField({}, {}, true, nameColumn);
    name->setObjectName("alertRules.customName");
    connect(name, &QLineEdit::textEdited, this,
            [this](const QString& value) { edit([&](Draft& d) { d.customName = value.toStdString(); }); });
    nameLayout->addWidget(name);
    auto* nameProblem = plainTextLabel({}, T::sans(10, QFont::Medium), T::red, nameColumn);
    nameProblem->setObjectName("alertRules.customNameProblem");
    nameProblem->setWordWrap(true);
    nameProblem->hide();
    nameLayout->addWidget(nameProblem);
    auto* suggestions = new AlertFlowLayout(nameColumn);
    suggestions->setContentsMargins(0, 4, 0, 0);
    std::vector<QWidget*> suggestionChips;
    for (const auto suggestion : AlertRulesTexts::nameSuggestions()) {
        auto* chip = new AlertSelectionChip(qs(suggestion));
        chip->setObjectName(QStringLiteral("alertRules.suggestion.") + qs(suggestion));
        const auto value = std::string(suggestion);
        connect(chip, &QAbstractButton::clicked, this, [this, value] { edit([&](Draft& d) { d.customName = value; }); });
        refreshers_.push_back([this, chip, value] {
            // Ignores letter case, so a typed name selects the matching suggestion however it is
            // capitalised. The draft keeps the user's own spelling.
            chip->setSelected(text::lowercased(sheet_->draft().customName) == text::lowercased(value));
        });
        suggestionChips.push_back(chip);
    }
    suggestions->setItems(suggestionChips);
    nameLayout->addWidget(suggestions);
    nameLayout->addStretch(1);
    nameRowLayout->addWidget(nameColumn, 1, Qt::AlignTop);
    nameRowLayout->addWidget(thresholdColumn(QStringLiteral("alertRules.custom"), nameRow), 1, Qt::AlignTop);
    layout->addWidget(nameRow);

    // Script editor.
    auto* script = new QWidget(section);
    auto* scriptLayout = column(6, script);
    auto* scriptHead = row(0);
    auto* scriptLabel = plainTextLabel({}, T::sans(11, QFont::DemiBold), T::textSecondary, script);
    auto* scriptHint = plainTextLabel({}, T::sans(10, QFont::Normal), T::textMuted, script);
    scriptHead->addWidget(scriptLabel);
    scriptHead->addStretch(1);
    scriptHead->addWidget(scriptHint);
    scriptLayout->addLayout(scriptHead);
    auto* editorFrame = new AlertRoundedPanel(T::surfaceRaised, T::border, 10, script);
    auto* frameLayout = column(0, editorFrame);
    frameLayout->setContentsMargins(10, 10, 10, 10);
    auto* editor = new QPlainTextEdit(editorFrame);
    editor->setObjectName("alertRules.script");
    editor->setFrameShape(QFrame::NoFrame);
    // The frame adds a margin of 10 above and below, so the editor and its panel come to at least
    // 150 together.
    editor->setMinimumHeight(150 - 20);
    editor->setFont(T::mono(12, QFont::Normal));
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }")
                              .arg(colour(T::textPrimary)));
    editor->viewport()->setAutoFillBackground(false);
    // QPlainTextEdit has no signal for user edits alone; textChanged also fires when a program
    // sets the text. Comparing with the draft stops an unchanged value from starting another edit.
    connect(editor, &QPlainTextEdit::textChanged, this, [this, editor] {
        const auto value = editor->toPlainText().toStdString();
        if (value != sheet_->draft().customScriptBody) edit([&](Draft& d) { d.customScriptBody = value; });
    });
    frameLayout->addWidget(editor);
    scriptLayout->addWidget(editorFrame);
    auto* shortcuts = new AlertFlowLayout(script);
    shortcuts->setObjectName("alertRules.scriptShortcuts");
    scriptLayout->addWidget(shortcuts);
    layout->addWidget(script);

    // Condition and severity.
    auto* conditionRow = new QWidget(section);
    auto* conditionLayout = row(12, conditionRow);
    conditionLayout->setAlignment(Qt::AlignTop);
    conditionLayout->addWidget(conditionColumn(QStringLiteral("alertRules.custom"), conditionRow), 1, Qt::AlignTop);
    conditionLayout->addWidget(severityColumn(QStringLiteral("alertRules.custom"), conditionRow), 1, Qt::AlignTop);
    layout->addWidget(conditionRow);

    // Remembers the script mode the shortcut chips were built for. It is shared because the
    // closure's own captures are constant inside it, and it starts empty so that the first script
    // mode always builds its chips.
    auto shownShortcutMode = std::make_shared<std::optional<Mode>>();
    refreshers_.push_back([=, this] {
        const auto& draft = sheet_->draft();
        const auto mode = draft.customMonitorMode;
        nameLabel->setText(text(AlertRulesTexts::nameLabel(mode)));
        name->setPlaceholderText(text(AlertRulesTexts::namePlaceholder(mode)));
        showText(name, draft.customName);
        const auto problem = sheet_->customNameProblem();
        nameProblem->setText(problem ? text(*problem) : QString());
        nameProblem->setVisible(problem.has_value());
        suggestions->setVisible(mode == Mode::service);
        script->setVisible(mode != Mode::service);
        scriptLabel->setText(text(AlertRulesTexts::scriptLabel(mode)));
        scriptHint->setText(text(AlertRulesTexts::scriptHint(mode)));
        // setPlainText resets the cursor and clears the undo history, so it is called only when
        // the draft was changed elsewhere, for instance by a template chip or by loading a rule.
        if (editor->toPlainText().toStdString() != draft.customScriptBody) {
            // Holds back textChanged for this write, since the text comes from the draft and need
            // not return to it.
            const QSignalBlocker blocker(editor);
            editor->setPlainText(qs(draft.customScriptBody));
        }
        // An empty optional compares unequal to any mode. Example: service to bash builds the bash
        // chips, back to service just hides them, bash again finds the mode unchanged and reuses
        // them, and python replaces them.
        if (mode != Mode::service && *shownShortcutMode != mode) {
            *shownShortcutMode = mode;
            std::vector<QWidget*> chips;
            // Inside this loop script is the template and hides the widget of the same name.
            for (const auto& script : AlertRulesTexts::customScriptTemplates(mode)) {
                auto* chip = new AlertSelectionChip(qs(script.label));
                chip->setObjectName(QStringLiteral("alertRules.template"));
                // The template's text is copied into the handler. A click replaces the whole
                // script in the draft, and the refresher then writes it into the editor.
                connect(chip, &QAbstractButton::clicked, this,
                        [this, body = script.text] { edit([&](Draft& d) { d.customScriptBody = body; }); });
                chips.push_back(chip);
            }
            using S = DashboardServiceState;
            for (const auto state : {S::running, S::degraded, S::stopped}) {
                auto* chip = new AlertSelectionChip(QStringLiteral("Expected ") + qs(rawValue(state)));
                chip->setObjectName(QStringLiteral("alertRules.expected.") + qs(rawValue(state)));
                // Marks this chip as one that stands for an expected state. The selection loop
                // below relies on the mark to tell these chips from the templates.
                chip->setProperty("state", qs(rawValue(state)));
                // Sets the same serviceThreshold that the threshold menu of this section shows, so
                // the chip and the menu always agree after a refresh.
                connect(chip, &QAbstractButton::clicked, this,
                        [this, state] { edit([&](Draft& d) { d.serviceThreshold = state; }); });
                chips.push_back(chip);
            }
            shortcuts->setItems(chips);
        }
        for (auto* item : shortcuts->items()) {
            // Template chips lack the property, which reads as an invalid QVariant and an empty
            // string, so they are skipped and never appear selected.
            const auto value = item->property("state").toString();
            if (!value.isEmpty()) {
                static_cast<AlertSelectionChip*>(item)->setSelected(value == qs(sheet_->serviceThresholdText()));
            }
        }
    });
    return section;
}

// Shows the rule as sheet_ words it, taken from the current draft on each refresh, so it follows
// unsaved edits too.
QWidget* AlertRulesModal::makePreviewCard(QWidget* parent) {
    auto* content = new QWidget(parent);
    auto* layout = column(10, content);
    formula_ = plainTextLabel({}, T::sans(12, QFont::DemiBold), T::textPrimary, content);
    formula_->setObjectName("alertRules.formula");
    formula_->setWordWrap(true);
    layout->addWidget(formula_);
    previewPills_ = new AlertFlowLayout(content);
    previewPills_->setObjectName("alertRules.previewPills");
    layout->addWidget(previewPills_);
    refreshers_.push_back([this] {
        formula_->setText(qs(sheet_->formulaText()));
        rebuildPreviewPills();
    });
    return alertSectionCard(text("Preview regula"), text("Formula finala pe care o vei salva."), {content}, parent);
}

// Unlike the service chips, the pills are made anew on every refresh: they have no handlers and no
// state to lose. An active rule gets three (host, metric, severity) and a paused one gets a
// fourth.
void AlertRulesModal::rebuildPreviewPills() {
    const auto& draft = sheet_->draft();
    const auto severity = severityColour(draft.severity);
    std::vector<QWidget*> pills{
        new KestrixPill(qs(text::uppercased(sheet_->formulaHostLabel())), T::textPrimary, T::surface, T::border),
        new KestrixPill(qs(text::uppercased(sheet_->formulaMetricTitle())), T::accentLight(),
                        T::withAlpha(T::accent(), 0.11), T::withAlpha(T::accent(), 0.28)),
        new KestrixPill(qs(text::uppercased(rawValue(draft.severity))), severity, T::withAlpha(severity, 0.14),
                        T::withAlpha(severity, 0.26)),
    };
    if (!draft.isEnabled) pills.push_back(new KestrixPill(text("PAUZATA"), T::textSecondary, T::surface, T::border));
    previewPills_->setItems(pills);
}

// Lays out every part of the test at once and lets the refresher choose. With no host to test on,
// only the notice is visible; with hosts, the controls appear, and below them the result or the
// error once there is one. refresh() hides the whole card outside the custom scope.
QWidget* AlertRulesModal::makeTestCard(QWidget* parent) {
    auto* panel = new QWidget(parent);
    auto* layout = column(10, panel);
    auto* noHost = plainTextLabel(text("Ai nevoie de un host SSH disponibil pentru a testa monitorul custom."),
                                  T::sans(11, QFont::Normal), T::textMuted, panel);
    noHost->setObjectName("alertRules.test.noHost");
    noHost->setWordWrap(true);
    layout->addWidget(noHost);

    auto* controls = new QWidget(panel);
    auto* controlsLayout = row(12, controls);
    controlsLayout->setAlignment(Qt::AlignTop);
    auto* hostMenu = new AlertMenuField(controls);
    hostMenu->setObjectName("alertRules.test.hostMenu");
    hostMenu->onChoose = [this](const std::string& key) { sheet_->setTestHostKey(key); };
    controlsLayout->addWidget(alertLabelledColumn(text("Host test"), 4, {hostMenu}, controls), 1, Qt::AlignTop);
    auto* runColumn = new QWidget(controls);
    auto* runLayout = column(8, runColumn);
    auto* run = new AlertActionButton(text("Ruleaza test"), T::sans(12, QFont::Bold), 38, 16, runColumn);
    run->setObjectName("alertRules.test.run");
    connect(run, &QAbstractButton::clicked, this, [this] { sheet_->runRuleTest(); });
    runLayout->addWidget(run, 0, Qt::AlignLeading);
    auto* hint = plainTextLabel(
        text("Testul ruleaza acelasi probe engine folosit de dashboard si iti intoarce starea detectata."),
        T::sans(10, QFont::Normal), T::textMuted, runColumn);
    hint->setWordWrap(true);
    runLayout->addWidget(hint);
    controlsLayout->addWidget(runColumn, 1, Qt::AlignTop);
    layout->addWidget(controls);

    auto* result = new AlertRoundedPanel(T::surface, T::border, 10, panel);
    result->setObjectName("alertRules.test.result");
    auto* resultLayout = row(10, result);
    resultLayout->setContentsMargins(12, 10, 12, 10);
    auto* dot = new StateDot(result);
    resultLayout->addWidget(dot, 0, Qt::AlignVCenter);
    auto* texts = column(4);
    auto* message = plainTextLabel({}, T::sans(12, QFont::Bold), T::textPrimary, result);
    message->setObjectName("alertRules.test.message");
    auto* details = plainTextLabel({}, T::sans(10, QFont::Normal), T::textMuted, result);
    details->setObjectName("alertRules.test.details");
    texts->addWidget(message);
    texts->addWidget(details);
    resultLayout->addLayout(texts);
    resultLayout->addStretch(1);
    auto* statePill = new KestrixPill({}, T::textSecondary, T::surface, T::border, result);
    statePill->setObjectName("alertRules.test.state");
    resultLayout->addWidget(statePill, 0, Qt::AlignVCenter);
    layout->addWidget(result);

    auto* error = plainTextLabel({}, T::sans(11, QFont::Normal), T::red, panel);
    error->setObjectName("alertRules.test.error");
    error->setWordWrap(true);
    layout->addWidget(error);

    refreshers_.push_back([=, this] {
        const auto options = sheet_->testHostOptions();
        noHost->setVisible(options.empty());
        // The notice and the controls exclude each other, both decided by the same list.
        controls->setVisible(!options.empty());
        hostMenu->setOptions(hostMenuOptions(options), sheet_->testHostKey(), QStringLiteral("Niciun host SSH"));
        const bool running = sheet_->isRunningTest();
        run->setText(text(running ? "Testez..." : "Ruleaza test"));
        run->setBusy(running);
        run->setLook(gradientOrFlat(sheet_->canRunTest()));
        // A disabled button emits no clicked signal, so a second test cannot be started from here
        // while one is running. The look follows canRunTest() alone, and the busy mark and the
        // label tell the user that it is working.
        run->setEnabled(sheet_->canRunTest() && !running);
        const auto& outcome = sheet_->testResult();
        // Requires a host as well as an outcome, so a result from an earlier test disappears when
        // the last host does, and the notice stands alone. The error below follows the same rule.
        result->setVisible(!options.empty() && outcome.has_value());
        // Without an outcome the old texts are left in place, which does no harm because the panel
        // is hidden by the line above.
        if (outcome) {
            const auto colour = stateColour(outcome->state);
            dot->setColour(colour);
            message->setText(qs(outcome->message));
            // For a host called web and a latency of 42 this reads "web · 42 ms".
            details->setText(qs(outcome->hostName + " · " + std::to_string(outcome->latencyMilliseconds) + " ms"));
            statePill->setText(qs(text::uppercased(rawValue(outcome->state))));
            statePill->setColors(colour, T::withAlpha(colour, 0.14), T::withAlpha(colour, 0.28));
            result->setColors(T::surface, T::withAlpha(colour, 0.22));
        }
        const auto& failure = sheet_->testErrorMessage();
        error->setVisible(!options.empty() && failure.has_value());
        error->setText(failure ? qs(*failure) : QString());
    });
    auto* card = alertSectionCard(text("Test rapid pe host"),
                                  text("Ruleaza monitorul custom pe un host SSH real inainte de save."), {panel}, parent);
    card->setObjectName("alertRules.testCard");
    return card;
}

// The description follows the chosen scope, so its text comes from a refresher, while the dot
// beside it is fixed when built.
QWidget* AlertRulesModal::makeScopeDescription(QWidget* parent) {
    auto* box = new AlertRoundedPanel(T::surfaceRaised, T::border, 10, parent);
    auto* layout = row(10, box);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->addWidget(new Circle(T::accentLight(), box), 0, Qt::AlignVCenter);
    scopeDescription_ = plainTextLabel({}, T::sans(11, QFont::Normal), T::textSecondary, box);
    scopeDescription_->setObjectName("alertRules.scopeDescription");
    scopeDescription_->setWordWrap(true);
    layout->addWidget(scopeDescription_, 1);
    refreshers_.push_back([this] { scopeDescription_->setText(text(sheet_->scopeDescription())); });
    return box;
}

// Makes the three switches from one table. The pointer to member says which flag of the draft a
// row edits, so another flag needs only another entry.
QWidget* AlertRulesModal::makeOptions(QWidget* parent) {
    auto* options = new QWidget(parent);
    auto* layout = column(4, options);
    struct Option {
        const char* label;
        // Used only in the toggle's object name, while label is the wording key the user sees
        // localised.
        const char* name;
        bool Draft::*field;
    };
    for (const auto& option : {Option{"Regula activa", "isEnabled", &Draft::isEnabled},
                               Option{"Notificare in-app", "notifyInApp", &Draft::notifyInApp},
                               Option{"Auto-exec remediere", "autoExecRemediation", &Draft::autoExecRemediation}}) {
        auto* line = new QWidget(options);
        line->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* lineLayout = row(0, line);
        lineLayout->setContentsMargins(0, 5, 0, 5);
        lineLayout->addWidget(plainTextLabel(text(option.label), T::sans(12, QFont::Normal), T::textSecondary, line));
        lineLayout->addStretch(1);
        auto* toggle = new KestrixToggle(false, line);
        toggle->setObjectName(QStringLiteral("alertRules.toggle.") + QString::fromLatin1(option.name));
        // Copied out because the handlers outlive option, which refers to a temporary list.
        const auto field = option.field;
        // toggled also fires when the refresher calls setChecked, so the handler edits only if the
        // draft differs. The member access binds more tightly than the comparison, so no brackets
        // are needed around it.
        connect(toggle, &QAbstractButton::toggled, this, [this, field](bool on) {
            if (sheet_->draft().*field != on) edit([&](Draft& d) { d.*field = on; });
        });
        lineLayout->addWidget(toggle);
        layout->addWidget(line);
        refreshers_.push_back([this, toggle, field] {
            // The toggle's own handler sees the draft already holds the value.
            if (toggle->isChecked() != sheet_->draft().*field) toggle->setChecked(sheet_->draft().*field);
        });
        // The list of commands goes directly beneath its own switch. The switch is passed along
        // because the box's refresher decides whether it can be used.
        if (field == &Draft::autoExecRemediation) layout->addWidget(makeRemediationCommands(toggle, options));
    }
    // The rows keep their own height; what is left over stays below them.
    layout->addStretch(1);
    return options;
}

// What the remediation would run, shown before it can be switched on; with nothing to run it cannot be.
QWidget* AlertRulesModal::makeRemediationCommands(QAbstractButton* toggle, QWidget* parent) {
    auto* box = new AlertRoundedPanel(T::surfaceRaised, T::border, 8, parent);
    box->setObjectName("alertRules.remediationCommands");
    auto* layout = column(4, box);
    layout->setContentsMargins(10, 8, 10, 8);
    auto* heading = plainTextLabel({}, T::sans(10, QFont::DemiBold), T::textSecondary, box);
    heading->setObjectName("alertRules.remediationCommands.heading");
    heading->setWordWrap(true);
    layout->addWidget(heading);
    auto* commands = plainTextLabel({}, T::mono(10, QFont::Normal), T::textPrimary, box);
    commands->setObjectName("alertRules.remediationCommands.list");
    // Lets the user select the commands and copy them, while the label stays read-only.
    commands->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(commands);
    refreshers_.push_back([this, toggle, heading, commands] {
        // Asked once per refresh, so the heading, the list and the switch all judge by the same
        // commands.
        const auto lines = sheet_->remediationCommands();
        heading->setText(text(lines.empty() ? "Nu există o remediere automată pentru acest monitor."
                                            : "Pe host rulează, în ordine, până reușește una:"));
        QStringList shown;
        for (const auto& line : lines) shown.push_back(visibleUTF8Text(line));
        commands->setText(shown.join(QLatin1Char('\n')));
        commands->setVisible(!lines.empty());
        // Switching off stays possible; switching on needs something shown to run.
        toggle->setEnabled(!lines.empty() || sheet_->draft().autoExecRemediation);
    });
    return box;
}

// The height of 66 is repeated in paintEvent, which draws the line above the footer, so both have
// to change together.
QWidget* AlertRulesModal::makeFooter() {
    auto* footer = new QWidget(this);
    footer->setFixedHeight(66);
    auto* layout = row(12, footer);
    layout->setContentsMargins(22, 14, 22, 14);
    const auto font = T::sans(12, QFont::DemiBold);
    auto* cancel = new AlertActionButton(text("Anuleaza"), font, 38, 18, footer);
    cancel->setObjectName("alertRules.cancel");
    cancel->setLook({AlertActionButton::Fill::none, {}, T::textSecondary, T::border});
    connect(cancel, &QAbstractButton::clicked, this, [this] { sheet_->cancelEditor(); });
    layout->addWidget(cancel);
    deleteButton_ = new AlertActionButton(text("Sterge"), font, 38, 18, footer);
    deleteButton_->setObjectName("alertRules.delete");
    deleteButton_->setLook({AlertActionButton::Fill::none, {}, T::red, T::withAlpha(T::red, 0.22)});
    connect(deleteButton_, &QAbstractButton::clicked, this, [this] {
        // Takes a copy of the ID, so the deletion may reset the draft without changing the value
        // it works with. The check covers a new rule, which has no ID and for which the button is
        // hidden.
        if (const auto id = sheet_->draft().existingRuleID) sheet_->deleteRule(*id);
    });
    layout->addWidget(deleteButton_);
    layout->addStretch(1);
    saveButton_ = new AlertActionButton({}, T::sans(12, QFont::Bold), 38, 18, footer);
    saveButton_->setObjectName("alertRules.save");
    connect(saveButton_, &QAbstractButton::clicked, this, [this] {
        // The failure message is read directly after this call, so saveRule() has to have set or
        // cleared it by the time it returns.
        sheet_->saveRule();
        // A save that did not reach the file is said at the top.
        if (sheet_->saveFailureMessage()) scroll_->verticalScrollBar()->setValue(0);
    });
    layout->addWidget(saveButton_);
    refreshers_.push_back([this] {
        const bool editing = sheet_->draft().existingRuleID.has_value();
        deleteButton_->setVisible(editing);
        saveButton_->setText(text(editing ? "💾 Actualizeaza regula" : "💾 Salveaza regula"));
        // The two labels differ in length, so the layout is told to ask for the button's size
        // again.
        saveButton_->updateGeometry();
        const bool valid = sheet_->isDraftValid();
        // Look and enabled state both follow isDraftValid(), so a draft with a problem cannot be
        // saved from here, and the button turns active in the refresh after the last problem is
        // solved.
        saveButton_->setLook(gradientOrFlat(valid));
        saveButton_->setEnabled(valid);
    });
    return footer;
}

// Brings every widget in line with the draft, in the order the refreshers were registered. It can
// run at any time and any number of times, so a refresher must give the same result when repeated
// and must write to an input only when its value differs, or it would disturb typing and set off
// new edits.
void AlertRulesModal::refresh() {
    const auto scope = sheet_->draft().scope;
    for (const auto& [sectionScope, section] : sections_) section->setVisible(sectionScope == scope);
    testCard_->setVisible(scope == Scope::customService);
    // The closures hold plain pointers, so the widgets they capture must live as long as the
    // sheet. The make methods add to refreshers_ and belong in the constructor: calling one from a
    // refresher would grow the container while this loop walks it.
    for (const auto& refresher : refreshers_) refresher();
}

}  // namespace kestrix
