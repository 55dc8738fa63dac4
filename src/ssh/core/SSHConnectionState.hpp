/*
 * Holds a connection's current stage as a value: a case plus an optional SSHError. The object
 * checks no transitions; a new stage is a new value assigned over the old.
 */
#pragma once

#include <optional>
#include <string_view>

#include "ssh/core/SSHError.hpp"

namespace kestrix {

// Progress of one back-end session; `failed` carries its error.
class SSHConnectionState {
public:
    enum class Case { idle, connecting, socketConnected, handshaking, verifyingHost, authenticating, openingShell, connected, disconnected, failed };

    SSHConnectionState() = default;
    // Leaves error_ empty, even for Case::failed; the failed factory is the way to attach an
    // error.
    SSHConnectionState(Case stateCase) : case_(stateCase) {}  // NOLINT: implicit from a plain case
    static SSHConnectionState failed(SSHError error) { return SSHConnectionState(Case::failed, std::move(error)); }

    Case stateCase() const { return case_; }
    const std::optional<SSHError>& error() const { return error_; }

    friend bool operator==(const SSHConnectionState& a, const SSHConnectionState& b) { return a.case_ == b.case_ && a.error_ == b.error_; }

private:
    // Private, so an error can enter only through failed.
    SSHConnectionState(Case stateCase, SSHError error) : case_(stateCase), error_(std::move(error)) {}
    Case case_ = Case::idle;
    std::optional<SSHError> error_;
};

std::string_view toString(SSHConnectionState::Case stateCase);

}  // namespace kestrix
