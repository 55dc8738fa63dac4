#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "ui/shell/FolderPrompt.hpp"
#include "ui/shell/SidebarState.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QPushButton;

namespace kestrix {

class AppState;
class HostListView;
class KestrixSearchField;
class SidebarGlyphButton;

// The host column of the window: header with new-folder and collapse buttons, the search field, the host
// list and the Multi-Exec and new-console buttons. Its search text and open prompt live as long as it does.
class SidebarView : public QWidget {
    Q_OBJECT

public:
    explicit SidebarView(AppState& state, QWidget* parent = nullptr);
    ~SidebarView() override;

    const SidebarPrompts& prompts() const { return prompts_; }
    HostListView* hostList() const { return list_; }
    KestrixSearchField* searchField() const { return search_; }
    // The prompt or confirmation on view, if any.
    FolderPrompt* openPrompt() const { return prompt_; }
    QMessageBox* openDeleteConfirmation() const { return confirmation_; }
    QMessageBox* openSaveFailure() const { return saveFailure_; }

    void beginNewFolder();
    void collapseSidebar();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();
    // Shows the prompt whose field is set, when none is on view.
    void showPrompt();
    // After a folder change: says so when the folders did not reach their file.
    void sayIfNotSaved();
    std::string text(std::string_view key) const;

    AppState& state_;
    SidebarPrompts prompts_;
    KestrixSearchField* search_ = nullptr;
    HostListView* list_ = nullptr;
    QPointer<FolderPrompt> prompt_;
    QPointer<QMessageBox> confirmation_;
    QPointer<QMessageBox> saveFailure_;
    CoalescedRefresh refresher_{this, [this] { refresh(); }};
    boost::signals2::scoped_connection stateConnection_;
};

}  // namespace kestrix
