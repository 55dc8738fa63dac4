/*
 * Stands in for the AI assistant behind a terminal session, so that tests control when an answer
 * comes and what it says. A test installs the body from `fakeAssistantBody` in the session's
 * configuration; each prompt then runs `answerFromFake`, which shares one `FakeAssistant` with the
 * test through a `shared_ptr`. `AIWindow` puts the real composer and exchange card on that session
 * and connects the two.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "TerminalViewTestSupport.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/terminal/AIComposerView.hpp"
#include "ui/terminal/AIExchangePanel.hpp"

namespace kestrix::test {

// An assistant body that records each prompt and answers with the exchange the test sets; while a gate is
// set it waits until the test opens it.
struct FakeAssistant {
    std::vector<std::string> prompts;
    std::optional<TerminalSessionViewModel::AIExchange> answer;
    std::shared_ptr<boost::asio::steady_timer> gate;

    // The expiry lies at the end of the clock's range, so the wait ends by cancellation and not by
    // time.
    void close(boost::asio::any_io_executor executor) {
        gate = std::make_shared<boost::asio::steady_timer>(executor, boost::asio::steady_timer::time_point::max());
    }
    // Cancelling wakes the waiting answers; dropping the gate lets later prompts pass at once.
    // Without a gate this does nothing.
    void open() {
        if (gate) gate->cancel();
        gate.reset();
    }
};

inline boost::asio::awaitable<std::optional<TerminalSessionViewModel::AIExchange>> answerFromFake(
    std::shared_ptr<FakeAssistant> fake, std::string prompt) {
    // Recorded before the wait, so a test can see the prompt while its answer is still held back.
    fake->prompts.push_back(prompt);
    // The local copy keeps the timer alive after `open()` resets the member. `as_tuple` hands the
    // cancellation over as a value; otherwise it would be thrown here.
    if (auto gate = fake->gate) co_await gate->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    // Read after the gate, so an answer set during the wait still counts.
    if (!fake->answer) co_return std::nullopt;
    auto exchange = *fake->answer;
    exchange.id = UUID::random();
    exchange.prompt = prompt;
    co_return exchange;
}

inline TerminalSessionViewModel::AssistantBody fakeAssistantBody(std::shared_ptr<FakeAssistant> fake) {
    return [fake](std::shared_ptr<TerminalSessionViewModel>, std::string prompt, LocalAIConfiguration, AIProviderConfiguration) {
        return answerFromFake(fake, std::move(prompt));
    };
}

// Leaves `prompt` unset: `answerFromFake` fills it in, but a test that shows the exchange directly
// must set it where it matters.
inline TerminalSessionViewModel::AIExchange fakeExchange(std::string response, std::optional<std::string> draft) {
    TerminalSessionViewModel::AIExchange exchange;
    exchange.response = std::move(response);
    if (draft) exchange.action = LocalAIResponse::Action::draftCommand(*draft);
    exchange.providerName = "Local AI";
    exchange.displayHostName = "peer";
    return exchange;
}

// The composer under the exchange card in one window, as the terminal screen stacks them.
struct AIWindow {
    AIWindow(AppState& state, std::shared_ptr<TerminalSessionViewModel> session) {
        window.resize(1000, 420);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addStretch(1);
        auto* cardRow = new QHBoxLayout;
        cardRow->setContentsMargins(14, 0, 14, 10);
        panel = new AIExchangePanel(state, session);
        cardRow->addWidget(panel);
        layout->addLayout(cardRow);
        composer = new AIComposerView(state, session);
        layout->addWidget(composer);
        connectAIExchangePanel(*composer, *panel);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(0x0B, 0x0B, 0x10));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.show();
        window.activateWindow();
    }

    QWidget window;
    // Owned by `window` through its layout, like the composer, so both pointers are valid only as
    // long as the window.
    AIExchangePanel* panel;
    AIComposerView* composer;
};

// Answers the next message box with the button of that title once it shows; keeps what it showed.
struct ConfirmationAnswer : MessageBoxAnswer {
    ConfirmationAnswer() { requireButton = true; }
};

}  // namespace kestrix::test
