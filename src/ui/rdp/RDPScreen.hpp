#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "model/Host.hpp"
#include "model/RDPConfiguration.hpp"
#include "rdp/RDPTransporting.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QMenu;
class QVBoxLayout;

namespace kestrix {

class AppState;

// The screen of the rdp route: one RDP host with its session header, the session area (the external
// client's panel, the simulated desktop or the offline panel) and the control bar; an empty state without
// RDP hosts. It keeps nothing of its own and rebuilds from the published hosts and snapshots.
class RDPScreen : public QWidget {
    Q_OBJECT

public:
    explicit RDPScreen(AppState& state, QWidget* parent = nullptr);

    // The host shown now, none on the empty state.
    const std::optional<Host>& shownHost() const { return host_; }

private:
    void refresh();
    void rebuild();

    QWidget* emptyState();
    QWidget* header();
    QWidget* sessionArea();
    QWidget* bottomBar();

    QWidget* sessionColumn();
    QWidget* externalClientPanel();
    QWidget* offlinePanel();
    QWidget* quickInfo();
    QWidget* strip(QWidget* content, const char* name);
    QWidget* connectingBadge();
    QWidget* messageBadge(const std::string& shownMessage);
    QWidget* controlBar();

    // A compact select label opening a menu of `items`; the menu is named `<name>Items`.
    QWidget* selectMenu(const char* name, const QString& title, int minWidth, int maxWidth, int height, QMenu*& menu);

    QString text(std::string_view key) const;
    // A session message in the interface language.
    std::string sessionMessage(const std::string& shown) const;

    AppState& state_;
    std::optional<Host> host_;
    std::optional<RDPSessionSnapshot> snapshot_;
    std::optional<RDPCertificateTrustRequest> certificateDecision_;
    // Why the hosts, this one's options among them, are not in their file.
    std::optional<std::string> saveFailure_;
    bool built_ = false;
    int accent_ = -1;
    QVBoxLayout* layout_;
    QWidget* body_ = nullptr;
    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection changed_;
};

}  // namespace kestrix
