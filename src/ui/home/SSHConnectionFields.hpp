#pragma once

#include <functional>
#include <map>

#include <QWidget>

#include "ui/home/NewConsoleForm.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrix {

class AppState;
class FolderChoice;
class KestrixToggle;
class NewConsoleTestStatusRow;

// What the field blocks ask of the sheet that holds the form.
struct ConnectionFieldsActions {
    // The form changed: the sheet redraws its blocks.
    std::function<void()> changed;
    std::function<void()> startTest;
};

// The SSH form: connection, remembered credentials, capabilities, authentication, saving and the test row.
class SSHConnectionFields : public QWidget {
    Q_OBJECT

public:
    SSHConnectionFields(AppState& state, NewConsoleForm& form, ConnectionFieldsActions actions, QWidget* parent = nullptr);

    // Shows the form's values, the state's agent setting and the remembered credentials.
    void refresh();
    // The field a refusal names; none for one the form does not have.
    QLineEdit* field(ConnectionFormField which) const;
    NewConsoleTestStatusRow* testRow() const { return testRow_; }

private:
    QLineEdit* boundField(QLineEdit* field, std::string NewConsoleForm::*member, bool testInput);
    void browseKey();

    AppState& state_;
    NewConsoleForm& form_;
    ConnectionFieldsActions actions_;
    QLineEdit* name_;
    QLineEdit* host_;
    QLineEdit* port_;
    QLineEdit* user_;
    QLineEdit* jumpHost_;
    QWidget* jumpHostBlock_;
    FolderChoice* folder_;
    QWidget* rememberedBox_;
    QLabel* rememberedHost_;
    QWidget* rememberedHostRow_;
    QLabel* rememberedAuth_;
    QLabel* rememberedFingerprint_;
    std::map<Host::Capability, QPushButton*> capabilityChips_;
    std::map<NewConsoleAuthType, QPushButton*> authChips_;
    QWidget* keyBlock_;
    QLineEdit* keyPath_;
    QLineEdit* passphrase_;
    QWidget* passwordBlock_;
    QLabel* passwordLabel_;
    QLineEdit* password_;
    QLabel* agentNote_;
    QWidget* saveRow_;
    KestrixToggle* saveToggle_;
    QLabel* existingNote_;
    NewConsoleTestStatusRow* testRow_;
};

}  // namespace kestrix
