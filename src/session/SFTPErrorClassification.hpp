#pragma once

#include <exception>
#include <string>

namespace kestrix {

// The text the SFTP browser shows for a failure: a broken packet protection reads as one fixed
// desynchronisation text, an error enumeration as its own description, anything else as its message.
std::string sftpErrorMessage(const std::exception_ptr& error);
// The failure means the SFTP session is not connected, closed, interrupted or desynchronised.
bool isStaleSFTPSessionError(const std::exception_ptr& error);
// The failure's own localized description (the debug-log lines use it).
std::string sftpErrorDescription(const std::exception_ptr& error);

}  // namespace kestrix
