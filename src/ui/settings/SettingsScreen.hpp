#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "state/AppState.hpp"
#include "ui/settings/SettingsScreenState.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QScrollArea;
class QVBoxLayout;

namespace kestrix {

class SettingsPageView;

// What the screen gets from the shell around it.
struct SettingsScreenParts {
    // The inline recorder of a new shortcut: reports a key token with its stored modifier bits, or a cancel.
    using CaptureHandler = std::function<void(const std::string& keyToken, std::int64_t modifiers)>;
    std::function<QWidget*(AppState& state, CaptureHandler onCapture, std::function<void()> onCancel, QWidget* parent)>
        shortcutRecorder;
};

// The settings route: a sidebar of twelve pages in four groups and the selected page beside it. Every
// control reads the state when drawn and writes through the state's setters.
class SettingsScreen : public QWidget {
    Q_OBJECT

public:
    explicit SettingsScreen(AppState& state, SettingsScreenParts parts = {}, QWidget* parent = nullptr);

    AppState& state() const { return state_; }
    const SettingsScreenParts& parts() const { return parts_; }
    SettingsPage page() const { return page_; }
    void setPage(SettingsPage page);
    SettingsPageView* pageView() const { return pageView_; }

    // The text of a localisation key in the interface language.
    QString text(std::string_view key) const;

    // View state shared by the pages while the screen lives.
    std::optional<AppShortcutAction> recordingShortcutAction;
    std::optional<std::string> shortcutFeedback;
    // The feedback says a change did not reach the file.
    bool shortcutFeedbackIsFailure = false;
    bool importOverwrite = false;
    std::string openAIAPIKeyDraft;
    std::string anthropicAPIKeyDraft;
    // Writes the assistant page's feedback line in the interface language; empty while there is none.
    std::function<std::string()> aiProviderFeedback;

    // Builds the shown page anew (after a change of its structure).
    void rebuildPage();
    // Re-reads every bound control of the shown page and the sidebar.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class SidebarItem;

    void buildSidebar();
    void pageShown();
    // The page another screen asked for (view flags), taken once.
    std::optional<SettingsPage> takeRequestedPage();

    AppState& state_;
    SettingsScreenParts parts_;
    SettingsPage page_ = SettingsPage::general;
    AppLanguage builtLanguage_;
    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection stateConnection_;
    QWidget* sidebar_ = nullptr;
    QVBoxLayout* sidebarLayout_ = nullptr;
    QScrollArea* pageScroll_ = nullptr;
    QVBoxLayout* containerLayout_ = nullptr;
    SettingsPageView* pageView_ = nullptr;
};

}  // namespace kestrix
