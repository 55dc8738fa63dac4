/*
 * Drives an offline terminal session with the real assistant and checks how a prompt is routed,
 * masked, put to consent, answered and reported. AssistantFlow connects the assistant's services
 * to a local HTTPS server, an in-memory clipboard, counters and a fixed consent answer. A test
 * scripts the server's replies, submits a prompt and then compares the exchange, the AI lines of
 * the session, the consent calls, the requests received and the key checks. The services object is
 * shared with the session, so a test can still change it between construction and the first
 * prompt.
 */
#include "session/AssistantRequestFlow.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>

#include <array>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TerminalSessionFixture.hpp"
#include "ai/LocalAIAPIServer.hpp"
#include "platform/Clipboard.hpp"
#include "platform/RuntimeLog.hpp"
#include "platform/Text.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace asio = boost::asio;
using AIExchange = TerminalSessionViewModel::AIExchange;
using Kind = TerminalBuffer::Line::Kind;

// The key each flow starts with; tests also search request bodies and logs for it.
constexpr const char* kKey = "sk-flow-key-9876543210fedcba";

// Keeps the text in memory, so the tests leave the system clipboard alone; stored stays empty
// until something is copied.
class RecordingClipboard final : public Clipboard {
public:
    std::optional<std::string> text() const override { return stored; }
    void setText(const std::string& value) override { stored = value; }
    std::optional<std::string> stored;
};

// A copy of what the consent callback was given, which is passed by reference and may not outlive
// the call.
struct ConsentCall {
    AIProviderID provider;
    AICloudRedactionResult redaction;
};

// An offline session ("web one", user "ops") with the real assistant, the HTTPS stand-in for both web
// services and a consent answer the test sets.
class AssistantFlow : public test::OfflineTerminalSession {
public:
    // Delegates because the base class needs a callback that captures both objects, and the base
    // is built before the members of this class exist.
    AssistantFlow()
        : AssistantFlow(std::make_shared<AssistantServices>(), std::make_shared<std::vector<LocalAITrainingExample>>()) {}
    // Bases are initialised before members, so the lambda copies both pointers first and the moves
    // below come after. The assistant receives a services object that is not filled in yet; the
    // constructor body fills the same object through services_.
    AssistantFlow(std::shared_ptr<AssistantServices> services, std::shared_ptr<std::vector<LocalAITrainingExample>> examples)
        : OfflineTerminalSession([services, examples](Configuration& configuration) {
              configuration.assistantBody = makeAssistantBody(services);
              configuration.onLocalAITrainingExample = [examples](const LocalAITrainingExample& example) {
                  examples->push_back(example);
              };
          }),
          trainingExamples(std::move(examples)),
          services_(std::move(services)) {
        ::setenv("KESTRIX_DEBUG_LOGGING", "1", 1);
        // Blocking web work runs on the flow's own thread, away from the executor that the test
        // pumps.
        services_->webSession.blockingExecutor = blocking_.get_executor();
        // Both web services point to one server, so a test tells them apart by the request path or
        // the provider.
        services_->webSession.openAIBaseURL = services_->webSession.anthropicBaseURL = server.baseURL();
        // The client has to trust the authority of the local server, or the TLS handshake would
        // fail.
        services_->webSession.caBundle = server.authority();
        services_->webSession.timeoutSeconds = 20;
        // Reads the member at each call, so a test can change the key after construction; nullopt
        // means that none is stored.
        services_->apiKey = [this](AIProviderID) { return key; };
        services_->onAPIKeyChecked = [this](AIProviderID provider, const std::string& sent, const AIAPIKeyCheck& check) {
            keyChecks.push_back({provider, sent, check});
        };
        services_->clipboard = &clipboard;
        services_->beep = [this] { ++beeps; };
        // The lambda is a coroutine: its capture lives in the closure and not in the coroutine
        // frame, so the closure has to stay stored in services_ while a request awaits it. The
        // call is noted before the answer is given, so declined requests are counted too.
        services_->confirmCloudRequest = [this](AIProviderID provider,
                                                const AICloudRedactionResult& redaction) -> asio::awaitable<bool> {
            consents.push_back({provider, redaction});
            co_return consent;
        };
        local.isEnabled = true;
        local.enabledCommands = {LocalAICommand::explain, LocalAICommand::fix, LocalAICommand::suggest,
                                 LocalAICommand::securityCheck, LocalAICommand::summarize};
    }
    // Shuts the session down while the members still exist. The callbacks write to keyChecks,
    // consents and beeps, which would be gone by the time the base destructor runs.
    ~AssistantFlow() { shutDown(); }

