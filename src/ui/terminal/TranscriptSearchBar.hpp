#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;
class QLineEdit;

namespace kestrix {

class AppState;
class KestrixSmallButton;
class TerminalSessionViewModel;

// "0 / 0" without matches, else the selected position (1-based) over the number of matches.
std::string searchCounterText(const TerminalSessionViewModel& session);
// The localised "terminal.searchLine" for a 0-based transcript line.
std::string searchLineText(const AppState& state, std::int64_t lineIndex);
// Empties the query and its matches; the bar stays open.
void clearSearchQuery(TerminalSessionViewModel& session);
// After the output was cleared: an open bar loses its query and matches and closes; a closed bar and its
// query are left alone.
void resetSearchAfterClear(TerminalSessionViewModel& session, bool& isSearchOpen);

// The transcript search: a query row with the field, the counter and the ↑ ↓ Clear buttons, and below it the
// line number and excerpt of the selected match. The session does the matching; Escape in the field gives the
// keyboard back to the terminal.
class TranscriptSearchBar : public QWidget {
    Q_OBJECT

public:
    TranscriptSearchBar(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent = nullptr);

    QLineEdit* queryField() const { return field_; }
    QLabel* counterLabel() const { return counter_; }
    QWidget* matchRow() const { return matchRow_; }
    QLabel* lineLabel() const { return line_; }
    QLabel* excerptLabel() const { return excerpt_; }
    KestrixSmallButton* previousButton() const { return previous_; }
    KestrixSmallButton* nextButton() const { return next_; }
    KestrixSmallButton* clearButton() const { return clear_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    AppState& state_;
    std::shared_ptr<TerminalSessionViewModel> session_;
    QLineEdit* field_ = nullptr;
    QLabel* counter_ = nullptr;
    KestrixSmallButton* previous_ = nullptr;
    KestrixSmallButton* next_ = nullptr;
    KestrixSmallButton* clear_ = nullptr;
    QWidget* matchRow_ = nullptr;
    QLabel* line_ = nullptr;
    QLabel* excerpt_ = nullptr;
    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection sessionConnection_;
};

}  // namespace kestrix
