/*
 * Runs the OpenAI and Anthropic providers against a local test server and checks what they send
 * and how they turn replies into answers or errors. A test scripts the server's replies, lets the
 * fixture build a provider pointed at it, and passes a request through ask, which runs the
 * coroutine to its end. The server records what it received, so requests can be inspected
 * afterwards. Failures come back as text with a prefix for the exception type, which lets a single
 * table cover both answers and errors.
 */
#include "ai/AIWebProviders.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ai/AIPrompts.hpp"
#include "ai/AIProviderError.hpp"
#include "ai/LocalAIAPIServer.hpp"
#include "peers/AsyncTestSupport.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

// A distinctive value, so that a plain text search can tell whether the key has leaked into a
// request body or an error message.
constexpr const char* kKey = "sk-test-key-0123456789abcdef";

// Owns everything a provider needs while it runs. The order of the members matters: the server is
// built from the folder's path, and destruction in reverse order removes the folder last.
class AIWebProvidersTest : public testing::Test {
protected:
    // Both base URLs point at the same server, so the request path is what tells the two APIs
    // apart. By default the server's own authority is trusted; passing another one makes the
    // certificate check fail.
    AIWebSession session(std::optional<std::filesystem::path> authority = std::nullopt) {
        AIWebSession web;
        web.blockingExecutor = blocking_.get_executor();
        web.openAIBaseURL = web.anthropicBaseURL = server_.baseURL();
        web.caBundle = authority ? authority : server_.authority();
        web.timeoutSeconds = 20;
        return web;
    }

    // Each ID other than openAI ends up as Anthropic, local included, so callers should pass only
    // the two web providers. The model names here are the ones the reply checks expect.
    std::unique_ptr<AIProvider> provider(AIProviderID id, std::optional<std::filesystem::path> authority = std::nullopt) {
        if (id == AIProviderID::openAI) return std::make_unique<OpenAIProvider>(kKey, "gpt-test", session(authority));
        return std::make_unique<AnthropicProvider>(kKey, "claude-test", session(authority));
    }

    // The response language is left at its default, Romanian, which the check on the instructions
    // depends on. Inside the function the local variable hides the function of the same name.
    AIProviderRequest request(AIProviderFeature feature = AIProviderFeature::generateCommand) {
        AIProviderRequest request;
        request.prompt = "list the biggest files";
        request.feature = feature;
        request.context.prompt = request.prompt;
        request.context.hostName = "[REDACTED_HOST]";
        return request;
    }

    // The answer, or the failure's text.
    std::variant<AIProviderResponse, std::string> ask(AIProvider& target, AIProviderRequest request) {
        try {
            // Blocks until the coroutine has finished on io_, so target only has to live for the
            // duration of this call. That is why tests can pass a provider held by a temporary
            // pointer.
            return test::runCoroutine(io_, target.respond(std::move(request)));
        } catch (const AIProviderError& error) {
            // The prefix records which exception type was thrown, and the tables compare it along
            // with the text. Exceptions of other types are not caught here and fail the test.
            return std::string("provider: ") + error.what();
        } catch (const AIProviderTransportError& error) {
            return std::string("transport: ") + error.what();
        }
    }

    test::TemporaryDirectory folder_{"ai-web"};
    test::LocalAIAPIServer server_{folder_.path()};
    boost::asio::io_context io_;
    // Its executor goes into every session as blockingExecutor, which keeps that work off io_. A
    // single thread is enough, as the tests ask one question at a time.
    boost::asio::thread_pool blocking_{1};
};

