#pragma once

#include <functional>

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kestrix {

// A window-modal prompt for a folder's name: a title, one field, a confirm and a cancel button. The
// confirm action receives the typed text; cancelling or closing runs the cancel action. Open with open().
class FolderPrompt : public QDialog {
    Q_OBJECT

public:
    struct Texts {
        QString title;
        QString placeholder;
        QString confirm;
        QString cancel;
    };

    FolderPrompt(const Texts& texts, const QString& initialText, std::function<void(const QString&)> onConfirm,
                 std::function<void()> onCancel, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QLineEdit* field_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace kestrix
