/*
 * Builds the sidebar column, with its header, search field, host list and footer buttons, and
 * opens its dialogs. Typing in the search updates the shared prompt state and refreshes the list
 * at once, while changes of the application state go through a scheduled refresh. Folder actions
 * first fill a field of prompts_, then showPrompt() picks the dialog that fits. The dialogs'
 * callbacks write the typed name back, apply the change to AppState and then report a failed save.
 */
#include "ui/shell/SidebarView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "state/AppState.hpp"
#include "ui/shell/FolderPrompt.hpp"
#include "ui/shell/HostListView.hpp"
#include "ui/widgets/KestrixDestructiveQuestion.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixRuledStrip.hpp"
#include "ui/widgets/KestrixSearchField.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {
namespace {

namespace T = KestrixTheme;

// Turns a colour into style sheet text with the alpha as a fraction: an opaque 248, 113, 113
// becomes "rgba(248,113,113,1.000)".
QString css(const QColor& colour) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF(), 0, 'f', 3);
}

// A bar with a 1-point line of borderSubtle along its top or bottom edge.
QPushButton* footerButton(const QString& symbol, const QString& title, const QColor& text, const QColor& fill,
                          const QColor& outline, QWidget* parent) {
    // Symbol and title form a single text, so they share one font and one colour.
    auto* button = new QPushButton(symbol + QStringLiteral("  ") + title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(T::sans(12, QFont::DemiBold));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                                         "border-radius: 8px; padding: 8px 0px; }")
                              .arg(css(text), css(fill), css(outline)));
    return button;
}

}  // namespace

SidebarView::SidebarView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("sidebar");
    // paintEvent fills the whole widget itself, so no automatic background is needed.
    setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new KestrixRuledStrip(Qt::transparent, Qt::BottomEdge, this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 10, 10, 10);
    headerRow->setSpacing(6);
    auto* caption = plainTextLabel(QString::fromStdString(text("HOSTS")), letterSpaced(T::sans(10, QFont::Bold), 1.2),
                                   T::textMuted, header);
    caption->setObjectName("sidebarCaption");
    headerRow->addWidget(caption);
    headerRow->addStretch(1);
    auto* newFolder = new SidebarGlyphButton(QSize(20, 18), T::surface, [](QPainter& painter, const QRectF& box) {
        // Half of the glyph's 12 by 10 size is taken off the centre: in a box of 20 by 18 at the
        // origin it starts at 4, 4.
        paintFolderGlyph(painter, QRectF(box.center().x() - 6, box.center().y() - 5, 12, 10), T::textMuted, false, true);
    }, header);
    newFolder->setObjectName("sidebarNewFolder");
    newFolder->setToolTip(QString::fromStdString(text("Folder nou")));
    connect(newFolder, &QAbstractButton::clicked, this, &SidebarView::beginNewFolder);
    headerRow->addWidget(newFolder);
    auto* collapse = new SidebarGlyphButton(QSize(18, 18), T::surface, [](QPainter& painter, const QRectF& box) {
        painter.setFont(T::sans(11, QFont::Bold));
        painter.setPen(T::textMuted);
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("\u25C0"));
    }, header);
    collapse->setObjectName("sidebarCollapse");
    connect(collapse, &QAbstractButton::clicked, this, &SidebarView::collapseSidebar);
    headerRow->addWidget(collapse);
    layout->addWidget(header);

    auto* searchBox = new QWidget(this);
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(10, 10, 10, 10);
    search_ = new KestrixSearchField({QString::fromStdString(text("Caută host…")), QStringLiteral("\U0001F50D"),
                                      T::sans(12, QFont::Medium), T::textPrimary, 38, 10, 12, 9},
                                     searchBox);
    search_->setObjectName("sidebarSearch");
    searchRow->addWidget(search_);
    layout->addWidget(searchBox);
    // The handler uses list_, which is created further down, so nothing may change the search text
    // before that point. The query is stored before the refresh so that the list filters by the
    // new text.
    connect(search_, &KestrixSearchField::textChanged, this, [this](const QString& query) {
        prompts_.query = query.toStdString();
        list_->refresh();
    });

    // The callback opens whichever prompt is set in prompts_ at the time of the call, so a prompt
    // has to be filled in before it is invoked.
    list_ = new HostListView(state_, prompts_, [this] { showPrompt(); }, this);
    // The stretch gives the list all the height that the header, search and footer leave free.
    layout->addWidget(list_, 1);

    auto* footer = new KestrixRuledStrip(Qt::transparent, Qt::TopEdge, this);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(10, 10, 10, 10);
    footerColumn->setSpacing(10);
    auto* multiExec = footerButton(QStringLiteral("\u26A1"), QString::fromStdString(text("Multi-Exec")), T::greenLight,
                                   T::withAlpha(T::green, 0.08), T::withAlpha(T::green, 0.2), footer);
    multiExec->setObjectName("sidebarMultiExec");
    connect(multiExec, &QPushButton::clicked, this, [this] { state_.navigate(AppRoute::multiExec, std::nullopt); });
    footerColumn->addWidget(multiExec);
    auto* newConsole = footerButton(QStringLiteral("\uFF0B"), QString::fromStdString(text("Consolă Nouă")), T::textMuted,
                                    Qt::transparent, T::border, footer);
    newConsole->setObjectName("sidebarNewConsole");
    connect(newConsole, &QPushButton::clicked, this, [this] { state_.openNewConsole(); });
    footerColumn->addWidget(newConsole);
    layout->addWidget(footer);

    // These are the fields that the sidebar redraws for; a change of any other field is ignored.
    // Navigation belongs here because the active row depends on the active tab, and the connection
    // fields because dots and badges show them. New state that affects a row needs its own case.
    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        switch (field) {
        case AppStateField::hosts:
        case AppStateField::hostFolders:
        case AppStateField::expandedHostFolderIDs:
        case AppStateField::navigation:
        case AppStateField::sshConnectionStates:
        case AppStateField::rdpSessionSnapshots:
        case AppStateField::preferences: scheduleRefresh(); break;
        default: break;
        }
    });
}

