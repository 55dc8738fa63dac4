/*
 * Asks an update server for the latest release of a channel and reports failures as
 * `AppUpdateAPIError`. `fetchLatestRelease` builds the address, passes the blocking libcurl
 * transfer to `blockingExecutor_`, and has `responseFromReply` judge the status and body. A bad
 * base URL is thrown before any request, a failed transfer comes from `performRequest`, and a
 * refused or unreadable answer is thrown last.
 */
#include "updates/AppUpdateAPIClient.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "platform/AwaitOn.hpp"
#include "platform/CurlHandles.hpp"

namespace kestrix {

namespace {

// Limits the whole transfer, connecting included. It is a long because `curl_easy_setopt` is
// variadic and reads this option as one.
constexpr long requestTimeoutSeconds = 60;
// An answer naming one release is a few kilobytes; anything far beyond is not an answer.
constexpr std::size_t maximumBodyBytes = 4 * 1024 * 1024;

struct Reply {
    long statusCode = 0;
    std::string body;
};

// Blocks the calling thread until the transfer ends. Only a transfer that fails throws; an HTTP
// error such as 404 returns normally with its status. Redirects are not followed, so a 302 also
// comes back as it is and is later reported as a failed request.
Reply performRequest(const std::string& address, const std::optional<std::filesystem::path>& caBundle) {
    curl::ensureInitialised();
    curl::EasyHandle handle(curl_easy_init());
    if (!handle) throw AppUpdateAPIError::transport("libcurl nu a putut porni cererea.");
    // libcurl keeps the pointer and does not copy the list, so it has to live until the transfer
    // is over.
    curl::HeaderList headers(curl_slist_append(nullptr, "Accept: application/json"));
    Reply reply;
    // Zeroed so that an empty text afterwards means libcurl wrote no detail, in which case the
    // general text for the result code is used.
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    // `latestReleaseURL` lets unknown schemes through, so this is where an address with another
    // scheme fails, as a transport error.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, requestTimeoutSeconds);
    // Keeps libcurl from using signals for its timeouts, which do not suit a process with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without a bundle libcurl keeps its default certificate authorities; the peer and host checks
    // apply either way.
    if (caBundle) curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle->c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, curl::appendBoundedBody<maximumBodyBytes>);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        std::string detail = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(result));
        throw AppUpdateAPIError::transport(std::move(detail));
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.statusCode);
    return reply;
}

// Takes its arguments by value so the coroutine frame owns them for as long as it runs. Nothing
// inside suspends, so the transfer occupies its thread from start to end.
boost::asio::awaitable<Reply> requestOn(std::string address, std::optional<std::filesystem::path> caBundle) {
    co_return performRequest(address, caBundle);
}

std::string describe(AppUpdateAPIError::Case errorCase, int statusCode, const std::string& text) {
    switch (errorCase) {
        case AppUpdateAPIError::Case::transport:
            return "Nu se poate contacta API-ul de actualizari: " + text;
        case AppUpdateAPIError::Case::requestFailed:
            return "Cererea de actualizari a esuat cu status " + std::to_string(statusCode) + ": " + text;
        case AppUpdateAPIError::Case::invalidResponse:
            return "Raspunsul API pentru actualizari nu poate fi citit.";
        case AppUpdateAPIError::Case::invalidBaseURL:
            return "URL-ul API pentru actualizari este invalid.";
    }
    return {};
}

bool endsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

}  // namespace

// `describe` reads the members because `text` has already been moved from. Members are initialised
// in declaration order, so `description_` must stay declared after the other three.
AppUpdateAPIError::AppUpdateAPIError(Case errorCase, int statusCode, std::string text)
    : case_(errorCase), statusCode_(statusCode), text_(std::move(text)), description_(describe(case_, statusCode_, text_)) {}

AppUpdateAPIError AppUpdateAPIError::requestFailed(int statusCode, std::string message) {
    return {Case::requestFailed, statusCode, std::move(message)};
}
AppUpdateAPIError AppUpdateAPIError::requestFailedWithoutMessage(int statusCode) {
    AppUpdateAPIError error{Case::requestFailed, statusCode, "Cererea a esuat."};
    error.serverSentMessage_ = false;
    return error;
}
AppUpdateAPIError AppUpdateAPIError::transport(std::string detail) { return {Case::transport, 0, std::move(detail)}; }
AppUpdateAPIError AppUpdateAPIError::invalidBaseURL() { return {Case::invalidBaseURL, 0, {}}; }
AppUpdateAPIError AppUpdateAPIError::invalidResponse() { return {Case::invalidResponse, 0, {}}; }

