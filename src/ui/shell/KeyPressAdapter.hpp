#pragma once

#include <functional>

#include <QObject>

#include "ui/widgets/KestrixKeyPress.hpp"

class QWidget;

namespace kestrix {

// Delivers a view's key presses (held keys repeating) mapped to the program's key names: a mapped key is
// handled and stops there, any other key goes on to the view and its other handlers. Releases are not delivered.
class MappedKeyPressFilter : public QObject {
    Q_OBJECT

public:
    MappedKeyPressFilter(QWidget& view, std::function<void(const KestrixKeyPress&)> handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const KestrixKeyPress&)> handler_;
};

// Installs the filter on the view; it lives as long as the view.
MappedKeyPressFilter& onMappedKeyPress(QWidget& view, std::function<void(const KestrixKeyPress&)> handler);

}  // namespace kestrix
