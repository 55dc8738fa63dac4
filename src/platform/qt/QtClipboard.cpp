#include "platform/qt/QtClipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>

namespace kestrix {

std::optional<std::string> QtClipboard::text() const {
    const auto* clipboard = QGuiApplication::clipboard();
    const auto* data = clipboard ? clipboard->mimeData() : nullptr;
    if (data == nullptr || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

void QtClipboard::setText(const std::string& text) {
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

std::optional<std::string> QtClipboard::selectionText() const {
    const auto* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr || !clipboard->supportsSelection()) return std::nullopt;
    const auto* data = clipboard->mimeData(QClipboard::Selection);
    if (data == nullptr || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

void QtClipboard::setSelectionText(const std::string& text) {
    auto* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr || !clipboard->supportsSelection()) return;
    clipboard->setText(QString::fromStdString(text), QClipboard::Selection);
}

}  // namespace kestrix
