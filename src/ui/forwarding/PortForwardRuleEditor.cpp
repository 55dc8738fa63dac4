#include "ui/forwarding/PortForwardRuleEditor.hpp"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "state/AppState.hpp"
#include "ui/home/ConnectionSheetParts.hpp"
#include "ui/home/HomeFormFields.hpp"
#include "ui/widgets/KestrixCompactSelectLabel.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixRuledStrip.hpp"
#include "ui/widgets/KestrixFieldMark.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixToggle.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;
using ConnectionSheetParts::fromUTF8;
using ConnectionSheetParts::toUTF8;
namespace EditorState = PortForwardRuleEditorState;

namespace {

QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }

// Two fixed texts stacked with 3 points between them, as the toggle rows show them.
QWidget* toggleTexts(const QString& title, const QString& detail, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(plainTextLabel(title, T::sans(12, QFont::DemiBold), T::textPrimary, box));
    auto* note = plainTextLabel(detail, T::sans(11, QFont::Normal), T::textMuted, box);
    note->setWordWrap(true);
    column->addWidget(note);
    return box;
}

}  // namespace

PortForwardRuleEditor::PortForwardRuleEditor(AppState& state, std::optional<UUID> editingRuleID, std::function<void()> close,
                                             QWidget* parent)
    : QWidget(parent),
      state_(state),
      editingRuleID_(std::move(editingRuleID)),
      close_(std::move(close)),
      inputs_(EditorState::inputs(state_, editingRuleID_)),
      refresher_(this, [this] { refresh(); }) {
    setObjectName("portForwardRuleEditor");
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(panelWidth);
    setStyleSheet("#portForwardRuleEditor { background: " + css(T::surface) + "; border: 1px solid " + css(T::borderStrong) +
                  "; border-radius: 14px; }");
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(T::withAlpha(Qt::black, 0.7));
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 12);
    setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = header();
    column->addWidget(header_);
    column->addWidget(form(), 1);
    // A refused save says why just above its button, whatever part of the form is scrolled into view.
    errorBanner_ = plainTextLabel({}, T::sans(12, QFont::DemiBold), T::red, this);
    errorBanner_->setObjectName("forwardEditorError");
    errorBanner_->setWordWrap(true);
    errorBanner_->setAttribute(Qt::WA_StyledBackground, true);
    errorBanner_->setStyleSheet("#forwardEditorError { color: " + css(T::red) + "; background: " + css(T::redTint) +
                                "; border: none; border-top: 1px solid " + css(T::withAlpha(T::red, 0.35)) +
                                "; padding: 10px 22px; }");
    errorBanner_->hide();
    column->addWidget(errorBanner_);
    footer_ = footer();
    column->addWidget(footer_);

    loadInitialValues();
    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        if (field != AppStateField::hosts && field != AppStateField::forwards && field != AppStateField::navigation) return;
        inputs_ = EditorState::inputs(state_, editingRuleID_);
        rebuildHostMenu();
        refresher_.schedule();
    });
}

QSize PortForwardRuleEditor::sizeHint() const {
    // Wrapped texts are measured at the panel's width, not at their narrower preferred one.
    const auto* content = scroll_->widget();
    const int formHeight = content->hasHeightForWidth() ? content->heightForWidth(panelWidth) : content->sizeHint().height();
    return {panelWidth, header_->sizeHint().height() + formHeight + footer_->sizeHint().height()};
}

void PortForwardRuleEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close_();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString PortForwardRuleEditor::text(const char* key) const { return fromUTF8(state_.localizedText(key)); }

QWidget* PortForwardRuleEditor::header() {
    auto* box = new KestrixRuledStrip(Qt::transparent, Qt::BottomEdge, this);
    box->setObjectName("forwardEditorHeader");
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(22, 18, 22, 14);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    title_ = plainTextLabel({}, T::sans(17, QFont::Bold), T::textPrimary, box);
    title_->setObjectName("forwardEditorTitle");
    titles->addWidget(title_);
    titles->addWidget(plainTextLabel(text("MVP-ul curent suportă Local Forward cu runtime SSH intern."),
                                     T::sans(12, QFont::Normal), T::textMuted, box));
    row->addLayout(titles);
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("\u2715"), box);
    close->setObjectName("forwardEditorClose");
    close->setFixedSize(26, 26);
    close->setCursor(Qt::PointingHandCursor);
    close->setFont(T::sans(13, QFont::DemiBold));
    close->setStyleSheet("QPushButton { color: " + css(T::textSecondary) + "; background: " + css(T::surfaceRaised) +
                         "; border: none; border-radius: 7px; }");
    connect(close, &QPushButton::clicked, this, [this] { close_(); });
    row->addWidget(close, 0, Qt::AlignVCenter);
    return box;
}

