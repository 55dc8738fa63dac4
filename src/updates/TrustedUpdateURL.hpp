#pragma once

#include <string>
#include <string_view>

namespace kestrix {

// Where a build asks for updates. All empty for a build without an update server: it makes no request.
struct UpdateEndpoints {
    // The update server the application asks, ending in "/".
    std::string serverBaseURL;
    // The base of its appcast feeds ("<base>stable/appcast.xml"): the server's "appcast/" folder.
    std::string feedBaseURL;
    // The domain that update feeds and downloads must come from.
    std::string trustedDomain;

    friend bool operator==(const UpdateEndpoints&, const UpdateEndpoints&) = default;
};

// The endpoints of a server address and a trusted domain; without a domain the server's own host is
// trusted. A server that is not an absolute https address gives no endpoints at all.
UpdateEndpoints updateEndpoints(std::string_view serverBaseURL, std::string_view trustedDomain);
// The endpoints this program was built with (the "KXUpdateServerURL" and "KXUpdateTrustedDomain" settings).
const UpdateEndpoints& builtUpdateEndpoints();

// True for an absolute https address without user information whose host is the trusted domain or a
// subdomain of it ("evil-kestrix.app" is neither). Ports, paths and queries are not examined.
bool isTrustedUpdateURL(std::string_view address, std::string_view trustedDomain);

// Whether the text parses as an absolute address with a scheme and a host.
bool isAbsoluteURL(std::string_view address);

}  // namespace kestrix
