#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace kestrix {

// The error of every SFTP operation; failures of the SSH layer underneath pass as SSHError.
class SFTPError : public std::exception {
public:
    enum class Case {
        invalidResponse,
        expectedDirectory,
        protocolVersionUnsupported,
        status,
        unexpectedPacket,
        notConnected,
        partlyOverwritten,
    };

    static SFTPError invalidResponse(std::string detail) { return SFTPError(Case::invalidResponse, std::move(detail)); }
    static SFTPError expectedDirectory(std::string path) { return SFTPError(Case::expectedDirectory, std::move(path)); }
    static SFTPError protocolVersionUnsupported(std::uint32_t version);
    static SFTPError status(std::uint32_t code, std::string message);
    static SFTPError unexpectedPacket(std::string detail) { return SFTPError(Case::unexpectedPacket, std::move(detail)); }
    static SFTPError notConnected() { return SFTPError(Case::notConnected, {}); }
    // An upload written straight into the remote file failed after the first bytes went out.
    static SFTPError partlyOverwritten(const std::string& path, const std::string& cause) {
        return SFTPError(Case::partlyOverwritten, path, 0, cause);
    }

    Case errorCase() const { return case_; }
    // The detail, remote path or server message, by case.
    const std::string& text() const { return text_; }
    std::uint32_t version() const { return number_; }
    std::uint32_t statusCode() const { return number_; }

    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const SFTPError& a, const SFTPError& b) {
        return a.case_ == b.case_ && a.text_ == b.text_ && a.number_ == b.number_;
    }

private:
    SFTPError(Case errorCase, std::string text, std::uint32_t number = 0, const std::string& cause = {});

    Case case_;
    std::string text_;
    std::uint32_t number_;
    std::string description_;
};

}  // namespace kestrix
