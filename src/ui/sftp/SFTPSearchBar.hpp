#pragma once

#include <QWidget>

class QLabel;

namespace kestrix {

class AppState;
class KestrixSearchField;
class SFTPSessionCapsule;
class SFTPSessionViewModel;
struct SFTPSessionFrameState;

// The row under the toolbar: the search field bound to the session's search text, the selection capsule
// with its counts and clear button, the select-all and delete buttons and the sort menu.
class SFTPSearchBar : public QWidget {
    Q_OBJECT

public:
    struct Places {
        QWidget* clearSelectionButton = nullptr;
        QWidget* selectAllButton = nullptr;
        QWidget* deleteSelectionButton = nullptr;
        QWidget* sortMenu = nullptr;
    };

    SFTPSearchBar(AppState& state, SFTPSessionViewModel& session, Places places, QWidget* parent = nullptr);

    void apply(const SFTPSessionFrameState& frame);

    KestrixSearchField* searchField() const { return search_; }
    SFTPSessionCapsule* selectionCapsule() const { return selection_; }
    QLabel* selectionCount() const { return selectionCount_; }
    QLabel* visibleSelectionCount() const { return visibleCount_; }
    QWidget* selectAllPlace() const { return places_.selectAllButton; }
    QWidget* deleteSelectionPlace() const { return places_.deleteSelectionButton; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& state_;
    SFTPSessionViewModel& session_;
    Places places_;
    KestrixSearchField* search_ = nullptr;
    SFTPSessionCapsule* selection_ = nullptr;
    QLabel* selectionCount_ = nullptr;
    QLabel* visibleCount_ = nullptr;
};

}  // namespace kestrix
