/*
 * Builds the set of factories from which the terminal screen creates its exchangeable pieces.
 * Pieces that need just the state, the session and a parent share one template; the composer, the
 * exchange card and the actions menu have functions of their own, because they also read or write
 * the state of the screen they are placed in. That state is looked up through the parent, and
 * where it is not found the piece is returned without those links. Between composer and screen
 * state changes travel both ways.
 */
#include "ui/terminal/StandardTerminalScreenParts.hpp"

#include <QPointer>

#include "ui/terminal/AIComposerView.hpp"
#include "ui/terminal/AIExchangePanel.hpp"
#include "ui/terminal/ActiveTerminalScreen.hpp"
#include "ui/terminal/CommandHistoryPanel.hpp"
#include "ui/terminal/MoreActionsMenu.hpp"
#include "ui/terminal/SessionInfoPanel.hpp"
#include "ui/terminal/StreamingDetails.hpp"
#include "ui/terminal/TranscriptSearchBar.hpp"

namespace kestrix {

namespace {

// The lambda captures nothing, so the same factory can be copied and called for any number of
// sessions.
template <typename View>
TerminalScreenParts::Factory make() {
    return [](AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent) -> QWidget* {
        return new View(state, std::move(session), parent);
    };
}

// The screen's state says whether the composer is open (the header's AI button changes it there); the
// composer says when it opened or closed itself, asked for the search bar or handed focus back.
QWidget* makeComposer(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent) {
    auto* composer = new AIComposerView(state, session, parent);
    // Connects the cards that already sit under the same parent, so a card has to be created
    // before the composer; makeTerminalArea keeps this order.
    for (auto* card : parent->findChildren<AIExchangePanel*>(Qt::FindDirectChildrenOnly)) connectAIExchangePanel(*composer, *card);
    auto* screen = activeTerminalScreenState(parent);
    if (!screen) return composer;
    // The follower below can be called by a signal that outlives the composer. The guarded pointer
    // is null once the composer is destroyed, and the call then does nothing.
    QPointer<AIComposerView> guard(composer);
    const auto follow = [guard, screen] {
        if (!guard) return;
        const bool open = screen->values().isAIComposerOpen;
        // Acts on a difference only, so a change the composer reported itself does not open or
        // close it a second time.
        if (open && !guard->isComposerOpen()) guard->openComposer();
        if (!open && guard->isComposerOpen()) guard->closeAIComposer();
    };
    // A scoped_connection cannot be copied; the shared pointer lets the destroyed handler hold it
    // and cut the signal when the composer goes.
    auto connection = std::make_shared<boost::signals2::scoped_connection>(screen->changed.connect(follow));
    QObject::connect(composer, &QObject::destroyed, [connection] { connection->disconnect(); });
    QObject::connect(composer, &AIComposerView::composerOpenChanged, composer, [screen](bool open) {
        screen->change([open](auto& values) { values.isAIComposerOpen = open; });
    });
    // The text lives in the screen's state, which keeps it for the tab.
    composer->setInputText(QString::fromStdString(screen->values().aiInput));
    // Connected after the stored text was put in, so restoring it is not reported back as an edit.
    QObject::connect(composer, &AIComposerView::inputTextChanged, composer, [screen](const QString& text) {
        screen->change([&text](auto& values) { values.aiInput = text.toStdString(); });
    });
    QObject::connect(composer, &AIComposerView::sendingChanged, composer, [screen](bool sending) {
        screen->change([sending](auto& values) { values.isAISending = sending; });
    });
    QObject::connect(composer, &AIComposerView::searchRequested, composer, [screen] {
        screen->change([](auto& values) { values.isSearchOpen = true; });
    });
    QObject::connect(composer, &AIComposerView::terminalFocusRequested, composer,
                     [composer, session] { focusTerminalIfReady(composer, *session); });
    // The signal tells of later changes only; this call opens a composer whose screen state
    // already says it is open.
    follow();
    return composer;
}

// The card shows the session's latest exchange; closing it forgets the exchange on the screen as well.
QWidget* makeExchangeCard(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent) {
    auto* card = new AIExchangePanel(state, session, parent);
    auto* screen = activeTerminalScreenState(parent);
    QObject::connect(card, &AIExchangePanel::terminalFocusRequested, card,
                     [card, session] { focusTerminalIfReady(card, *session); });
    if (!screen) return card;
    QObject::connect(card, &AIExchangePanel::exchangeChanged, card, [screen, card](bool hasExchange) {
        // Without an exchange the stored value is emptied, which also gives up the room
        // applyTerminalLooks reserves for the card.
        screen->change([&](auto& values) { values.aiExchange = hasExchange ? card->exchange() : std::nullopt; });
    });
    return card;
}

// The menu reads and changes the search and history state of the screen it sits in.
QWidget* makeMoreActionsMenu(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent) {
    auto* menu = new MoreActionsMenu(state, session, parent);
    auto* screen = activeTerminalScreenState(parent);
    if (!screen) return menu;
    // The hooks hold the screen state by plain pointer, so it has to outlive the menu.
    // TerminalScreen ensures this by deleting the session view first in its destructor.
    MoreActionsScreenHooks hooks;
    hooks.isSearchOpen = [screen] { return screen->values().isSearchOpen; };
    hooks.setSearchOpen = [screen](bool open) { screen->change([open](auto& values) { values.isSearchOpen = open; }); };
    hooks.clearHistoryQuery = [screen] { screen->change([](auto& values) { values.historyQuery.clear(); }); };
    hooks.focusTerminal = [menu, session] { focusTerminalIfReady(menu, *session); };
    menu->setScreenHooks(std::move(hooks));
    return menu;
}

}  // namespace

TerminalScreenParts standardTerminalScreenParts() {
    TerminalScreenParts parts;
    parts.moreActionsMenu = makeMoreActionsMenu;
    parts.streamingDetails = make<StreamingDetailsView>();
    parts.searchBar = make<TranscriptSearchBar>();
    parts.aiExchangeCard = makeExchangeCard;
    parts.aiComposer = makeComposer;
    parts.historyPanel = make<CommandHistoryPanel>();
    parts.infoPanel = make<SessionInfoPanel>();
    return parts;
}

}  // namespace kestrix
