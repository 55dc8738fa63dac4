#pragma once

#include <map>
#include <vector>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "platform/UUID.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kestrix {

class AppState;
class KestrixPill;
class KestrixSmallButton;
class SFTPSessionViewModel;
class SFTPTransferQueueRow;

// The session's uploads and downloads under a header that folds the list away and clears finished ones.
// It only shows and toggles: the session queues and runs the transfers.
class SFTPTransferQueuePanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int headerHeight = 38;
    static constexpr int listHeight = 170;

    SFTPTransferQueuePanel(AppState& state, SFTPSessionViewModel& session, QWidget* parent = nullptr);

    // The rows shown, in the session's order.
    std::vector<SFTPTransferQueueRow*> rows() const;

private:
    void refresh();

    AppState& state_;
    SFTPSessionViewModel& session_;
    QWidget* header_ = nullptr;
    QToolButton* chevron_ = nullptr;
    KestrixPill* count_ = nullptr;
    KestrixSmallButton* clearDone_ = nullptr;
    QScrollArea* list_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::map<UUID, SFTPTransferQueueRow*> rowsByID_;
    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection sessionConnection_;
};

}  // namespace kestrix
