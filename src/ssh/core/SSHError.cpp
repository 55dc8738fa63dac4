/*
 * Builds SSH errors whose display text is fixed at construction, and turns foreign exceptions into
 * such errors. The named factories end in the one constructor, which starts from the base text of
 * the case and adds the detail. Hashing uses the case and the detail, the same two fields that
 * equality compares, since the display text follows from them.
 */
#include "ssh/core/SSHError.hpp"

#include <ostream>

#include "platform/Hasher.hpp"

namespace kestrix {

// The body reads detail_, not the parameter, which has been moved from by then. A timeout with the
// detail "10 s" reads "Operațiunea SSH a depășit timpul de așteptare: 10 s". An empty detail adds
// no text but is kept, so such an error reads like one without a detail yet does not compare equal
// to it.
SSHError::SSHError(Case errorCase, std::optional<std::string> detail)
    : case_(errorCase), detail_(std::move(detail)), description_(baseText(errorCase)) {
    if (detail_ && !detail_->empty()) {
        description_ += ": ";
        description_ += *detail_;
    }
}


SSHError SSHError::socketOpenFailed(std::optional<std::string> detail) { return SSHError(Case::socketOpenFailed, std::move(detail)); }
SSHError SSHError::timeout(std::optional<std::string> detail) { return SSHError(Case::timeout, std::move(detail)); }
SSHError SSHError::handshakeFailed(std::optional<std::string> detail) { return SSHError(Case::handshakeFailed, std::move(detail)); }
SSHError SSHError::hostKeyVerificationFailed(std::optional<std::string> detail) { return SSHError(Case::hostKeyVerificationFailed, std::move(detail)); }
SSHError SSHError::authenticationFailed(std::optional<std::string> detail) { return SSHError(Case::authenticationFailed, std::move(detail)); }
SSHError SSHError::channelOpenFailed(std::optional<std::string> detail) { return SSHError(Case::channelOpenFailed, std::move(detail)); }
SSHError SSHError::ptyRequestFailed(std::optional<std::string> detail) { return SSHError(Case::ptyRequestFailed, std::move(detail)); }
SSHError SSHError::shellStartFailed(std::optional<std::string> detail) { return SSHError(Case::shellStartFailed, std::move(detail)); }
SSHError SSHError::readFailed(std::optional<std::string> detail) { return SSHError(Case::readFailed, std::move(detail)); }
SSHError SSHError::writeFailed(std::optional<std::string> detail) { return SSHError(Case::writeFailed, std::move(detail)); }
SSHError SSHError::disconnected(std::optional<std::string> detail) { return SSHError(Case::disconnected, std::move(detail)); }
SSHError SSHError::unknown(std::optional<std::string> detail) { return SSHError(Case::unknown, std::move(detail)); }

std::string_view SSHError::baseText(Case errorCase) {
    switch (errorCase) {
    case Case::socketOpenFailed: return "Nu s-a putut deschide conexiunea socket";
    case Case::timeout: return "Operațiunea SSH a depășit timpul de așteptare";
    case Case::handshakeFailed: return "Handshake-ul SSH a eșuat";
    case Case::hostKeyVerificationFailed: return "Verificarea host key a eșuat";
    case Case::authenticationFailed: return "Autentificarea SSH a eșuat";
    case Case::channelOpenFailed: return "Nu s-a putut deschide canalul SSH";
    case Case::ptyRequestFailed: return "Nu s-a putut solicita PTY";
    case Case::shellStartFailed: return "Nu s-a putut porni shell-ul remote";
    case Case::readFailed: return "Citirea din sesiunea SSH a eșuat";
    case Case::writeFailed: return "Scrierea în sesiunea SSH a eșuat";
    case Case::disconnected: return "Conexiunea SSH s-a întrerupt";
    case Case::unknown: return "Eroare SSH necunoscută";
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new case lacks its text.
    return "Eroare SSH necunoscută";
}

std::ostream& operator<<(std::ostream& out, const SSHError& error) {
    return out << error.description();
}

// Rethrows to recover the exception's real type, so `error` must not be null. SSHError is itself a
// std::exception and has to be caught first; otherwise it would be wrapped again and lose its
// case.
SSHError toSSHError(const std::exception_ptr& error, SSHError (*wrap)(std::optional<std::string>),
                    std::optional<std::string> unknownDetail) {
    try {
        std::rethrow_exception(error);
    } catch (const SSHError& e) {
        return e;
    } catch (const std::exception& e) {
        return wrap(std::string(e.what()));
    } catch (...) {
        // Something thrown that is not a std::exception has no text to ask for, so the caller's
        // substitute is used.
        return wrap(std::move(unknownDetail));
    }
}

std::size_t hashValue(const SSHError& error) {
    std::size_t seed = 0;
    hashCombine(seed, static_cast<int>(error.errorCase()));
    hashCombine(seed, error.detail());
    return seed;
}

}  // namespace kestrix
