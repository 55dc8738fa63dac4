/*
 * Parses the address strictly, so malformed text is not quietly corrected, and passes it to the
 * desktop.
 */
#include "app/DesktopURLOpener.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace kestrix::app {

bool DesktopURLOpener::open(const std::string& address) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

}  // namespace kestrix::app
