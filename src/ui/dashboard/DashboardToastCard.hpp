#pragma once

#include <cstddef>

#include <QPointer>
#include <QWidget>

#include "model/DashboardAlertRule.hpp"
#include "ui/dashboard/DashboardWidgets.hpp"

namespace kestrix {

class AppState;

// A newly delivered alert in the dashboard's top-trailing corner: a severity dot, the host and the message
// cut to two lines, and "✕", which closes this alert's toast.
class DashboardToastCard final : public DashboardPanel {
    Q_OBJECT

public:
    static constexpr int cardWidth = 320;
    static constexpr int topOffset = 54;
    static constexpr int trailingOffset = 18;
    // The newest toasts on view at once, one under the other; the others wait for these to close, counted
    // on one line under the stack.
    static constexpr std::size_t mostShown = 3;
    static constexpr int stackSpacing = 8;

    DashboardToastCard(AppState& state, QWidget* parent);
    ~DashboardToastCard() override;

    // Builds the content for the alert; nothing for the alert it shows.
    void apply(const DashboardAlertItem& alert);
    // The next apply builds the content again (the language changed).
    void restyle() { alert_ = {}; }
    const DashboardAlertItem& alert() const { return alert_; }

private:
    AppState& state_;
    DashboardAlertItem alert_;
    QWidget* content_ = nullptr;
    QPointer<DashboardShadow> shadow_;
};

}  // namespace kestrix
