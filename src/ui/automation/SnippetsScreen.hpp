#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "model/Snippet.hpp"
#include "platform/UUID.hpp"
#include "ui/automation/SnippetsScreenState.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"


class QMenu;
class QPlainTextEdit;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace kestrix {

class AppState;
class KestrixCompactSelectLabel;
class KestrixSearchField;
class KestrixSmallButton;
class PortForwardEditorOverlay;

// One badge as a small capsule.
class SnippetBadgeChip final : public QLabel {
    Q_OBJECT

public:
    SnippetBadgeChip(const SnippetBadgeDescriptor& badge, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SnippetBadgeDescriptor badge_;
};

// A saved snippet: title, command, badges, category and update time; run, insert and more while hovered or
// selected. It only calls back; the screen decides.
class SnippetCard final : public QFrame {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> onSelect, onRun, onCopy, onFavorite, onEdit, onDelete, onCopyToClipboard,
            onSendToMultiExec;
        std::function<void(bool)> onHover;
    };

    SnippetCard(const Snippet& snippet, bool isSelected, bool isHovered, SnippetRunAvailability availability,
                const QString& updatedText, Actions actions, QWidget* parent);

    // Restyles the card for selection and hover in place: the card, and any menu it has open, stay.
    void setHighlight(bool isSelected, bool isHovered);
    QToolButton* runButton() const { return run_; }
    QToolButton* copyButton() const { return copy_; }
    QToolButton* moreButton() const { return more_; }
    bool actionsShown() const;
    // The items of the overflow menu and of the context menu, dividers left out.
    QStringList overflowMenuTexts() const;
    QStringList contextMenuTexts() const;
    QMenu* contextMenu() const { return contextMenu_; }
    QMenu* overflowMenu() const { return overflowMenu_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool isSelected_;
    bool isHovered_;
    SnippetRunAvailability availability_;
    Actions actions_;
    QWidget* actionRow_ = nullptr;
    QToolButton* run_ = nullptr;
    QToolButton* copy_ = nullptr;
    QToolButton* more_ = nullptr;
    QMenu* overflowMenu_ = nullptr;
    QMenu* contextMenu_ = nullptr;
};

// The form for a new or a saved snippet, with the live badges of what would be saved.
class SnippetEditorPanel final : public QFrame {
    Q_OBJECT

public:
    static constexpr int panelWidth = 620;

    SnippetEditorPanel(const SnippetDraft& draft, bool isNew, std::function<void(const SnippetDraft&)> onSave,
                       std::function<void()> onCancel, QWidget* parent);

    const SnippetDraft& draft() const { return draft_; }
    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* commandField() const { return command_; }
    KestrixSmallButton* saveButton() const { return save_; }
    KestrixSmallButton* cancelButton() const { return cancel_; }
    QToolButton* pill(const QString& name) const;
    QStringList previewBadgeTitles() const;

private:
    void update();

    SnippetDraft draft_;
    std::function<void(const SnippetDraft&)> onSave_;
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* command_ = nullptr;
    QToolButton* category_ = nullptr;
    std::vector<QToolButton*> pills_;
    QWidget* badges_ = nullptr;
    KestrixSmallButton* save_ = nullptr;
    KestrixSmallButton* cancel_ = nullptr;
};

// The snippets route: toolbar with search, filters and the run target; the cards or an empty state; the editor.
class SnippetsScreen final : public QWidget {
    Q_OBJECT

public:
    struct Feedback {
        UUID id;
        std::string message;
        bool isWarning = false;
        // A save that did not reach the file: the line takes the row's width and wraps.
        bool isSaveFailure = false;
    };

    explicit SnippetsScreen(AppState& state, QWidget* parent = nullptr);
    ~SnippetsScreen() override;

    const SnippetFilters& filters() const { return filters_; }
    void setSearch(const QString& text);
    void setQuickFilter(SnippetQuickFilter filter);
    void setCategory(std::optional<Snippet::Category> category);
    void resetFilters();
    const std::optional<UUID>& selectedTargetTabID() const { return selectedTargetTabID_; }
    void setSelectedTarget(const std::optional<UUID>& tabID);
    const std::optional<UUID>& selectedSnippetID() const { return selectedSnippetID_; }
    const std::optional<Feedback>& feedback() const { return feedback_; }
    std::vector<Snippet> shownSnippets() const;
    SnippetRunAvailability runAvailability(const Snippet& snippet) const;

