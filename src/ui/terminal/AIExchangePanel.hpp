#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "session/TerminalSessionViewModel.hpp"
#include "ui/terminal/AIExchangeDraft.hpp"

class QLabel;
class QMessageBox;

namespace kestrix {

class AppState;
class AIComposerButton;
class Clipboard;

// The card of the last AI exchange of one session: the prompt's kind, the source, the answer and, when the
// answer drafts a command or the prompt names one for a security check, that command with its risk label and
// Insert, Check risk and Copy. Follows the session's latest exchange; hidden while there is none or local AI is off.
class AIExchangePanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumWidth = 980;
    static constexpr int maximumHeight = 220;
    // Distance from the bottom of the terminal area: clear of the composer bar while it is open.
    static constexpr int bottomInset(bool composerOpen) { return composerOpen ? 52 : 14; }

    AIExchangePanel(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent = nullptr);
    ~AIExchangePanel() override;

    // The desktop clipboard unless a test gives its own.
    void setClipboard(std::shared_ptr<Clipboard> clipboard) { clipboard_ = std::move(clipboard); }

    const std::optional<TerminalSessionViewModel::AIExchange>& exchange() const { return exchange_; }
    const std::optional<AIExchangeDraft>& draft() const { return draft_; }
    void showExchange(TerminalSessionViewModel::AIExchange exchange);
    void dismissAIExchange();

    // Refuses with a visible reason while the session cannot take input; asks first for a risky draft.
    void insertDraft();
    void checkDraftRisk();
    void copyDraft();

    // The shown reason of a refused insertion; empty when none.
    QString refusalText() const;
    QString answerText() const;

signals:
    void exchangeChanged(bool hasExchange);
    // Check risk asks the composer for "/security-check <command>".
    void checkRiskRequested(const QString& command);
    void terminalFocusRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void insertConfirmed(const std::string& checkedCommand);
    void refresh();
    void localAIEnabledChanged();

    AppState& state_;
    std::shared_ptr<TerminalSessionViewModel> session_;
    std::shared_ptr<Clipboard> clipboard_;
    std::optional<TerminalSessionViewModel::AIExchange> exchange_;
    std::optional<AIExchangeDraft> draft_;
    QLabel* kind_;
    QLabel* source_;
    class AnswerView;
    AnswerView* answer_;
    QWidget* draftSection_;
    QLabel* mode_;
    QLabel* command_;
    QLabel* risk_;
    AIComposerButton* insert_;
    AIComposerButton* checkRisk_;
    AIComposerButton* copy_;
    QLabel* refusal_;
    QMessageBox* confirmation_ = nullptr;
    boost::signals2::scoped_connection sessionConnection_;
    boost::signals2::scoped_connection stateConnection_;
};

}  // namespace kestrix
