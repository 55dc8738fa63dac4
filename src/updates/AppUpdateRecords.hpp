#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Date.hpp"
#include "platform/RawValue.hpp"

namespace kestrix {

enum class AppUpdateChannel { stable, beta };

template <>
struct RawValues<AppUpdateChannel> {
    static constexpr std::array table{
        std::pair{AppUpdateChannel::stable, std::string_view("stable")},
        std::pair{AppUpdateChannel::beta, std::string_view("beta")},
    };
};

// A decoding failure of the update server's answer.
class AppUpdateDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The channel a server word names ("Production", "rc", …); throws AppUpdateDecodingError
// "Canal update necunoscut: <text>" for any other word.
AppUpdateChannel parseAppUpdateChannel(std::string_view text);

// One release as the update server describes it. Addresses are kept as the text the server sent.
struct AppUpdateRelease {
    std::string version = {};
    std::optional<std::string> build = std::nullopt;
    std::optional<std::string> title = std::nullopt;
    std::optional<std::string> releaseNotes = std::nullopt;
    std::optional<std::string> releaseNotesURL = std::nullopt;
    std::optional<std::string> downloadURL = std::nullopt;
    std::optional<Date> publishedAt = std::nullopt;
    std::optional<std::int64_t> sizeBytes = std::nullopt;
    std::optional<std::string> minimumSystemVersion = std::nullopt;
    // Signature of the download for the update installer; only a non-blank one allows installing.
    std::optional<std::string> installerSignature = std::nullopt;

    // "v1.4 (120)", or "v1.4" when the build is blank.
    std::string displayVersion() const;
    // Version, build and download address, those present, joined by ":".
    std::string id() const;

    // Trimmed, with one leading "v" or "V" dropped when more follows.
    static std::string normalizedVersion(std::string_view text);
    // Seconds since 1970, ISO 8601 internet date-time (with or without fractions), or the RFC 822 form.
    static std::optional<Date> parseDate(std::string_view text);

    friend bool operator==(const AppUpdateRelease&, const AppUpdateRelease&) = default;
};

// The update server's answer to the latest-release request.
struct AppUpdateLatestResponse {
    AppUpdateChannel channel = AppUpdateChannel::stable;
    std::optional<std::string> feedURL;
    std::optional<AppUpdateRelease> latest;
    std::int64_t rolloutPercent = 100;

    friend bool operator==(const AppUpdateLatestResponse&, const AppUpdateLatestResponse&) = default;
};

// Decodes the body leniently (alias keys, wrappers, numbers as text and text as numbers). Throws
// AppUpdateDecodingError when the body is not a JSON object or describes a release without a version.
AppUpdateLatestResponse decodeLatestResponse(std::string_view body, AppUpdateChannel fallbackChannel);

// What made a check fail, in parts, so its sentence can be written in any interface language.
struct AppUpdateFailure {
    enum class Case { requestFailed, transport, invalidBaseURL, invalidResponse, other };
    Case failureCase = Case::other;
    int statusCode = 0;
    // The server's message of requestFailed (none when it sent none), the detail of transport, the text of
    // another error (none when it had none).
    std::optional<std::string> text;
    friend bool operator==(const AppUpdateFailure&, const AppUpdateFailure&) = default;
};

// The published state of an update check.
class AppUpdateCheckStatus {
public:
    enum class Case { checking, noPublishedBuild, upToDate, updateAvailable, failed, notChecked, notConfigured };

    AppUpdateCheckStatus() = default;
    static AppUpdateCheckStatus checking(AppUpdateChannel channel);
    static AppUpdateCheckStatus noPublishedBuild(AppUpdateChannel channel, Date checkedAt);
    static AppUpdateCheckStatus upToDate(AppUpdateChannel channel, std::optional<AppUpdateRelease> latest, Date checkedAt);
    static AppUpdateCheckStatus updateAvailable(AppUpdateChannel channel, AppUpdateRelease latest, Date checkedAt);
    static AppUpdateCheckStatus failed(AppUpdateChannel channel, std::string message, Date checkedAt,
                                       std::optional<AppUpdateFailure> failure = std::nullopt);
    static AppUpdateCheckStatus notChecked() { return {}; }
    // The build names no update server, so nothing was asked.
    static AppUpdateCheckStatus notConfigured(AppUpdateChannel channel);

    Case statusCase() const { return case_; }
    // None for notChecked.
    std::optional<AppUpdateChannel> channel() const { return channel_; }
    // None for checking, notChecked and notConfigured.
    std::optional<Date> checkedAt() const { return checkedAt_; }
    // The release of upToDate (when named) and updateAvailable.
    const std::optional<AppUpdateRelease>& latest() const { return latest_; }
    // The message of failed; empty otherwise.
    const std::string& message() const { return message_; }
    // The parts of the message of failed, when known.
    const std::optional<AppUpdateFailure>& failure() const { return failure_; }

    friend bool operator==(const AppUpdateCheckStatus&, const AppUpdateCheckStatus&) = default;

private:
    Case case_ = Case::notChecked;
    std::optional<AppUpdateChannel> channel_;
    std::optional<AppUpdateRelease> latest_;
    std::string message_;
    std::optional<AppUpdateFailure> failure_;
    std::optional<Date> checkedAt_;
};

}  // namespace kestrix
