/*
 * Asks without blocking whether an upload may replace remote files, and hands the choice to a
 * callback. The body text is composed first and shown in a message box that deletes itself on
 * closing. The button click and the box's destruction both lead to one shared, single-use answer,
 * so whichever comes first decides and the other finds nothing left to call.
 */
#include "ui/sftp/SFTPReplaceQuestion.hpp"

#include <memory>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "state/AppState.hpp"
#include "ui/sftp/SFTPDeleteQuestion.hpp"
#include "ui/widgets/KestrixDestructiveQuestion.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace {

QString replaceText(const AppState& state, std::string_view key) { return QString::fromStdString(state.localizedText(key)); }

}  // namespace

std::string sftpReplaceQuestionText(const AppState& state, const std::vector<std::string>& names) {
    return sftpWithListedNames(state, state.localizedFormat("sftp.replace.count", {static_cast<std::int64_t>(names.size())}), names);
}

void askToReplaceSFTPFiles(QWidget* parent, AppState& state, const std::vector<std::string>& names,
                           std::function<void(SFTPSessionViewModel::ReplaceAnswer)> answer) {
    using Answer = SFTPSessionViewModel::ReplaceAnswer;
    const auto title = replaceText(state, "Înlocuiești fișiere de pe server?");
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("sftpReplaceQuestion"));
    box->setTextFormat(Qt::PlainText);
    QStringList lines;
    // Each line is converted by itself and joined again afterwards, so the breaks between lines do
    // not pass through visibleText.
    for (const auto& line : QString::fromStdString(sftpReplaceQuestionText(state, names)).split(QLatin1Char('\n'))) {
        lines.push_back(visibleText(line));
    }
    box->setInformativeText(lines.join(QLatin1Char('\n')) + "\n\n" +
                            replaceText(state, "Conținutul lor de pe server se pierde dacă le înlocuiești."));
    auto* replace = box->addButton(replaceText(state, "Înlocuiește"), QMessageBox::DestructiveRole);
    replace->setObjectName(QStringLiteral("sftpReplaceQuestion.replace"));
    auto* skip = box->addButton(replaceText(state, "Omite-le"), QMessageBox::AcceptRole);
    skip->setObjectName(QStringLiteral("sftpReplaceQuestion.skip"));
    auto* cancel = box->addButton(replaceText(state, "Anulează"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("sftpReplaceQuestion.cancel"));
    keepByDefault(*box, cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Exactly one answer: a choice, or Cancel when the box goes without one.
    auto pending = std::make_shared<std::function<void(Answer)>>(std::move(answer));
    // The callback is moved out and the shared slot cleared before the call, so an answer that
    // itself leads to the box's destruction cannot be given twice. Both connections hold copies of
    // this lambda, hence the shared pointer. An empty `answer` is ignored here as well.
    const auto give = [pending](Answer given) {
        if (!*pending) return;
        auto once = std::move(*pending);
        *pending = nullptr;
        once(given);
    };
    QObject::connect(box, &QMessageBox::buttonClicked, box, [give, replace, skip](QAbstractButton* clicked) {
        give(clicked == replace ? Answer::replace : clicked == skip ? Answer::skip : Answer::cancel);
    });
    // Runs from the box's destructor, also when the parent takes the box with it, so it touches
    // the shared slot and not the box. After a click it finds the slot empty.
    QObject::connect(box, &QObject::destroyed, [give] { give(Answer::cancel); });
    // open() returns at once and the answer arrives later from the event loop, so whatever
    // `answer` captures has to live until then.
    box->open();
}

}  // namespace kestrix
