#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LocalizedFormat.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {

// The texts a session writes itself, in the application's language at the moment they are written. The
// key of each text is its Romanian form; without a provider, or for a key the provider does not know, the
// key itself is the text.
class SessionTexts {
public:
    using Provider = std::function<std::string(std::string_view key)>;

    SessionTexts() = default;
    explicit SessionTexts(Provider provider) : provider_(std::move(provider)) {}

    std::string text(std::string_view key) const;
    std::string format(std::string_view key, const std::vector<LocalizedArgument>& arguments) const;

    // The error's base text and detail in the language. A detail is translated when it is a key of its own
    // or fits one of the SSH stack's known detail forms ("… Metode disponibile: %@"); any other detail
    // (a system message, a server's words) stays as it came.
    std::string sshErrorDescription(const SSHError& error) const;
    // A detail in the language: a key of its own, or one of the known detail forms; otherwise as it came.
    std::string detailText(std::string_view detail) const;

private:
    Provider provider_;
};

}  // namespace kestrix