TEST_F(AIWebProvidersTest, RequestsCarryTheDocumentedShapeAndTheKeyOnlyInItsHeader) {
    // Replies are used up in order, so the OpenAI shape must come first, matching the order of the
    // two calls below.
    server_.script({{200, R"({"output_text":"ok"})"}, {200, R"({"content":[{"type":"text","text":"ok"}]})"}});
    ASSERT_TRUE(std::holds_alternative<AIProviderResponse>(ask(*provider(AIProviderID::openAI), request())));
    ASSERT_TRUE(std::holds_alternative<AIProviderResponse>(ask(*provider(AIProviderID::anthropic), request())));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);

    const auto& openAI = requests[0];
    EXPECT_EQ(openAI.path, "/v1/responses");
    EXPECT_EQ(openAI.headers.value("authorization", ""), std::string("Bearer ") + kKey);
    EXPECT_EQ(openAI.headers.value("content-type", ""), "application/json");
    const auto openAIBody = nlohmann::json::parse(openAI.body);
    EXPECT_EQ(openAIBody.at("model"), "gpt-test");
    EXPECT_EQ(openAIBody.at("max_output_tokens"), 900);
    // Compared with the output of the prompt functions and not with literal text, so this test
    // covers only where the text is placed. The wording itself is covered by the prompt tests.
    EXPECT_EQ(openAIBody.at("instructions"),
              cloudSystemInstructions(AIProviderFeature::generateCommand, LocalAIResponseLanguage::romanian));
    EXPECT_EQ(openAIBody.at("input"), cloudUserMessage(request()));

    const auto& anthropic = requests[1];
    EXPECT_EQ(anthropic.path, "/v1/messages");
    EXPECT_EQ(anthropic.headers.value("x-api-key", ""), kKey);
    EXPECT_EQ(anthropic.headers.value("anthropic-version", ""), "2023-06-01");
    // Each API has its own header for the key. Anthropic's must not be accompanied by the bearer
    // header used for OpenAI.
    EXPECT_FALSE(anthropic.headers.contains("authorization"));
    const auto anthropicBody = nlohmann::json::parse(anthropic.body);
    EXPECT_EQ(anthropicBody.at("max_tokens"), 900);
    // The innermost pairs become one object with role and content, and the explicit array call
    // wraps it in a list, so the conversation must hold exactly one user message.
    EXPECT_EQ(anthropicBody.at("messages"),
              nlohmann::json::array({{{"role", "user"}, {"content", cloudUserMessage(request())}}}));
    for (const auto& sent : requests) EXPECT_EQ(sent.body.find(kKey), std::string::npos);
}

// A reply can end in three ways: an answer, a "provider:" failure when the service reports an
// error or gives no usable text, and a "transport:" failure when the JSON has the wrong type.
TEST_F(AIWebProvidersTest, RepliesAndErrors) {
    struct Case {
        std::string name;
        AIProviderID provider;
        test::LocalAIAPIServer::Reply reply;
        std::string expected;  // message, or the failure text
        std::optional<std::string> draft;
    };
    // Near-identical inputs mark the edges. An empty output_text falls back to the output items,
    // while one of two blanks is taken as the text and then fails. An error message that is
    // present but empty is kept, giving "OpenAI: ", whereas a missing one is replaced by the
    // status, as in "HTTP 404". Parts without text are skipped and the rest joined with newlines,
    // so "a" and "b" from separate items give "a\nb".
    const std::vector<Case> cases{
        {"envelope with a draft", AIProviderID::openAI,
         {200, R"({"output_text":"\n KESTRIX_AI_RESPONSE {\"message\":\"Use du.\",\"draft_command\":\"du -sh *\"} END_KESTRIX_AI_RESPONSE \n"})"},
         "Use du.", "du -sh *"},
        {"empty output_text falls back to output items", AIProviderID::openAI,
         {200, R"({"output_text":"","output":[{"content":[{"text":"a"},{"type":"x"}]},{"content":[{"text":"b"}]},{}]})"},
         "a\nb", std::nullopt},
        {"blank output_text is taken and fails", AIProviderID::openAI,
         {200, R"({"output_text":"  ","output":[{"content":[{"text":"a"}]}]})"},
         "provider: OpenAI a raspuns intr-un format neasteptat.", std::nullopt},
        {"empty object has no text", AIProviderID::openAI, {200, "{}"},
         "provider: OpenAI a raspuns intr-un format neasteptat.", std::nullopt},
        {"401 with an error message", AIProviderID::openAI, {401, R"({"error":{"message":"Incorrect API key"}})"},
         "provider: OpenAI: Incorrect API key", std::nullopt},
        {"500 with an HTML body", AIProviderID::openAI, {500, "<html>oops</html>"}, "provider: OpenAI: HTTP 500",
         std::nullopt},
        {"429 with an empty message stays empty", AIProviderID::openAI, {429, R"({"error":{"message":""}})"},
         "provider: OpenAI: ", std::nullopt},
        {"404 without a message", AIProviderID::anthropic, {404, R"({"error":{}})"},
         "provider: Anthropic / Claude: HTTP 404", std::nullopt},
        {"anthropic blocks joined", AIProviderID::anthropic,
         {200, R"({"content":[{"type":"text","text":"one"},{"type":"tool_use"},{"type":"text","text":"two"}]})"},
         "one\ntwo", std::nullopt},
        {"anthropic block without text", AIProviderID::anthropic, {200, R"({"content":[{"type":"text"}]})"},
         "provider: Anthropic / Claude a raspuns intr-un format neasteptat.", std::nullopt},
        {"output_text of the wrong type does not decode", AIProviderID::openAI, {200, R"({"output_text":5})"},
         "transport: Raspunsul nu poate fi citit: \"output_text\" nu este text.", std::nullopt},
    };
    for (const auto& c : cases) {
        server_.script({c.reply});
        const auto outcome = ask(*provider(c.provider), request());
        // A failure has no response fields to inspect, so only its text is compared. If a row
        // meant to succeed fails, the mismatch still shows, because the prefixed text differs from
        // the expected message.
        if (const auto* failure = std::get_if<std::string>(&outcome)) {
            EXPECT_EQ(*failure, c.expected) << c.name;
            continue;
        }
        const auto& response = std::get<AIProviderResponse>(outcome);
        EXPECT_EQ(response.message, c.expected) << c.name;
        EXPECT_EQ(response.providerID, c.provider) << c.name;
        EXPECT_EQ(response.providerName, displayName(c.provider)) << c.name;
        EXPECT_EQ(response.model, c.provider == AIProviderID::openAI ? "gpt-test" : "claude-test") << c.name;
        // Reduces the action to its text so that both sides are optionals, which checks a missing
        // draft and a wrong draft with one comparison.
        EXPECT_EQ(response.action ? std::optional(response.action->text()) : std::nullopt, c.draft) << c.name;
    }
}

