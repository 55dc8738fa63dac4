#include "ui/terminal/TerminalViewRepresentable.hpp"

#include <QTimer>

namespace kestrix {

void TerminalViewRepresentable::wire(TerminalTextView& view) const {
    view.inputHandler = onInputEvent;
    view.viewportHandler = onViewportChange;
    view.renderMetricHandler = onRenderMetrics;
    view.setInputEnabled(inputEnabled);
    view.updateCursorBlinking();
    TerminalTextView::RenderInput input;
    input.renderSnapshot = renderSnapshot;
    input.renderVersion = renderVersion;
    input.fallbackText = fallbackText;
    input.semanticColorMode = semanticColorMode;
    input.cursorVisible = cursorVisible;
    input.fontSize = fontSize;
    input.lineHeight = lineHeight;
    input.bottomInset = bottomInset;
    input.themeVariant = themeVariant;
    input.search = search;
    input.searchCount = searchCount;
    input.focusedSearchLine = focusedSearchLine;
    input.focusedSearchRange = focusedSearchRange;
    view.update(input);
}

TerminalTextView* TerminalViewRepresentable::makeView(QWidget* parent) const {
    auto* view = new TerminalTextView(parent);
    wire(*view);
    if (inputEnabled) {
        QTimer::singleShot(0, view, [view] { view->focusTerminal(); });
    }
    return view;
}

void TerminalViewRepresentable::updateView(TerminalTextView& view, Coordinator& coordinator) const {
    wire(view);
    if (coordinator.lastFocusRequestID != focusRequestID) {
        coordinator.lastFocusRequestID = focusRequestID;
        QTimer::singleShot(0, &view, [target = &view] { target->focusTerminal(); });
    }
}

TerminalSessionViewBinding::TerminalSessionViewBinding(std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent)
    : QObject(parent), session_(std::move(session)), focusRequestID_(UUID::random()) {
    const auto initial = representable();
    coordinator_ = initial.makeCoordinator();
    view_ = initial.makeView(parent);
    view_->setObjectName(QStringLiteral("terminalTextView"));
    changed_ = session_->changed.connect([this](TerminalSessionViewModel::Property property) {
        using P = TerminalSessionViewModel::Property;
        switch (property) {
            // A snapshot alone is a frame the session coalesced while a burst is parsed: the view paints the
            // versions it publishes, at most one per frame, not every slice.
            case P::terminalRenderVersion:
            case P::connectionState:
            case P::isBusy:
            case P::isAwaitingPrompt:
            case P::terminalSearchMatches:
            case P::selectedSearchMatchIndex:
                scheduleRefresh();
                break;
            // The transcript is shown only until the shell writes to the screen; after that a refresh for it
            // would paint the snapshot between the frames the session publishes.
            case P::lines:
            case P::remoteTranscriptText:
                if (!session_->screenHasOutput()) scheduleRefresh();
                break;
            default:
                break;
        }
    });
}

void TerminalSessionViewBinding::requestFocus() {
    focusRequestID_ = UUID::random();
    scheduleRefresh();
}

TerminalViewRepresentable sessionRepresentable(const std::shared_ptr<TerminalSessionViewModel>& session,
                                               const UUID& focusRequestID) {
    TerminalViewRepresentable value;
    value.renderSnapshot = session->terminalRenderSnapshot();
    value.renderVersion = session->terminalRenderVersion();
    value.inputEnabled = session->isReadyForInput();
    value.search = session->terminalSearch();
    value.searchCount = session->terminalSearchMatchCount();
    if (const auto match = session->selectedSearchMatch()) {
        value.focusedSearchLine = match->lineIndex;
        value.focusedSearchRange = TerminalTextView::SearchRange{match->location, match->length};
    }
    value.focusRequestID = focusRequestID;
    // Nothing on the grid yet: the session's own lines (connecting, why it failed), never a made-up prompt. Once
    // the shell has written to the screen the grid is the screen, also when the shell cleared it.
    value.fallbackText = session->screenFallbackText();
    std::weak_ptr<TerminalSessionViewModel> weak = session;
    value.onInputEvent = [weak](TerminalInputEvent event) {
        if (auto held = weak.lock()) held->sendTerminalInput(std::move(event));
    };
    value.onViewportChange = [weak](std::int64_t columns, std::int64_t rows) {
        if (auto held = weak.lock()) held->updateViewport(columns, rows);
    };
    value.onRenderMetrics = [weak](std::int64_t lines, std::int64_t characters, double milliseconds) {
        if (auto held = weak.lock()) held->recordViewRenderMetrics(lines, characters, milliseconds);
    };
    return value;
}

TerminalViewRepresentable TerminalSessionViewBinding::representable() const {
    auto value = sessionRepresentable(session_, focusRequestID_);
    if (looks_) looks_(value);
    return value;
}

void TerminalSessionViewBinding::setLooks(std::function<void(TerminalViewRepresentable&)> looks) {
    looks_ = std::move(looks);
    refresh();
}

void TerminalSessionViewBinding::scheduleRefresh() {
    refresher_.schedule();
}

void TerminalSessionViewBinding::refresh() { representable().updateView(*view_, coordinator_); }

}  // namespace kestrix