SidebarView::~SidebarView() = default;

std::string SidebarView::text(std::string_view key) const { return state_.localizedText(key); }

void SidebarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), T::surface);
    // Drawn after the fill, which would otherwise cover this one-pixel line on the right edge.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), T::borderSubtle);
}

void SidebarView::scheduleRefresh() {
    refresher_.schedule();
}

void SidebarView::refresh() {
    list_->refresh();
}

void SidebarView::beginNewFolder() {
    prompts_.beginNewFolder();
    showPrompt();
}

void SidebarView::collapseSidebar() {
    // The shell hides the column and animates that while animations are on.
    state_.updateViewFlags([](AppStateViewFlags& flags) { flags.isSidebarCollapsed = true; });
}

// Meant to run after a change has been applied, since it reads the failures that AppState then
// holds. The folder failure has priority, and the host list's is asked for only without one,
// because moving a host into a folder concerns the hosts too. With neither, nothing is shown.
void SidebarView::sayIfNotSaved() {
    auto failure = state_.saveFailureText(StoredData::hostFolders);
    if (!failure) failure = state_.hostListSaveFailureText();
    if (!failure) return;
    // A newer failure replaces the message still on screen, so repeated failures do not pile up
    // boxes.
    if (saveFailure_) saveFailure_->close();
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(text("folder.notSaved.title")),
                                QString::fromStdString(text("folder.notSaved.title")), QMessageBox::Ok, this);
    box->setObjectName("folderSaveFailure");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QString::fromStdString(*failure));
    saveFailure_ = box;
    // Returns at once instead of waiting for an answer; the box deletes itself when closed.
    box->open();
}

