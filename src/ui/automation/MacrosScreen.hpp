#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QAbstractButton>
#include <QFrame>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "model/Host.hpp"
#include "model/Macro.hpp"
#include "platform/UUID.hpp"
#include "ui/automation/MacrosScreenState.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kestrix {

class AppState;
class KestrixSmallButton;
class MacroRunEngine;

// One step of an expanded macro card: numbered badge, title, state pill, duration, command, pattern and output.
class MacroStepRow final : public QWidget {
    Q_OBJECT

public:
    MacroStepRow(const Macro::Step& step, std::size_t position, QWidget* parent);

    QLabel* statePill() const { return pill_; }
    QLabel* output() const { return output_; }
    QLabel* duration() const { return duration_; }

private:
    QLabel* pill_ = nullptr;
    QLabel* output_ = nullptr;
    QLabel* duration_ = nullptr;
};

// A saved macro with its last run; expanded, its options, target and step rows. It only calls back.
class MacroCard final : public QFrame {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> onToggle, onEdit, onRunOrStop;
    };
    struct Content {
        bool expanded = false;
        bool targetAvailable = false;
        std::string targetLabel;
        std::string targetText;
        std::optional<std::string> caption;
        // While the run waits for a free connection: the short line that says so.
        std::optional<std::string> connectionWait;
        // The same wait's full line, shown expanded in place of the run's output.
        std::optional<std::string> connectionWaitLine;
        // Fills the card's formats in the interface language.
        MacroTextFormat format;
    };

    MacroCard(const Macro& macro, const Content& content, Actions actions, QWidget* parent);

    QToolButton* runButton() const { return run_; }
    QToolButton* editButton() const { return edit_; }
    QToolButton* expandButton() const { return expand_; }
    QLabel* statusPill() const { return status_; }
    QLabel* targetPill() const { return target_; }
    QLabel* caption() const { return caption_; }
    QLabel* connectionWait() const { return connectionWait_; }
    std::vector<MacroStepRow*> stepRows() const { return rows_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool expanded_;
    Actions actions_;
    QWidget* toggleArea_ = nullptr;
    QToolButton* run_ = nullptr;
    QToolButton* edit_ = nullptr;
    QToolButton* expand_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* target_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* connectionWait_ = nullptr;
    std::vector<MacroStepRow*> rows_;
};

