#pragma once

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "ui/sftp/SFTPSessionScreenParts.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QVBoxLayout;

namespace kestrix {

class AppState;
class SFTPSessionScreen;

// The SFTP route: the session screen of the active tab's host (or the selected host), or an empty state
// asking for an SSH host. Chooses again on every change of the state; the sessions stay in the state.
class SFTPScreen : public QWidget {
    Q_OBJECT

public:
    explicit SFTPScreen(AppState& state, QWidget* parent = nullptr);
    SFTPScreen(AppState& state, SFTPSessionScreenParts parts, QWidget* parent = nullptr);

    // The session screen shown; null while the empty state is.
    SFTPSessionScreen* sessionScreen() const { return sessionScreen_; }
    QWidget* emptyState() const { return empty_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppState& state_;
    SFTPSessionScreenParts parts_;
    QVBoxLayout* column_ = nullptr;
    QWidget* empty_ = nullptr;
    SFTPSessionScreen* sessionScreen_ = nullptr;
    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection stateConnection_;
};

}  // namespace kestrix
