#pragma once

#include <string_view>

namespace kestrix {

// The publisher's domain that update feeds and downloads must come from.
inline constexpr std::string_view defaultTrustedUpdateDomain = "kestrix.app";
// The update server the application asks, and the base of its appcast feeds ("<base>stable/appcast.xml").
inline constexpr std::string_view defaultUpdateServerBaseURL = "https://updates.kestrix.app/";
inline constexpr std::string_view defaultUpdateFeedBaseURL = "https://updates.kestrix.app/appcast/";

// True for an absolute https address without user information whose host is the trusted domain or a
// subdomain of it ("evil-kestrix.app" is neither). Ports, paths and queries are not examined.
bool isTrustedUpdateURL(std::string_view address, std::string_view trustedDomain);

// Whether the text parses as an absolute address with a scheme and a host.
bool isAbsoluteURL(std::string_view address);

}  // namespace kestrix
