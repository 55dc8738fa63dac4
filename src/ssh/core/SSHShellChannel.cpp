/*
 * Carries shell output from a back end to the consumer's handler, and writes, resizes and closes
 * the other way. State, handlers and the output queue are touched on strand_: the back end's
 * notices are posted there, and the public operations reach it through awaitOn. Queued output is
 * taken chunk by chunk by a delivery task that awaits the handler on executor_, outside the
 * strand. markOpen has to come before the first output, because output that arrives in another
 * state is discarded.
 */
#include "ssh/core/SSHShellChannel.hpp"

#include "platform/AwaitOn.hpp"

#include <algorithm>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/RuntimeLog.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace asio = boost::asio;

namespace {

constexpr const char* notOpenText = "Canalul shell nu este deschis";

// The index of the first terminal control byte in `bytes`, or its size when there is none.
std::size_t firstTerminalControlByte(const ByteBuffer& bytes) {
    // Tab, line feed and carriage return are passed over; ESC (0x1B) counts.
    const auto found = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t byte) {
        return byte < 0x20 && byte != 0x09 && byte != 0x0A && byte != 0x0D;
    });
    return static_cast<std::size_t>(found - bytes.begin());
}

}  // namespace

// The default for a back end that holds nothing back: it completes at once.
asio::awaitable<void> SSHShellChannelBackend::releaseHeldOutput() { co_return; }

std::string SSHShellChannel::State::text() const {
    switch (kind_) {
        case Kind::idle: return "idle";
        case Kind::open: return "open";
        case Kind::closing: return "closing";
        case Kind::closed: return "closed";
        case Kind::failed: return "failed(" + (error_ ? error_->description() : std::string()) + ")";
    }
    return "unknown";
}

std::shared_ptr<SSHShellChannel> SSHShellChannel::create(asio::any_io_executor executor,
                                                         std::shared_ptr<SSHShellChannelBackend> backend) {
    // The object needs a shared_ptr owner from the start, since the posted steps call
    // shared_from_this(), which throws without one.
    return std::shared_ptr<SSHShellChannel>(new SSHShellChannel(std::move(executor), std::move(backend)));
}

SSHShellChannel::SSHShellChannel(asio::any_io_executor executor, std::shared_ptr<SSHShellChannelBackend> backend)
    : executor_(executor), strand_(asio::make_strand(executor)), backend_(std::move(backend)) {}

// Must run on the strand. The state is stored before the handler is called, and the handler runs
// inline, so a slow one delays whatever is queued behind it. Setting the same state twice reports
// it twice.
void SSHShellChannel::setState(State state) {
    currentState_ = std::move(state);
    if (stateHandler_) stateHandler_(currentState_);
}

void SSHShellChannel::markOpen() {
    asio::post(strand_, [self = shared_from_this()] {
        // Leaving idle is the one way to open, so a late or repeated notice cannot reopen a
        // closing, closed or failed channel.
        if (self->currentState_.kind() == State::Kind::idle) self->setState(State::open());
    });
}

void SSHShellChannel::deliverOutput(ByteBuffer data) {
    asio::post(strand_, [self = shared_from_this(), data = std::move(data)]() mutable { self->receiveOutput(std::move(data)); });
}

void SSHShellChannel::markClosed() {
    asio::post(strand_, [self = shared_from_this()] {
        if (self->currentState_.kind() == State::Kind::closed) return;
        // The shell's last words (an exit message, a refused login shell) arrive just before the close:
        // hand the queued output to the consumer first, then the close itself. Output queued before any
        // consumer holds the close until one is installed.
        const bool queued = self->droppedPendingOutputBytes_ > 0 ||
                            self->pendingOutputStartIndex_ < self->pendingOutputBatches_.size();
        if (self->currentState_.kind() == State::Kind::open && (self->eventHandler_ || queued)) {
            // The state stays open until the queue is drained, because nextOutputChunk hands out
            // nothing in another state. It then sends Closed and calls closeNow.
            self->closeAfterDelivery_ = true;
            self->startOutputDelivery();
            return;
        }
        self->closeNow();
    });
}