// Carries the parts of the error without the composed description. The status is 0 for the cases
// whose factories pass none.
AppUpdateFailure AppUpdateAPIError::failure() const {
    AppUpdateFailure failure;
    failure.statusCode = statusCode_;
    switch (case_) {
        case Case::requestFailed:
            failure.failureCase = AppUpdateFailure::Case::requestFailed;
            if (serverSentMessage_) failure.text = text_;
            break;
        case Case::transport:
            failure.failureCase = AppUpdateFailure::Case::transport;
            failure.text = text_;
            break;
        case Case::invalidBaseURL: failure.failureCase = AppUpdateFailure::Case::invalidBaseURL; break;
        case Case::invalidResponse: failure.failureCase = AppUpdateFailure::Case::invalidResponse; break;
    }
    return failure;
}

AppUpdateAPIClient::AppUpdateAPIClient(boost::asio::any_io_executor blockingExecutor,
                                       std::optional<std::filesystem::path> caBundle)
    : blockingExecutor_(std::move(blockingExecutor)), caBundle_(std::move(caBundle)) {}

// Appends the endpoint to the base path, adding "api/v1" unless the path already ends in a
// version: "/updates/" becomes "/updates/api/v1/app/latest", "/v1" becomes "/v1/app/latest" and
// "/" becomes "/api/v1/app/latest".
std::string AppUpdateAPIClient::latestReleaseURL(std::string_view baseURL, AppUpdateChannel channel) {
    curl::URLHandle url(curl_url());
    if (!url) throw AppUpdateAPIError::invalidBaseURL();
    // libcurl needs a terminated string, which a string_view does not promise.
    const std::string base(baseURL);
    if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        throw AppUpdateAPIError::invalidBaseURL();
    }
    std::string path;
    {
        char* raw = nullptr;
        if (curl_url_get(url.get(), CURLUPART_PATH, &raw, 0) == CURLUE_OK && raw) {
            // Takes over the buffer libcurl allocated, freeing it at the end of the block, after
            // the path has been copied.
            curl::Text owned(raw);
            path = raw;
        }
    }
    const auto first = path.find_first_not_of('/');
    // Strips slashes at both ends so the joins below add exactly one: in "/updates/" the first
    // other character is at 1 and the last at 7, which keeps 7 characters. A path of slashes alone
    // becomes empty.
    path = first == std::string::npos ? std::string() : path.substr(first, path.find_last_not_of('/') - first + 1);
    const std::string suffix = endsWith(path, "api/v1") || endsWith(path, "v1") ? "app/latest" : "api/v1/app/latest";
    const std::string newPath = "/" + (path.empty() ? suffix : path + "/" + suffix);
    const std::string query = "channel=" + std::string(rawValue(channel));
    // Setting the query replaces one already present in the base URL.
    if (curl_url_set(url.get(), CURLUPART_PATH, newPath.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_QUERY, query.c_str(), 0) != CURLUE_OK) {
        throw AppUpdateAPIError::invalidBaseURL();
    }
    char* raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK || !raw) throw AppUpdateAPIError::invalidBaseURL();
    curl::Text owned(raw);
    return std::string(raw);
}

// Looks for a text worth showing in an error reply. "message" goes before "error", but a value
// that is not a string is passed over: {"message": 5, "error": "busy"} gives "busy".
std::optional<std::string> AppUpdateAPIClient::errorMessage(std::string_view body) {
    if (body.empty()) return std::nullopt;
    // The last argument turns parse exceptions off, so a body that is not JSON, such as an HTML
    // error page, comes back as a discarded value.
    const auto value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    for (auto key : {"message", "error"}) {
        auto found = value.find(key);
        if (found != value.end() && found->is_string()) return found->get<std::string>();
    }
    return std::nullopt;
}

boost::asio::awaitable<AppUpdateLatestResponse> AppUpdateAPIClient::fetchLatestRelease(AppUpdateChannel channel,
                                                                                       std::string baseURL) {
    // Runs inside the coroutine, so an invalid base URL reaches whoever awaits the result and not
    // the plain call.
    const auto address = latestReleaseURL(baseURL, channel);
    const Reply reply = co_await awaitOn(blockingExecutor_, requestOn(address, caBundle_));
    co_return responseFromReply(reply.statusCode, reply.body, channel);
}

AppUpdateLatestResponse AppUpdateAPIClient::responseFromReply(long statusCode, std::string_view body,
                                                              AppUpdateChannel channel) {
    // libcurl reports no status for a reply that is not HTTP.
    if (statusCode == 0) throw AppUpdateAPIError::invalidResponse();
    // Comes before decoding, so the body of a failed request is read only for its message. A 503
    // without one still keeps its status.
    if (statusCode < 200 || statusCode > 299) {
        const auto message = errorMessage(body);
        if (!message) throw AppUpdateAPIError::requestFailedWithoutMessage(static_cast<int>(statusCode));
        throw AppUpdateAPIError::requestFailed(static_cast<int>(statusCode), *message);
    }
    try {
        return decodeLatestResponse(body, channel);
    } catch (const AppUpdateDecodingError&) {
        // Only decoding errors are translated; other exceptions pass through unchanged.
        throw AppUpdateAPIError::invalidResponse();
    }
}

}  // namespace kestrix
