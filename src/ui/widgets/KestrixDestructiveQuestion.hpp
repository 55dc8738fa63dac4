#pragma once

class QAbstractButton;
class QMessageBox;

namespace kestrix {

// A question whose other answer destroys something keeps it on Enter and Escape: `keep` (the box's Cancel)
// becomes the default button and takes the keyboard focus.
void keepByDefault(QMessageBox& box, QAbstractButton* keep);

}  // namespace kestrix
