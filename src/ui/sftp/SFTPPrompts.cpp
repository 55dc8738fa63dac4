/*
 * Builds a one-field dialog and reports what happens in it through the caller's callbacks. Edits
 * are passed on while it is open, and the finish result then picks the confirmed or the cancelled
 * callback. The setters let the caller change the message or the field meanwhile, and do nothing
 * when the value is already shown.
 */
#include "ui/sftp/SFTPPrompts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

SFTPPrompt::SFTPPrompt(const Texts& texts, const QString& text, Actions actions, QWidget* parent) : QDialog(parent) {
    setObjectName("sftpPrompt");
    setWindowTitle(texts.title);
    setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once closed, so a pointer kept by the caller dangles after that
    // unless it is a guarded one.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(320);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 14);
    column->setSpacing(8);
    title_ = plainTextLabel(texts.title, T::sans(13, QFont::Bold), T::textPrimary, this);
    title_->setObjectName("sftpPromptTitle");
    column->addWidget(title_);
    message_ = plainTextLabel(visibleText(texts.message), T::sans(11, QFont::Normal), T::textSecondary, this);
    message_->setObjectName("sftpPromptMessage");
    message_->setWordWrap(true);
    column->addWidget(message_);
    column->addSpacing(2);

    field_ = new QLineEdit(text, this);
    field_->setObjectName("sftpPromptField");
    field_->setPlaceholderText(texts.placeholder);
    field_->setFont(T::sans(12, QFont::Normal));
    column->addWidget(field_);
    column->addSpacing(4);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new QPushButton(texts.cancel, this);
    cancel_->setObjectName("sftpPromptCancel");
    // An auto-default button becomes the default when it takes focus; switching that off leaves
    // the role with the confirm button.
    cancel_->setAutoDefault(false);
    confirm_ = new QPushButton(texts.confirm, this);
    confirm_->setObjectName("sftpPromptConfirm");
    confirm_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);

    // Connected after the field got its first text, so that text is not reported. A later
    // setFieldText that changes the text does reach `edited`.
    connect(field_, &QLineEdit::textChanged, this, [edited = actions.edited](const QString& value) {
        if (edited) edited(value);
    });
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Escape and closing the window also finish with a result other than Accepted, so they count
    // as cancelling. Empty callbacks are skipped.
    connect(this, &QDialog::finished, this, [confirmed = std::move(actions.confirmed), cancelled = std::move(actions.cancelled)](int result) {
        if (result == QDialog::Accepted) {
            if (confirmed) confirmed();
        } else if (cancelled) {
            cancelled();
        }
    });
}

void SFTPPrompt::setMessage(const QString& message) {
    // The label holds the converted text, so the comparison has to use the converted form too.
    const auto shown = visibleText(message);
    if (message_->text() != shown) message_->setText(shown);
}

void SFTPPrompt::setFieldText(const QString& text) {
    // Setting an equal text would still move the cursor to the end, which would disturb typing
    // when the caller writes back the value it was just given.
    if (field_->text() != text) field_->setText(text);
}

}  // namespace kestrix
