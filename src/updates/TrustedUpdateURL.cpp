/*
 * Decides whether an address may serve updates and derives the update endpoints from a server
 * address, leaving the splitting of addresses to libcurl's URL parser. builtUpdateEndpoints passes
 * the build settings through updateEndpoints; the lower-cased domain that results is suited to be
 * the second argument of isTrustedUpdateURL. Nothing here opens a connection.
 */
#include "updates/TrustedUpdateURL.hpp"

#include <memory>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "platform/Text.hpp"
#include "updates/BuildSettings.hpp"

namespace kestrix {

namespace {

struct CurlURLCloser {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// libcurl allocates the text, so it is copied and then released with curl_free. A part that is
// absent and a call that fails both give nothing.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || !raw) return std::nullopt;
    std::string text(raw);
    curl_free(raw);
    return text;
}

}  // namespace

bool isTrustedUpdateURL(std::string_view address, std::string_view trustedDomain) {
    // Blanks, control characters and backslashes make parsers disagree about the host; refuse them.
    for (const char byte : address) {
        const auto value = static_cast<unsigned char>(byte);
        if (value <= 0x20 || value == 0x7f || byte == '\\') return false;
    }
    // The authority follows "https://" directly; lenient forms such as "https:///host" are refused.
    constexpr std::string_view prefix = "https://";
    if (address.size() <= prefix.size() || text::lowercased(address.substr(0, prefix.size())) != prefix ||
        address[prefix.size()] == '/') {
        return false;
    }
    const auto domain = text::lowercased(trustedDomain);
    // With an empty domain the suffix test below would look for "." alone and accept a host that
    // ends in a dot.
    if (domain.empty()) return false;
    std::unique_ptr<CURLU, CurlURLCloser> url(curl_url());
    if (!url) return false;
    const std::string text(address);
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return false;
    const auto scheme = part(url.get(), CURLUPART_SCHEME);
    if (!scheme || text::lowercased(*scheme) != "https") return false;
    // Text before an "@" can look like the host while the real one follows it.
    if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD) || part(url.get(), CURLUPART_OPTIONS)) {
        return false;
    }
    const auto host = part(url.get(), CURLUPART_HOST);
    if (!host || host->empty()) return false;
    const auto lowered = text::lowercased(*host);
    // The dot keeps the match on a label boundary: for the domain "b.c", "a.b.c" passes and "ab.c"
    // does not.
    return lowered == domain || (lowered.size() > domain.size() + 1 && lowered.ends_with("." + domain));
}

bool isAbsoluteURL(std::string_view address) {
    for (const char byte : address) {
        const auto value = static_cast<unsigned char>(byte);
        if (value <= 0x20 || value == 0x7f) return false;
    }
    std::unique_ptr<CURLU, CurlURLCloser> url(curl_url());
    const std::string text(address);
    // No default or guessed scheme is asked for, so a text without a scheme fails to parse.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return false;
    const auto host = part(url.get(), CURLUPART_HOST);
    return host && !host->empty();
}

UpdateEndpoints updateEndpoints(std::string_view serverBaseURL, std::string_view trustedDomain) {
    const auto server = text::trimmingWhitespaceAndNewlines(serverBaseURL);
    if (server.empty() || !isAbsoluteURL(server) || text::lowercased(server.substr(0, 8)) != "https://") return {};
    UpdateEndpoints endpoints;
    endpoints.serverBaseURL = std::string(server);
    // The feed folder is appended as plain text, so a server given with or without the final slash
    // yields the same feed base.
    if (!endpoints.serverBaseURL.ends_with('/')) endpoints.serverBaseURL += '/';
    endpoints.feedBaseURL = endpoints.serverBaseURL + "appcast/";
    endpoints.trustedDomain = text::lowercased(text::trimmingWhitespaceAndNewlines(trustedDomain));
    if (endpoints.trustedDomain.empty()) {
        // If the host cannot be read either, the domain stays empty and isTrustedUpdateURL refuses
        // whatever it is given.
        std::unique_ptr<CURLU, CurlURLCloser> url(curl_url());
        if (url && curl_url_set(url.get(), CURLUPART_URL, endpoints.serverBaseURL.c_str(), 0) == CURLUE_OK) {
            endpoints.trustedDomain = text::lowercased(part(url.get(), CURLUPART_HOST).value_or(""));
        }
    }
    return endpoints;
}

const UpdateEndpoints& builtUpdateEndpoints() {
    // Computed on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const UpdateEndpoints endpoints =
        updateEndpoints(buildSetting("KXUpdateServerURL").value_or(""), buildSetting("KXUpdateTrustedDomain").value_or(""));
    return endpoints;
}

}  // namespace kestrix