    // Enables both web services with a key, so that only the mode and the prompt decide where a
    // request goes.
    static AIProviderConfiguration webAPIs(AIProviderMode mode) {
        AIProviderConfiguration configuration;
        configuration.mode = mode;
        configuration.openAIEnabled = configuration.anthropicEnabled = true;
        configuration.openAIAPIKeyConfigured = configuration.anthropicAPIKeyConfigured = true;
        return configuration;
    }

    // Turns the coroutine into a plain call: it starts the prompt on the session's executor and
    // pumps that until the completion handler has run. An empty result means that the prompt gave
    // no exchange. The wait of 30 seconds is longer than the web timeout of 20, so a request that
    // times out can still finish inside it.
    std::optional<AIExchange> submit(std::string prompt, AIProviderConfiguration provider) {
        bool done = false;
        std::optional<AIExchange> result;
        asio::co_spawn(executor(), session->submitAssistantPrompt(std::move(prompt), local, std::move(provider)),
                       [&](std::exception_ptr error, std::optional<AIExchange> exchange) {
                           // An exception that leaves the coroutine arrives here as a pointer and
                           // fails the test.
                           EXPECT_FALSE(error);
                           result = std::move(exchange);
                           done = true;
                       });
        EXPECT_TRUE(runUntil([&] { return done; }, std::chrono::seconds(30)));
        return result;
    }

    // The transcript lines of kind ai, in the order in which the session shows them.
    std::vector<std::string> aiLines() const {
        std::vector<std::string> lines;
        for (const auto& line : session->lines()) {
            if (line.kind == Kind::ai) lines.push_back(line.text);
        }
        return lines;
    }

    // The session's transcript as the context sees it: a host, a user, an address and a token.
    void fillSecretTranscript() {
        session->appendSessionLine("ops@web-prod-3:~$ curl -H 'Authorization: Bearer abcdef123' http://10.1.2.3:8080/", Kind::output);
        session->appendSessionLine("connect to 10.1.2.3 port 8080 failed as ops on web-prod-3", Kind::error);
        // Forty equal letters form a value that would not turn up in a request body by chance.
        session->appendSessionLine("export API_TOKEN=" + std::string(40, 'Z'), Kind::output);
    }

    AssistantServices& services() { return *services_; }

    // The configuration's callback holds the same vector and appends to it.
    std::shared_ptr<std::vector<LocalAITrainingExample>> trainingExamples;
    test::TemporaryDirectory folder{"assistant-flow"};
    // Needs folder, which is therefore declared above it. The constructor body already asks the
    // server for its address.
    test::LocalAIAPIServer server{folder.path()};
    LocalAIConfiguration local;
    std::optional<std::string> key = kKey;
    bool consent = true;
    std::vector<ConsentCall> consents;
    // Comparison covers all three members, so EXPECT_EQ can compare a whole list of checks at
    // once.
    struct KeyCheck {
        AIProviderID provider;
        std::string key;
        AIAPIKeyCheck check;
        friend bool operator==(const KeyCheck&, const KeyCheck&) = default;
    };
    std::vector<KeyCheck> keyChecks;
    RecordingClipboard clipboard;
    int beeps = 0;

private:
    // A single thread, so blocking jobs run one after another.
    asio::thread_pool blocking_{1};
    std::shared_ptr<AssistantServices> services_;
};

