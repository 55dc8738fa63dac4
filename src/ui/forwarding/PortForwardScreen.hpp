#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "platform/UUID.hpp"
#include "ui/forwarding/PortForwardFilterChipsState.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QVariantAnimation;

namespace kestrix {

class AppState;
class PortForwardFilterChips;
class PortForwardRuleRow;

// The button of an empty list: a full-width plus and the action text inside a dashed rounded outline.
class PortForwardEmptyStateButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int width = 260;
    static constexpr int height = 40;

    explicit PortForwardEmptyStateButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {width, height}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Dims the screen and shows the rule editor centred over it, at most 560 wide with 28 free on every side.
// A click on the dimmed area or Escape asks to close. It fades and scales in and out while animations are on.
class PortForwardEditorOverlay final : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumEditorWidth = 560;
    static constexpr int margin = 28;

    PortForwardEditorOverlay(std::function<void()> onDismiss, QWidget* parent);

    void setEditor(QWidget* editor);
    QWidget* editor() const { return editor_; }
    // The editor's width when the window leaves room for it; `maximumEditorWidth` unless set.
    void setMaximumEditorWidth(int width);
    // Fades out, then deletes itself; at once without animations.
    void dismissAnimated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    void animateTo(double level, std::function<void()> done);

    std::function<void()> onDismiss_;
    QWidget* frame_ = nullptr;  // holds the editor; fades and scales, so the editor keeps its own effects
    QWidget* editor_ = nullptr;
    QVariantAnimation* animation_ = nullptr;
    double level_ = 1;
    bool pressedOnDimmer_ = false;
    int maximumWidth_ = maximumEditorWidth;
};

// The port-forward route: a header with the active counter, the filter chips, Refresh and "+ Regulă nouă";
// below it every saved rule as a card, or an empty state; the rule editor as an overlay.
class PortForwardScreen final : public QWidget {
    Q_OBJECT

public:
    // Makes the rule editor for a new rule (no id) or a saved one; `close` closes the overlay.
    using RuleEditorFactory = std::function<QWidget*(AppState& state, std::optional<UUID> editingRuleID,
                                                     std::function<void()> close, QWidget* parent)>;

    explicit PortForwardScreen(AppState& state, QWidget* parent = nullptr);
    PortForwardScreen(AppState& state, RuleEditorFactory editorFactory, QWidget* parent = nullptr);
    ~PortForwardScreen() override;

    PortForwardFilter filter() const { return filter_; }
    void setFilter(PortForwardFilter filter);
    bool isEditorPresented() const { return editorPresented_; }
    const std::optional<UUID>& editingRuleID() const { return editingRuleID_; }
    PortForwardEditorOverlay* editorOverlay() const { return overlay_; }

    void openNewRuleEditor();
    void openRuleEditor(const UUID& ruleID);
    void closeEditor();

    // The listed rules' cards in list order.
    std::vector<PortForwardRuleRow*> rows() const;
    PortForwardRuleRow* row(const UUID& ruleID) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildEmptyState();
    void refresh();
    void presentEditor();
    void emptyStateAction();

    AppState& state_;
    RuleEditorFactory editorFactory_;
    PortForwardFilter filter_ = PortForwardFilter::all;
    bool editorPresented_ = false;
    std::optional<UUID> editingRuleID_;
    bool emptyActionAddsHost_ = false;

    QLabel* counter_ = nullptr;
    PortForwardFilterChips* chips_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptySubtitle_ = nullptr;
    PortForwardEmptyStateButton* emptyButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    std::map<UUID, PortForwardRuleRow*> rows_;
    std::vector<UUID> order_;
    PortForwardEditorOverlay* overlay_ = nullptr;

    CoalescedRefresh refresh_{this, [this] { refresh(); }};
    boost::signals2::scoped_connection stateConnection_;
};

}  // namespace kestrix
