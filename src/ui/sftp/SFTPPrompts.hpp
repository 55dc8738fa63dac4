#pragma once

#include <functional>

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrix {

// A window-modal alert with one field: a title, a message, the field, a cancel and a confirm button. Every
// edit reaches `edited`; the confirm or cancel action runs once when the alert finishes. Open with open().
class SFTPPrompt : public QDialog {
    Q_OBJECT

public:
    struct Texts {
        QString title;
        QString message;
        QString placeholder;
        QString cancel;
        QString confirm;
    };
    struct Actions {
        std::function<void(const QString&)> edited;
        std::function<void()> confirmed;
        std::function<void()> cancelled;
    };

    SFTPPrompt(const Texts& texts, const QString& text, Actions actions, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    void setFieldText(const QString& text);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QLineEdit* field() const { return field_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace kestrix
