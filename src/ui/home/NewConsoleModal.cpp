/*
 * Builds and drives the sheet in which an SSH or RDP connection is typed, tested and saved. The
 * typed values live in form_, which free functions such as submit, beginSSHTest and keepBothHosts
 * check and change; refresh() then copies form_ and the app state back into the widgets. State
 * changes arrive through stateChanged(), test results through the completion handlers in
 * startTest(). The constructor has to build the child widgets before the first refresh(), which
 * uses them without null checks. Closing goes through the state, so the sheet does not delete
 * itself.
 */
#include "ui/home/NewConsoleModal.hpp"

#include "ui/widgets/KestrixText.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <boost/asio/co_spawn.hpp>

#include "ssh/core/SSHError.hpp"
#include "state/AppState.hpp"
#include "ui/home/ConnectionSheetParts.hpp"
#include "ui/home/ConnectionTestText.hpp"
#include "ui/home/RDPConnectionFields.hpp"
#include "ui/home/SSHConnectionFields.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

using namespace ConnectionSheetParts;

namespace {


QLabel* cardLabel(const QString& text, const QFont& font, const QColor& tint, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("color: " + colour(tint) + "; background: transparent; border: none;");
    // Lets presses on the icon or text fall through to the card button that holds the label, so
    // the whole card acts as one button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

// agentEnabled_ and editingHostID_ keep the values seen at opening; stateChanged() compares
// against them to tell a real change from an unrelated notice about the same state field.
NewConsoleModal::NewConsoleModal(AppState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      agentEnabled_(state.preferences().sshAgentEnabled),
      editingHostID_(state.editingHostID()),
      refresher_(this, [this] { refresh(); }) {
    setObjectName("newConsoleModal");
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the surface colour, border and rounded corners would be missing.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(sheetWidth);
    // The id selector limits the border and radius to the sheet; bare declarations would cascade
    // to the child widgets as well.
    setStyleSheet("#newConsoleModal { background: " + colour(KestrixTheme::surface) + "; border: 1px solid " +
                  colour(KestrixTheme::borderStrong) + "; border-radius: 14px; }");
    // Runs before the field widgets are created, so they start from a form that already holds the
    // edited host's values.
    handleAppear(form_, state_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header());

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("newConsoleScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }");
    auto* middle = new QWidget(scroll_);
    auto* content = new QVBoxLayout(middle);
    content->setContentsMargins(22, 8, 22, 18);
    content->setSpacing(18);
    content->addWidget(connectionTypeCards());
    // The two callbacks are positional: the first asks for a refresh after an edit, the second
    // starts the test. Passing false picks the SSH branch of startTest(), true the RDP one.
    sshFields_ = new SSHConnectionFields(state_, form_, {[this] { refresher_.schedule(); }, [this] { startTest(false); }}, middle);
    rdpFields_ = new RDPConnectionFields(state_, form_, {[this] { refresher_.schedule(); }, [this] { startTest(true); }}, middle);
    content->addWidget(sshFields_);
    content->addWidget(rdpFields_);
    // Takes up spare height, so a short form stays at the top instead of being spread over the
    // scroll area.
    content->addStretch(1);
    scroll_->setWidget(middle);
    // With the sole stretch factor in the column, the scroll area absorbs height changes while the
    // header, notices and footer stay outside it and remain in view.
    column->addWidget(scroll_, 1);
    column->addWidget(duplicateNotice());
    column->addWidget(submitError());
    column->addWidget(footer());

    // Connected after the widgets exist, because a state change can lead to refresh(), which
    // touches nearly the whole sheet.
    stateConnection_ = state_.changed.connect([this](AppStateField field) { stateChanged(static_cast<int>(field)); });
    refresh();
}

QWidget* NewConsoleModal::header() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(22, 18, 22, 8);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    // Title and subtitle stay empty here; refresh() fills them, since the wording depends on
    // whether a host is being edited and that can change while the sheet is open.
    title_ = new QLabel(box);
    title_->setObjectName("newConsoleTitle");
    title_->setFont(KestrixTheme::sans(17, QFont::Bold));
    title_->setStyleSheet("color: " + colour(KestrixTheme::textPrimary) + ";");
    subtitle_ = new QLabel(box);
    subtitle_->setObjectName("newConsoleSubtitle");
    subtitle_->setFont(KestrixTheme::sans(12, QFont::Normal));
    subtitle_->setStyleSheet("color: " + colour(KestrixTheme::textMuted) + ";");
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    row->addLayout(titles);
    row->addStretch(1);
    auto* close = new QPushButton(QString::fromUtf8("\u2715"), box);
    close->setObjectName("newConsoleClose");
    close->setFixedSize(26, 26);
    close->setCursor(Qt::PointingHandCursor);
    close->setFont(KestrixTheme::sans(13, QFont::DemiBold));
    close->setStyleSheet("QPushButton { color: " + colour(KestrixTheme::textSecondary) + "; background: " +
                         colour(KestrixTheme::surfaceRaised) + "; border: none; border-radius: 7px; }");
    connect(close, &QPushButton::clicked, this, [this] { dismiss(); });
    row->addWidget(close, 0, Qt::AlignVCenter);
    return box;
}

QWidget* NewConsoleModal::connectionTypeCards() {
    const auto text = [&](const char* key) { return fromUTF8(state_.localizedText(key)); };
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    sshCard_ = connectionTypeCard(QString::fromUtf8("🔐"), text("SSH / Terminal"), text("Linux · Unix · macOS"),
                                  text("Key, parolă, agent"), ConnectionType::ssh);
    sshCard_->setObjectName("sshCard");
    rdpCard_ = connectionTypeCard(QString::fromUtf8("🖥"), text("RDP / Desktop"), text("Windows Server · PC"),
                                  text("NLA, clipboard"), ConnectionType::rdp);
    rdpCard_->setObjectName("rdpCard");
    row->addWidget(sshCard_, 1);
    row->addWidget(rdpCard_, 1);
    return box;
}

QPushButton* NewConsoleModal::connectionTypeCard(const QString& icon, const QString& title, const QString& firstLine,
                                                 const QString& secondLine, ConnectionType type) {
    // Created as a child of the sheet, then reparented to the row's box when connectionTypeCards()
    // adds it to that layout.
    auto* card = new QPushButton(this);
    card->setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 14, 12, 14);
    column->setSpacing(5);
    column->addWidget(cardLabel(icon, KestrixTheme::sans(26, QFont::Normal), KestrixTheme::textPrimary, card));
    column->addWidget(cardLabel(title, KestrixTheme::sans(13, QFont::Bold), KestrixTheme::textPrimary, card));
    column->addWidget(cardLabel(firstLine, KestrixTheme::sans(10, QFont::Normal), KestrixTheme::textMuted, card));
    column->addWidget(cardLabel(secondLine, KestrixTheme::sans(10, QFont::Normal), KestrixTheme::textMuted, card));
    // QPushButton computes its size hint from its own text and icon, both empty here, and ignores
    // the layout inside it. Without this minimum the four labels would be squeezed into the height
    // of a plain button.
    card->setMinimumHeight(column->sizeHint().height());
    connect(card, &QPushButton::clicked, this, [this, type] { selectConnectionType(type); });
    return card;
}

QWidget* NewConsoleModal::footer() {
    auto* box = new QWidget(this);
    box->setObjectName("newConsoleFooter");
    box->setAttribute(Qt::WA_StyledBackground, true);
    box->setStyleSheet("#newConsoleFooter { border: none; border-top: 1px solid " + colour(KestrixTheme::borderSubtle) +
                       "; background: transparent; }");
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(22, 14, 22, 14);
    row->setSpacing(10);
    auto* cancel = new QPushButton(fromUTF8(state_.localizedText("Anulează")), box);
    cancel->setObjectName("newConsoleCancel");
    cancel->setFixedHeight(34);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setFont(KestrixTheme::sans(12, QFont::DemiBold));
    cancel->setStyleSheet("QPushButton { color: " + colour(KestrixTheme::textSecondary) +
                          "; background: transparent; border: 1px solid " + colour(KestrixTheme::border) +
                          "; border-radius: 8px; padding: 0 18px; }");
    connect(cancel, &QPushButton::clicked, this, [this] { dismiss(); });
    row->addWidget(cancel);
    row->addStretch(1);
    // Gets its caption in refresh(), which switches between the Save and Connect wording; the
    // click goes to submit() in both cases.
    primary_ = new QPushButton(box);
    primary_->setObjectName("newConsolePrimary");
    primary_->setFixedHeight(34);
    primary_->setCursor(Qt::PointingHandCursor);
    primary_->setFont(KestrixTheme::sans(12, QFont::Bold));
    primary_->setStyleSheet(QString("QPushButton { color: white; border: none; border-radius: 8px; padding: 0 18px; "
                                    "background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }")
                                .arg(colour(KestrixTheme::accent()), colour(KestrixTheme::accentLight())));
    connect(primary_, &QPushButton::clicked, this, [this] { submit(); });
    row->addWidget(primary_);
    return box;
}

// A refused Connect or Save says why just above its button, whatever part of the form is scrolled into view.
QLabel* NewConsoleModal::submitError() {
    submitError_ = new QLabel(this);
    submitError_->setObjectName("newConsoleSubmitError");
    // QLabel guesses the format by default and would render a message that looks like markup;
    // plain text shows it literally.
    submitError_->setTextFormat(Qt::PlainText);
    submitError_->setWordWrap(true);
    submitError_->setFont(KestrixTheme::sans(12, QFont::DemiBold));
    submitError_->setStyleSheet("#newConsoleSubmitError { color: " + colour(KestrixTheme::red) + "; background: " +
                                colour(KestrixTheme::redTint) + "; border: none; border-top: 1px solid " +
                                colour(KestrixTheme::withAlpha(KestrixTheme::red, 0.35)) + "; padding: 10px 22px; }");
    submitError_->hide();
    return submitError_;
}

// Builds the notice once and keeps it hidden. refresh() writes its text and shows it while
// duplicateNoticeHost() returns a host, so the buttons need no host of their own: both actions
// work from form_ and the state.
QWidget* NewConsoleModal::duplicateNotice() {
    duplicateNotice_ = new QWidget(this);
    duplicateNotice_->setObjectName("newConsoleDuplicate");
    duplicateNotice_->setAttribute(Qt::WA_StyledBackground, true);
    duplicateNotice_->setStyleSheet("#newConsoleDuplicate { border: none; border-top: 1px solid " +
                                    colour(KestrixTheme::withAlpha(KestrixTheme::amber, 0.35)) + "; background: " +
                                    colour(KestrixTheme::withAlpha(KestrixTheme::amber, 0.08)) + "; }");
    auto* column = new QVBoxLayout(duplicateNotice_);
    column->setContentsMargins(22, 12, 22, 12);
    column->setSpacing(10);
    duplicateText_ = new QLabel(duplicateNotice_);
    duplicateText_->setObjectName("newConsoleDuplicate.text");
    // The text contains a saved host's name, user and address, which must appear as typed and not
    // be interpreted as rich text.
    duplicateText_->setTextFormat(Qt::PlainText);
    duplicateText_->setWordWrap(true);
    duplicateText_->setFont(KestrixTheme::sans(12, QFont::Normal));
    duplicateText_->setStyleSheet("color: " + colour(KestrixTheme::textPrimary) + "; background: transparent;");
    column->addWidget(duplicateText_);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    // Appends to the button row as it creates, so the order of the calls below is the order on
    // screen. A strong button gets bolder, brighter text and a raised background.
    const auto button = [&](const char* key, const char* name, bool strong) {
        auto* pushButton = new QPushButton(fromUTF8(state_.localizedText(key)), duplicateNotice_);
        pushButton->setObjectName(name);
        pushButton->setFixedHeight(30);
        pushButton->setCursor(Qt::PointingHandCursor);
        pushButton->setFont(KestrixTheme::sans(12, strong ? QFont::Bold : QFont::DemiBold));
        pushButton->setStyleSheet("QPushButton { color: " +
                                  colour(strong ? KestrixTheme::textPrimary : KestrixTheme::textSecondary) +
                                  "; background: " + colour(strong ? KestrixTheme::surfaceRaised : QColor(Qt::transparent)) +
                                  "; border: 1px solid " + colour(KestrixTheme::border) +
                                  "; border-radius: 8px; padding: 0 14px; }");
        buttons->addWidget(pushButton);
        return pushButton;
    };
    auto* open = button("Deschide hostul salvat", "newConsoleDuplicate.open", true);
    auto* keep = button("Păstrează ambele", "newConsoleDuplicate.keepBoth", false);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // A done action closes the sheet through the state, which may delete this widget later.
    connect(open, &QPushButton::clicked, this, [this] {
        // False means the sheet stays open, so the refresh shows whatever the action left in
        // form_, such as an error. After true nothing more is touched here.
        if (!openDuplicateSavedHost(form_, state_)) refresh();
    });
    connect(keep, &QPushButton::clicked, this, [this] {
        if (!keepBothHosts(form_, state_)) refresh();
    });
    duplicateNotice_->hide();
    return duplicateNotice_;
}

void NewConsoleModal::selectConnectionType(ConnectionType type) {
    // The kestrix:: prefix is required: the member of the same name hides the free function inside
    // this class. The same holds for submit().
    kestrix::selectConnectionType(form_, state_, type);
    refresh();
}

// A false result covers more than a refusal: the sheet also stays open at the duplicate notice or
// while it waits for credentials to be stored. showRefusedField() comes after refresh() because
// the refresh settles visibility and layout, which the scrolling relies on.
void NewConsoleModal::submit() {
    // A successful submit closes the sheet through the state, which may delete this widget later.
    if (kestrix::submit(form_, state_)) return;
    refresh();
    showRefusedField();
}

// Scrolls to and focuses the input named by form_.invalidField, looked up in the fields of the
// chosen connection type. Does nothing when no field is marked, when that type has no such input,
// or when the input is hidden.
void NewConsoleModal::showRefusedField() {
    if (!form_.invalidField) return;
    QLineEdit* field = form_.type == ConnectionType::rdp ? rdpFields_->field(*form_.invalidField)
                                                         : sshFields_->field(*form_.invalidField);
    if (!field || !field->isVisible()) return;
    // With its label, which sits in the same box.
    scroll_->ensureWidgetVisible(field->parentWidget(), 20, 12);
    field->setFocus(Qt::OtherFocusReason);
}

// Reached from both the close cross and Cancel. Nothing is submitted, and a running test is not
// cancelled; its handler copes with the sheet being gone.
void NewConsoleModal::dismiss() { state_.showNewConsole(false); }

// Begins a test by letting beginRDPTest() or beginSSHTest() validate the form and return a
// request. Without a request the reason is shown and the bad field focused. Otherwise the test
// runs as a coroutine on the main executor, and its handler applies the result later.
void NewConsoleModal::startTest(bool rdp) {
    // The coroutine can outlive the sheet. QPointer turns null when the widget is destroyed, so
    // the handlers can check it before touching form_; a captured this would dangle.
    QPointer<NewConsoleModal> sheet(this);
    if (rdp) {
        const auto request = beginRDPTest(form_);
        if (!request) {
            refresh();
            showRefusedField();
            return;
        }
        // The generation travels with the handler. If a test starts under generation 3 and an edit
        // moves the form to 4, finishRDPTest() returns false and the late result leaves the row
        // unchanged.
        boost::asio::co_spawn(
            state_.mainExecutor(),
            state_.testRDPConnection(request->hostName, request->port, request->userName, request->securityMode),
            [sheet, generation = request->generation](std::exception_ptr error, RDPConnectionTestResult result) {
                if (!sheet) return;
                // A thrown exception comes with a merely default-constructed result, so it is
                // replaced by an explicit failure that the row can display.
                if (error) result = RDPConnectionTestResult{false, "Testul RDP a eșuat.", std::nullopt};
                if (finishRDPTest(sheet->form_, generation, result)) sheet->refresh();
                // Emitted for a dropped result too, so it signals that a test ended, not that its
                // result was applied. The argument is true for RDP and false for SSH.
                emit sheet->testFinished(true);
            });
    } else {
        const auto request = beginSSHTest(form_, state_);
        if (!request) {
            refresh();
            showRefusedField();
            return;
        }
        boost::asio::co_spawn(
            state_.mainExecutor(),
            state_.testSSHConnection(request->hostName, request->port, request->userName, request->method,
                                     request->proxyJump),
            [sheet, generation = request->generation](std::exception_ptr error, SSHConnectionTestResult result) {
                if (!sheet) return;
                // Only the message is replaced here; the other members keep the
                // default-constructed values that co_spawn passes along with an exception.
                if (error) result.message = SSHError::unknown().description();
                if (finishSSHTest(sheet->form_, generation, result)) sheet->refresh();
                emit sheet->testFinished(false);
            });
    }
    // Shows the testing status that the begin function has just written into form_.
    refresh();
}

// Reacts to three state fields, then requests a refresh. A finished credential save that closes
// the sheet returns early; one that leaves it open falls through, so the reason it stored in form_
// gets shown.
void NewConsoleModal::stateChanged(int changedField) {
    const auto field = static_cast<AppStateField>(changedField);
    if (field == AppStateField::preferences) {
        const bool enabled = state_.preferences().sshAgentEnabled;
        // Preferences can change for other reasons, and the agent rule should be applied just when
        // this setting flips.
        if (enabled != agentEnabled_) {
            agentEnabled_ = enabled;
            handleAgentSettingChange(form_, enabled);
        }
    }
    // Closing the sheet may delete this widget later, never now.
    if (field == AppStateField::sshCredentialSave && kestrix::finishCredentialSave(form_, state_)) return;
    // Navigation notices that leave the edited host alone must not reload the form, or values
    // being typed could be replaced.
    if (field == AppStateField::navigation && state_.editingHostID() != editingHostID_) {
        editingHostID_ = state_.editingHostID();
        reloadEditingState(form_, state_);
    }
    // Also runs for fields without a branch above: refresh() reads saved hosts and localized texts
    // from the state, so those changes can alter the sheet as well.
    refresher_.schedule();
}

// Rewrites the widgets from form_ and the state, and can be called repeatedly. The duplicate host
// is looked up afresh on each call, so the notice disappears once the typed values stop matching.
void NewConsoleModal::refresh() {
    const auto text = [&](const char* key) { return fromUTF8(state_.localizedText(key)); };
    const bool editing = state_.editingHost().has_value();
    title_->setText(editing ? text("Editează Conexiune") : text("Consolă Nouă"));
    subtitle_->setText(editing ? text("Actualizează hostul și setările conexiunii") : text("SSH terminal sau Remote Desktop"));
    primary_->setText(QString::fromUtf8("\u26a1 ") + (editing ? text("Salvează") : text("Conectează")));
    for (auto* card : {sshCard_, rdpCard_}) {
        // Two booleans are compared so one line serves both cards. With RDP chosen, the SSH card
        // gives true == false, not selected, and the RDP card false == false, selected.
        const bool selected = (card == sshCard_) == (form_.type == ConnectionType::ssh);
        card->setProperty("selected", selected);
        card->setStyleSheet(QString("QPushButton { background: %1; border: 2px solid %2; border-radius: 10px; }")
                                .arg(colour(selected ? KestrixTheme::withAlpha(KestrixTheme::accent(), 0.11)
                                                     : KestrixTheme::surfaceRaised),
                                     colour(selected ? KestrixTheme::accent() : KestrixTheme::border)));
    }
    const bool rdp = form_.type == ConnectionType::rdp;
    // Both field groups stay alive and just swap visibility. SSH and RDP inputs have separate
    // members in form_, so switching cards does not mix their hosts, users or passwords.
    sshFields_->setVisible(!rdp);
    rdpFields_->setVisible(rdp);
    sshFields_->refresh();
    rdpFields_->refresh();
    const auto duplicate = duplicateNoticeHost(form_, state_);
    if (duplicate) {
        // Fills one placeholder with the whole host line: name db, user root, address db1 and port
        // 22 give "db · root@db1:22".
        duplicateText_->setText(fromUTF8(state_.localizedFormat(
            "newConsole.duplicateHost", {duplicate->name + " \u00b7 " + duplicate->user + "@" + duplicate->address + ":" +
                                             std::to_string(duplicate->port)})));
    }
    duplicateNotice_->setVisible(duplicate.has_value());
    submitError_->setText(visibleText(connectionTestText(form_.submitError)));
    submitError_->setVisible(!form_.submitError.empty());
    // Lays the content out at its new height now, not turns later, so no field is drawn squeezed in between.
    scroll_->widget()->layout()->activate();
    // sendEvent() delivers at once, making the scroll area resize its content before this function
    // returns. The event can live on the stack because sendEvent(), unlike postEvent(), does not
    // take ownership.
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll_, &relayout);
    // sizeHint() depends on the content just laid out, so the parent layout has to be told to ask
    // for it again.
    updateGeometry();
}

// QScrollArea caps its own hint, so the plain layout total would not follow a tall form. Removing
// that hint leaves the height of the parts around the scroll area, to which the real content
// height is added, up to 620. With a layout hint of 400 and a scroll hint of 200, content of 350
// gives 550 and content of 900 gives 820; beyond the cap the form scrolls.
QSize NewConsoleModal::sizeHint() const {
    const auto chrome = QWidget::sizeHint().height() - scroll_->sizeHint().height();
    const auto content = scroll_->widget()->sizeHint().height();
    return {sheetWidth, chrome + std::min(content, 620)};
}

}  // namespace kestrix
