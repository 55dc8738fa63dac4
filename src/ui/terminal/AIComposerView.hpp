#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "ui/terminal/SlashSuggestions.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;
class QLineEdit;

namespace kestrix {

class AppState;
class AIComposerButton;
class AIExchangePanel;
class SlashSuggestionStrip;
class TerminalSessionViewModel;

// Bottom inset the terminal text keeps free for the composer bar (42) and the exchange card (244).
int aiOverlayBottomInset(bool localAIEnabled, bool composerOpen, bool hasExchange);

// The AI composer of one session: the one-line prompt bar with the slash suggestion strip above it. Sends one
// prompt at a time to the session's assistant. Hidden while closed or while local AI is off.
class AIComposerView : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 42;

    AIComposerView(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent = nullptr);
    ~AIComposerView() override;

    bool isComposerOpen() const { return open_; }
    bool isAISending() const { return sending_; }
    QString inputText() const;
    // Puts back a text typed earlier, as when the tab's composer is shown again.
    void setInputText(const QString& text);
    std::vector<TerminalSuggestion> currentSuggestions() const;

    // Opens the bar and focuses the input; does nothing while local AI is off.
    void openComposer();
    // Hides the bar, keeping the typed text, and hands focus back to a terminal that can take input.
    void closeAIComposer();
    void toggleAIComposer();
    void submitAIInput();
    void applySuggestion(const TerminalSuggestion& suggestion);
    // The exchange card's risk check: discards the typed text and asks "/security-check <command>"; nothing
    // while a request is on its way.
    void checkDraftRisk(const std::string& command);

signals:
    void composerOpenChanged(bool open);
    void inputTextChanged(const QString& text);
    void sendingChanged(bool sending);
    // A "/find " prompt went out: the screen shows its search bar.
    void searchRequested();
    // The terminal may take keyboard focus.
    void terminalFocusRequested();

protected:
    // Escape, which the input leaves unhandled, closes the composer.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void sendAssistantPrompt(std::string prompt);
    void finishAssistantSend();
    void setSending(bool sending);
    void refresh();
    void localAIEnabledChanged();

    AppState& state_;
    std::shared_ptr<TerminalSessionViewModel> session_;
    SlashSuggestionStrip* strip_;
    QWidget* bar_;
    QLineEdit* input_;
    QLabel* hint_;
    AIComposerButton* send_;
    AIComposerButton* close_;
    bool open_ = false;
    bool sending_ = false;
    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection stateConnection_;
};

// The card's Check risk goes through the composer, which owns the one-request guard.
void connectAIExchangePanel(AIComposerView& composer, AIExchangePanel& panel);

}  // namespace kestrix
