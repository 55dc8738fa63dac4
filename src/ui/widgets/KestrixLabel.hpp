#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace kestrix {

// A label that shows `text` as plain text (never rich text) in `font` and `colour`, whatever the parent's
// own text roles are.
QLabel* plainTextLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);

// `font` with `spacing` points between its letters.
QFont letterSpaced(QFont font, double spacing);

}  // namespace kestrix
