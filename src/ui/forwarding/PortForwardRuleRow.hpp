#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "model/Host.hpp"
#include "model/PortForwardRule.hpp"
#include "platform/UUID.hpp"

class QHBoxLayout;
class QLabel;

namespace kestrix {

class AppState;
class KestrixSmallButton;

// A text in red on a red-tinted rounded box, as wide as its column.
class PortForwardWarningBox final : public QWidget {
    Q_OBJECT

public:
    explicit PortForwardWarningBox(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
};

// The card of one port-forward rule: a status strip, the details (name, pills, host, route, live state,
// warnings) and the Start/Stop, Edit, Copy and Delete buttons. It is redrawn from the rule, its live state
// and its host by `display`; Edit goes to `onEdit`, the other buttons call the state.
class PortForwardRuleRow final : public QWidget {
    Q_OBJECT

public:
    PortForwardRuleRow(AppState& state, const UUID& ruleID, std::function<void(const UUID&)> onEdit,
                       QWidget* parent = nullptr);

    void display(const PortForwardRule& rule, const PortForwardRuntimeSnapshot& snapshot, const std::optional<Host>& host);

    const UUID& ruleID() const { return ruleID_; }
    PortForwardStatus status() const { return status_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildDetails();
    QWidget* buildActions();

    AppState& state_;
    UUID ruleID_;
    std::function<void(const UUID&)> onEdit_;
    PortForwardStatus status_ = PortForwardStatus::inactive;
    bool stops_ = false;

    QWidget* strip_ = nullptr;
    QLabel* title_ = nullptr;
    QHBoxLayout* pills_ = nullptr;
    QLabel* hostName_ = nullptr;
    QLabel* loginLine_ = nullptr;
    QLabel* localEndpoint_ = nullptr;
    QLabel* arrow_ = nullptr;
    QLabel* remoteEndpoint_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* startedText_ = nullptr;
    PortForwardWarningBox* exposureWarning_ = nullptr;
    PortForwardWarningBox* failureMessage_ = nullptr;
    KestrixSmallButton* toggle_ = nullptr;
};

}  // namespace kestrix
