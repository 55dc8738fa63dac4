#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <boost/signals2/connection.hpp>

#include "platform/UUID.hpp"
#include "ui/terminal/TerminalTextView.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

namespace kestrix {

// Everything a terminal view should show, plus its three callbacks. make() builds the view once; update()
// hands it every later change.
struct TerminalViewRepresentable {
    TerminalANSIEmulator::Snapshot renderSnapshot = TerminalANSIEmulator::Snapshot::blank(120, 32);
    std::int64_t renderVersion = 0;
    std::string fallbackText;
    double fontSize = 12.5;
    double lineHeight = 0;
    TerminalSemanticHighlighter::Mode semanticColorMode = TerminalSemanticHighlighter::Mode::rich;
    bool cursorVisible = true;
    int themeVariant = 0;
    double bottomInset = 0;
    std::shared_ptr<const TranscriptSearch> search;
    std::int64_t searchCount = 0;
    std::optional<std::int64_t> focusedSearchLine;
    std::optional<TerminalTextView::SearchRange> focusedSearchRange;
    bool inputEnabled = false;
    UUID focusRequestID;
    std::function<void(TerminalInputEvent)> onInputEvent;
    std::function<void(std::int64_t, std::int64_t)> onViewportChange;
    std::function<void(std::int64_t, std::int64_t, double)> onRenderMetrics;

    struct Coordinator {
        UUID lastFocusRequestID;
    };

    Coordinator makeCoordinator() const { return Coordinator{focusRequestID}; }
    TerminalTextView* makeView(QWidget* parent) const;
    void updateView(TerminalTextView& view, Coordinator& coordinator) const;

private:
    void wire(TerminalTextView& view) const;
};

// What a view shows of `session` itself (snapshot, search, whether it takes input, its own lines until the
// shell's first prompt) and the callbacks that send the view's input, size and render metrics back to it; the
// caller adds its own looks.
TerminalViewRepresentable sessionRepresentable(const std::shared_ptr<TerminalSessionViewModel>& session,
                                               const UUID& focusRequestID);

// Shows one terminal session in a view: follows the session's snapshots and search, and sends the view's
// input, size and render metrics back to it. Refreshes at most once per event-loop turn.
class TerminalSessionViewBinding : public QObject {
    Q_OBJECT

public:
    TerminalSessionViewBinding(std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent);

    TerminalTextView* view() const { return view_; }
    // Asks the view to take keyboard focus.
    void requestFocus();
    // The caller's looks (font, colours, insets), laid over what the session gives at every refresh.
    void setLooks(std::function<void(TerminalViewRepresentable&)> looks);
    void scheduleRefresh();

private:
    TerminalViewRepresentable representable() const;
    void refresh();

    std::shared_ptr<TerminalSessionViewModel> session_;
    TerminalTextView* view_;
    TerminalViewRepresentable::Coordinator coordinator_;
    UUID focusRequestID_;
    std::function<void(TerminalViewRepresentable&)> looks_;
    CoalescedRefresh refresher_{this, [this] { refresh(); }};
    boost::signals2::scoped_connection changed_;
};

}  // namespace kestrix
