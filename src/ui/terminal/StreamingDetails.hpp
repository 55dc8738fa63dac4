#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <boost/signals2/connection.hpp>

#include "platform/Date.hpp"
#include "state/Localization.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

namespace kestrix {

class AppState;
class TerminalSessionViewModel;

// Whole seconds from `start` to `now` (none below 0): "42s" under a minute, else "1m 5s"; no hour unit.
std::string formatElapsed(const Date& start, const Date& now);
// "999 linii", then thousands with one decimal: "1.5k linii". `linesFormat` puts the number into its language.
std::string formatLineCount(std::int64_t count, std::string_view linesFormat = "%@ linii");
// Decimal units with a point whatever the locale: "999 B", "1.0 KB", "1.0 MB".
std::string formatByteCount(std::int64_t count);

// The four arguments of "terminal.streamingDetails": elapsed time, line count, byte count and the interrupt
// suffix (" · " and the session's interrupt status, or empty). Without `state` the texts are the Romanian ones.
std::vector<LocalizedArgument> streamingDetailsArguments(const TerminalSessionViewModel& session, const Date& start,
                                                         const Date& now, const AppState* state = nullptr);
std::string streamingDetailsText(const AppState& state, const TerminalSessionViewModel& session, const Date& start,
                                 const Date& now);

// The details line of a running command: elapsed time, output so far and the interrupt status, refreshed every
// second; hidden while no command with a start time runs. Cut at the tail when narrow.
class StreamingDetailsView : public QLabel {
    Q_OBJECT

public:
    StreamingDetailsView(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent = nullptr);

    // The whole line before it is cut to the width; empty while hidden.
    const QString& fullText() const { return fullText_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void refreshCounts();
    void applyElision();

    // A burst changes the counts with every batch: they are shown at most this often, each new text costing
    // the header a layout.
    static constexpr int countsRefreshInterval = 100;  // ms

    AppState& state_;
    std::shared_ptr<TerminalSessionViewModel> session_;
    QString fullText_;
    QTimer tick_;
    QTimer countsTimer_;
    QElapsedTimer lastRefresh_;
    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection sessionConnection_;
};

}  // namespace kestrix
