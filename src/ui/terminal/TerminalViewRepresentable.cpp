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
    input.searchMatches = searchMatches;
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
            case P::terminalRenderVersion:
            case P::terminalRenderSnapshot:
            case P::connectionState:
            case P::isBusy:
            case P::terminalSearchMatches:
            case P::selectedSearchMatchIndex:
            case P::lines:
                scheduleRefresh();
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

TerminalViewRepresentable TerminalSessionViewBinding::representable() const {
    TerminalViewRepresentable value;
    value.renderSnapshot = session_->terminalRenderSnapshot();
    value.renderVersion = session_->terminalRenderVersion();
    value.fallbackText = session_->fallbackPromptText();
    value.inputEnabled = session_->isReadyForInput();
    value.searchMatches = session_->terminalSearchMatches();
    if (const auto match = session_->selectedSearchMatch()) {
        value.focusedSearchLine = match->lineIndex;
        value.focusedSearchRange = TerminalTextView::SearchRange{match->location, match->length};
    }
    value.focusRequestID = focusRequestID_;
    std::weak_ptr<TerminalSessionViewModel> weak = session_;
    value.onInputEvent = [weak](TerminalInputEvent event) {
        if (auto session = weak.lock()) session->sendTerminalInput(std::move(event));
    };
    value.onViewportChange = [weak](std::int64_t columns, std::int64_t rows) {
        if (auto session = weak.lock()) session->updateViewport(columns, rows);
    };
    value.onRenderMetrics = [weak](std::int64_t lines, std::int64_t characters, double milliseconds) {
        if (auto session = weak.lock()) session->recordViewRenderMetrics(lines, characters, milliseconds);
    };
    return value;
}

void TerminalSessionViewBinding::scheduleRefresh() {
    refresher_.schedule();
}

void TerminalSessionViewBinding::refresh() { representable().updateView(*view_, coordinator_); }

}  // namespace kestrix
