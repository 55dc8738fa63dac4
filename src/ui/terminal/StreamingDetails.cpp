/*
 * Produces the status line of a running command and keeps it current. Free functions turn the
 * start time, the output counts and the interrupt status into text; the view stores the whole line
 * on each refresh and shows as much as fits. A one-second timer drives the elapsed time, count
 * changes are throttled, and changes of the start time, prompt state or interrupt status schedule
 * a refresh directly. A refresh that finds no start time stops the timers and hides the view.
 */
#include "ui/terminal/StreamingDetails.hpp"

#include <charconv>

#include <QResizeEvent>

#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace {

// One decimal with a point, independent of the C locale Qt sets from the environment.
std::string oneDecimal(double value) {
    // The longest value passed in is the largest 64-bit count divided by 1000: 16 digits, a point
    // and one decimal, so the buffer is large enough.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string formatElapsed(const Date& start, const Date& now) {
    const double interval = now.timeIntervalSince(start);
    // A clock that was set back gives a negative interval, shown as 0s. The cast drops the
    // fraction: 59.9 reads "59s", and 3725 reads "62m 5s".
    const auto seconds = interval > 0 ? static_cast<std::int64_t>(interval) : std::int64_t{0};
    if (seconds < 60) return std::to_string(seconds) + "s";
    return std::to_string(seconds / 60) + "m " + std::to_string(seconds % 60) + "s";
}

std::string formatLineCount(std::int64_t count, std::string_view linesFormat) {
    if (count < 1000) return formatLocalized(linesFormat, {std::to_string(count)});
    return formatLocalized(linesFormat, {oneDecimal(static_cast<double>(count) / 1000.0) + "k"});
}

std::string formatByteCount(std::int64_t count) {
    if (count < 1000) return std::to_string(count) + " B";
    // The unit is chosen before rounding, so 999999 reads "1000.0 KB" and 1000000 reads "1.0 MB".
    if (count < 1'000'000) return oneDecimal(static_cast<double>(count) / 1000.0) + " KB";
    return oneDecimal(static_cast<double>(count) / 1'000'000.0) + " MB";
}

std::vector<LocalizedArgument> streamingDetailsArguments(const TerminalSessionViewModel& session, const Date& start,
                                                         const Date& now, const AppState* state) {
    const auto text = [state](std::string_view key) { return state ? state->localizedText(key) : std::string(key); };
    const auto& interrupt = session.interruptStatusText();
    return {formatElapsed(start, now), formatLineCount(session.activeCommandOutputLineCount(), text("%@ linii")),
            formatByteCount(session.activeCommandOutputByteCount()), interrupt ? " · " + text(*interrupt) : std::string()};
}

std::string streamingDetailsText(const AppState& state, const TerminalSessionViewModel& session, const Date& start,
                                 const Date& now) {
    return state.localizedFormat("terminal.streamingDetails", streamingDetailsArguments(session, start, now, &state));
}

StreamingDetailsView::StreamingDetailsView(AppState& state, std::shared_ptr<TerminalSessionViewModel> session,
                                           QWidget* parent)
    : QLabel(parent), state_(state), session_(std::move(session)), refresh_(this, [this] { refresh(); }) {
    setObjectName("terminal.streamingDetails");
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setFont(KestrixTheme::sans(10, QFont::Medium));
    auto colours = palette();
    colours.setColor(QPalette::WindowText, KestrixTheme::textMuted);
    setPalette(colours);
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, [this] { refresh(); });
    countsTimer_.setSingleShot(true);
    connect(&countsTimer_, &QTimer::timeout, this, [this] { refresh_.schedule(); });
    if (session_) {
        sessionConnection_ = session_->changed.connect([this](TerminalSessionViewModel::Property property) {
            using P = TerminalSessionViewModel::Property;
            if (property == P::activeCommandOutputLineCount || property == P::activeCommandOutputByteCount) {
                refreshCounts();
            } else if (property == P::activeCommandStartedAt || property == P::interruptStatusText ||
                       property == P::isAwaitingPrompt) {
                refresh_.schedule();
            }
        });
    }
    // Starts the second timer if a command is already running, and otherwise hides the line.
    refresh();
}

// With the last refresh 30 ms ago, the timer is set to 70 ms. Changes arriving meanwhile return at
// once, and the refresh that follows reads the newest counts.
void StreamingDetailsView::refreshCounts() {
    if (countsTimer_.isActive()) return;
    const auto since = lastRefresh_.isValid() ? lastRefresh_.elapsed() : qint64{countsRefreshInterval};
    if (since >= countsRefreshInterval) {
        refresh_.schedule();
    } else {
        countsTimer_.start(static_cast<int>(countsRefreshInterval - since));
    }
}

void StreamingDetailsView::refresh() {
    // Whatever caused this refresh, it shows the latest counts, so the throttle interval begins
    // anew and a delayed refresh is no longer needed.
    lastRefresh_.restart();
    countsTimer_.stop();
    const auto& start = session_ ? session_->activeCommandStartedAt() : std::optional<Date>();
    if (!start) {
        tick_.stop();
        fullText_.clear();
        setText({});
        setVisible(false);
        return;
    }
    fullText_ = visibleText(QString::fromStdString(streamingDetailsText(state_, *session_, *start, Date::now())));
    // Starting a running timer would restart its second; with output arriving all the time the
    // tick would keep being pushed back.
    if (!tick_.isActive()) tick_.start();
    applyElision();
    setVisible(true);
}

void StreamingDetailsView::applyElision() {
    setText(fontMetrics().elidedText(fullText_, Qt::ElideRight, std::max(0, contentsRect().width())));
}

// Lets a layout squeeze the line down to the ellipsis instead of holding the header open to the
// full text.
QSize StreamingDetailsView::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")), fontMetrics().height()};
}

// Measured on the whole text: measured on the cut one, a line once shortened would keep asking for
// the shorter width.
QSize StreamingDetailsView::sizeHint() const {
    return {fontMetrics().horizontalAdvance(fullText_) + 2, fontMetrics().height()};
}

void StreamingDetailsView::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    applyElision();
}

}  // namespace kestrix