TEST(AssistantRequestFlowTest, ACloudRequestIsRedactedConsentedAndAnswered) {
    AssistantFlow flow;
    flow.fillSecretTranscript();
    flow.server.script({{200, R"({"content":[{"type":"text","text":"Portul 8080 nu raspunde.\nVerifica serviciul."}]})"}});
    // With both services enabled, this "explain" prompt goes to Anthropic, while the "list" and
    // "write" prompts in the tests below go to OpenAI. The scripted reply has to have the JSON
    // shape of the service that gets the request.
    const auto exchange = flow.submit("explain why web-prod-3 fails for ops at 10.1.2.3", AssistantFlow::webAPIs(AIProviderMode::cloudOnly));
    ASSERT_TRUE(exchange);
    ASSERT_EQ(flow.consents.size(), 1u);
    EXPECT_EQ(flow.consents[0].provider, AIProviderID::anthropic);
    EXPECT_GT(flow.consents[0].redaction.redactedFindingCount, 0);
    // The session's host "web one" is shown as a placeholder that keeps only its category, "web".
    const auto preview = cloudConsentPreview(flow.consents[0].redaction.context);
    EXPECT_TRUE(preview.starts_with("Host:\n[REDACTED_HOST:web]\n\nPrompt:\n")) << preview;

    const auto requests = flow.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/messages");
    const auto& body = requests[0].body;
    // The user name is searched for with its neighbours, "ops@" and " ops ", because the bare
    // letters can be part of other words.
    for (const std::string& leaked : std::vector<std::string>{"web-prod-3", "web one", "10.1.2.3", "abcdef123", std::string(40, 'Z'), kKey, "ops@", " ops "}) {
        EXPECT_EQ(body.find(leaked), std::string::npos) << leaked;
    }
    // Shows that the host was replaced in the text sent; the checks above would also pass if the
    // context had been left out.
    EXPECT_NE(body.find("[REDACTED_HOST]"), std::string::npos);

    EXPECT_EQ(exchange->providerID, AIProviderID::anthropic);
    EXPECT_EQ(exchange->providerName, "Anthropic / Claude");
    // The request went out masked; the card shown here names the host.
    EXPECT_EQ(exchange->displayHostName, "web one");
    // The exchange keeps the user's own words, although the request carried the masked ones.
    EXPECT_EQ(exchange->prompt, "explain why web-prod-3 fails for ops at 10.1.2.3");
    EXPECT_EQ(flow.session->latestAIExchange(), exchange);
    // Only the first line carries the provider's name; the next one is indented by three spaces.
    EXPECT_EQ(flow.aiLines(), (std::vector<std::string>{"🤖 Anthropic / Claude: Portul 8080 nu raspunde.", "   Verifica serviciul."}));

    // The key travels only in its header: no log line or log event carries it.
    RuntimeLog::flushForTesting();
    // Opened after the flush, so entries that were still buffered are in the file. The flow's
    // constructor has set KESTRIX_DEBUG_LOGGING before any of them was written.
    std::ifstream log(RuntimeLog::logFileURL());
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged.find(kKey), std::string::npos);
    for (const auto& event : flow.logEvents) {
        EXPECT_EQ(event.message.find(kKey), std::string::npos);
        EXPECT_EQ(event.details.value_or("").find(kKey), std::string::npos);
    }
}

