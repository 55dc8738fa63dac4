/*
 * Builds the RDP form and keeps its widgets and the NewConsoleForm it was given in step. User
 * input travels from a widget signal into one member of form_, in some cases through
 * noteRDPTestInputEdited(), and then to actions_.changed(). The way back is refresh(), which
 * copies form_ and the editing state of AppState into the widgets. The constructor must create
 * every widget before its closing refresh(), because refresh() uses all the stored pointers
 * without a null check.
 */
#include "ui/home/RDPConnectionFields.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "state/AppState.hpp"
#include "ui/home/ConnectionSheetParts.hpp"
#include "ui/home/FolderChoice.hpp"
#include "ui/home/RDPPreset.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixToggle.hpp"

namespace kestrix {

using namespace ConnectionSheetParts;

namespace {

// The returned layout has no parent until the caller's addLayout() takes it over. Equal stretch
// factors let both widgets grow at the same rate.
QHBoxLayout* pair(QWidget* left, QWidget* right) {
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    row->addWidget(left, 1);
    row->addWidget(right, 1);
    return row;
}

// Matches on the item data and blocks signals, so a sync does not run the boundMenu() handler and
// write back into the form. A value the menu lacks makes findData() return -1, which clears the
// selection while the form keeps its text.
void syncMenu(QComboBox* menu, const std::string& value) {
    const auto option = fromUTF8(value);
    if (menu->currentData().toString() == option) return;
    const QSignalBlocker blocker(menu);
    const auto index = menu->findData(option);
    menu->setCurrentIndex(index);
}

// The comparison matters: a refresh with nothing to change emits nothing here, while a real change
// also reaches actions_.changed() through the handler.
void syncSwitch(KestrixToggle* toggle, bool value) {
    // Not blocked: the knob follows the toggled signal, and the handler writes back the same value.
    if (toggle->isChecked() != value) toggle->setChecked(value);
}

}  // namespace

RDPConnectionFields::RDPConnectionFields(AppState& state, NewConsoleForm& form, ConnectionFieldsActions actions,
                                         QWidget* parent)
    : QWidget(parent), state_(state), form_(form), actions_(std::move(actions)) {
    // The Romanian text is itself the lookup key, so rewording a literal below also changes what
    // localizedText() is asked for.
    const auto text = [&](const char* key) { return fromUTF8(state_.localizedText(key)); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    QVBoxLayout* connection = nullptr;
    column->addWidget(formSection(text("Conexiune"), 8, connection, this));
    // The last argument tells whether an edit also goes to noteRDPTestInputEdited(). Host, port,
    // user and the security menu pass true; name, domain, password and the other three menus pass
    // false.
    name_ = boundField(textField("ex: win-srv-01", false, "rdpConnectionName", this), &NewConsoleForm::connectionName, false);
    connection->addWidget(labeled(text("Nume afișat"), name_, this));
    host_ = boundField(textField("10.0.5.10", false, "rdpHost", this), &NewConsoleForm::rdpHost, true);
    port_ = boundField(textField("3389", true, "rdpPort", this), &NewConsoleForm::rdpPort, true);
    connection->addLayout(hostPortRow(text("Hostname / IP"), host_, text("Port"), port_, this));
    user_ = boundField(textField("Administrator", false, "rdpUser", this), &NewConsoleForm::rdpUser, true);
    domain_ = boundField(textField("CORP", false, "rdpDomain", this), &NewConsoleForm::rdpDomain, false);
    connection->addLayout(pair(labeled(text("Username"), user_, this), labeled(text("Domain (opțional)"), domain_, this)));
    password_ = boundField(secureField(text("••••••••"), "rdpPassword", this), &NewConsoleForm::rdpPassword, false);
    // The title stays empty here and the label is kept in passwordLabel_, because its wording
    // depends on whether a host is being edited and is set in refresh().
    connection->addWidget(labeled("", password_, this, &passwordLabel_));
    folder_ = new FolderChoice(state_, [this](const std::string& key) {
        form_.selectedFolderKey = key;
        actions_.changed();
    }, this);
    folder_->setObjectName("rdpFolderChoice");
    connection->addWidget(labeled(text("Folder"), folder_, this));

    QVBoxLayout* session = nullptr;
    column->addWidget(formSection(text("Sesiune"), 8, session, this));
    resolution_ = boundMenu(menuField(RDPPreset::resolutionOptions(), "rdpResolution", this), &NewConsoleForm::rdpResolution, false);
    scaleMode_ = boundMenu(menuField(RDPPreset::scaleModeOptions(), "rdpScaleMode", this), &NewConsoleForm::rdpScaleMode, false);
    quality_ = boundMenu(menuField(RDPPreset::qualityOptions(), "rdpQuality", this), &NewConsoleForm::rdpQuality, false);
    security_ = boundMenu(menuField(RDPPreset::securityOptions(), "rdpSecurity", this), &NewConsoleForm::rdpSecurity, true);
    session->addLayout(pair(labeled(text("Rezoluție"), resolution_, this), labeled(text("Scale mode"), scaleMode_, this)));
    session->addLayout(pair(labeled(text("Quality"), quality_, this), labeled(text("Securitate"), security_, this)));

    QVBoxLayout* administration = nullptr;
    column->addWidget(formSection(text("Administrare"), 8, administration, this));
    // boundSwitch() returns each row through this variable, so a row must be added to the layout
    // before the next call overwrites it. The save switch uses saveRow_ instead, since refresh()
    // shows and hides that row later.
    QWidget* row = nullptr;
    clipboard_ = boundSwitch(text("Clipboard text"), "shareClipboard", &NewConsoleForm::shareClipboard, row);
    administration->addWidget(row);
    audio_ = boundSwitch(text("Audio redirect"), "redirectAudio", &NewConsoleForm::redirectAudio, row);
    administration->addWidget(row);
    save_ = boundSwitch(text("Salvează host în listă"), "rdpSaveHost", &NewConsoleForm::saveHost, saveRow_);
    administration->addWidget(saveRow_);
    existingNote_ = boxedNote(
        text("Hostul existent va fi actualizat. Dacă hostul este salvat, parola nouă poate fi refolosită la reconnect."),
        11, this);
    existingNote_->setObjectName("rdpExistingHostNote");
    administration->addWidget(existingNote_);

    testRow_ = new NewConsoleTestStatusRow("rdp", text("Test"), [this] { actions_.startTest(); }, this);
    column->addWidget(testRow_);
    refresh();
}

// textEdited fires for typing but not for setText(), so text set from code does not come back as
// an edit. The form is written first, so the test note and changed() both work on the new value.
QLineEdit* RDPConnectionFields::boundField(QLineEdit* field, std::string NewConsoleForm::*member, bool testInput) {
    connect(field, &QLineEdit::textEdited, this, [this, member, testInput](const QString& value) {
        form_.*member = toUTF8(value);
        if (testInput) noteRDPTestInputEdited(form_);
        actions_.changed();
    });
    return field;
}

// currentIndexChanged also fires for changes made in code, which is why syncMenu() has to block
// it. The connection is made once menuField() has returned, so filling the menu reaches no
// handler.
QComboBox* RDPConnectionFields::boundMenu(QComboBox* menu, std::string NewConsoleForm::*member, bool testInput) {
    connect(menu, &QComboBox::currentIndexChanged, this, [this, menu, member, testInput] {
        form_.*member = toUTF8(menu->currentData().toString());
        if (testInput) noteRDPTestInputEdited(form_);
        actions_.changed();
    });
    return menu;
}

// The toggle takes the form's value before the signal is connected, so building it is not reported
// as a change. The container goes back through row, with the stretch pushing the toggle to the
// right edge.
KestrixToggle* RDPConnectionFields::boundSwitch(const QString& title, const QString& objectName,
                                                bool NewConsoleForm::*member, QWidget*& row) {
    row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, row);
    label->setFont(KestrixTheme::sans(12, QFont::Normal));
    label->setStyleSheet("color: " + KestrixTheme::textSecondary.name(QColor::HexArgb) + ";");
    layout->addWidget(label);
    layout->addStretch(1);
    auto* toggle = new KestrixToggle(form_.*member, row);
    toggle->setObjectName(objectName);
    connect(toggle, &KestrixToggle::toggled, this, [this, member](bool on) {
        form_.*member = on;
        actions_.changed();
    });
    layout->addWidget(toggle);
    return toggle;
}

// Needed after form_ or the edited host changes by any way other than these widgets.
void RDPConnectionFields::refresh() {
    const auto text = [&](const char* key) { return fromUTF8(state_.localizedText(key)); };
    syncText(name_, form_.connectionName);
    syncText(host_, form_.rdpHost);
    syncText(port_, form_.rdpPort);
    syncText(user_, form_.rdpUser);
    syncText(domain_, form_.rdpDomain);
    syncText(password_, form_.rdpPassword);
    folder_->setKey(form_.selectedFolderKey);
    syncMenu(resolution_, form_.rdpResolution);
    syncMenu(scaleMode_, form_.rdpScaleMode);
    syncMenu(quality_, form_.rdpQuality);
    syncMenu(security_, form_.rdpSecurity);
    syncSwitch(clipboard_, form_.shareClipboard);
    syncSwitch(audio_, form_.redirectAudio);
    syncSwitch(save_, form_.saveHost);
    // An edited host is already stored, so the save switch gives way to the update note. Hiding
    // the row leaves form_.saveHost as it was.
    const bool editing = state_.editingHost().has_value();
    passwordLabel_->setText(editing ? text("Parolă nouă (opțional)") : text("Parolă"));
    saveRow_->setVisible(!editing);
    existingNote_->setVisible(editing);
    testRow_->display(form_.rdpTestStatus, form_.rdpTestMessage);
    // Keep this list equal to the one in field(), or the marked field and the returned one could
    // differ for the same refusal.
    markRefusedField({host_, port_, user_, password_}, form_.invalidField);
}

QLineEdit* RDPConnectionFields::field(ConnectionFormField which) const {
    return refusedField({host_, port_, user_, password_}, which);
}

}  // namespace kestrix
