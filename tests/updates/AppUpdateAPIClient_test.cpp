/*
 * Checks how the update client builds its request address, reads a server's reply and words its
 * errors, then runs whole requests against a local TLS server. The first four tests call static
 * functions and error factories with fixed input, so they need no network. The fixture tests write
 * answer files through the server object, run the client's coroutine and compare the decoded
 * answer or the thrown AppUpdateAPIError. An answer file has to be written before the fetch that
 * asks for it.
 */
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "peers/AsyncTestSupport.hpp"
#include "support/TestEnvironment.hpp"
#include "updates/AppUpdateAPIClient.hpp"
#include "updates/LocalUpdateServer.hpp"

namespace kestrix {
namespace {

TEST(AppUpdateAPIClient, RequestAddressFromBaseAddress) {
    struct Case {
        std::string base;
        AppUpdateChannel channel;
        std::string expected;
    };
    // The rows fix how a base is completed. A base ending in "v1" gets only "app/latest", any
    // other base gets "api/v1/app/latest". The ending is compared as text and not as a whole path
    // segment, which is why "/xv1" also counts. Trailing slashes are dropped first, and a query on
    // the base is thrown away: "/service/api/v1/?token=1&channel=x" with beta ends as
    // "/service/api/v1/app/latest?channel=beta", without the token and with the channel that was
    // passed in.
    const std::vector<Case> cases{
        {"https://u.kestrix.app", AppUpdateChannel::stable, "https://u.kestrix.app/api/v1/app/latest?channel=stable"},
        {"https://u.kestrix.app/", AppUpdateChannel::stable, "https://u.kestrix.app/api/v1/app/latest?channel=stable"},
        {"https://u.kestrix.app/api/v1/", AppUpdateChannel::beta, "https://u.kestrix.app/api/v1/app/latest?channel=beta"},
        {"https://u.kestrix.app/v1", AppUpdateChannel::stable, "https://u.kestrix.app/v1/app/latest?channel=stable"},
        {"https://u.kestrix.app/xv1", AppUpdateChannel::stable, "https://u.kestrix.app/xv1/app/latest?channel=stable"},
        {"https://u.kestrix.app/service", AppUpdateChannel::stable,
         "https://u.kestrix.app/service/api/v1/app/latest?channel=stable"},
        {"https://u.kestrix.app/service/api/v1/?token=1&channel=x", AppUpdateChannel::beta,
         "https://u.kestrix.app/service/api/v1/app/latest?channel=beta"},
        {"https://u.kestrix.app:8443/", AppUpdateChannel::stable,
         "https://u.kestrix.app:8443/api/v1/app/latest?channel=stable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(AppUpdateAPIClient::latestReleaseURL(c.base, c.channel), c.expected);
    }
    for (const std::string base : {"", "not an address", "/relative/path"}) {
        SCOPED_TRACE(base);
        // The lambda turns the throw into a value. If nothing is thrown it gives an empty
        // optional, which never equals an error, so a base that is wrongly accepted fails the
        // comparison and the loop still goes on to the next base.
        EXPECT_EQ(
            [&] {
                try {
                    AppUpdateAPIClient::latestReleaseURL(base, AppUpdateChannel::stable);
                } catch (const AppUpdateAPIError& error) {
                    return std::optional(error);
                }
                return std::optional<AppUpdateAPIError>();
            }(),
            AppUpdateAPIError::invalidBaseURL());
    }
}

TEST(AppUpdateAPIClient, ServerErrorText) {
    struct Case {
        std::string body;
        std::optional<std::string> expected;
    };
    // "message" is looked at before "error", and only a string counts: the number 7 is passed over
    // and "broken" is used. An empty string is still a string, so it wins over "error" and the
    // result is "" and not nullopt. A body that is no JSON object has no message at all.
    const std::vector<Case> cases{
        {"", std::nullopt},
        {R"({"message":"maintenance"})", "maintenance"},
        {R"({"message":7,"error":"broken"})", "broken"},
        {R"({"message":"","error":"broken"})", ""},
        {R"(["message"])", std::nullopt},
        {"<html>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(AppUpdateAPIClient::errorMessage(c.body), c.expected);
    }
}

TEST(AppUpdateAPIClient, RepliesBecomeAnswersOrErrors) {
    struct Case {
        long status;
        std::string body;
        // Empty means that the reply has to decode without an error.
        std::optional<AppUpdateAPIError> error;
        // The server's own text in the parts of a requestFailed; none for the general message.
        std::optional<std::string> serverText = std::nullopt;
    };
    // 199 and 300 carry a well-formed answer and still fail, while 299 passes, so success is
    // exactly 200 to 299. Status 0 is no failed request but an invalid response, whatever the body
    // holds. Without a usable server text the error takes the general message, and serverText is
    // then nullopt; an empty server text stays "".
    const std::vector<Case> cases{
        {503, R"({"message":"maintenance"})", AppUpdateAPIError::requestFailed(503, "maintenance"), "maintenance"},
        {404, "", AppUpdateAPIError::requestFailed(404, "Cererea a esuat."), std::nullopt},
        {500, R"({"message":1,"error":"disk"})", AppUpdateAPIError::requestFailed(500, "disk"), "disk"},
        {500, R"({"message":""})", AppUpdateAPIError::requestFailed(500, ""), ""},
        {199, R"({"latest":{"version":"2.0"}})", AppUpdateAPIError::requestFailed(199, "Cererea a esuat."), std::nullopt},
        {300, R"({"latest":{"version":"2.0"}})", AppUpdateAPIError::requestFailed(300, "Cererea a esuat."), std::nullopt},
        {200, R"([{"version":"2.0"}])", AppUpdateAPIError::invalidResponse()},
        {200, "<html>", AppUpdateAPIError::invalidResponse()},
        {0, R"({"latest":{"version":"2.0"}})", AppUpdateAPIError::invalidResponse()},
        {200, R"({"latest":{"version":"2.0"}})", std::nullopt},
        {299, "{}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        try {
            const auto response = AppUpdateAPIClient::responseFromReply(c.status, c.body, AppUpdateChannel::beta);
            EXPECT_FALSE(c.error) << "no error";
            // None of the bodies names a channel, so the answer has to carry the one passed in.
            EXPECT_EQ(response.channel, AppUpdateChannel::beta);
        } catch (const AppUpdateAPIError& error) {
            // This also catches an unexpected throw: for a row that should succeed c.error is
            // empty and can't equal the error.
            EXPECT_EQ(std::optional(error), c.error) << error.what();
            // The parts are compared only for this case, because the rows hold a status and server
            // text to compare with for no other.
            if (error.errorCase() == AppUpdateAPIError::Case::requestFailed) {
                const auto parts = error.failure();
                EXPECT_EQ(parts.failureCase, AppUpdateFailure::Case::requestFailed);
                EXPECT_EQ(parts.statusCode, c.status);
                EXPECT_EQ(parts.text, c.serverText);
            }
        }
    }
}

TEST(AppUpdateAPIClient, ErrorDescriptions) {
    EXPECT_EQ(AppUpdateAPIError::requestFailed(503, "maintenance").errorDescription(),
              "Cererea de actualizari a esuat cu status 503: maintenance");
    // An empty message is kept as it is, so the text ends with the colon and a blank.
    EXPECT_EQ(AppUpdateAPIError::requestFailed(500, "").errorDescription(), "Cererea de actualizari a esuat cu status 500: ");
    EXPECT_EQ(AppUpdateAPIError::transport("refused").errorDescription(),
              "Nu se poate contacta API-ul de actualizari: refused");
    EXPECT_EQ(AppUpdateAPIError::invalidResponse().errorDescription(), "Raspunsul API pentru actualizari nu poate fi citit.");
    EXPECT_EQ(AppUpdateAPIError::invalidBaseURL().errorDescription(), "URL-ul API pentru actualizari este invalid.");
}

// The member order matters. The server is built inside the folder, so folder_ comes first;
// destruction runs backwards, which joins the pool and stops the server process before the folder
// object goes.
class AppUpdateAPIClientServer : public testing::Test {
protected:
    AppUpdateLatestResponse fetch(AppUpdateAPIClient& client, AppUpdateChannel channel, const std::string& base) {
        return test::runCoroutine(io_, client.fetchLatestRelease(channel, base), std::chrono::seconds(90));
    }

    // Gives back the client's error so that tests can compare it. An exception of another type is
    // not caught here and fails the test by itself.
    AppUpdateAPIError fetchError(AppUpdateAPIClient& client, const std::string& base) {
        try {
            fetch(client, AppUpdateChannel::stable, base);
        } catch (const AppUpdateAPIError& error) {
            return error;
        }
        // FAIL() can't be used in a function that returns a value, so the failure is recorded and
        // some error is returned just to leave the function.
        ADD_FAILURE() << "the request succeeded";
        return AppUpdateAPIError::invalidBaseURL();
    }

    test::TemporaryDirectory folder_{"update-server"};
    test::LocalUpdateServer server_{folder_.path()};
    boost::asio::io_context io_;
    boost::asio::thread_pool pool_{1};
};

TEST_F(AppUpdateAPIClientServer, FetchesAndDecodesTheChannelsAnswer) {
    server_.serve("", "stable", R"({"channel":"stable","latest":{"version":"2.0","build":"5"},"rollout":50})");
    server_.serve("", "beta", R"({"channel":"beta","latest":{"version":"2.1-beta.1"}})");
    AppUpdateAPIClient client(pool_.get_executor(), server_.authority());

    const auto stable = fetch(client, AppUpdateChannel::stable, server_.baseURL());
    // Fields left out of the initializer keep their defaults, so this also checks that nothing
    // else was filled in.
    EXPECT_EQ(stable.latest, (AppUpdateRelease{.version = "2.0", .build = "5"}));
    EXPECT_EQ(stable.rolloutPercent, 50);
    const auto beta = fetch(client, AppUpdateChannel::beta, server_.baseURL());
    EXPECT_EQ(beta.channel, AppUpdateChannel::beta);
    EXPECT_EQ(beta.latest->version, "2.1-beta.1");
}

// The body is a valid answer and both authorities are made the same way, so the only thing that
// can stop the request is that the stranger did not issue the server's certificate.
TEST_F(AppUpdateAPIClientServer, RefusesAServerItsAuthorityDidNotCertify) {
    server_.serve("", "stable", R"({"latest":{"version":"2.0"}})");
    AppUpdateAPIClient client(pool_.get_executor(), server_.stranger());
    const auto error = fetchError(client, server_.baseURL());
    EXPECT_EQ(error.errorCase(), AppUpdateAPIError::Case::transport);
    EXPECT_TRUE(error.errorDescription().starts_with("Nu se poate contacta API-ul de actualizari: ")) << error.what();
}

TEST_F(AppUpdateAPIClientServer, UndecodableAnswersAreInvalidResponses) {
    server_.serve("array/", "stable", R"([{"version":"2.0"}])");
    AppUpdateAPIClient client(pool_.get_executor(), server_.authority());
    // A missing file: s_server answers 200 with an error text.
    for (const std::string prefix : {"array/", "missing/"}) {
        SCOPED_TRACE(prefix);
        EXPECT_EQ(fetchError(client, server_.baseURL(prefix)), AppUpdateAPIError::invalidResponse());
    }
}

TEST_F(AppUpdateAPIClientServer, PlainHTTPToATLSPortIsATransportFailure) {
    AppUpdateAPIClient client(pool_.get_executor(), server_.authority());
    // The expected transport error also shows that an http base gets past the address check, which
    // would otherwise give invalidBaseURL.
    const auto error = fetchError(client, "http://127.0.0.1:" + std::to_string(server_.port()) + "/");
    EXPECT_EQ(error.errorCase(), AppUpdateAPIError::Case::transport);
}

}  // namespace
}  // namespace kestrix
