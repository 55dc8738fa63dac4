#pragma once

class QLineEdit;

namespace kestrix {

// Frames a text field in red while its value is refused, and takes the frame away again; the field's own
// style stays underneath. Its "invalid" property says which it shows.
void markFieldInvalid(QLineEdit* field, bool invalid);
bool isFieldMarkedInvalid(const QLineEdit* field);

}  // namespace kestrix
