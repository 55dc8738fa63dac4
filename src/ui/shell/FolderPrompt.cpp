/*
 * Builds a dialog that asks for one line of text and reports the outcome through one of two
 * callbacks. The buttons only accept or reject; a single handler on finished reads the result and
 * makes the matching call, so no path reports twice.
 */
#include "ui/shell/FolderPrompt.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

FolderPrompt::FolderPrompt(const Texts& texts, const QString& initialText, std::function<void(const QString&)> onConfirm,
                           std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent) {
    setObjectName("folderPrompt");
    setWindowTitle(texts.title);
    setWindowModality(Qt::WindowModal);
    // Qt deletes the dialog once it closes, so it must be created with new, and pointers from
    // field() or the button getters end with it.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(280);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    auto* title = new QLabel(texts.title, this);
    title->setObjectName("folderPromptTitle");
    title->setTextFormat(Qt::PlainText);
    title->setFont(KestrixTheme::sans(13, QFont::Bold));
    layout->addWidget(title);

    field_ = new QLineEdit(initialText, this);
    field_->setObjectName("folderPromptField");
    field_->setPlaceholderText(texts.placeholder);
    layout->addWidget(field_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new QPushButton(texts.cancel, this);
    cancel_->setObjectName("folderPromptCancel");
    confirm_ = new QPushButton(texts.confirm, this);
    confirm_->setObjectName("folderPromptConfirm");
    // As the default button, it is also pressed by Enter in the field.
    confirm_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);

    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The typed text is taken when the dialog finishes, before it is gone.
    connect(this, &QDialog::finished, this, [this, onConfirm = std::move(onConfirm), onCancel = std::move(onCancel)](int result) {
        if (result == QDialog::Accepted) {
            // The text goes out as typed, untrimmed and possibly empty; a missing callback is
            // skipped.
            if (onConfirm) onConfirm(field_->text());
        } else if (onCancel) {
            onCancel();
        }
    });
}

}  // namespace kestrix
