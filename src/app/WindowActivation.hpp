#pragma once

#include <QList>

class QWidget;

namespace kestrix::app {

// The user reopened the running application: restores the first minimised window, else brings the first
// window forward. False when there is no window.
bool reopenWindows(const QList<QWidget*>& windows);

// The application became active: when no window is visible and not minimised, restores the first
// minimised one.
void restoreOnActivation(const QList<QWidget*>& windows);

}  // namespace kestrix::app