void SSHShellChannel::closeNow() {
    setState(State::closed());
    eventHandler_ = nullptr;
    resetOutputQueue();
}

// Ends the channel at once: unlike markClosed it discards queued output and sends the consumer no
// Closed event. The state handler is the one told.
void SSHShellChannel::finish(State state) {
    asio::post(strand_, [self = shared_from_this(), state = std::move(state)]() mutable {
        if (self->currentState_.kind() == State::Kind::closed) return;
        self->setState(std::move(state));
        self->eventHandler_ = nullptr;
        self->resetOutputQueue();
    });
}

void SSHShellChannel::receiveOutput(ByteBuffer data) {
    if (currentState_.kind() != State::Kind::open) {
        RuntimeLog::write(RuntimeLog::Level::debug, "Terminal",
                          "dropping shell output for non-open channel state=" + currentState_.text() +
                              " bytes=" + std::to_string(data.size()));
        return;
    }
    if (data.empty()) return;
    // Without an output handler the piece waits (within the cap) until one is installed.
    pendingOutputBytes_ += data.size();
    // streamEnd_ counts the bytes handed out plus those still queued, so streamEnd_ minus
    // pendingOutputBytes_ is the position of the first queued byte. Every change to the queue has
    // to keep this true.
    streamEnd_ += data.size();
    pendingOutputBatches_.push_back(std::move(data));
    // Whole batches go, oldest first. With a cap of 10, queued batches of 6 and 5 bytes lose the 6
    // and keep the 5; a single batch above the cap is dropped itself.
    while (pendingOutputBytes_ > outputCap && pendingOutputStartIndex_ < pendingOutputBatches_.size()) {
        auto& oldest = pendingOutputBatches_[pendingOutputStartIndex_];
        pendingOutputBytes_ -= oldest.size();
        streamEnd_ -= oldest.size();
        droppedPendingOutputBytes_ += oldest.size();
        // Dropped bytes are reported to the back end as taken, just as delivered ones are in
        // deliveryLoop.
        backend_->outputTaken(oldest.size());
        // Frees the memory now; the empty entry stays in place until compactOutputQueue erases it.
        ByteBuffer().swap(oldest);
        ++pendingOutputStartIndex_;
    }
    compactOutputQueue();
    startOutputDelivery();
}

void SSHShellChannel::startOutputDelivery() {
    // A nonzero number means a task is running, and that task finds new output by itself. Without
    // a handler the queue waits for installEventHandler to call this again.
    if (deliveryTask_ != 0 || !eventHandler_) return;
    // A held close needs a task even when the queue is empty, since the Closed event still has to
    // be delivered.
    if (droppedPendingOutputBytes_ == 0 && pendingOutputStartIndex_ >= pendingOutputBatches_.size() &&
        !closeAfterDelivery_) {
        return;
    }
    // Numbers count upwards and are not reused, so a cancelled task cannot take a later task's
    // number for its own.
    deliveryTask_ = ++lastDeliveryTask_;
    // The task gets a weak pointer, so waiting for a handler does not keep an abandoned channel
    // alive.
    asio::co_spawn(executor_, deliveryLoop(weak_from_this(), deliveryTask_), asio::detached);
}

asio::awaitable<void> SSHShellChannel::deliveryLoop(std::weak_ptr<SSHShellChannel> weakChannel, std::uint64_t task) {
    for (;;) {
        auto channel = weakChannel.lock();
        if (!channel) co_return;
        auto next = awaitOn(channel->strand_, takeOutputChunk(channel, task));
        auto chunk = co_await std::move(next);
        if (!chunk) co_return;
        const auto* data = std::get_if<Data>(&chunk->event);
        // Read now, because the event is moved into the handler below.
        const std::size_t taken = data ? data->bytes.size() : 0;
        auto backend = channel->backend_;
        // Gives up the loop's strong reference before the handler runs, which may take long. The
        // back end is held separately for the report afterwards.
        channel.reset();
        try {
            auto delivery = chunk->handler(std::move(chunk->event));
            co_await std::move(delivery);
        } catch (const std::exception& error) {
            // A throwing handler loses its chunk, not the stream: the loop goes on and the bytes
            // still count as taken.
            RuntimeLog::write(RuntimeLog::Level::debug, "Terminal", std::string("shell output handler failed: ") + error.what());
        }
        // Reported after the handler has finished, so the back end learns of consumption rather
        // than of queueing. Dropped and Closed carry no bytes and are not reported here.
        if (taken > 0) backend->outputTaken(taken);
    }
}

