#pragma once

#include <memory>

#include <QWidget>

class QLabel;
class QLineEdit;

namespace kestrix {

class AppState;
class KestrixSmallButton;
class TerminalSessionViewModel;

// Under a tab's failure when its connect stopped at a locked keyring: the ways in. One button unlocks the
// keyring (the desktop's dialog) and connects again; a password field connects this once with the typed
// password, which is not saved.
class KeyringLockedBar : public QWidget {
public:
    KeyringLockedBar(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent);

    // Texts in the window's language, and the unlock button while the dialog waits for the user.
    void refresh();

private:
    void connectOnce();

    AppState& state_;
    std::shared_ptr<TerminalSessionViewModel> session_;
    KestrixSmallButton* unlock_;
    QLabel* or_;
    QLineEdit* password_;
    KestrixSmallButton* connect_;
};

}  // namespace kestrix
