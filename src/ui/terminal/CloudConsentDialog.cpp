/*
 * Asks the user, before a request goes to a provider, whether the redacted context may be sent,
 * and hands the answer to a coroutine. One function builds the message box with a read-only
 * preview; the other opens it, suspends the caller and turns the finished signal into a bool. The
 * two are tied together by the object name of the Continue button, which the second looks up. The
 * box deletes itself once closed, so nothing reads it after its finished slot.
 */
#include "ui/terminal/CloudConsentDialog.hpp"

#include <memory>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFontDatabase>
#include <QGridLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>

#include "ai/AIProviderError.hpp"
#include "session/AssistantRequestFlow.hpp"

namespace kestrix {

QMessageBox* makeCloudConsentDialog(AIProviderID provider, const AICloudRedactionResult& redaction, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("cloudConsentDialog"));
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString("Trimitem context catre " + std::string(displayName(provider)) + "?"));
    box->setInformativeText(QString::fromStdString(
        "Aceasta actiune trimite promptul si contextul terminalului catre providerul selectat. " + redaction.summaryText() +
        "\n\nVerifica mai jos exact ce se trimite (dupa redactare):"));
    auto* preview = new QPlainTextEdit(box);
    preview->setObjectName(QStringLiteral("cloudConsentPreview"));
    preview->setReadOnly(true);
    preview->setUndoRedoEnabled(false);
    preview->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    preview->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(11);
    preview->setFont(font);
    preview->document()->setDocumentMargin(6);
    preview->setFixedSize(460, 220);
    preview->setPlainText(QString::fromStdString(cloudConsentPreview(redaction.context)));
    preview->moveCursor(QTextCursor::Start);
    auto* proceed = box->addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    proceed->setObjectName(QStringLiteral("cloudConsentContinue"));
    auto* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cloudConsentCancel"));
    // Cancel is both the default and the escape button, so leaving the dialog by keyboard without
    // choosing Continue declines.
    box->setDefaultButton(qobject_cast<QPushButton*>(cancel));
    box->setEscapeButton(cancel);
    // The preview goes above the buttons, inside the dialog's margins.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        if (auto* buttons = box->findChild<QDialogButtonBox*>()) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            const int index = grid->indexOf(buttons);
            if (index >= 0) {
                // The preview takes over the button row and the buttons move one down: with
                // buttons in row 3, the preview goes to row 3, across all columns, and the buttons
                // to row 4.
                grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
                grid->removeWidget(buttons);
                grid->addWidget(preview, row, 0, 1, grid->columnCount());
                grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
            }
        }
    }
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

boost::asio::awaitable<bool> askCloudConsent(AIProviderID provider, AICloudRedactionResult redaction, QWidget* parent) {
    QMessageBox* box = makeCloudConsentDialog(provider, redaction, parent);
    auto* proceed = box->findChild<QAbstractButton*>(QStringLiteral("cloudConsentContinue"));
    co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(bool)>(
        [box, proceed](auto handler) {
            // The completion handler is move-only, while the slot and the posted lambda both need
            // to hold it, hence the shared pointer.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            // The connection lives on the box; the slot runs while the box still exists.
            QObject::connect(box, &QMessageBox::finished, box, [box, proceed, shared](int) {
                // The result code of a box with custom buttons does not name the button, so the
                // clicked one is compared. Escape or closing the window gives false. The answer is
                // read here, while the box exists, and only the bool travels on.
                const bool accepted = box->clickedButton() == proceed;
                auto executor = boost::asio::get_associated_executor(*shared);
                // Resume the request outside Qt's signal delivery.
                boost::asio::post(executor, [shared, accepted]() mutable { std::move(*shared)(accepted); });
            });
            // open returns at once; the slot is connected before it, and the coroutine stays
            // suspended until the handler runs.
            box->open();
        },
        boost::asio::use_awaitable);
}

}  // namespace kestrix