asio::awaitable<std::optional<SSHShellChannel::Chunk>> SSHShellChannel::takeOutputChunk(std::shared_ptr<SSHShellChannel> self,
                                                                                      std::uint64_t task) {
    co_return self->nextOutputChunk(task);
}

// Decides the order the consumer sees: a drop notice, then data, then Closed. Runs on the strand;
// none ends the calling task.
std::optional<SSHShellChannel::Chunk> SSHShellChannel::nextOutputChunk(std::uint64_t task) {
    if (task != deliveryTask_) return std::nullopt;  // this task was cancelled
    if (currentState_.kind() != State::Kind::open || !eventHandler_) {
        resetOutputQueue();
        return std::nullopt;
    }
    // Drops take the oldest batches, so the lost bytes precede everything still queued and their
    // notice goes first.
    if (droppedPendingOutputBytes_ > 0) {
        const Dropped dropped{droppedPendingOutputBytes_};
        droppedPendingOutputBytes_ = 0;
        return Chunk{eventHandler_, dropped};
    }
    if (pendingOutputStartIndex_ < pendingOutputBatches_.size()) {
        // Small batches are joined while the sum stays within deliveryChunkLimit. With a limit of
        // 10, batches of 4, 5 and 3 bytes give a chunk of 9 and leave the 3. A first batch above
        // the limit goes out whole.
        ByteBuffer piece = std::move(pendingOutputBatches_[pendingOutputStartIndex_]);
        ++pendingOutputStartIndex_;
        // A burst queues a packet's worth at a time; each chunk costs the consumer a turn of its own.
        while (pendingOutputStartIndex_ < pendingOutputBatches_.size() &&
               piece.size() + pendingOutputBatches_[pendingOutputStartIndex_].size() <= deliveryChunkLimit) {
            const auto& next = pendingOutputBatches_[pendingOutputStartIndex_];
            piece.insert(piece.end(), next.begin(), next.end());
            ++pendingOutputStartIndex_;
        }
        // The counter is unsigned; the min keeps it from wrapping below zero.
        pendingOutputBytes_ -= std::min(pendingOutputBytes_, piece.size());
        compactOutputQueue();
        return Chunk{eventHandler_, Data{std::move(piece)}};
    }
    pendingOutputBatches_.clear();
    pendingOutputStartIndex_ = 0;
    pendingOutputBytes_ = 0;
    // Closed goes out in one call and the channel is closed in the next, after the handler has
    // returned. closedDelivered_ tells the two calls apart.
    if (closeAfterDelivery_ && !closedDelivered_) {
        closedDelivered_ = true;
        return Chunk{eventHandler_, Closed{}};
    }
    // Cleared in the same strand step that found the queue empty, so output arriving next sees no
    // task and starts a new one instead of waiting unseen.
    deliveryTask_ = 0;
    if (closeAfterDelivery_) closeNow();
    return std::nullopt;
}

// Erasing at the front shifts the remaining batches, so it waits until many entries are spent or
// all of them are. The start index is then counted from zero again.
void SSHShellChannel::compactOutputQueue() {
    const bool manyDelivered = pendingOutputStartIndex_ > compactionThreshold;
    const bool allDelivered = !pendingOutputBatches_.empty() && pendingOutputStartIndex_ == pendingOutputBatches_.size();
    if (!manyDelivered && !allDelivered) return;
    pendingOutputBatches_.erase(pendingOutputBatches_.begin(),
                                pendingOutputBatches_.begin() + static_cast<std::ptrdiff_t>(pendingOutputStartIndex_));
    pendingOutputStartIndex_ = 0;
}

