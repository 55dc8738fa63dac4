#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "ui/home/NewConsoleForm.hpp"

class QComboBox;
class QHBoxLayout;
class QVBoxLayout;

namespace kestrix {

class AppState;

// The building blocks both connection forms share.
namespace ConnectionSheetParts {

// A titled block: the upper-case title over a column of `spacing` points.
QWidget* formSection(const QString& title, int spacing, QVBoxLayout*& content, QWidget* parent);
// A label (semibold 11) over `field`, full width.
QWidget* labeled(const QString& label, QWidget* field, QWidget* parent, QLabel** labelOut = nullptr);
// The host field and the 88-wide port field side by side, each under its label.
QHBoxLayout* hostPortRow(const QString& hostLabel, QLineEdit* host, const QString& portLabel, QLineEdit* port,
                         QWidget* parent);
// A plain text field; mono for ports and paths.
QLineEdit* textField(const QString& placeholder, bool mono, const QString& objectName, QWidget* parent);
// A secret field: its text is never filled in from anything stored.
QLineEdit* secureField(const QString& placeholder, const QString& objectName, QWidget* parent);
// A menu over fixed option texts.
QComboBox* menuField(const std::vector<std::string>& options, const QString& objectName, QWidget* parent);
// A note in a raised box.
QLabel* boxedNote(const QString& text, int fontSize, QWidget* parent);
// Writes `value` unless the field shows it already, so the cursor stays where it is.
void syncText(QLineEdit* field, const std::string& value);
QString fromUTF8(const std::string& text);
std::string toUTF8(const QString& text);

// A pressable chip; its look follows `selected` and whether it is enabled.
enum class ChipLook { capability, authType };
void styleChip(QPushButton* chip, ChipLook look, bool selected);

QColor statusColor(NewConsoleTestStatus status);

// The fields of a connection form a refusal can name.
struct RefusableFields {
    QLineEdit* host;
    QLineEdit* port;
    QLineEdit* user;
    QLineEdit* password;
    QLineEdit* jumpHost = nullptr;
};
// The field a refusal names; none for one the form does not have.
QLineEdit* refusedField(const RefusableFields& fields, ConnectionFormField which);
// Marks that field, and no other.
void markRefusedField(const RefusableFields& fields, std::optional<ConnectionFormField> which);

}  // namespace ConnectionSheetParts

// The dot, the text and the Test button of one test.
class NewConsoleTestStatusRow : public QWidget {
    Q_OBJECT

public:
    NewConsoleTestStatusRow(const QString& prefix, const QString& testTitle, std::function<void()> test, QWidget* parent = nullptr);

    void display(NewConsoleTestStatus status, const std::string& message);
    NewConsoleTestStatus status() const { return status_; }
    QColor dotColor() const { return ConnectionSheetParts::statusColor(status_); }
    QString message() const { return message_->text(); }

private:
    QLabel* dot_;
    QLabel* message_;
    NewConsoleTestStatus status_ = NewConsoleTestStatus::idle;
};

}  // namespace kestrix
