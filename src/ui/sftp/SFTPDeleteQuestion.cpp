#include "ui/sftp/SFTPDeleteQuestion.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <QStringList>
#include <QPointer>
#include <QPushButton>

#include "session/SFTPSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/widgets/KestrixDestructiveQuestion.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace {

// Names beyond these are counted, not listed.
constexpr std::size_t listedNameLimit = 6;

QString shownText(const AppState& state, std::string_view key) { return QString::fromStdString(state.localizedText(key)); }

}  // namespace

SFTPDeleteSummary sftpDeleteSummary(const std::vector<SFTPDirectoryEntry>& entries) {
    SFTPDeleteSummary summary;
    for (const auto& entry : entries) {
        ++(entry.isDirectory() ? summary.folders : summary.files);
        summary.names.push_back(entry.name);
    }
    return summary;
}

std::string sftpWithListedNames(const AppState& state, std::string body, const std::vector<std::string>& names) {
    const auto listed = std::min(names.size(), listedNameLimit);
    for (std::size_t index = 0; index < listed; ++index) body += "\n" + names[index];
    if (names.size() > listed) {
        body += "\n" + state.localizedFormat("sftp.delete.more", {static_cast<std::int64_t>(names.size() - listed)});
    }
    return body;
}

std::string sftpDeleteQuestionText(const AppState& state, const SFTPDeleteSummary& summary,
                                   const std::vector<std::string>& nonEmptyFolders) {
    auto body = sftpWithListedNames(state, state.localizedFormat("sftp.delete.counts", {summary.files, summary.folders}), summary.names);
    if (summary.folders == 0) return body;
    body += "\n\n" + state.localizedText("Serverul șterge doar foldere goale.");
    if (!nonEmptyFolders.empty()) {
        body += "\n" + sftpWithListedNames(state, state.localizedText("Nu sunt goale și vor rămâne:"), nonEmptyFolders);
    }
    return body;
}

namespace {

void showDeleteQuestion(QWidget* parent, AppState& state, SFTPSessionViewModel& session, std::vector<SFTPDirectoryEntry> entries,
                        const std::vector<std::string>& nonEmptyFolders) {
    const auto summary = sftpDeleteSummary(entries);
    auto* box = new QMessageBox(QMessageBox::Warning, shownText(state, "Ștergi de pe server?"), shownText(state, "Ștergi de pe server?"),
                                QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("sftpDeleteQuestion"));
    box->setTextFormat(Qt::PlainText);
    // Names are shown with their control characters visible; the body's own line breaks stay breaks.
    QStringList lines;
    for (const auto& line : QString::fromStdString(sftpDeleteQuestionText(state, summary, nonEmptyFolders)).split(QLatin1Char('\n'))) {
        lines.push_back(visibleText(line));
    }
    box->setInformativeText(lines.join(QLatin1Char('\n')) + "\n\n" +
                            shownText(state, "Serverul nu are coș de gunoi: ștergerea nu poate fi anulată."));
    auto* confirm = box->addButton(shownText(state, "Șterge"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("sftpDeleteQuestion.confirm"));
    auto* cancel = box->addButton(shownText(state, "Anulează"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("sftpDeleteQuestion.cancel"));
    keepByDefault(*box, cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The session outlives the screens that ask; a session gone by the answer deletes nothing.
    std::weak_ptr<SFTPSessionViewModel> weak = session.weak_from_this();
    QObject::connect(box, &QMessageBox::buttonClicked, box, [weak, confirm, entries = std::move(entries)](QAbstractButton* clicked) mutable {
        if (clicked != confirm) return;
        if (const auto session = weak.lock()) session->deleteEntries(std::move(entries));
    });
    box->open();
}

}  // namespace

void askToDeleteSFTPEntries(QWidget* parent, AppState& state, SFTPSessionViewModel& session,
                            std::vector<SFTPDirectoryEntry> entries) {
    if (entries.empty()) return;
    if (sftpDeleteSummary(entries).folders == 0) {
        showDeleteQuestion(parent, state, session, std::move(entries), {});
        return;
    }
    // Asked over the same window once the folders are looked into; nothing is asked once it has gone.
    QPointer<QWidget> over(parent);
    std::weak_ptr<SFTPSessionViewModel> weak = session.weak_from_this();
    const auto folders = entries;
    session.findNonEmptyFolders(folders, [over, &state, weak, entries = std::move(entries)](std::vector<std::string> full) mutable {
        const auto session = weak.lock();
        if (!over || !session) return;
        showDeleteQuestion(over, state, *session, std::move(entries), full);
    });
}

}  // namespace kestrix
