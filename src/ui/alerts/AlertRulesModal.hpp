#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "state/AppState.hpp"
#include "ui/alerts/AlertRulesModalState.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QScrollArea;

namespace kestrix {

class AlertActionButton;
class AlertFlowLayout;
class AlertMenuField;
class AlertOptionCard;
class AlertRoundedPanel;
class AlertSelectionChip;
class KestrixPill;
class KestrixSearchField;
class KestrixToggle;

// What the sheet reads of and does to the application state.
AlertRulesEnvironment alertRulesEnvironment(AppState& state);

// The alert rules sheet: header, host picker and scope grid, the scope's section, preview, rule test,
// options and footer over an `AlertRulesModalState`.
class AlertRulesModal : public QWidget {
    Q_OBJECT

public:
    using MonitoringScope = AlertRulesModalState::MonitoringScope;
    using CustomMonitorMode = AlertRulesModalState::CustomMonitorMode;
    using Draft = AlertRulesModalState::Draft;

    static constexpr int sheetWidth = 820;
    static constexpr int sheetHeight = 760;

    AlertRulesModal(AppState& state, QWidget* parent = nullptr);
    AlertRulesModal(AppState& state, AlertRulesEnvironment environment, QWidget* parent = nullptr);
    ~AlertRulesModal() override;

    AlertRulesModalState& sheetState() { return *sheet_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // Redraws now instead of on the next turn of the loop.
    void refreshNow() { refresh(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeTopRow(QWidget* parent);
    QWidget* makeScopeGrid(QWidget* parent);
    QWidget* makeResourcesSection(QWidget* parent);
    QWidget* makeHostStateSection(QWidget* parent);
    QWidget* makeCommonServicesSection(QWidget* parent);
    QWidget* makeCustomSection(QWidget* parent);
    QWidget* makePreviewCard(QWidget* parent);
    QWidget* makeTestCard(QWidget* parent);
    QWidget* makeScopeDescription(QWidget* parent);
    QWidget* makeOptions(QWidget* parent);
    QWidget* makeRemediationCommands(QAbstractButton* toggle, QWidget* parent);
    QWidget* makeFooter();
    QWidget* conditionColumn(const QString& name, QWidget* parent);
    QWidget* severityColumn(const QString& name, QWidget* parent);
    QWidget* thresholdColumn(const QString& name, QWidget* parent);
    // A red line under a threshold field that says why its value cannot be saved; hidden while it can.
    QLabel* thresholdProblemLabel(const QString& name, QWidget* parent);
    void refresh();
    void rebuildServiceChips();
    void rebuildPreviewPills();
    void onStateChanged(AppStateField field);
    QString text(std::string_view key) const;
    void edit(const std::function<void(Draft&)>& change) { sheet_->updateDraft(change); }

    AppState& state_;
    std::shared_ptr<AlertRulesModalState> sheet_;
    std::optional<UUID> shownEditingID_;
    std::vector<std::function<void()>> refreshers_;
    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection stateConnection_;

    QScrollArea* scroll_ = nullptr;
    QLabel* title_ = nullptr;
    KestrixPill* enabledPill_ = nullptr;
    KestrixPill* modePill_ = nullptr;
    KestrixSearchField* hostSearch_ = nullptr;
    AlertMenuField* hostMenu_ = nullptr;
    QLabel* hostCount_ = nullptr;
    std::map<MonitoringScope, QWidget*> sections_;
    KestrixSearchField* serviceSearch_ = nullptr;
    AlertFlowLayout* serviceChips_ = nullptr;
    QLabel* noServices_ = nullptr;
    std::vector<std::string> shownServiceIDs_;
    std::optional<std::vector<std::string>> shownServiceChipKeys_;
    QLabel* formula_ = nullptr;
    AlertFlowLayout* previewPills_ = nullptr;
    QWidget* testCard_ = nullptr;
    QLabel* scopeDescription_ = nullptr;
    AlertActionButton* deleteButton_ = nullptr;
    AlertActionButton* saveButton_ = nullptr;
};

}  // namespace kestrix
