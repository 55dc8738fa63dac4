#pragma once

#include <optional>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "platform/UUID.hpp"
#include "ui/home/NewConsoleForm.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;
class QPushButton;
class QScrollArea;

namespace kestrix {

class AppState;
class RDPConnectionFields;
class SSHConnectionFields;

// The new/edit connection sheet: header, the two connection-type cards over the SSH or RDP form, and the
// footer with "Anulează" and the primary button. Built afresh each time the sheet opens.
class NewConsoleModal : public QWidget {
    Q_OBJECT

public:
    using ConnectionType = NewConsoleConnectionType;
    using AuthType = NewConsoleAuthType;
    using TestStatus = NewConsoleTestStatus;
    static constexpr int sheetWidth = 500;

    explicit NewConsoleModal(AppState& state, QWidget* parent = nullptr);

    const NewConsoleForm& form() const { return form_; }
    SSHConnectionFields* sshFields() const { return sshFields_; }
    RDPConnectionFields* rdpFields() const { return rdpFields_; }

    void selectConnectionType(ConnectionType type);
    void submit();
    void dismiss();
    // Starts the test of the SSH row, or of the RDP row.
    void startTest(bool rdp);

    QSize sizeHint() const override;

signals:
    // A test task ended, whether or not its result was still shown.
    void testFinished(bool rdp);

private:
    QWidget* header();
    QWidget* connectionTypeCards();
    QPushButton* connectionTypeCard(const QString& icon, const QString& title, const QString& firstLine,
                                    const QString& secondLine, ConnectionType type);
    QWidget* footer();
    // Says that the new host duplicates a saved one, with the choice to open that one or keep both.
    QWidget* duplicateNotice();
    QLabel* submitError();
    void stateChanged(int field);
    void refresh();
    // Brings the field a refusal is about into view and puts the cursor in it.
    void showRefusedField();

    AppState& state_;
    NewConsoleForm form_;
    bool agentEnabled_;
    std::optional<UUID> editingHostID_;
    QLabel* title_;
    QLabel* subtitle_;
    QPushButton* sshCard_;
    QPushButton* rdpCard_;
    QPushButton* primary_;
    QLabel* submitError_;
    QWidget* duplicateNotice_;
    QLabel* duplicateText_;
    QScrollArea* scroll_;
    SSHConnectionFields* sshFields_;
    RDPConnectionFields* rdpFields_;
    CoalescedRefresh refresher_;
    boost::signals2::scoped_connection stateConnection_;
};

}  // namespace kestrix