TEST(AssistantRequestFlowTest, OutcomesOfRoutedRequests) {
    // One routed request and its outcome. model is empty when the answer came from the local side,
    // and requestsSent counts what reached the server.
    struct Case {
        std::string name;
        AIProviderConfiguration configuration;
        bool consent;
        std::optional<std::string> key;
        std::vector<test::LocalAIAPIServer::Reply> replies;
        std::string firstLine;
        std::string providerName;
        std::optional<std::string> model;
        std::size_t requestsSent;
    };
    auto hybrid = AssistantFlow::webAPIs(AIProviderMode::hybrid);
    // The mode decides what a failure looks like: hybrid answers locally under the name "Cloud
    // fallback local", cloud only shows the provider's error. In "OpenAI: OpenAI: bad key" the
    // first name is the label of the line and the second belongs to the error text.
    const std::vector<Case> cases{
        {"declined", AssistantFlow::webAPIs(AIProviderMode::cloudOnly), false, kKey, {},
         "🤖 Local AI: Anulat. Contextul nu a fost trimis catre OpenAI.", "Local AI", std::nullopt, 0},
        {"hybrid failure falls back", hybrid, true, kKey, {{500, "<html/>"}},
         "🤖 Local AI: Cloud AI nu a putut raspunde acum. Am folosit fallback local.", "Cloud fallback local", std::nullopt, 1},
        {"cloud only shows the error", AssistantFlow::webAPIs(AIProviderMode::cloudOnly), true, kKey,
         {{401, R"({"error":{"message":"bad key"}})"}}, "🤖 OpenAI: OpenAI: bad key", "OpenAI", "gpt-5.2", 1},
        {"missing key in cloud only", AssistantFlow::webAPIs(AIProviderMode::cloudOnly), true, std::nullopt, {},
         "🤖 OpenAI: OpenAI nu are API key configurat.", "OpenAI", "gpt-5.2", 0},
        {"answered", AssistantFlow::webAPIs(AIProviderMode::cloudOnly), true, kKey, {{200, R"({"output_text":"Ok."})"}},
         "🤖 OpenAI: Ok.", "OpenAI", "gpt-5.2", 1},
    };
    for (const auto& c : cases) {
        AssistantFlow flow;
        flow.consent = c.consent;
        flow.key = c.key;
        flow.server.script(c.replies);
        const auto exchange = flow.submit("list big files in the cache folders", c.configuration);
        ASSERT_TRUE(exchange) << c.name;
        const auto lines = flow.aiLines();
        ASSERT_FALSE(lines.empty()) << c.name;
        // Only the first line is compared, since an answer may go on over several.
        EXPECT_EQ(lines.front(), c.firstLine) << c.name;
        EXPECT_EQ(exchange->providerName, c.providerName) << c.name;
        EXPECT_EQ(exchange->model, c.model) << c.name;
        EXPECT_EQ(flow.server.requests().size(), c.requestsSent) << c.name;
        // Consent is asked for exactly once in each case: also when the key turns out to be
        // missing, and not again for the local fallback.
        EXPECT_EQ(flow.consents.size(), 1u) << c.name;
    }
}

