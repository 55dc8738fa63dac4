/*
 * Puts a key handler in front of a widget: the filter sees each key press first, keeps those
 * handleMappedKeyPress reports as handled and lets every other event through.
 */
#include "ui/shell/KeyPressAdapter.hpp"

#include <QKeyEvent>
#include <QWidget>

namespace kestrix {

MappedKeyPressFilter::MappedKeyPressFilter(QWidget& view, std::function<void(const KestrixKeyPress&)> handler)
    : QObject(&view), handler_(std::move(handler)) {
    setObjectName(QStringLiteral("mappedKeyPressFilter"));
    view.installEventFilter(this);
}

bool MappedKeyPressFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto& key = *static_cast<QKeyEvent*>(event);
    // Returning true ends delivery, so neither the view nor a filter installed earlier sees the
    // key.
    if (handleMappedKeyPress(key, handler_) == KeyPressResult::handled) return true;
    // Any other key reaches the view accepted, as Qt delivers it.
    key.accept();
    return false;
}

MappedKeyPressFilter& onMappedKeyPress(QWidget& view, std::function<void(const KestrixKeyPress&)> handler) {
    return *new MappedKeyPressFilter(view, std::move(handler));
}

}  // namespace kestrix
