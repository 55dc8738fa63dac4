#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "ai/AICloudRedaction.hpp"
#include "ai/AIProviderConfiguration.hpp"

class QMessageBox;
class QWidget;

namespace kestrix {

// The warning that shows exactly what would leave the machine (the redacted context) before a prompt goes
// to a cloud or command-line back end. Window-modal on `parent`, application-modal without one.
QMessageBox* makeCloudConsentDialog(AIProviderID provider, const AICloudRedactionResult& redaction, QWidget* parent);

// Opens the dialog and waits for it without blocking the event loop; true only for "Continue".
boost::asio::awaitable<bool> askCloudConsent(AIProviderID provider, AICloudRedactionResult redaction, QWidget* parent);

}  // namespace kestrix
