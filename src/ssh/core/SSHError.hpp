#pragma once

#include <exception>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace kestrix {

// The one error of all SSH work: a case with an optional detail text.
class SSHError : public std::exception {
public:
    enum class Case {
        socketOpenFailed,
        timeout,
        handshakeFailed,
        hostKeyVerificationFailed,
        authenticationFailed,
        channelOpenFailed,
        ptyRequestFailed,
        shellStartFailed,
        readFailed,
        writeFailed,
        disconnected,
        unknown,
    };

    SSHError(Case errorCase, std::optional<std::string> detail = std::nullopt);

    static SSHError socketOpenFailed(std::optional<std::string> detail = std::nullopt);
    static SSHError timeout(std::optional<std::string> detail = std::nullopt);
    static SSHError handshakeFailed(std::optional<std::string> detail = std::nullopt);
    static SSHError hostKeyVerificationFailed(std::optional<std::string> detail = std::nullopt);
    static SSHError authenticationFailed(std::optional<std::string> detail = std::nullopt);
    static SSHError channelOpenFailed(std::optional<std::string> detail = std::nullopt);
    static SSHError ptyRequestFailed(std::optional<std::string> detail = std::nullopt);
    static SSHError shellStartFailed(std::optional<std::string> detail = std::nullopt);
    static SSHError readFailed(std::optional<std::string> detail = std::nullopt);
    static SSHError writeFailed(std::optional<std::string> detail = std::nullopt);
    static SSHError disconnected(std::optional<std::string> detail = std::nullopt);
    static SSHError unknown(std::optional<std::string> detail = std::nullopt);


    Case errorCase() const { return case_; }
    const std::optional<std::string>& detail() const { return detail_; }

    // The case's base text, or base text, ": " and the detail when the detail is not empty.
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    static std::string_view baseText(Case errorCase);

    friend bool operator==(const SSHError& a, const SSHError& b) { return a.case_ == b.case_ && a.detail_ == b.detail_; }

private:
    Case case_;
    std::optional<std::string> detail_;
    std::string description_;
};

// The SSHError itself, or `wrap` of the error's description for any other exception (of `unknownDetail`
// when it carries none).
SSHError toSSHError(const std::exception_ptr& error, SSHError (*wrap)(std::optional<std::string>),
                    std::optional<std::string> unknownDetail = std::nullopt);

std::size_t hashValue(const SSHError& error);
std::ostream& operator<<(std::ostream& out, const SSHError& error);

}  // namespace kestrix
