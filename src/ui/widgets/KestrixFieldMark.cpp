/*
 * Switches a line edit between its own style sheet and that sheet plus a red border, keeping both
 * the saved sheet and the current state as dynamic properties on the field itself.
 */
#include "ui/widgets/KestrixFieldMark.hpp"

#include <QLineEdit>

#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace {

constexpr const char* invalidProperty = "invalid";
constexpr const char* ownStyleProperty = "kestrixOwnStyle";

}  // namespace

void markFieldInvalid(QLineEdit* field, bool invalid) {
    // Marking twice must stop here, or the already framed sheet would be saved as the field's own
    // and the frame would outlast the unmarking.
    if (!field || isFieldMarkedInvalid(field) == invalid) return;
    if (invalid) {
        field->setProperty(ownStyleProperty, field->styleSheet());
        // The later rule wins over the field's own border.
        field->setStyleSheet(field->styleSheet() + " QLineEdit { border: 1px solid " +
                             KestrixTheme::red.name(QColor::HexArgb) + "; }");
    } else {
        field->setStyleSheet(field->property(ownStyleProperty).toString());
    }
    field->setProperty(invalidProperty, invalid);
}

bool isFieldMarkedInvalid(const QLineEdit* field) { return field && field->property(invalidProperty).toBool(); }

}  // namespace kestrix
