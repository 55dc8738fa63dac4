/*
 * Declares a form widget that edits a NewConsoleForm owned elsewhere: the bound helpers carry
 * input into it, refresh() carries its values back, and the actions report each change to the
 * owner.
 */
#pragma once

#include <QWidget>

#include "ui/home/NewConsoleForm.hpp"
#include "ui/home/SSHConnectionFields.hpp"

class QComboBox;
class QLabel;
class QLineEdit;

namespace kestrix {

class AppState;
class FolderChoice;
class KestrixToggle;
class NewConsoleTestStatusRow;

// The RDP form: connection, session presets, administration switches and the test row.
class RDPConnectionFields : public QWidget {
    Q_OBJECT

public:
    RDPConnectionFields(AppState& state, NewConsoleForm& form, ConnectionFieldsActions actions, QWidget* parent = nullptr);

    // Copies form_ into the widgets; call it after changing the form from outside.
    void refresh();
    // The field a refusal names; none for one the form does not have.
    QLineEdit* field(ConnectionFormField which) const;
    NewConsoleTestStatusRow* testRow() const { return testRow_; }

private:
    // testInput marks an input whose edits must also be passed to noteRDPTestInputEdited().
    QLineEdit* boundField(QLineEdit* field, std::string NewConsoleForm::*member, bool testInput);
    QComboBox* boundMenu(QComboBox* menu, std::string NewConsoleForm::*member, bool testInput);
    KestrixToggle* boundSwitch(const QString& title, const QString& objectName, bool NewConsoleForm::*member,
                               QWidget*& row);

    AppState& state_;
    // Held by reference and written from signal handlers, so the form must outlive this widget.
    NewConsoleForm& form_;
    ConnectionFieldsActions actions_;
    QLineEdit* name_;
    QLineEdit* host_;
    QLineEdit* port_;
    QLineEdit* user_;
    QLineEdit* domain_;
    QLabel* passwordLabel_;
    QLineEdit* password_;
    FolderChoice* folder_;
    QComboBox* resolution_;
    QComboBox* scaleMode_;
    QComboBox* quality_;
    QComboBox* security_;
    KestrixToggle* clipboard_;
    KestrixToggle* audio_;
    KestrixToggle* save_;
    // Kept apart from save_ so that the title and the toggle hide together.
    QWidget* saveRow_;
    QLabel* existingNote_;
    NewConsoleTestStatusRow* testRow_;
};

}  // namespace kestrix
