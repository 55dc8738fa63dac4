#pragma once

#include <functional>
#include <optional>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "platform/UUID.hpp"
#include "ui/forwarding/PortForwardRuleEditorState.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kestrix {

class AppState;
class KestrixCompactSelectLabel;
class KestrixToggle;

// The panel that creates a local forward rule or edits a saved one. It stores through the state and
// calls `close` after an accepted save or on Cancel; the screen that shows it removes it.
class PortForwardRuleEditor : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 560;

    PortForwardRuleEditor(AppState& state, std::optional<UUID> editingRuleID, std::function<void()> close,
                          QWidget* parent = nullptr);

    const PortForwardRuleDraft& draft() const { return draft_; }
    const PortForwardRuleEditorInputs& inputs() const { return inputs_; }
    // The host menu's entries, one per SSH host in order.
    QMenu* hostMenu() const { return hostMenu_; }

    void save();

    // The whole form without scrolling; the screen gives less when it has less.
    QSize sizeHint() const override;

protected:
    // Escape cancels, as the close button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLineEdit* fieldOf(PortForwardRuleField field) const;
    QWidget* header();
    QWidget* form();
    QWidget* footer();
    QFrame* section(const char* title, QWidget* content, QVBoxLayout* column, const QString& objectName);
    QWidget* kindRow(QWidget* parent);
    QWidget* hostPicker(QWidget* parent);
    QWidget* configuration(QWidget* parent);
    QWidget* autoStartRow(QWidget* parent);
    QWidget* exposureConfirmation(QWidget* parent);
    QLineEdit* boundField(const QString& placeholder, bool mono, const QString& objectName, std::string PortForwardRuleDraft::*value,
                          QWidget* parent);
    void loadInitialValues();
    void rebuildHostMenu();
    void refresh();
    QString text(const char* key) const;

    AppState& state_;
    std::optional<UUID> editingRuleID_;
    std::function<void()> close_;
    PortForwardRuleEditorInputs inputs_;
    PortForwardRuleDraft draft_;

    QWidget* header_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* footer_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    KestrixCompactSelectLabel* hostLabel_ = nullptr;
    QMenu* hostMenu_ = nullptr;
    QLabel* hostCaption_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QLineEdit* localAddressField_ = nullptr;
    QLineEdit* localPortField_ = nullptr;
    QLineEdit* remoteAddressField_ = nullptr;
    QLineEdit* remotePortField_ = nullptr;
    KestrixToggle* autoStartToggle_ = nullptr;
    QFrame* warningSection_ = nullptr;
    QLabel* warningSentence_ = nullptr;
    KestrixToggle* consentToggle_ = nullptr;
    QLabel* errorBanner_ = nullptr;

    CoalescedRefresh refresher_;
    boost::signals2::scoped_connection stateConnection_;
};

}  // namespace kestrix
