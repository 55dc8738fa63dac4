/*
 * Asks in a loop what to do about changes that could not be saved, until they are written or the
 * user decides. The list is read from AppState again after each retry, so an empty one ends the
 * loop, and on the first pass it means that no question is shown at all.
 */
#include "ui/shell/UnsavedChangesQuestion.hpp"

#include <QMessageBox>
#include <QPushButton>

#include <string>
#include <string_view>

#include "state/AppState.hpp"

namespace kestrix {

bool mayCloseWithUnsavedChanges(AppState& state, QWidget* parent) {
    const auto text = [&state](std::string_view key) { return QString::fromStdString(state.localizedText(key)); };
    bool retried = false;
    for (auto unsaved = state.unsavedChanges(); !unsaved.empty(); unsaved = state.unsavedChanges()) {
        std::string list;
        // The line break goes before every entry but the first: "a" and "b" give "• a" and "• b"
        // on two lines with no empty line at the end.
        for (const auto& line : unsaved) list += (list.empty() ? "• " : "\n• ") + line;
        auto details = state.localizedFormat("quit.unsaved.message", {list});
        // Tells a user who has just retried that the question is back because changes are still
        // unsaved.
        if (retried) details = state.localizedText("quit.unsaved.stillFailing") + "\n\n" + details;

        QMessageBox box(QMessageBox::Warning, text("quit.unsaved.title"), text("quit.unsaved.title"), QMessageBox::NoButton,
                        parent);
        box.setObjectName(QStringLiteral("unsavedChangesQuestion"));
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(QString::fromStdString(details));
        auto* retry = box.addButton(text("quit.unsaved.retry"), QMessageBox::AcceptRole);
        retry->setObjectName(QStringLiteral("unsavedChanges.retry"));
        auto* quit = box.addButton(text("quit.unsaved.quit"), QMessageBox::DestructiveRole);
        quit->setObjectName(QStringLiteral("unsavedChanges.quit"));
        auto* stay = box.addButton(text("Anulează"), QMessageBox::RejectRole);
        stay->setObjectName(QStringLiteral("unsavedChanges.cancel"));
        // Enter loses nothing: it saves again.
        box.setDefaultButton(retry);
        box.setEscapeButton(stay);
        box.setWindowModality(Qt::WindowModal);
        // Blocks here in a nested event loop until the box is answered.
        box.exec();
        if (box.clickedButton() == quit) return true;
        // Whatever is neither quit nor retry counts as staying, so the window remains open.
        if (box.clickedButton() != retry) return false;
        state.retryFailedSaves();
        retried = true;
    }
    return true;
}

}  // namespace kestrix