// What each ending of a cloud request tells about the key it was made with.
TEST(AssistantRequestFlowTest, AWebRequestReportsWhatItsKeyDid) {
    using Outcome = AIAPIKeyCheck::Outcome;
    using KeyCheck = AssistantFlow::KeyCheck;
    // An empty expected list means that the request must report nothing about the key.
    struct Case {
        std::string name;
        AIProviderMode mode;
        std::optional<std::string> key;
        std::vector<test::LocalAIAPIServer::Reply> replies;
        std::vector<KeyCheck> expected;
    };
    // Builds the list with a single check for OpenAI. The case without a stored key passes an
    // empty string, as no key was sent.
    const auto openAI = [](AIAPIKeyCheck check, std::string key = kKey) {
        return std::vector<KeyCheck>{{AIProviderID::openAI, std::move(key), std::move(check)}};
    };
    // The HTTP status decides, not the usefulness of the body: a 200 accepts the key even if the
    // reply has no text or does not decode. 401 and 403 reject it, with the server's message or,
    // if there is none, the status as "HTTP 403". 429 and 500 report nothing.
    const std::vector<Case> cases{
        {"answered", AIProviderMode::cloudOnly, kKey, {{200, R"({"output_text":"Ok."})"}}, openAI({Outcome::accepted, {}})},
        {"a 2xx reply without text", AIProviderMode::cloudOnly, kKey, {{200, "{}"}}, openAI({Outcome::accepted, {}})},
        {"a 2xx reply that does not decode", AIProviderMode::hybrid, kKey, {{200, R"({"output":"x"})"}},
         openAI({Outcome::accepted, {}})},
        {"refused key", AIProviderMode::cloudOnly, kKey, {{401, R"({"error":{"message":"Incorrect API key provided"}})"}},
         openAI({Outcome::rejected, "Incorrect API key provided"})},
        {"forbidden without a message", AIProviderMode::hybrid, kKey, {{403, "<html/>"}}, openAI({Outcome::rejected, "HTTP 403"})},
        {"no key in the store", AIProviderMode::cloudOnly, std::nullopt, {}, openAI({Outcome::missing, {}}, "")},
        {"a server fault says nothing of the key", AIProviderMode::hybrid, kKey, {{500, "<html/>"}}, {}},
        {"a rate limit says nothing of the key", AIProviderMode::cloudOnly, kKey, {{429, R"({"error":{"message":"slow down"}})"}},
         {}},
        {"the command-line tools have no key", AIProviderMode::cliBridge, kKey, {}, {}},
    };
    for (const auto& c : cases) {
        AssistantFlow flow;
        flow.key = c.key;
        flow.server.script(c.replies);
        auto configuration = AssistantFlow::webAPIs(c.mode);
        // This program starts and exits with a failure at once, so the command-line mode gets no
        // answer from it.
        configuration.codexCLIPath = "/bin/false";
        ASSERT_TRUE(flow.submit("list big files in the cache folders", configuration)) << c.name;
        EXPECT_EQ(flow.keyChecks, c.expected) << c.name;
    }

    // Nothing listens: the key cannot be checked, and the connection's own words say why.
    AssistantFlow flow;
    // The port was free a moment ago and has no listener, so the connection is refused. The
    // address can be changed here because the session shares this services object.
    flow.services().webSession.openAIBaseURL = "https://127.0.0.1:" + std::to_string(test::freeLocalPort());
    ASSERT_TRUE(flow.submit("list big files in the cache folders", AssistantFlow::webAPIs(AIProviderMode::cloudOnly)));
    ASSERT_EQ(flow.keyChecks.size(), 1u);
    EXPECT_EQ(flow.keyChecks[0].key, kKey);
    EXPECT_EQ(flow.keyChecks[0].check.outcome, Outcome::unreachable);
    EXPECT_NE(flow.keyChecks[0].check.detail.find("127.0.0.1"), std::string::npos) << flow.keyChecks[0].check.detail;
    // The longer message that the assistant builds around a connection error must not end up in
    // the detail.
    EXPECT_EQ(flow.keyChecks[0].check.detail.find("Cererea catre"), std::string::npos) << "the connection's words only";
}

TEST(AssistantRequestFlowTest, ActionCommandsStayLocalWithoutConsentInEveryMode) {
    for (const auto mode : {AIProviderMode::hybrid, AIProviderMode::cloudOnly, AIProviderMode::cliBridge}) {
        AssistantFlow flow;
        flow.session->appendSessionLine("nginx: ok", Kind::output);
        // Everything is configured, so a command that was routed away would show up as a consent
        // call or a server request.
        auto configuration = AssistantFlow::webAPIs(mode);
        configuration.codexCLIPath = "/bin/false";
        configuration.claudeCLIPath = "/bin/false";
        const auto exchange = flow.submit("/find nginx", configuration);
        ASSERT_TRUE(exchange);
        EXPECT_EQ(exchange->providerID, AIProviderID::local);
        // The single result is the "nginx: ok" line added above.
        EXPECT_EQ(exchange->response, "1 rezultate in transcript pentru `nginx`.");
        // The command acts on the session as well: the search is really set, not just described in
        // the answer.
        EXPECT_EQ(flow.session->terminalSearchQuery(), "nginx");
        EXPECT_TRUE(flow.consents.empty());
        EXPECT_TRUE(flow.server.requests().empty());

        // No command has run in this session, so there is no output to copy; the flow answers with
        // a notice and a beep.
        const auto copy = flow.submit("/copy-output", configuration);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->response, "Nu am inca output de copiat pentru ultima comanda.");
        EXPECT_EQ(flow.beeps, 1);
        EXPECT_FALSE(copy->action);
    }
}