void SSHShellChannel::resetOutputQueue() {
    deliveryTask_ = 0;  // a running task stops at its next step
    // Takes the undelivered bytes back out of the stream position; this has to happen before
    // pendingOutputBytes_ is cleared below.
    streamEnd_ -= std::min<std::uint64_t>(streamEnd_, pendingOutputBytes_);
    closeAfterDelivery_ = false;
    closedDelivered_ = false;
    pendingOutputBatches_.clear();
    pendingOutputStartIndex_ = 0;
    pendingOutputBytes_ = 0;
    droppedPendingOutputBytes_ = 0;
}

// GCC 12 may destroy temporaries of a co_await expression twice: every awaitable below is a named
// local before it is awaited.
asio::awaitable<void> SSHShellChannel::installEventHandler(std::shared_ptr<SSHShellChannel> self, EventHandler handler) {
    // A running task uses the new handler from its next chunk on, as each chunk carries the
    // handler current when it was taken. Starting delivery here also releases output and a close
    // that waited for a consumer.
    self->eventHandler_ = std::move(handler);
    self->startOutputDelivery();
    co_return;
}

asio::awaitable<void> SSHShellChannel::installStateHandler(std::shared_ptr<SSHShellChannel> self, StateHandler handler) {
    self->stateHandler_ = std::move(handler);
    // A consumer that arrives after the end still learns of it.
    const auto kind = self->currentState_.kind();
    if (self->stateHandler_ && (kind == State::Kind::closed || kind == State::Kind::failed)) {
        self->stateHandler_(self->currentState_);
    }
    co_return;
}

asio::awaitable<SSHShellChannel::State> SSHShellChannel::readState(std::shared_ptr<SSHShellChannel> self) {
    co_return self->currentState_;
}

asio::awaitable<SSHShellChannel::OutputBacklog> SSHShellChannel::readOutputBacklog(std::shared_ptr<SSHShellChannel> self) {
    OutputBacklog backlog{self->streamEnd_, self->pendingOutputBytes_, std::nullopt};
    // The stream position of the first queued byte. With streamEnd_ 100 and 30 bytes queued it is
    // 70; an ESC at index 4 of the second batch, after a first of 10, is reported as 84.
    std::uint64_t offset = self->streamEnd_ - std::min<std::uint64_t>(self->streamEnd_, self->pendingOutputBytes_);
    for (auto index = self->pendingOutputStartIndex_; index < self->pendingOutputBatches_.size(); ++index) {
        const auto& batch = self->pendingOutputBatches_[index];
        if (const auto at = firstTerminalControlByte(batch); at < batch.size()) {
            backlog.firstControlByte = offset + at;
            break;
        }
        offset += batch.size();
    }
    co_return backlog;
}

// What the back end hands over is queued on the strand before the read below, which is queued after it.
asio::awaitable<SSHShellChannel::OutputBacklog> SSHShellChannel::outputBacklog() {
    auto release = backend_->releaseHeldOutput();
    co_await std::move(release);
    auto operation = awaitOn(strand_, readOutputBacklog(shared_from_this()));
    co_return co_await std::move(operation);
}

asio::awaitable<void> SSHShellChannel::setEventHandler(EventHandler handler) {
    auto operation = awaitOn(strand_, installEventHandler(shared_from_this(), std::move(handler)));
    co_await std::move(operation);
}

namespace {

// Handler and event are taken by value, because the coroutine may still be running after the
// lambda that made it has returned. Events other than Data complete without calling the handler.
asio::awaitable<void> deliverData(SSHShellChannel::OutputHandler handler, SSHShellChannel::Event event) {
    if (auto* data = std::get_if<SSHShellChannel::Data>(&event)) {
        auto delivery = handler(std::move(data->bytes));
        co_await std::move(delivery);
    }
}

}  // namespace

asio::awaitable<void> SSHShellChannel::setOutputHandler(OutputHandler handler) {
    // Shares the single event handler slot, so this replaces a handler set by setEventHandler. Its
    // consumer is not told of dropped output or the close.
    EventHandler dataOnly = [handler = std::move(handler)](Event event) { return deliverData(handler, std::move(event)); };
    auto operation = setEventHandler(std::move(dataOnly));
    co_await std::move(operation);
}

asio::awaitable<void> SSHShellChannel::setStateHandler(StateHandler handler) {
    auto operation = awaitOn(strand_, installStateHandler(shared_from_this(), std::move(handler)));
    co_await std::move(operation);
}

