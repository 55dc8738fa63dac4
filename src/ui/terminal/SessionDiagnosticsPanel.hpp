#pragma once

#include <memory>
#include <vector>

#include <QString>
#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;

namespace kestrix {

class AppState;
class TerminalSessionViewModel;
class DiagnosticsValueText;

// The "SSH DEBUG" card content of a session: its title and one label and value row per diagnostic,
// read-only, every value selectable. The card around it is the information panel's.
class SessionDiagnosticsPanel : public QWidget {
    Q_OBJECT

public:
    SessionDiagnosticsPanel(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent = nullptr);
    ~SessionDiagnosticsPanel() override;

    // The value shown under the label as stored ("Last Cmd"); empty when there is no such row.
    QString valueText(const QString& label) const;
    // Lines the value shows now, after wrapping and the two-line limit.
    int shownLineCount(const QString& label) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct RowWidgets {
        QString label;
        QLabel* title = nullptr;
        DiagnosticsValueText* value = nullptr;
    };

    // While hidden nothing is laid out: the values are only marked out of date, and refreshed when it shows.
    void markStale();
    void refreshIfStale();
    void refresh();
    const RowWidgets* row(const QString& label) const;

    AppState& state_;
    std::shared_ptr<TerminalSessionViewModel> session_;
    QLabel* title_ = nullptr;
    std::vector<RowWidgets> rows_;
    CoalescedRefresh refresh_;
    bool stale_ = true;
    boost::signals2::scoped_connection sessionConnection_;
    boost::signals2::scoped_connection stateConnection_;
};

}  // namespace kestrix
