/*
 * Builds the SSH connection form and keeps it in step with a NewConsoleForm it does not own.
 * Fields, chips, the file chooser and the save toggle write into form_ and then call
 * actions_.changed(); inputs that matter to a connection test also go through
 * noteSSHTestInputEdited(). refresh() brings form_, the preferences and the remembered credentials
 * back into the widgets and decides which blocks are visible. Handlers do not restyle or hide
 * anything themselves, so a change shows only once refresh() has run. All widgets must exist
 * before the constructor's closing refresh().
 */
#include "ui/home/SSHConnectionFields.hpp"

#include "ui/widgets/KestrixText.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/RawValue.hpp"
#include "state/AppState.hpp"
#include "ui/home/ConnectionSheetParts.hpp"
#include "ui/home/FolderChoice.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixToggle.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

using namespace ConnectionSheetParts;

namespace {


// The transparent background lets the panel behind show through, which matters for the labels
// inside the tinted remembered box.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& tint, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet("color: " + colour(tint) + "; background: transparent;");
    return label;
}

}  // namespace

SSHConnectionFields::SSHConnectionFields(AppState& state, NewConsoleForm& form, ConnectionFieldsActions actions,
                                         QWidget* parent)
    : QWidget(parent), state_(state), form_(form), actions_(std::move(actions)) {
    // The literal is both the Romanian text and the key for localizedText(), so both change
    // together.
    const auto text = [&](const char* key) { return fromUTF8(state_.localizedText(key)); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    QVBoxLayout* connection = nullptr;
    column->addWidget(formSection(text("Conexiune"), 8, connection, this));
    // The last argument marks inputs of the connection test. Only the display name passes false
    // here; address, port, user, jump host, key path, passphrase and password pass true.
    name_ = boundField(textField("ex: prod-api-01", false, "connectionName", this), &NewConsoleForm::connectionName, false);
    connection->addWidget(labeled(text("Nume afișat"), name_, this));
    host_ = boundField(textField("10.0.0.1", false, "sshHost", this), &NewConsoleForm::sshHost, true);
    port_ = boundField(textField("22", true, "sshPort", this), &NewConsoleForm::sshPort, true);
    connection->addLayout(hostPortRow(text("Hostname / IP"), host_, text("Port"), port_, this));
    user_ = boundField(textField("ostren", false, "sshUser", this), &NewConsoleForm::sshUser, true);
    connection->addWidget(labeled(text("Username"), user_, this));
    jumpHost_ = boundField(textField("user@bastion.example:22", false, "sshJumpHost", this), &NewConsoleForm::sshJumpHost, true);
    // The whole block is kept, label included, so that refresh() can hide both when
    // form_.editsJumpHost is false.
    jumpHostBlock_ = labeled(text("Jump host"), jumpHost_, this);
    connection->addWidget(jumpHostBlock_);
    // Choosing a folder reports a change but leaves the test note alone, since the folder is not
    // treated as a test input.
    folder_ = new FolderChoice(state_, [this](const std::string& key) {
        form_.selectedFolderKey = key;
        actions_.changed();
    }, this);
    connection->addWidget(labeled(text("Folder"), folder_, this));

    rememberedBox_ = new QWidget(this);
    rememberedBox_->setObjectName("rememberedBox");
    // The attribute makes a plain QWidget paint its style sheet background. The rule selects by
    // object name, so the border does not spread to the labels inside; renaming the object would
    // drop the style.
    rememberedBox_->setAttribute(Qt::WA_StyledBackground, true);
    rememberedBox_->setStyleSheet("#rememberedBox { background: " + colour(KestrixTheme::surfaceRaised) +
                                  "; border: 1px solid " + colour(KestrixTheme::border) + "; border-radius: 8px; }");
    auto* remembered = new QVBoxLayout(rememberedBox_);
    remembered->setContentsMargins(10, 10, 10, 10);
    remembered->setSpacing(8);
    rememberedHostRow_ = new QWidget(rememberedBox_);
    auto* savedRow = new QHBoxLayout(rememberedHostRow_);
    savedRow->setContentsMargins(0, 0, 0, 0);
    savedRow->setSpacing(8);
    savedRow->addWidget(plainLabel(text("Host salvat"), KestrixTheme::sans(10, QFont::Bold), KestrixTheme::greenLight,
                                   rememberedHostRow_));
    rememberedHost_ = plainLabel("", KestrixTheme::mono(10, QFont::Normal), KestrixTheme::textSecondary, rememberedHostRow_);
    rememberedHost_->setObjectName("rememberedHost");
    // QLabel guesses the format by default and would render text that looks like markup. Plain
    // text shows stored values literally, here and in the two labels below.
    rememberedHost_->setTextFormat(Qt::PlainText);
    savedRow->addWidget(rememberedHost_, 1);
    remembered->addWidget(rememberedHostRow_);
    rememberedAuth_ = plainLabel("", KestrixTheme::sans(11, QFont::Medium), KestrixTheme::textSecondary, rememberedBox_);
    rememberedAuth_->setObjectName("rememberedAuth");
    rememberedAuth_->setTextFormat(Qt::PlainText);
    remembered->addWidget(rememberedAuth_);
    rememberedFingerprint_ =
        plainLabel("", KestrixTheme::mono(10, QFont::Normal), KestrixTheme::textMuted, rememberedBox_);
    rememberedFingerprint_->setObjectName("rememberedFingerprint");
    rememberedFingerprint_->setTextFormat(Qt::PlainText);
    // A fingerprint has to wrap in a narrow sheet, and selecting it with the mouse lets the user
    // copy it for comparison.
    rememberedFingerprint_->setWordWrap(true);
    rememberedFingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    remembered->addWidget(rememberedFingerprint_);

    QVBoxLayout* compatibility = nullptr;
    column->addWidget(formSection(text("Compatibilitate snippets"), 10, compatibility, this));
    auto* compatibilityNote = plainLabel(text("Alege ce există pe server. Snippet-urile incompatibile nu vor putea rula aici."),
                                         KestrixTheme::sans(11, QFont::Normal), KestrixTheme::textMuted, this);
    compatibilityNote->setWordWrap(true);
    compatibility->addWidget(compatibilityNote);
    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    for (const auto capability : {Host::Capability::linux, Host::Capability::docker, Host::Capability::podman,
                                  Host::Capability::kubernetes}) {
        // The raw value serves as both the chip's caption and the end of its object name, so it is
        // not translated.
        const auto raw = fromUTF8(std::string(rawValue(capability)));
        auto* chip = new QPushButton(raw, this);
        chip->setObjectName("capability" + raw);
        chip->setCursor(Qt::PointingHandCursor);
        // Capabilities are not test inputs, so a click changes the form without calling
        // noteSSHTestInputEdited(). The chip's new look comes from refresh().
        connect(chip, &QPushButton::clicked, this, [this, capability] {
            toggleCapability(form_, capability);
            actions_.changed();
        });
        chips->addWidget(chip);
        capabilityChips_[capability] = chip;
    }
    chips->addStretch(1);
    compatibility->addLayout(chips);

    QVBoxLayout* authentication = nullptr;
    column->addWidget(formSection(text("Autentificare"), 10, authentication, this));
    auto* selector = new QHBoxLayout();
    selector->setSpacing(3);
    const std::vector<std::tuple<NewConsoleAuthType, const char*, const char*>> authChoices{
        {NewConsoleAuthType::key, "🔑 SSH Key", "authKey"},
        {NewConsoleAuthType::password, "🔒 Parolă", "authPassword"},
        {NewConsoleAuthType::agent, "🤖 Agent", "authAgent"},
    };
    for (const auto& [type, key, objectName] : authChoices) {
        auto* chip = new QPushButton(text(key), this);
        chip->setObjectName(objectName);
        chip->setCursor(Qt::PointingHandCursor);
        // type = type copies the value into the handler, since authChoices ends with the
        // constructor.
        connect(chip, &QPushButton::clicked, this, [this, type = type] {
            // Clicking the selected method again must not count as an edit, or it would reach the
            // test note and report a change that never happened.
            if (form_.authType == type) return;
            form_.authType = type;
            noteSSHTestInputEdited(form_);
            actions_.changed();
        });
        selector->addWidget(chip);
        authChips_[type] = chip;
    }
    selector->addStretch(1);
    authentication->addLayout(selector);

    keyBlock_ = new QWidget(this);
    auto* keyColumn = new QVBoxLayout(keyBlock_);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    keyColumn->setSpacing(8);
    // labeled() takes a widget, so the path field and the button are wrapped in one to share a
    // single title.
    auto* keyRowBox = new QWidget(keyBlock_);
    auto* keyRow = new QHBoxLayout(keyRowBox);
    keyRow->setContentsMargins(0, 0, 0, 0);
    keyRow->setSpacing(8);
    keyPath_ = boundField(textField("~/.ssh/id_ed25519", true, "sshKeyPath", keyRowBox), &NewConsoleForm::sshKeyPath, true);
    keyRow->addWidget(keyPath_, 1);
    auto* browse = new QPushButton(text("Browse…"), keyRowBox);
    browse->setObjectName("browseKey");
    browse->setCursor(Qt::PointingHandCursor);
    browse->setMinimumHeight(34);
    browse->setFont(KestrixTheme::sans(11, QFont::DemiBold));
    connect(browse, &QPushButton::clicked, this, [this] { browseKey(); });
    keyRow->addWidget(browse);
    keyColumn->addWidget(labeled(text("Cheie privată"), keyRowBox, keyBlock_));
    passphrase_ = boundField(secureField(text("Passphrase cheie"), "sshKeyPassphrase", keyBlock_),
                             &NewConsoleForm::sshKeyPassphrase, true);
    keyColumn->addWidget(labeled(text("Passphrase (opțional)"), passphrase_, keyBlock_));
    authentication->addWidget(keyBlock_);

    // Title and placeholder stay empty until refresh(), which words both by whether a password is
    // already saved.
    password_ = boundField(secureField("", "sshPassword", this), &NewConsoleForm::sshPassword, true);
    passwordBlock_ = labeled("", password_, this, &passwordLabel_);
    authentication->addWidget(passwordBlock_);
    agentNote_ = boxedNote(text("Se folosește ssh-agent local."), 12, this);
    agentNote_->setObjectName("agentNote");
    authentication->addWidget(agentNote_);

    saveRow_ = new QWidget(this);
    auto* saveRow = new QHBoxLayout(saveRow_);
    saveRow->setContentsMargins(0, 0, 0, 0);
    saveRow->addWidget(plainLabel(text("Salvează în lista de hosturi"), KestrixTheme::sans(12, QFont::Normal),
                                  KestrixTheme::textSecondary, saveRow_));
    saveRow->addStretch(1);
    // Starts with the form's value before the signal is connected, so building the toggle does not
    // report a change.
    saveToggle_ = new KestrixToggle(form_.saveHost, saveRow_);
    saveToggle_->setObjectName("saveHost");
    connect(saveToggle_, &KestrixToggle::toggled, this, [this](bool on) {
        form_.saveHost = on;
        actions_.changed();
    });
    saveRow->addWidget(saveToggle_);
    column->addWidget(saveRow_);
    existingNote_ = plainLabel(text("Hostul existent va fi actualizat."), KestrixTheme::sans(12, QFont::Normal),
                               KestrixTheme::textSecondary, this);
    existingNote_->setObjectName("existingHostNote");
    column->addWidget(existingNote_);

    testRow_ = new NewConsoleTestStatusRow("ssh", text("Test"), [this] { actions_.startTest(); }, this);
    column->addWidget(testRow_);
    // Last: the box comes and goes while the address and user are typed, and moves no field with it.
    column->addWidget(rememberedBox_);
    refresh();
}

// Listens to textEdited, which setText() does not emit, so filling a field from code is not taken
// for typing. The value is stored before the test note and changed() run, so both find the form up
// to date.
QLineEdit* SSHConnectionFields::boundField(QLineEdit* field, std::string NewConsoleForm::*member, bool testInput) {
    connect(field, &QLineEdit::textEdited, this, [this, member, testInput](const QString& value) {
        form_.*member = toUTF8(value);
        if (testInput) noteSSHTestInputEdited(form_);
        actions_.changed();
    });
    return field;
}

// Offers the current path to the chooser and leaves everything as it was when no file comes back.
// Only form_ is written; keyPath_ shows the new path when refresh() syncs it.
void SSHConnectionFields::browseKey() {
    const auto chosen = state_.chooseSSHKeyFile(form_.sshKeyPath);
    if (!chosen) return;
    form_.sshKeyPath = *chosen;
    noteSSHTestInputEdited(form_);
    actions_.changed();
}

// Safe to call with a half filled form: missing summary parts become empty, hidden labels, and
// nothing here depends on a valid address or port.
void SSHConnectionFields::refresh() {
    const auto text = [&](const char* key) { return fromUTF8(state_.localizedText(key)); };
    syncText(name_, form_.connectionName);
    syncText(host_, form_.sshHost);
    syncText(port_, form_.sshPort);
    syncText(user_, form_.sshUser);
    syncText(jumpHost_, form_.sshJumpHost);
    jumpHostBlock_->setVisible(form_.editsJumpHost);
    syncText(keyPath_, form_.sshKeyPath);
    syncText(passphrase_, form_.sshKeyPassphrase);
    syncText(password_, form_.sshPassword);
    folder_->setKey(form_.selectedFolderKey);

    // Each line of the summary is optional on its own. value_or("") also clears a hidden label, so
    // a previous host's text does not stay behind in it.
    const auto summary = rememberedCredentialsSummary(form_, state_);
    rememberedBox_->setVisible(summary.shown());
    rememberedHostRow_->setVisible(summary.savedHostLine.has_value());
    rememberedHost_->setText(visibleText(fromUTF8(summary.savedHostLine.value_or(""))));
    rememberedAuth_->setVisible(summary.authLine.has_value());
    rememberedAuth_->setText(visibleText(fromUTF8(summary.authLine.value_or(""))));
    rememberedFingerprint_->setVisible(summary.fingerprintLine.has_value());
    rememberedFingerprint_->setText(visibleText(fromUTF8(summary.fingerprintLine.value_or(""))));
    // The box's new height reaches the column now, so the sheet lays the column out in this same turn.
    rememberedBox_->layout()->activate();

    // The chips keep no selection of their own; each look is derived from form_.sshCapabilities on
    // every pass.
    for (const auto& [capability, chip] : capabilityChips_) {
        styleChip(chip, ChipLook::capability, form_.sshCapabilities.contains(capability));
    }
    // Switching the agent off in the preferences only blocks the click. form_.authType is not
    // changed, so a form already set to agent stays on it and still shows the agent note.
    const bool agentEnabled = state_.preferences().sshAgentEnabled;
    for (const auto& [type, chip] : authChips_) {
        chip->setEnabled(type != NewConsoleAuthType::agent || agentEnabled);
        styleChip(chip, ChipLook::authType, form_.authType == type);
    }
    // The three tests compare the same value with different types, so at most one block is
    // visible. Hidden inputs keep their text in form_, and switching back brings it up again.
    keyBlock_->setVisible(form_.authType == NewConsoleAuthType::key);
    passwordBlock_->setVisible(form_.authType == NewConsoleAuthType::password);
    agentNote_->setVisible(form_.authType == NewConsoleAuthType::agent);
    // Follows the saved password and not the editing state, so an edited host without a saved
    // password still shows the plain "Parolă" title.
    const bool savedPassword = hasSavedPasswordPreference(form_, state_);
    passwordLabel_->setText(savedPassword ? text("Parolă nouă (opțional)") : text("Parolă"));
    password_->setPlaceholderText(savedPassword ? text("Parola salvată va fi păstrată") : text("••••••••"));

    // An edited host is already in the list, so the note replaces the save switch; form_.saveHost
    // is left untouched.
    const bool editing = state_.editingHost().has_value();
    saveRow_->setVisible(!editing);
    existingNote_->setVisible(editing);
    // setChecked() can run the toggled handler and so actions_.changed(). The comparison keeps a
    // toggle that already matches out of that path.
    if (saveToggle_->isChecked() != form_.saveHost) saveToggle_->setChecked(form_.saveHost);
    testRow_->display(form_.sshTestStatus, form_.sshTestMessage);
    // Must list the same fields as field() below, jump host included, so that marking and lookup
    // agree on the refused field.
    markRefusedField({host_, port_, user_, password_, jumpHost_}, form_.invalidField);
}

QLineEdit* SSHConnectionFields::field(ConnectionFormField which) const {
    return refusedField({host_, port_, user_, password_, jumpHost_}, which);
}

}  // namespace kestrix