    // Card actions.
    void requestRun(const Snippet& snippet);
    void insertIntoSession(const Snippet& snippet);
    void copyToClipboard(const Snippet& snippet);
    void toggleFavorite(const Snippet& snippet);
    void sendToMultiExec(const Snippet& snippet);
    // Asks first; "Delete" removes the snippet that is still pending.
    void requestDelete(const Snippet& snippet);
    void deleteSnippet(const Snippet& snippet);
    // The snippets waiting in the run question and in the delete question.
    const std::optional<Snippet>& pendingRunSnippet() const { return pendingRunSnippet_; }
    const std::optional<Snippet>& pendingDeleteSnippet() const { return pendingDeleteSnippet_; }
    // The run question's text for the pending snippet and the chosen target; none while nothing is pending.
    std::optional<std::string> runConfirmationMessage() const;
    // "updated 2 min. ago" in the interface language.
    QString updatedText(const Snippet& snippet) const;
    void openEditor(const Snippet& snippet);
    void openNewEditor();
    void closeEditor();
    bool saveEditor(const SnippetDraft& draft);
    void showFeedback(const std::string& message, bool isWarning);
    // The word after a change to the list: `message`, or why the list did not reach its file.
    void showSaveFeedback(const std::string& message, bool isWarning);

    std::vector<SnippetCard*> cards() const { return cards_; }
    SnippetEditorPanel* editor() const { return editor_; }
    PortForwardEditorOverlay* editorOverlay() const { return overlay_; }
    QWidget* emptyState() const { return empty_; }
    QLabel* targetChipText() const { return targetText_; }
    QLabel* feedbackText() const { return feedbackText_; }
    QLabel* countLabel() const { return count_; }
    KestrixCompactSelectLabel* targetMenuLabel() const { return targetLabel_; }
    bool isToolbarNarrow() const { return narrowToolbar_; }
    QMenu* targetMenu() const { return targetMenu_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFeedbackText(Feedback feedback, int milliseconds);
    QWidget* buildToolbar();
    QWidget* buildEmptyState();
    void refresh();
    void layOutControls(bool narrow);
    void syncRunTarget();
    void runSnippet(const Snippet& snippet, bool execute);
    bool confirmRun(const Snippet& snippet);
    void updateHover(bool hovering, const UUID& snippetID);
    void select(const UUID& snippetID);
    void restyleCards();

    // What one card shows; the cards are made again only when this changes for any of them.
    struct CardContent {
        Snippet snippet;
        SnippetRunAvailability availability;
        QString updatedText;
        friend bool operator==(const CardContent&, const CardContent&) = default;
    };

    AppState& state_;
    SnippetFilters filters_;
    std::optional<UUID> selectedTargetTabID_;
    std::optional<UUID> selectedSnippetID_;
    std::optional<UUID> hoveredSnippetID_;
    std::optional<Feedback> feedback_;
    std::optional<UUID> editingSnippetID_;
    std::optional<Snippet> pendingRunSnippet_;
    std::optional<Snippet> pendingDeleteSnippet_;
    std::vector<UUID> seenTabIDs_;
    std::vector<UUID> seenHostIDs_;

    QWidget* titleGroup_ = nullptr;
    KestrixSmallButton* newButton_ = nullptr;
    QHBoxLayout* firstRow_ = nullptr;
    QHBoxLayout* secondRow_ = nullptr;
    bool narrowToolbar_ = false;
    QLabel* count_ = nullptr;
    KestrixSearchField* search_ = nullptr;
    KestrixCompactSelectLabel* filterLabel_ = nullptr;
    KestrixCompactSelectLabel* categoryLabel_ = nullptr;
    KestrixCompactSelectLabel* targetLabel_ = nullptr;
    QMenu* filterMenu_ = nullptr;
    QMenu* categoryMenu_ = nullptr;
    QMenu* targetMenu_ = nullptr;
    QFrame* targetChip_ = nullptr;
    QLabel* targetDot_ = nullptr;
    QLabel* targetText_ = nullptr;
    QLabel* feedbackDot_ = nullptr;
    QLabel* targetDetail_ = nullptr;
    QFrame* feedbackChip_ = nullptr;
    QLabel* feedbackText_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QWidget* resetButton_ = nullptr;
    std::vector<SnippetCard*> cards_;
    std::vector<CardContent> cardContents_;
    PortForwardEditorOverlay* overlay_ = nullptr;
    SnippetEditorPanel* editor_ = nullptr;

    CoalescedRefresh refresh_{this, [this] { refresh(); }};
    boost::signals2::scoped_connection stateConnection_;
};

}  // namespace kestrix