asio::awaitable<SSHShellChannel::State> SSHShellChannel::state() {
    auto operation = awaitOn(strand_, readState(shared_from_this()));
    co_return co_await std::move(operation);
}

asio::awaitable<void> SSHShellChannel::write(ByteBuffer data) {
    auto operation = awaitOn(strand_, writeOnStrand(shared_from_this(), std::move(data)));
    co_await std::move(operation);
}

asio::awaitable<void> SSHShellChannel::send(std::string text) {
    // Checked before the strand is entered, so bad text fails this call and leaves the channel
    // open.
    if (!text::isValidUTF8(text)) throw SSHError::writeFailed("Textul nu a putut fi convertit în UTF-8");
    auto operation = write(ByteBuffer(text.begin(), text.end()));
    co_await std::move(operation);
}

asio::awaitable<void> SSHShellChannel::resize(int columns, int rows) {
    auto operation = awaitOn(strand_, resizeOnStrand(shared_from_this(), columns, rows));
    co_await std::move(operation);
}

asio::awaitable<void> SSHShellChannel::close() {
    auto operation = awaitOn(strand_, closeOnStrand(shared_from_this()));
    co_await std::move(operation);
}

namespace {

// The error a failing handler leaves: an SSHError as it is, anything else as the given case.
SSHError channelError(std::exception_ptr failure, SSHError (*wrap)(std::optional<std::string>)) {
    try {
        std::rethrow_exception(failure);
    } catch (const SSHError& error) {
        return error;
    } catch (const std::exception& error) {
        return wrap(std::string(error.what()));
    } catch (...) {
        return wrap(std::nullopt);
    }
}

}  // namespace

asio::awaitable<void> SSHShellChannel::writeOnStrand(std::shared_ptr<SSHShellChannel> self, ByteBuffer data) {
    if (self->currentState_.kind() != State::Kind::open) throw SSHError::writeFailed(notOpenText);
    std::exception_ptr failure;
    try {
        auto operation = self->backend_->write(std::move(data));
        co_await std::move(operation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    auto error = channelError(failure, &SSHError::writeFailed);
    // The channel can be closed while the back end's write is awaited; closed is final and is not
    // overwritten. Otherwise the failure ends the channel for later writes too, and the caller
    // gets the error in both cases.
    if (self->currentState_.kind() != State::Kind::closed) self->setState(State::failed(error));
    throw error;
}

// Columns and rows go to the back end unchecked. A failed resize marks the whole channel failed,
// as a failed write does.
asio::awaitable<void> SSHShellChannel::resizeOnStrand(std::shared_ptr<SSHShellChannel> self, int columns, int rows) {
    if (self->currentState_.kind() != State::Kind::open) throw SSHError::ptyRequestFailed(notOpenText);
    std::exception_ptr failure;
    try {
        auto operation = self->backend_->resize(columns, rows);
        co_await std::move(operation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    auto error = channelError(failure, &SSHError::ptyRequestFailed);
    if (self->currentState_.kind() != State::Kind::closed) self->setState(State::failed(error));
    throw error;
}

asio::awaitable<void> SSHShellChannel::closeOnStrand(std::shared_ptr<SSHShellChannel> self) {
    if (self->currentState_.kind() == State::Kind::closed) co_return;
    // Set before the back end is awaited, so output arriving meanwhile is discarded and new writes
    // are refused.
    self->setState(State::closing());
    // Cancels delivery: after a local close the consumer gets neither the remaining output nor a
    // Closed event.
    self->resetOutputQueue();
    try {
        auto operation = self->backend_->close();
        co_await std::move(operation);
    } catch (const std::exception& error) {
        // A failing back end does not stop the close; the channel still ends as closed.
        RuntimeLog::write(RuntimeLog::Level::debug, "Terminal", std::string("shell channel close failed: ") + error.what());
    }
    // markClosed may have finished the close during the wait; the test avoids reporting it twice.
    if (self->currentState_.kind() != State::Kind::closed) self->setState(State::closed());
    self->eventHandler_ = nullptr;
}

}  // namespace kestrix