void SidebarView::showPrompt() {
    // One dialog at a time: a call made while a prompt or the delete question is present opens
    // nothing.
    if (prompt_ || confirmation_) return;
    const auto q = [this](std::string_view key) { return QString::fromStdString(text(key)); };
    const FolderPrompt::Texts createTexts{q("Folder nou"), q("Nume folder"), q("Creează"), q("Anulează")};
    // The order decides when more than one field is set: new folder, folder for a host, rename,
    // then delete. With none set the function leaves without a dialog.
    if (prompts_.isCreatingFolder) {
        prompt_ = new FolderPrompt(
            createTexts, QString::fromStdString(prompts_.folderDraftName),
            [this](const QString& name) {
                // createFolder() takes the name from the draft, so the typed text has to be stored
                // there first. The save check comes last because it looks at the outcome of that
                // change.
                prompts_.folderDraftName = name.toStdString();
                prompts_.createFolder(state_);
                sayIfNotSaved();
            },
            [this] { prompts_.cancelNewFolder(); }, this);
    } else if (prompts_.hostIDForNewFolder) {
        auto texts = createTexts;
        // Only the title differs from the plain new-folder prompt, so the other texts come from a
        // copy of that set.
        texts.title = q("Folder nou pentru host");
        prompt_ = new FolderPrompt(
            texts, QString::fromStdString(prompts_.folderDraftName),
            [this](const QString& name) {
                prompts_.folderDraftName = name.toStdString();
                prompts_.createFolderForHost(state_);
                sayIfNotSaved();
            },
            [this] { prompts_.cancelFolderForHost(); }, this);
    } else if (prompts_.renamingFolder) {
        prompt_ = new FolderPrompt(
            {q("Redenumește folder"), q("Nume folder"), q("Salvează"), q("Anulează")},
            QString::fromStdString(prompts_.folderDraftName),
            [this](const QString& name) {
                prompts_.folderDraftName = name.toStdString();
                prompts_.saveRename(state_);
                sayIfNotSaved();
            },
            [this] { prompts_.cancelRename(); }, this);
    } else if (prompts_.folderPendingDelete) {
        auto* box = new QMessageBox(this);
        box->setObjectName("folderDeleteConfirmation");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        // The question contains a folder name typed by the user; as plain text, any markup in it
        // is shown literally.
        box->setTextFormat(Qt::PlainText);
        const auto title = visibleText(QString::fromStdString(
            state_.localizedFormat("Ștergi %@?", {prompts_.folderPendingDelete->name})));
        box->setWindowTitle(title);
        box->setText(title);
        box->setInformativeText(q("Hosturile rămân salvate și vor apărea la secțiunile fără folder."));
        auto* remove = box->addButton(q("Șterge folderul"), QMessageBox::DestructiveRole);
        remove->setObjectName("folderDeleteConfirm");
        auto* cancel = box->addButton(q("Anulează"), QMessageBox::RejectRole);
        cancel->setObjectName("folderDeleteCancel");
        keepByDefault(*box, cancel);
        // The clicked button is compared by pointer, so the folder is deleted only for the remove
        // button and any other one drops the request.
        connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
            if (clicked == remove) {
                prompts_.confirmDelete(state_);
                sayIfNotSaved();
            } else {
                prompts_.cancelDelete();
            }
        });
        // Covers a dismissal without a button, such as the Escape key. It may also run after the
        // handler above, which changes nothing further because cancelDelete() just clears the
        // pending folder.
        connect(box, &QDialog::rejected, this, [this] { prompts_.cancelDelete(); });
        confirmation_ = box;
        box->open();
        // Leaves early because the lines after the branches use prompt_, which this branch does
        // not set.
        return;
    } else {
        return;
    }
    // The name field gets the focus before the dialog opens, so typing can begin straight away.
    prompt_->field()->setFocus();
    prompt_->open();
}

}  // namespace kestrix
