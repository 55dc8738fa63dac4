#pragma once

#include <string>
#include <vector>

#include <QWidget>

#include "model/AppRoute.hpp"

class QScrollArea;

namespace kestrix {

class AppState;
class HomeCardFrame;
class QuickActionButton;
class QuickConnectForm;
class RecentHostsList;

// The first screen: the quick-connect card (or the bar that reopens it), the recent hosts and four quick
// actions, in one centred column at most 520 wide.
class HomeScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int contentWidth = 520;

    explicit HomeScreen(AppState& state, QWidget* parent = nullptr);
    ~HomeScreen() override;

    void setConnectCardVisible(bool visible);
    bool isConnectCardVisible() const { return connectCardVisible_; }
    void openRoute(AppRoute route);
    void openCommandPalette();
    // The keys that open the command palette, as pressed here ("Ctrl+Shift+K").
    std::string paletteShortcutLabel() const;

    QuickConnectForm* quickConnectForm() const { return form_; }
    RecentHostsList* recentHostsList() const { return recent_; }
    const std::vector<QuickActionButton*>& quickActions() const { return quickActions_; }

private:
    QWidget* buildConnectCard();
    QWidget* buildHiddenFormBar();
    QWidget* buildQuickActions();

    AppState& state_;
    bool connectCardVisible_ = true;
    QScrollArea* scroll_ = nullptr;
    HomeCardFrame* connectCard_ = nullptr;
    HomeCardFrame* hiddenFormBar_ = nullptr;
    QuickConnectForm* form_ = nullptr;
    RecentHostsList* recent_ = nullptr;
    std::vector<QuickActionButton*> quickActions_;
};

}  // namespace kestrix