TEST(AssistantRequestFlowTest, ASupersededAnswerIsDropped) {
    AssistantFlow flow;
    // The first reply is delayed by 2.0 and the second is not, so the first request is still open
    // when the second prompt comes in.
    flow.server.script({{200, R"({"output_text":"late answer"})", 2.0}, {200, R"({"output_text":"fresh answer"})"}});
    const auto configuration = AssistantFlow::webAPIs(AIProviderMode::cloudOnly);
    bool firstDone = false;
    std::optional<AIExchange> first;
    // Started directly, because submit() would pump until this prompt had finished and the two
    // would never overlap.
    asio::co_spawn(flow.executor(), flow.session->submitAssistantPrompt("write a backup script", flow.local, configuration),
                   [&](std::exception_ptr, std::optional<AIExchange> exchange) {
                       first = std::move(exchange);
                       firstDone = true;
                   });
    // The first prompt has to have got as far as consent before the second one is sent, or there
    // would be nothing under way to supersede.
    ASSERT_TRUE(flow.runUntil([&] { return flow.consents.size() == 1; }));
    const auto second = flow.submit("write a cleanup script", configuration);
    // The superseded prompt still completes, but with no exchange, and it leaves no line in the
    // transcript.
    ASSERT_TRUE(flow.runUntil([&] { return firstDone; }, std::chrono::seconds(30)));
    ASSERT_TRUE(second);
    EXPECT_FALSE(first);
    EXPECT_EQ(flow.session->latestAIExchange(), second);
    EXPECT_EQ(flow.aiLines(), std::vector<std::string>{"🤖 OpenAI: fresh answer"});
}

