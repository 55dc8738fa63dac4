#include "ui/widgets/KestrixDestructiveQuestion.hpp"

#include <QMessageBox>
#include <QPushButton>

namespace kestrix {

void keepByDefault(QMessageBox& box, QAbstractButton* keep) {
    if (keep == nullptr) return;
    box.setEscapeButton(keep);
    // Every other button stops being a default of its own, so only `keep` answers Enter.
    for (auto* button : box.buttons()) {
        if (auto* push = qobject_cast<QPushButton*>(button); push && push != keep) {
            push->setDefault(false);
        }
    }
    if (auto* push = qobject_cast<QPushButton*>(keep)) box.setDefaultButton(push);
    keep->setFocus(Qt::OtherFocusReason);
}

}  // namespace kestrix