QWidget* PortForwardRuleEditor::form() {
    auto* scroll = scroll_ = new QScrollArea(this);
    scroll->setObjectName("forwardEditorScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }");
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(22, 16, 22, 18);
    column->setSpacing(12);
    section("Tip", kindRow(content), column, "forwardEditorKindSection");
    section("Host SSH", hostPicker(content), column, "forwardEditorHostSection");
    section("Configurare", configuration(content), column, "forwardEditorConfigurationSection");
    section("Comportament", autoStartRow(content), column, "forwardEditorBehaviourSection");
    warningSection_ = section("Avertisment", exposureConfirmation(content), column, "forwardEditorWarningSection");

    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QFrame* PortForwardRuleEditor::section(const char* title, QWidget* content, QVBoxLayout* column, const QString& objectName) {
    auto* card = new QFrame(column->parentWidget());
    card->setObjectName(objectName);
    card->setStyleSheet("#" + objectName + " { background: " + css(T::surfaceRaised) + "; border: 1px solid " + css(T::border) +
                        "; border-radius: 12px; }");
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(14, 12, 14, 14);
    inner->setSpacing(10);
    inner->addWidget(plainTextLabel(text(title), T::sans(12, QFont::Bold), T::textSecondary, card));
    content->setParent(card);
    inner->addWidget(content);
    column->addWidget(card);
    return card;
}

QWidget* PortForwardRuleEditor::kindRow(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* pill = new KestrixPill(text("Local Forward").toUpper(), T::accentLight(), T::withAlpha(T::accent(), 0.11),
                                 T::withAlpha(T::accent(), 0.30), box);
    pill->setObjectName("forwardEditorKindPill");
    row->addWidget(pill, 0, Qt::AlignVCenter);
    row->addWidget(plainTextLabel(text("Remote Forward și SOCKS vin după MVP."), T::sans(11, QFont::Normal), T::textMuted, box), 1,
                   Qt::AlignVCenter);
    return box;
}

QWidget* PortForwardRuleEditor::hostPicker(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    hostLabel_ = new KestrixCompactSelectLabel({}, 220, QWIDGETSIZE_MAX, 30, box);
    hostLabel_->setObjectName("forwardEditorHostPicker");
    hostLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    hostMenu_ = new QMenu(hostLabel_);
    hostMenu_->setObjectName("forwardEditorHostMenu");
    connect(hostLabel_, &QAbstractButton::clicked, this,
            [this] { hostMenu_->popup(hostLabel_->mapToGlobal(QPoint(0, hostLabel_->height()))); });
    column->addWidget(hostLabel_);
    hostCaption_ = plainTextLabel({}, T::mono(11, QFont::Normal), T::textMuted, box);
    hostCaption_->setObjectName("forwardEditorHostCaption");
    column->addWidget(hostCaption_);
    return box;
}

QLineEdit* PortForwardRuleEditor::boundField(const QString& placeholder, bool mono, const QString& objectName,
                                             std::string PortForwardRuleDraft::*value, QWidget* parent) {
    auto* field = new KestrixTextField(placeholder, {}, mono, parent);
    field->setObjectName(objectName);
    connect(field, &QLineEdit::textEdited, this, [this, value](const QString& typed) {
        draft_.*value = toUTF8(typed);
        draft_.errorField.reset();
        if (value == &PortForwardRuleDraft::localAddress) EditorState::localAddressChanged(draft_);
        refresher_.schedule();
    });
    return field;
}

QWidget* PortForwardRuleEditor::configuration(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    nameField_ = boundField(QStringLiteral("ex: Prod PostgreSQL"), false, "forwardEditorName", &PortForwardRuleDraft::name, box);
    column->addWidget(ConnectionSheetParts::labeled(text("Nume regulă (opțional)"), nameField_, box));

    const auto endpointRow = [&](const char* addressLabel, const QString& addressPlaceholder, QLineEdit*& address,
                                 const QString& addressName, std::string PortForwardRuleDraft::*addressValue, const char* portLabel,
                                 QLineEdit*& port, const QString& portName, std::string PortForwardRuleDraft::*portValue) {
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        address = boundField(addressPlaceholder, true, addressName, addressValue, box);
        row->addWidget(ConnectionSheetParts::labeled(text(addressLabel), address, box), 1, Qt::AlignVCenter);
        port = boundField(QStringLiteral("5432"), true, portName, portValue, box);
        auto* portBox = ConnectionSheetParts::labeled(text(portLabel), port, box);
        portBox->setFixedWidth(120);
        row->addWidget(portBox, 0, Qt::AlignVCenter);
        column->addLayout(row);
    };
    endpointRow("Adresă locală", QStringLiteral("127.0.0.1"), localAddressField_, "forwardEditorLocalAddress",
                &PortForwardRuleDraft::localAddress, "Port local", localPortField_, "forwardEditorLocalPort",
                &PortForwardRuleDraft::localPort);
    endpointRow("Destinație remote", QStringLiteral("prod-db.internal"), remoteAddressField_, "forwardEditorRemoteAddress",
                &PortForwardRuleDraft::remoteAddress, "Port remote", remotePortField_, "forwardEditorRemotePort",
                &PortForwardRuleDraft::remotePort);
    return box;
}

QWidget* PortForwardRuleEditor::autoStartRow(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(toggleTexts(text("Auto-start când hostul are o sesiune SSH activă"),
                               text("Dacă deschizi un terminal pe hostul selectat, regula pornește automat."), box),
                   1);
    autoStartToggle_ = new KestrixToggle(false, box);
    autoStartToggle_->setObjectName("forwardEditorAutoStart");
    connect(autoStartToggle_, &QAbstractButton::toggled, this, [this](bool on) { draft_.autoStart = on; });
    row->addWidget(autoStartToggle_, 0, Qt::AlignVCenter);
    return box;
}

QWidget* PortForwardRuleEditor::exposureConfirmation(QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName("forwardEditorExposure");
    box->setStyleSheet("#forwardEditorExposure { background: " + css(T::redTint) + "; border: 1px solid " +
                       css(T::withAlpha(T::red, 0.25)) + "; border-radius: 10px; }");
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    warningSentence_ = plainTextLabel({}, T::sans(11, QFont::Normal), T::red, box);
    warningSentence_->setObjectName("forwardEditorWarning");
    warningSentence_->setWordWrap(true);
    column->addWidget(warningSentence_);
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    row->addWidget(toggleTexts(text("Confirm expunerea pe rețea"),
                               text("Folosește doar dacă vrei explicit acces din afara hostului local."), box),
                   1);
    consentToggle_ = new KestrixToggle(false, box);
    consentToggle_->setObjectName("forwardEditorConsent");
    connect(consentToggle_, &QAbstractButton::toggled, this, [this](bool on) { draft_.allowExternalConnections = on; });
    row->addWidget(consentToggle_, 0, Qt::AlignVCenter);
    column->addLayout(row);
    return box;
}

QWidget* PortForwardRuleEditor::footer() {
    auto* box = new KestrixRuledStrip(Qt::transparent, Qt::TopEdge, this);
    box->setObjectName("forwardEditorFooter");
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(22, 14, 22, 14);
    row->setSpacing(10);
    auto* cancel = new QPushButton(text("Anulează"), box);
    cancel->setObjectName("forwardEditorCancel");
    cancel->setFixedSize(110, 34);
    cancel->setCursor(Qt::PointingHandCursor);
    auto cancelFont = font();
    cancelFont.setPixelSize(12);
    cancelFont.setWeight(QFont::DemiBold);
    cancel->setFont(cancelFont);
    cancel->setStyleSheet("QPushButton { color: " + css(T::textSecondary) + "; background: transparent; border: 1px solid " +
                          css(T::border) + "; border-radius: 8px; } QPushButton:pressed { background: " + css(T::surfaceRaised) +
                          "; }");
    connect(cancel, &QPushButton::clicked, this, [this] { close_(); });
    row->addWidget(cancel);
    row->addStretch(1);
    saveButton_ = new QPushButton(box);
    saveButton_->setObjectName("forwardEditorSave");
    saveButton_->setFixedHeight(34);
    saveButton_->setCursor(Qt::PointingHandCursor);
    saveButton_->setFont(T::sans(12, QFont::Bold));
    saveButton_->setStyleSheet(QString("QPushButton { color: white; border: none; border-radius: 8px; padding: 0 18px; "
                                       "background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }")
                                   .arg(css(T::accent()), css(T::accentLight())));
    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
    row->addWidget(saveButton_);
    return box;
}

void PortForwardRuleEditor::loadInitialValues() {
    draft_ = EditorState::initialDraft(inputs_, draft_);
    const std::pair<QLineEdit*, const std::string*> fields[] = {
        {nameField_, &draft_.name},
        {localAddressField_, &draft_.localAddress},
        {localPortField_, &draft_.localPort},
        {remoteAddressField_, &draft_.remoteAddress},
        {remotePortField_, &draft_.remotePort},
    };
    for (const auto& [field, value] : fields) field->setText(fromUTF8(*value));
    rebuildHostMenu();
    refresh();
}

void PortForwardRuleEditor::rebuildHostMenu() {
    hostMenu_->clear();
    for (const auto& host : inputs_.sshHosts) {
        auto* entry = hostMenu_->addAction(menuDataText(host.name, hostMenu_->font()) + '\n' +
                                           menuDataText(EditorState::hostEndpoint(host), hostMenu_->font()));
        entry->setData(QString::fromStdString(host.id.uuidString()));
        connect(entry, &QAction::triggered, this, [this, id = host.id] {
            draft_.selectedHostID = id;
            refresher_.schedule();
        });
    }
}

void PortForwardRuleEditor::save() {
    std::optional<UUID> storedID;
    const bool stored = EditorState::save(draft_, inputs_, [this, &storedID](const PortForwardRuleSaveArguments& rule) {
        storedID = state_.savePortForwardRule(rule.editingRuleID, rule.hostID, rule.name, rule.localAddress, rule.localPort,
                                              rule.remoteAddress, rule.remotePort, rule.autoStart,
                                              rule.allowExternalConnections);
        return storedID.has_value();
    });
    const auto failure = stored ? state_.saveFailureText(StoredData::forwardRules) : std::nullopt;
    // The screen removes the editor; nothing of it is touched after an accepted save.
    if (stored && !failure) {
        close_();
        return;
    }
    if (failure) {
        // The rule is in the list but not in its file: the editor says so and stays, and its next save writes
        // that rule again.
        const auto& rules = state_.forwards();
        const auto kept = std::find_if(rules.begin(), rules.end(), [&](const PortForwardRule& rule) { return rule.id == *storedID; });
        if (kept != rules.end()) inputs_.rule = *kept;
        draft_.errorMessage = *failure;
        draft_.errorField.reset();
    }
    refresh();
    if (auto* field = draft_.errorField ? fieldOf(*draft_.errorField) : nullptr; field && field->isVisible()) {
        // The banner takes its room first, so the field is brought into the viewport that is left.
        layout()->activate();
        // With its label, which sits in the same box.
        scroll_->ensureWidgetVisible(field->parentWidget(), 20, 12);
        field->setFocus(Qt::OtherFocusReason);
    }
}

QLineEdit* PortForwardRuleEditor::fieldOf(PortForwardRuleField field) const {
    switch (field) {
        case PortForwardRuleField::localAddress: return localAddressField_;
        case PortForwardRuleField::localPort: return localPortField_;
        case PortForwardRuleField::remoteAddress: return remoteAddressField_;
        case PortForwardRuleField::remotePort: return remotePortField_;
        case PortForwardRuleField::host: break;
    }
    return nullptr;
}

void PortForwardRuleEditor::refresh() {
    const bool editing = inputs_.rule.has_value();
    title_->setText(editing ? text("Editează regulă") : text("Regulă nouă"));
    saveButton_->setText(editing ? text("Salvează") : text("Creează regula"));

    const auto* host = EditorState::chosenHost(inputs_.sshHosts, draft_.selectedHostID);
    hostLabel_->setText(host ? visibleText(fromUTF8(host->name)) : text("Selectează host"));
    hostLabel_->update();
    hostCaption_->setText(host ? visibleText(fromUTF8(state_.localizedFormat("portForward.editor.hostEndpoint",
                                                                             {host->user, host->address, host->port})))
                               : text("Fără host selectat"));

    const bool exposed = EditorState::isExposed(draft_.localAddress);
    warningSection_->setVisible(exposed);
    if (exposed) {
        const auto address = EditorState::normalizedLocalAddress(draft_.localAddress);
        warningSentence_->setText(
            visibleText(fromUTF8(state_.localizedFormat(EditorState::exposureSentenceKey(address), {address}))));
    }
    // The toggles' own handlers write back the same values.
    autoStartToggle_->setChecked(draft_.autoStart);
    consentToggle_->setChecked(draft_.allowExternalConnections);
    const bool showsError = draft_.errorMessage && !draft_.errorMessage->empty();
    errorBanner_->setText(showsError ? fromUTF8(*draft_.errorMessage) : QString());
    errorBanner_->setVisible(showsError);
    for (auto* field : {localAddressField_, localPortField_, remoteAddressField_, remotePortField_}) {
        markFieldInvalid(field, showsError && draft_.errorField && field == fieldOf(*draft_.errorField));
    }
}

}  // namespace kestrix