// The cancel button of a modal form: outlined, as wide as offered, 34 high, raised only while pressed.
class ModalCancelButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ModalCancelButton(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The form over a macro draft; it edits only its own copy and hands it to `onSave`.
class MacroEditorPanel final : public QFrame {
    Q_OBJECT

public:
    static constexpr int panelWidth = 760;
    static constexpr int maximumHeight = 860;

    MacroEditorPanel(AppState& state, const MacroEditorPresentation& presentation, std::vector<Host> sshHosts,
                     std::function<void(const MacroDraft&)> onSave, std::function<void()> onCancel, QWidget* parent);

    const MacroDraft& draft() const { return draft_; }
    QLabel* title() const { return title_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* iconField() const { return icon_; }
    QPushButton* categoryMenu() const { return category_; }
    QPushButton* targetTypeMenu() const { return targetType_; }
    // The host menu, or none while the no-host note stands in its place or the target is the active host.
    QPushButton* hostMenu() const { return hostMenu_; }
    QLabel* hostNote() const { return hostNote_; }
    QToolButton* optionChip(const QString& title) const;
    KestrixSmallButton* addStepButton() const { return addStep_; }
    KestrixSmallButton* saveButton() const { return save_; }
    QAbstractButton* cancelButton() const { return cancel_; }
    QToolButton* closeButton() const { return close_; }
    struct StepFields {
        QLabel* title;
        QLineEdit* name;
        QLineEdit* timeout;
        QPlainTextEdit* command;
        QLineEdit* expectedPattern;
        QLineEdit* successMessage;
        QToolButton* continueOnFailure;
        KestrixSmallButton* remove;
    };
    const std::vector<StepFields>& stepFields() const { return steps_; }

    void setTargetType(Macro::TargetType type);
    void setCategory(Macro::Category category);
    void setTargetHost(const UUID& hostID);
    // The macro is in the list as `macroID` but not in its file: the editor says why and stays, and its next
    // save writes that macro again.
    void showSaveFailure(const UUID& macroID, const std::string& message);
    QLabel* saveFailure() const { return saveFailure_; }

private:
    QString text(std::string_view key) const;
    QWidget* labeledField(std::string_view label, QWidget* content, QWidget* parent);
    QLineEdit* textField(std::string_view placeholder, std::string& bound, QWidget* parent);
    QPlainTextEdit* textArea(std::string_view placeholder, std::string& bound, int minimumHeight, QWidget* parent);
    QPushButton* menuField(QWidget* parent);
    QToolButton* chip(const QString& title, bool& bound, QWidget* parent);
    void rebuildTarget();
    void rebuildSteps();
    void changed();

    AppState& state_;
    MacroDraft draft_;
    std::vector<Host> sshHosts_;
    std::function<void(const MacroDraft&)> onSave_;
    QLabel* title_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* icon_ = nullptr;
    QPushButton* category_ = nullptr;
    QPushButton* targetType_ = nullptr;
    QWidget* targetSlot_ = nullptr;
    QPushButton* hostMenu_ = nullptr;
    QLabel* hostNote_ = nullptr;
    std::vector<QToolButton*> chips_;
    QWidget* stepsBox_ = nullptr;
    std::vector<StepFields> steps_;
    KestrixSmallButton* addStep_ = nullptr;
    KestrixSmallButton* save_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
    QToolButton* close_ = nullptr;
    QLabel* saveFailure_ = nullptr;
};

// The dimmed layer under the editor: a click on it or Escape cancels.
class MacroEditorOverlay final : public QWidget {
    Q_OBJECT

public:
    static constexpr int padding = 24;

    MacroEditorOverlay(std::function<void()> onCancel, QWidget* parent);
    void setPanel(MacroEditorPanel* panel);
    MacroEditorPanel* panel() const { return panel_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    std::function<void()> onCancel_;
    MacroEditorPanel* panel_ = nullptr;
    bool pressedOnBackdrop_ = false;
};

// The macros route: a card per saved macro with its live run, the editor, and the question before a run
// of a macro that asks first.
class MacrosScreen final : public QWidget {
    Q_OBJECT

public:
    MacrosScreen(AppState& state, std::shared_ptr<MacroRunEngine> engine, QWidget* parent = nullptr);
    ~MacrosScreen() override;

    const std::set<UUID>& expandedMacros() const { return expandedMacros_; }
    const std::optional<Macro>& macroPendingConfirmation() const { return pendingConfirmation_; }
    const std::optional<MacroEditorPresentation>& editorPresentation() const { return editorPresentation_; }

    void presentNewMacroEditor();
    void presentEditor(const Macro& macro);
    void dismissEditor();
    // Stores the draft and closes the editor; a draft that cannot run changes nothing.
    void saveDraft(const MacroDraft& draft);
    void runOrStop(const Macro& macro);
    void toggleExpanded(const UUID& macroID);
    std::vector<Host> sshHosts() const;

    std::vector<MacroCard*> cards() const { return cards_; }
    MacroCard* card(const UUID& macroID) const;
    QWidget* emptyState() const { return empty_; }
    KestrixSmallButton* newButton() const { return newButton_; }
    MacroEditorOverlay* editorOverlay() const { return overlay_; }
    MacroEditorPanel* editor() const { return overlay_ ? overlay_->panel() : nullptr; }
    QMessageBox* confirmationDialog() const { return confirmation_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void showEditor();
    void confirmRunDialog(const Macro& macro);

    AppState& state_;
    std::shared_ptr<MacroRunEngine> engine_;
    std::set<UUID> expandedMacros_;
    std::optional<Macro> pendingConfirmation_;
    std::optional<MacroEditorPresentation> editorPresentation_;

    KestrixSmallButton* newButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QWidget* empty_ = nullptr;
    std::vector<MacroCard*> cards_;
    std::vector<UUID> cardIDs_;
    MacroEditorOverlay* overlay_ = nullptr;
    QPointer<QMessageBox> confirmation_;

    CoalescedRefresh refresh_{this, [this] { refresh(); }};
    boost::signals2::scoped_connection stateConnection_;
};

}  // namespace kestrix
