#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace kestrix {

class AppState;
struct AppStateViewFlags;
struct DockerCommandPreset;
class TerminalSessionViewModel;

// What the menu reads and changes of the terminal screen it sits in; an unset hook reads false or does nothing.
struct MoreActionsScreenHooks {
    std::function<bool()> isSearchOpen;
    std::function<void(bool)> setSearchOpen;
    std::function<void()> clearHistoryQuery;
    std::function<void()> focusTerminal;
};

// The menu as it is built at one moment: the titles (keys) of the two toggles, whether the history-clearing
// items are offered and whether the Docker items are enabled.
struct MoreActionsMenuModel {
    std::string informationTitle;
    std::string historyTitle;
    bool offersHistoryClearing = false;
    bool dockerEnabled = false;

    friend bool operator==(const MoreActionsMenuModel&, const MoreActionsMenuModel&) = default;
};

MoreActionsMenuModel moreActionsMenuModel(const AppStateViewFlags& flags, const TerminalSessionViewModel* session);

// The clearing actions. The output keeps its prompt line while the session can take input, else the whole
// buffer goes; an open search bar then loses its query and closes.
void clearOutput(TerminalSessionViewModel& session, const MoreActionsScreenHooks& screen);
void clearHistory(TerminalSessionViewModel& session, const MoreActionsScreenHooks& screen);
void clearOutputAndHistory(TerminalSessionViewModel& session, const MoreActionsScreenHooks& screen);
// Sends the preset's command with the origin `history` and gives the terminal focus; sends nothing and
// returns false while the session cannot take input.
bool runDockerPreset(TerminalSessionViewModel& session, const DockerCommandPreset& preset,
                     const MoreActionsScreenHooks& screen);

// The ellipsis button of the session header and its menu: the information and history toggles, split, search,
// the Docker presets, the clearing actions, Multi-Exec and a new console. The menu is rebuilt each time it opens.
class MoreActionsMenu : public QToolButton {
    Q_OBJECT

public:
    MoreActionsMenu(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent = nullptr);

    void setScreenHooks(MoreActionsScreenHooks hooks) { hooks_ = std::move(hooks); }
    QMenu* actionsMenu() const { return menu_; }
    // Rebuilds the items from the values now; the menu does this itself before it shows.
    void rebuildMenu();

    QSize sizeHint() const override { return {24, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void runPreset(const DockerCommandPreset& preset);

    AppState& state_;
    std::shared_ptr<TerminalSessionViewModel> session_;
    MoreActionsScreenHooks hooks_;
    QMenu* menu_ = nullptr;
    QPointer<QMenu> dockerMenu_;
};

}  // namespace kestrix
