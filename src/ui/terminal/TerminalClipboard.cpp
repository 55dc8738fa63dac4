/*
 * Reads and writes plain text on the system clipboard through Qt, asking QGuiApplication for it on
 * each call, so the application object has to exist by then.
 */
#include "ui/terminal/TerminalClipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kestrix {

std::optional<std::string> SystemTerminalClipboard::text() const {
    const auto* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

void SystemTerminalClipboard::setText(const std::string& text) {
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

}  // namespace kestrix
