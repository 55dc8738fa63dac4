#pragma once

#include <functional>

#include <QWidget>

#include "ui/shell/CapturedShortcutCombination.hpp"

class QLabel;

namespace kestrix {

class AppState;

// The inline field that records a new shortcut: it takes the keyboard focus when shown, reports the next
// combination that can be a shortcut, cancels on Escape and beeps at any other key. It keeps every key
// press it gets, so no menu shortcut fires while it records.
class ShortcutRecorderField : public QWidget {
    Q_OBJECT

public:
    using CaptureHandler = std::function<void(const CapturedShortcutCombination&)>;
    using CancelHandler = std::function<void()>;

    ShortcutRecorderField(AppState& state, CaptureHandler onCapture, CancelHandler onCancel, QWidget* parent = nullptr);

    // New callbacks; the field then takes the focus back if another control took it.
    void setCallbacks(CaptureHandler onCapture, CancelHandler onCancel);
    // The sound of a refused key; the system beep unless replaced.
    void setBeep(std::function<void()> beep) { beep_ = std::move(beep); }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void scheduleFocus();

    CaptureHandler onCapture_;
    CancelHandler onCancel_;
    std::function<void()> beep_;
    QLabel* prompt_ = nullptr;
    QLabel* hint_ = nullptr;
};

}  // namespace kestrix
