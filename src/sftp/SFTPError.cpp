/*
 * Turns each kind of SFTP failure into one Romanian sentence, built once in the constructor so
 * that what() can return a stored string without allocating.
 */
#include "sftp/SFTPError.hpp"

namespace kestrix {

// The switch reads text_, since the parameter text has already been moved from. The cause goes
// only into the description, so two partlyOverwritten errors with the same path and different
// causes compare equal.
SFTPError::SFTPError(Case errorCase, std::string text, std::uint32_t number, const std::string& cause)
    : case_(errorCase), text_(std::move(text)), number_(number) {
    switch (case_) {
    case Case::invalidResponse: description_ = "Răspuns SFTP invalid: " + text_; break;
    case Case::expectedDirectory: description_ = "Calea remote există, dar nu este folder: " + text_; break;
    case Case::protocolVersionUnsupported:
        description_ = "Versiunea SFTP " + std::to_string(number_) + " nu este suportată.";
        break;
    case Case::status:
        description_ = "Serverul SFTP a răspuns cu status " + std::to_string(number_) + ": " + text_;
        break;
    case Case::unexpectedPacket: description_ = "Pachet SFTP neașteptat: " + text_; break;
    case Case::notConnected: description_ = "Sesiunea SFTP nu este conectată."; break;
    case Case::partlyOverwritten:
        description_ = "Fișierul remote " + text_ +
                       " poate fi parțial suprascris: upload-ul scris direct peste el s-a întrerupt (" + cause + ").";
        break;
    }
}

// number_ has two uses: the version here, the server's code in status(). errorCase() tells which
// one it holds.
SFTPError SFTPError::protocolVersionUnsupported(std::uint32_t version) {
    return SFTPError(Case::protocolVersionUnsupported, {}, version);
}

SFTPError SFTPError::status(std::uint32_t code, std::string message) {
    return SFTPError(Case::status, std::move(message), code);
}

}  // namespace kestrix
