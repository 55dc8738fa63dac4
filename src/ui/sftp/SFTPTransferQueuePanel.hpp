#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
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
    // Sets a fixed text now and again whenever the language changes.
    void localize(std::string key, std::function<void(const QString&)> apply);
    // Texts and accent colours after a change of the preferences.
    void restyle();

    AppState& state_;
    SFTPSessionViewModel& session_;
    QWidget* header_ = nullptr;
    QToolButton* chevron_ = nullptr;
    KestrixPill* count_ = nullptr;
    KestrixSmallButton* clearDone_ = nullptr;
    QScrollArea* list_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::map<UUID, SFTPTransferQueueRow*> rowsByID_;
    std::vector<std::pair<std::string, std::function<void(const QString&)>>> localized_;
    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection sessionConnection_;
    boost::signals2::scoped_connection stateConnection_;
};

}  // namespace kestrix
