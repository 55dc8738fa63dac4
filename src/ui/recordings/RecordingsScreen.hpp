/*
 * Declares the widget that lists recordings from a shared AppState, narrowed by a filter the
 * widget holds itself. The state is kept by reference, so it must outlive the screen. Child
 * widgets are held through raw pointers that start out null.
 */
#pragma once

#include <map>
#include <vector>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "platform/UUID.hpp"
#include "state/AppState.hpp"
#include "ui/recordings/RecordingsScreenState.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace kestrix {

class KestrixPill;
class KestrixSearchField;
class KestrixSmallButton;

// The recordings route: the capture switch, search and chip filters, and one card per recording with
// replay, export and delete. The replay sheet itself is shown by the shell's modal layer.
class RecordingsScreen : public QWidget {
    Q_OBJECT

public:
    RecordingsScreen(AppState& state, QWidget* parent = nullptr,
                     AppState::RecordingExportSavePanel savePanel = {});

    // Refers to the live member, so a later filter change shows through it; take a copy to compare
    // before and after.
    const RecordingsFilter& filter() const { return filter_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Row;
    class Chip;

    QWidget* makeCaptureBar();
    QWidget* makeFilterBar();
    QWidget* makeEmptyState();
    void refresh();
    void refreshRows(const std::vector<Recording>& shown);
    void setFilter(RecordingsFilter filter);
    void exportRecording(const Recording& recording);
    QString text(std::string_view key) const;

    AppState& state_;
    AppState::RecordingExportSavePanel savePanel_;
    RecordingsFilter filter_;
    CoalescedRefresh refresh_;
    // Declared after refresh_, so it is destroyed first and disconnects while refresh_ still
    // exists.
    boost::signals2::scoped_connection stateConnection_;

    KestrixPill* armedPill_ = nullptr;
    KestrixPill* itemsPill_ = nullptr;
    KestrixSmallButton* captureButton_ = nullptr;
    KestrixSearchField* search_ = nullptr;
    KestrixSmallButton* reset_ = nullptr;
    std::vector<Chip*> typeChips_;
    std::vector<Chip*> statusChips_;
    QStackedWidget* stack_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    // Finds a row by its recording's ID. The map holds plain pointers, so erasing an entry does
    // not delete the widget.
    std::map<UUID, Row*> rows_;
    QLabel* emptyExplanation_ = nullptr;
    KestrixSmallButton* emptyButton_ = nullptr;
};

}  // namespace kestrix