TEST(AssistantRequestFlowTest, ACloudRequestIsBlockedWhenMaskingFails) {
    // The pattern opens a group that it never closes, so it cannot compile and masking fails.
    static constexpr std::array<SecretMaskingRule, 1> broken{{{"(?i)(--password=", "$1[REDACTED]"}}};
    // The Romanian text is also the key for the translation lookup, which is why the translated
    // case expects "[en] " followed by this same text.
    const std::string romanian =
        "Cererea catre cloud a fost blocata: mascarea datelor sensibile a esuat, asa ca nimic nu a parasit acest calculator.";
    struct Case {
        AIProviderMode mode;
        bool translated;
    };
    for (const auto& c : std::vector<Case>{{AIProviderMode::hybrid, false}, {AIProviderMode::cloudOnly, true},
                                           {AIProviderMode::cliBridge, true}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        AssistantFlow flow;
        // Without a lookup function the text is shown as it stands, which the hybrid case covers.
        if (c.translated) flow.services().localizedText = [](std::string_view key) { return "[en] " + std::string(key); };
        flow.fillSecretTranscript();
        // If the request did get out, this reply would appear in the exchange.
        flow.server.script({{200, R"({"output_text":"never asked"})"}});
        auto configuration = AssistantFlow::webAPIs(c.mode);
        configuration.codexCLIPath = configuration.claudeCLIPath = "/bin/false";
        std::optional<AIExchange> exchange;
        {
            // The broken rule is in force for this one submit; the block ends it before the
            // checks.
            ScopedSecretMaskingRulesForTesting failing(broken);
            exchange = flow.submit("write a backup script for mysql --password=hunter2", configuration);
        }
        ASSERT_TRUE(exchange);
        const auto expected = c.translated ? "[en] " + romanian : romanian;
        EXPECT_EQ(exchange->response, expected);
        // The notice counts as a local answer in each of the three modes, also in cloud only,
        // where other failures appear under the provider's name.
        EXPECT_EQ(exchange->providerID, AIProviderID::local);
        EXPECT_FALSE(exchange->action);
        EXPECT_EQ(flow.aiLines(), std::vector<std::string>{"🤖 Local AI: " + expected});
        // Neither the consent dialog nor any back end saw the request.
        EXPECT_TRUE(flow.consents.empty());
        EXPECT_TRUE(flow.server.requests().empty());
    }
}

TEST(AssistantRequestFlowTest, OnlyLocalExchangesReachTheTrainingCapture) {
    // collect switches the capture on, and answeredBy is the provider that the exchange has to
    // name.
    struct Case {
        std::string name;
        AIProviderConfiguration configuration;
        bool collect;
        bool consent;
        std::string prompt;
        std::vector<test::LocalAIAPIServer::Reply> replies;
        AIProviderID answeredBy;
        std::optional<std::string> kind;  // the captured example's kind ("*": any); none: nothing captured
    };
    const auto cloud = AssistantFlow::webAPIs(AIProviderMode::cloudOnly);
    const auto hybrid = AssistantFlow::webAPIs(AIProviderMode::hybrid);
    // What counts is who answered, not the mode. After the same error 500, hybrid gives a local
    // answer that is captured, while cloud only gives an error in OpenAI's name that is not. A
    // declined request is answered locally and is captured too.
    const std::vector<Case> cases{
        {"local, capture on", {}, true, true, "/find nginx", {}, AIProviderID::local, "find_transcript"},
        {"local draft, capture on", {}, true, true, "/disk", {}, AIProviderID::local, "draft_command"},
        {"local, capture off", {}, false, true, "/find nginx", {}, AIProviderID::local, std::nullopt},
        {"OpenAI answer", cloud, true, true, "write a backup script", {{200, R"({"output_text":"Foloseste rsync."})"}},
         AIProviderID::openAI, std::nullopt},
        {"Anthropic answer", cloud, true, true, "explain why web-prod-3 fails",
         {{200, R"({"content":[{"type":"text","text":"Portul nu raspunde."}]})"}}, AIProviderID::anthropic, std::nullopt},
        {"cloud error in cloud only", cloud, true, true, "write a backup script", {{500, "<html/>"}}, AIProviderID::openAI,
         std::nullopt},
        {"local fallback after a cloud error", hybrid, true, true, "write a backup script", {{500, "<html/>"}},
         AIProviderID::local, "*"},
        {"declined", cloud, true, false, "write a backup script", {}, AIProviderID::local, "advice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssistantFlow flow;
        flow.local.collectTrainingExamples = c.collect;
        flow.consent = c.consent;
        flow.session->appendSessionLine("nginx: ok", Kind::output);
        flow.server.script(c.replies);
        // The added blanks check that the captured prompt is trimmed: it has to equal c.prompt
        // below.
        const auto exchange = flow.submit("  " + c.prompt + " ", c.configuration);
        ASSERT_TRUE(exchange);
        EXPECT_EQ(exchange->providerID, c.answeredBy);
        EXPECT_EQ(exchange->displayHostName, "web one");
        if (!c.kind) {
            // Nothing more to check in this case, and front() on an empty vector is undefined.
            EXPECT_TRUE(flow.trainingExamples->empty());
            continue;
        }
        ASSERT_EQ(flow.trainingExamples->size(), 1u);
        const auto& example = flow.trainingExamples->front();
        EXPECT_EQ(example.prompt, c.prompt);
        if (*c.kind != "*") {
            EXPECT_EQ(example.responseKind, *c.kind);
        }
        // The text kept is the one shown (shortened past 1200 characters); a draft stays with the example.
        EXPECT_EQ(example.responseSummary.substr(0, 40), text::trimmed(exchange->response).substr(0, 40));
        // A draft is stored exactly when the exchange offers an action.
        EXPECT_EQ(example.draftCommand.has_value(), exchange->action.has_value());
        // The example holds the category "web" for the session's host "web one".
        EXPECT_EQ(example.context.hostCategory, "web");
    }
}

TEST(AssistantRequestFlowTest, TextHelpers) {
    LocalAIRequestContext context;
    context.hostName = "h";
    context.prompt = "p";
    // An empty draft and an error made only of blanks add no section to the preview.
    context.currentDraftCommand = "";
    context.lastError = "   ";
    EXPECT_EQ(cloudConsentPreview(context), "Host:\nh\n\nPrompt:\np");
    context.lastCommand = "ls";
    // Sections are separated by a blank line and their text is trimmed, so "  out \n" becomes
    // "out".
    context.transcriptTail = "  out \n";
    EXPECT_EQ(cloudConsentPreview(context), "Host:\nh\n\nPrompt:\np\n\nUltima comanda:\nls\n\nTranscript (redactat):\nout");

    EXPECT_EQ(exchangeDisplayHostName("  "), "Local host");
    EXPECT_EQ(exchangeDisplayHostName(" db1 "), "db1");
    AIProviderConfiguration cli;
    cli.mode = AIProviderMode::cliBridge;
    // A blank detail leaves just the notice. Other details are trimmed and follow after an empty
    // line, as " x " shows in the next check, where the default configuration is named Cloud AI.
    EXPECT_EQ(providerFallbackNotice("  ", cli), "CLI Bridge nu a putut raspunde acum. Am folosit fallback local.");
    EXPECT_EQ(providerFallbackNotice(" x ", {}), "Cloud AI nu a putut raspunde acum. Am folosit fallback local.\n\nx");
    EXPECT_EQ(semanticSuggestionResponse("df -h"), "Sugestie locală (potrivire semantică) · safe/read-only probabil\n\n```\ndf -h\n```");
}

TEST(AssistantRequestFlowTest, AIMessageLines) {
    test::OfflineTerminalSession fixture;
    // \r\n, \r and \n each end one line, so this text gives a, b, c and an empty line after the
    // last break: four of the six lines counted below.
    appendAIMessage(*fixture.session, "a\r\nb\rc\n", AIProviderID::openAI);
    appendAIMessage(*fixture.session, "", AIProviderID::local);
    appendAIMessage(*fixture.session, std::string(20000, 'x'), AIProviderID::local);
    std::vector<std::string> ai;
    for (const auto& line : fixture.session->lines()) {
        if (line.kind == Kind::ai) ai.push_back(line.text);
    }
    ASSERT_EQ(ai.size(), 6u);
    EXPECT_EQ(ai[0], "🤖 OpenAI: a");
    EXPECT_EQ(ai[1], "   b");
    EXPECT_EQ(ai[2], "   c");
    // An empty line is kept as one blank after the indent of three. The empty message gets the
    // same blank after its label, which explains the two spaces at the end of the next expected
    // line.
    EXPECT_EQ(ai[3], "    ");
    EXPECT_EQ(ai[4], "🤖 Local AI:  ");
    // The transcript shows a shortened line, but the recording event keeps the full text: the
    // label plus all 20000 characters. Both sizes count bytes, so the emoji in the label does not
    // upset the sum.
    EXPECT_TRUE(ai[5].ends_with(" ... [output line truncated]"));
    const auto recorded = fixture.eventsOf<TerminalSessionRecordingEvent::Line>();
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back().text.size(), std::string("🤖 Local AI: ").size() + 20000);
}

}  // namespace
}  // namespace kestrix