TEST_F(AIWebProvidersTest, AnthropicReplyWithoutContentIsADecodingFailure) {
    // Three ways for the content list to be absent: no such field, a string in its place, and a
    // top level that is not an object. A list that exists but holds no text is the other kind of
    // failure, covered in the table above.
    for (const auto* body : {R"({"id":"x"})", R"({"content":"text"})", "[]"}) {
        server_.script({{200, body}});
        const auto outcome = ask(*provider(AIProviderID::anthropic), request());
        ASSERT_TRUE(std::holds_alternative<std::string>(outcome)) << body;
        EXPECT_TRUE(std::get<std::string>(outcome).starts_with("transport: ")) << body;
    }
}

TEST_F(AIWebProvidersTest, AServerOutsideTheTrustedAuthorityIsRefusedBeforeAnythingIsSent) {
    server_.script({{200, R"({"output_text":"never"})"}});
    // The provider is given an authority that did not sign the server's certificate, so the
    // connection has to fail during the TLS handshake, before any HTTP data goes out.
    const auto outcome = ask(*provider(AIProviderID::openAI, server_.stranger()), request());
    ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
    EXPECT_TRUE(std::get<std::string>(outcome).starts_with("transport: Cererea catre OpenAI a esuat: "));
    EXPECT_EQ(std::get<std::string>(outcome).find(kKey), std::string::npos);
    // This is the real proof: no request was recorded, so neither the key in the header nor the
    // prompt reached the server.
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(AIWebProvidersTest, AnAddressThatIsNotHTTPSMakesTheProviderUnavailable) {
    auto web = session();
    // Only the scheme should matter here. The expected text has the "provider:" prefix, so the
    // address is turned down by the provider itself and not reported as a failed connection.
    web.openAIBaseURL = "http://127.0.0.1:1";
    OpenAIProvider plain(kKey, "gpt-test", web);
    EXPECT_EQ(std::get<std::string>(ask(plain, request())), "provider: OpenAI nu este disponibil pentru acest task.");
}

}  // namespace
}  // namespace kestrix
