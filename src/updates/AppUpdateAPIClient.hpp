#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "updates/AppUpdateRecords.hpp"

namespace kestrix {

// The one error of the update server client, with its Romanian description.
class AppUpdateAPIError : public std::exception {
public:
    enum class Case { requestFailed, transport, invalidBaseURL, invalidResponse };

    static AppUpdateAPIError requestFailed(int statusCode, std::string message);
    // requestFailed with the general message, for a server that sent none.
    static AppUpdateAPIError requestFailedWithoutMessage(int statusCode);
    static AppUpdateAPIError transport(std::string detail);
    static AppUpdateAPIError invalidBaseURL();
    static AppUpdateAPIError invalidResponse();

    Case errorCase() const { return case_; }
    int statusCode() const { return statusCode_; }
    // The server message of requestFailed, the detail of transport.
    const std::string& text() const { return text_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    // The parts of the description, for showing it in the interface language.
    AppUpdateFailure failure() const;

    friend bool operator==(const AppUpdateAPIError& a, const AppUpdateAPIError& b) {
        return a.case_ == b.case_ && a.statusCode_ == b.statusCode_ && a.text_ == b.text_;
    }

private:
    AppUpdateAPIError(Case errorCase, int statusCode, std::string text);

    Case case_;
    int statusCode_ = 0;
    std::string text_;
    bool serverSentMessage_ = true;
    std::string description_;
};

// The update server client as the application state sees it, so a fake can stand in.
class AppUpdateChecking {
public:
    virtual ~AppUpdateChecking() = default;
    // Resumes on the caller's executor; throws AppUpdateAPIError.
    virtual boost::asio::awaitable<AppUpdateLatestResponse> fetchLatestRelease(AppUpdateChannel channel,
                                                                               std::string baseURL) = 0;
};

// Asks the update server for the newest release of a channel: one GET of <base>/api/v1/app/latest over
// libcurl with TLS peer and host verification always on. The transfer blocks a thread of
// `blockingExecutor`; the answer comes back on the caller's executor.
class AppUpdateAPIClient final : public AppUpdateChecking {
public:
    // `caBundle` replaces the system CA store (tests trust their own authority only).
    explicit AppUpdateAPIClient(boost::asio::any_io_executor blockingExecutor,
                                std::optional<std::filesystem::path> caBundle = std::nullopt);

    boost::asio::awaitable<AppUpdateLatestResponse> fetchLatestRelease(AppUpdateChannel channel,
                                                                       std::string baseURL) override;

    // The request address for a base address; throws invalidBaseURL.
    static std::string latestReleaseURL(std::string_view baseURL, AppUpdateChannel channel);
    // The answer for a reply's status and body; throws requestFailed or invalidResponse.
    static AppUpdateLatestResponse responseFromReply(long statusCode, std::string_view body, AppUpdateChannel channel);
    // The server's own error text: "message", else "error", of a JSON object body.
    static std::optional<std::string> errorMessage(std::string_view body);

private:
    boost::asio::any_io_executor blockingExecutor_;
    std::optional<std::filesystem::path> caBundle_;
};

}  // namespace kestrix
