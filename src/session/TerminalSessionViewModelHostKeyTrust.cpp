#include <boost/asio/this_coro.hpp>

#include "session/TerminalSessionTask.hpp"
#include "session/TerminalSessionViewModel.hpp"

namespace kestrix {

namespace asio = boost::asio;

namespace {

bool pendingUnknownKeyIs(const std::optional<TerminalSessionViewModel::PendingHostKeyState>& pending,
                         const SSHHostKey& displayed) {
    if (!pending) return false;
    const auto* unknown = pending->asUnknown();
    return unknown != nullptr && unknown->key == displayed;
}

}  // namespace

bool TerminalSessionViewModel::trustOfKeyRuns(const SSHHostKey& key) const {
    return trustTask_ && trustTask_ == connectTask_ && !trustTask_->isFinished() && !trustTask_->isCancelled() &&
           keyBeingTrusted_ == key;
}

void TerminalSessionViewModel::noteTrustTask() {
    trustTask_ = connectTask_;
    keyBeingTrusted_.reset();
    if (pendingHostKeyState_) {
        if (const auto* unknown = pendingHostKeyState_->asUnknown()) keyBeingTrusted_ = unknown->key;
    }
}

bool TerminalSessionViewModel::trustHostKeyAndReconnect(const SSHHostKey& displayed) {
    if (!pendingUnknownKeyIs(pendingHostKeyState_, displayed)) return false;
    if (trustOfKeyRuns(displayed)) return true;
    auto previous = connectTask_;
    cancelTask(connectTask_, false);
    connectTask_ = spawn(trustDisplayedKeyTaskBody(weak_from_this(), std::move(previous), displayed));
    noteTrustTask();
    return true;
}

asio::awaitable<void> TerminalSessionViewModel::trustDisplayedKeyTaskBody(Weak weak, TaskPointer previous,
                                                                          SSHHostKey displayed) {
    co_await asio::this_coro::throw_if_cancelled(false);
    auto turn = co_await awaitConnectSlot(weak, std::move(previous));
    const TaskPointer self = std::move(turn.self);
    auto session = std::move(turn.session);
    if (!session) co_return;
    // The task before this one may have left another key pending; that one was never shown.
    if (pendingUnknownKeyIs(session->pendingHostKeyState_, displayed)) {
        auto body = session->performTrustAndReconnect();
        co_await std::move(body);
    }
    if (session->connectTask_ == self) session->connectTask_.reset();
}

}  // namespace kestrix
