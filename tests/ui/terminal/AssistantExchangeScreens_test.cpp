#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "AIComposerTestSupport.hpp"
#include "TerminalViewTestSupport.hpp"
#include "session/AssistantRequestFlow.hpp"
#include "session/TerminalSessionFixture.hpp"
#include "ui/terminal/CloudConsentDialog.hpp"

namespace kestrix {
namespace {

namespace asio = boost::asio;

// The exchange card under the real assistant, offline: local answers, a draft, a blocked cloud request
// and the consent dialog.
class AssistantExchangeScreensTest : public ::testing::Test {
protected:
    AssistantExchangeScreensTest()
        : offline([this](TerminalSessionViewModel::Configuration& configuration) {
              configuration.assistantBody = makeAssistantBody(services);
          }),
          ui(*shell.state, offline.session) {
        local.isEnabled = true;
        local.enabledCommands = {LocalAICommand::explain, LocalAICommand::fix, LocalAICommand::suggest,
                                 LocalAICommand::securityCheck, LocalAICommand::summarize};
    }

    std::optional<TerminalSessionViewModel::AIExchange> submit(const std::string& prompt, AIProviderConfiguration provider) {
        bool done = false;
        std::optional<TerminalSessionViewModel::AIExchange> result;
        asio::co_spawn(offline.executor(), offline.session->submitAssistantPrompt(prompt, local, provider),
                       [&](std::exception_ptr, std::optional<TerminalSessionViewModel::AIExchange> exchange) {
                           result = std::move(exchange);
                           done = true;
                       });
        EXPECT_TRUE(offline.runUntil([&] {
            QApplication::processEvents();
            return done;
        }, std::chrono::seconds(20)));
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        return result;
    }

    QString label(const char* name) {
        auto* found = ui.panel->findChild<QLabel*>(QString::fromLatin1(name));
        return found ? found->text() : QString();
    }

    std::shared_ptr<AssistantServices> services = std::make_shared<AssistantServices>();
    LocalAIConfiguration local;
    test::ShellBarsState shell{{}, test::withoutNetwork};
    test::OfflineTerminalSession offline;
    test::AIWindow ui;
};

TEST_F(AssistantExchangeScreensTest, CardShowsAnswerDraftAndError) {
    offline.session->appendSessionLine("nginx: [emerg] bind() to 0.0.0.0:80 failed", TerminalBuffer::Line::Kind::output);

    const auto answer = submit("/find nginx", {});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->response, "1 rezultate in transcript pentru `nginx`.");
    EXPECT_TRUE(ui.panel->isVisible());
    EXPECT_NE(ui.panel->findChildren<QLabel*>().size(), 0);
    test::saveScreenshot(ui.window, "assistant-answer");

    const auto draft = submit("/disk", {});
    ASSERT_TRUE(draft && draft->action);
    EXPECT_EQ(draft->action->actionCase(), LocalAIResponse::Action::Case::draftCommand);
    EXPECT_EQ(label("aiExchangeCommand").isEmpty(), false);
    test::saveScreenshot(ui.window, "assistant-draft");

    AIProviderConfiguration cloud;
    cloud.mode = AIProviderMode::cloudOnly;
    const auto blocked = submit("/explain", cloud);
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->response,
              "Cloud Only este activ, dar providerul pentru Explain logs nu are API key sau este dezactivat.");
    // The card names the session's host to the user at the keyboard; only what leaves the machine is masked.
    EXPECT_EQ(blocked->displayHostName, "web one");
    EXPECT_TRUE(label("aiExchangeSource").startsWith(QStringLiteral("web one · "))) << label("aiExchangeSource").toStdString();
    test::saveScreenshot(ui.window, "assistant-error");
}

TEST_F(AssistantExchangeScreensTest, ConsentDialogShowsTheRedactedContextAndAnswersItsButton) {
    LocalAIRequestContext context;
    context.hostName = "db-prod-1";
    context.prompt = "why does ops@10.0.0.5 fail with password: hunter2?";
    context.lastCommand = "systemctl status postgresql";
    context.transcriptTail = "connection refused";
    const auto redaction = AICloudRedactionResult::redact(context, {"ops"});

    for (const bool proceed : {true, false}) {
        std::optional<bool> answer;
        asio::co_spawn(offline.executor(), askCloudConsent(AIProviderID::anthropic, redaction, &ui.window),
                       [&](std::exception_ptr, bool accepted) { answer = accepted; });
        QMessageBox* box = nullptr;
        ASSERT_TRUE(offline.runUntil([&] {
            QApplication::processEvents();
            box = ui.window.findChild<QMessageBox*>(QStringLiteral("cloudConsentDialog"));
            return box != nullptr && box->isVisible();
        }, std::chrono::seconds(10)));
        EXPECT_EQ(box->text(), QStringLiteral("Trimitem context catre Anthropic / Claude?"));
        const auto preview = box->findChild<QPlainTextEdit*>(QStringLiteral("cloudConsentPreview"))->toPlainText();
        EXPECT_TRUE(preview.startsWith(QStringLiteral("Host:\n[REDACTED_HOST:prod]\n\nPrompt:\n"))) << preview.toStdString();
        EXPECT_FALSE(preview.contains(QStringLiteral("hunter2")));
        EXPECT_FALSE(preview.contains(QStringLiteral("10.0.0.5")));
        if (proceed) test::saveScreenshot(*box, "assistant-consent");
        box->findChild<QAbstractButton*>(proceed ? QStringLiteral("cloudConsentContinue") : QStringLiteral("cloudConsentCancel"))
            ->click();
        ASSERT_TRUE(offline.runUntil([&] {
            QApplication::processEvents();
            return answer.has_value();
        }, std::chrono::seconds(10)));
        EXPECT_EQ(*answer, proceed);
    }
}

}  // namespace
}  // namespace kestrix
