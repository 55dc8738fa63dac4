#pragma once

#include <QObject>
#include <QString>

#include <boost/signals2/connection.hpp>
#include "ui/widgets/CoalescedRefresh.hpp"

class QAction;
class QMenu;
class QMenuBar;

namespace kestrix {

class AppState;
enum class AppShortcutAction;

// "&" doubled, so a text built from data shows verbatim in a menu.
QString escapedMenuText(const QString& text);

// The window's menus: the application menu with About, "Check for Updates…" and Quit, the new-items menu
// whose keys come from the shortcut definitions, and the pasteboard menu. Keys and texts follow the
// state's changes.
class MenuCommands : public QObject {
    Q_OBJECT

public:
    MenuCommands(AppState& state, QMenuBar& menuBar);

    QAction* actionFor(AppShortcutAction action) const;
    QAction* aboutAction() const { return about_; }
    QAction* checkForUpdatesAction() const { return checkForUpdates_; }
    QAction* quitAction() const { return quit_; }
    QAction* copyAction() const { return copy_; }
    QAction* pasteAction() const { return paste_; }
    QAction* selectAllAction() const { return selectAll_; }

private:
    void scheduleRefresh();
    void refresh();
    void retitle();
    void applyShortcuts();
    void applyUpdateEnabled();
    void checkForUpdates();
    void showAbout();
    void quit();
    // An information box over the window, its text above the details, closed with its button; it deletes itself.
    void showMessage(const char* objectName, const QString& title, const QString& text, const QString& details);
    QAction* addAction(QMenu& menu, const char* objectName, const char* key);

    AppState& state_;
    QMenuBar& menuBar_;
    QMenu* applicationMenu_ = nullptr;
    QMenu* newItemsMenu_ = nullptr;
    QMenu* pasteboardMenu_ = nullptr;
    QAction* about_ = nullptr;
    QAction* checkForUpdates_ = nullptr;
    QAction* quit_ = nullptr;
    QAction* commandPalette_ = nullptr;
    QAction* newConsole_ = nullptr;
    QAction* multiExec_ = nullptr;
    QAction* splitView_ = nullptr;
    QAction* commandHistory_ = nullptr;
    QAction* toggleRecording_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* paste_ = nullptr;
    QAction* selectAll_ = nullptr;
    CoalescedRefresh refresher_{this, [this] { refresh(); }};
    boost::signals2::scoped_connection stateConnection_;
};

// Sends copy, paste or select all along the focus chain: the focus widget or the nearest of its parents
// with that slot handles it; nothing happens when none has it.
bool sendToFocusChain(const char* slot);

}  // namespace kestrix
