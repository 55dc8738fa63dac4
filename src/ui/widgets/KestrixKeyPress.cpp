/*
 * Translates Qt key codes into the small key set that handlers understand, and ties the outcome to
 * whether the event counts as consumed. Key::command is not produced here.
 */
#include "ui/widgets/KestrixKeyPress.hpp"

#include <QKeyEvent>

namespace kestrix {

std::optional<KestrixKeyPress> mappedKeyPress(int qtKey) {
    using Key = KestrixKeyPress::Key;
    switch (qtKey) {
    case Qt::Key_Escape:
        return KestrixKeyPress{Key::escape, {}};
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KestrixKeyPress{Key::enter, {}};
    case Qt::Key_Up:
        return KestrixKeyPress{Key::up, {}};
    case Qt::Key_Down:
        return KestrixKeyPress{Key::down, {}};
    case Qt::Key_Left:
        return KestrixKeyPress{Key::left, {}};
    case Qt::Key_Right:
        return KestrixKeyPress{Key::right, {}};
    case Qt::Key_Tab:
        return KestrixKeyPress{Key::tab, {}};
    default:
        return std::nullopt;
    }
}

KeyPressResult handleMappedKeyPress(QKeyEvent& event, const std::function<void(const KestrixKeyPress&)>& handler) {
    const auto mapped = mappedKeyPress(event.key());
    if (!mapped) {
        // An ignored key event travels on to the parent widget.
        event.ignore();
        return KeyPressResult::ignored;
    }
    // An empty handler is allowed; the mapped key is still accepted and reported as handled.
    if (handler) handler(*mapped);
    event.accept();
    return KeyPressResult::handled;
}

}  // namespace kestrix
