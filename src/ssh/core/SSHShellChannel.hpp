#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHWireReader.hpp"

namespace kestrix {

// What a back end gives a shell channel: how to send bytes, resize the terminal and close the remote side.
class SSHShellChannelBackend {
public:
    virtual ~SSHShellChannelBackend() = default;
    virtual boost::asio::awaitable<void> write(ByteBuffer data) = 0;
    virtual boost::asio::awaitable<void> resize(int columns, int rows) = 0;
    // Does not fail.
    virtual boost::asio::awaitable<void> close() = 0;
    // The consumer took `byteCount` more of the delivered output (or the channel let it go): the back end
    // lets the server send that much more. Output it has delivered and not yet seen taken is what it holds
    // the server back for. Returns at once; called from the channel's delivery, in order.
    virtual void outputTaken(std::size_t byteCount) = 0;
    // Hands whatever output the back end still holds back (read by its library, not delivered yet) to the
    // channel now, ahead of the return. Back ends that deliver everything they read do nothing.
    virtual boost::asio::awaitable<void> releaseHeldOutput();
};

// The interactive channel of one terminal, whichever back end carries it. Its operations run on its own
// strand. Output pushed by the back end is queued and handed to the event handler one event at a time, in
// order: data, a count of dropped bytes where bytes went missing, and closed after the last data when the
// remote side closes. A data event counts as taken once its handler has finished with it, so a handler that
// waits holds the back end's reading. The queue keeps at most outputCap undelivered bytes (oldest dropped
// first), far more than the back ends' flow control lets in: only a peer that ignores it loses output here.
class SSHShellChannel : public std::enable_shared_from_this<SSHShellChannel> {
public:
    class State {
    public:
        enum class Kind { idle, open, closing, closed, failed };

        State() = default;

        static State idle() { return State(Kind::idle); }
        static State open() { return State(Kind::open); }
        static State closing() { return State(Kind::closing); }
        static State closed() { return State(Kind::closed); }
        static State failed(SSHError error) { return State(Kind::failed, std::move(error)); }

        Kind kind() const { return kind_; }
        const std::optional<SSHError>& error() const { return error_; }
        // The case name; failed carries its error's description.
        std::string text() const;

        friend bool operator==(const State&, const State&) = default;

    private:
        explicit State(Kind kind, std::optional<SSHError> error = std::nullopt) : kind_(kind), error_(std::move(error)) {}
        Kind kind_ = Kind::idle;
        std::optional<SSHError> error_;
    };

    struct Data {
        ByteBuffer bytes;
        friend bool operator==(const Data&, const Data&) = default;
    };
    // Output the queue dropped, oldest first, since the last event.
    struct Dropped {
        std::size_t byteCount = 0;
        friend bool operator==(const Dropped&, const Dropped&) = default;
    };
    struct Closed {
        friend bool operator==(const Closed&, const Closed&) = default;
    };
    using Event = std::variant<Data, Dropped, Closed>;

    using EventHandler = std::function<boost::asio::awaitable<void>(Event)>;
    // A handler for the data alone.
    using OutputHandler = std::function<boost::asio::awaitable<void>(ByteBuffer)>;
    // Runs inside the channel's operation that changed the state; must not wait for the channel.
    using StateHandler = std::function<void(const State&)>;

    static constexpr std::size_t outputCap = 8'388'608;
    static constexpr std::size_t compactionThreshold = 64;
    // Batches already queued when the consumer asks go to it in one chunk of at most this many bytes.
    static constexpr std::size_t deliveryChunkLimit = 65'536;

    static std::shared_ptr<SSHShellChannel> create(boost::asio::any_io_executor executor,
                                                   std::shared_ptr<SSHShellChannelBackend> backend);

    // Back-end side: queued on the strand and applied in call order; they return at once.
    void markOpen();
    void deliverOutput(ByteBuffer data);
    // A remote close comes after the queued output; output with no consumer yet holds it until one is set.
    void markClosed();
    void finish(State state);

    // Consumer side.
    boost::asio::awaitable<void> setEventHandler(EventHandler handler);
    boost::asio::awaitable<void> setOutputHandler(OutputHandler handler);
    // Called at once with the state when the channel has already ended.
    boost::asio::awaitable<void> setStateHandler(StateHandler handler);
    boost::asio::awaitable<void> write(ByteBuffer data);
    boost::asio::awaitable<void> send(std::string text);
    boost::asio::awaitable<void> resize(int columns, int rows);
    boost::asio::awaitable<void> close();
    boost::asio::awaitable<State> state();

    // The output the channel holds beyond what it has delivered, once the back end handed over what it
    // held: `streamEnd` counts every byte received and not dropped (the stream offset after the last one,
    // the first delivered byte being at 0); `firstControlByte` is the stream offset of the first terminal
    // control byte (ESC or any byte below 0x20 except HT, LF and CR) among the undelivered bytes.
    struct OutputBacklog {
        std::uint64_t streamEnd = 0;
        std::size_t queuedBytes = 0;
        std::optional<std::uint64_t> firstControlByte;
        friend bool operator==(const OutputBacklog&, const OutputBacklog&) = default;
    };
    boost::asio::awaitable<OutputBacklog> outputBacklog();

private:
    struct Chunk {
        EventHandler handler;
        Event event;
    };

    SSHShellChannel(boost::asio::any_io_executor executor, std::shared_ptr<SSHShellChannelBackend> backend);

    void setState(State state);
    void closeNow();
    void receiveOutput(ByteBuffer data);
    void startOutputDelivery();
    std::optional<Chunk> nextOutputChunk(std::uint64_t task);
    void compactOutputQueue();
    void resetOutputQueue();
    static boost::asio::awaitable<void> deliveryLoop(std::weak_ptr<SSHShellChannel> channel, std::uint64_t task);
    static boost::asio::awaitable<std::optional<Chunk>> takeOutputChunk(std::shared_ptr<SSHShellChannel> self, std::uint64_t task);
    static boost::asio::awaitable<void> installEventHandler(std::shared_ptr<SSHShellChannel> self, EventHandler handler);
    static boost::asio::awaitable<void> installStateHandler(std::shared_ptr<SSHShellChannel> self, StateHandler handler);
    static boost::asio::awaitable<State> readState(std::shared_ptr<SSHShellChannel> self);
    static boost::asio::awaitable<OutputBacklog> readOutputBacklog(std::shared_ptr<SSHShellChannel> self);
    static boost::asio::awaitable<void> writeOnStrand(std::shared_ptr<SSHShellChannel> self, ByteBuffer data);
    static boost::asio::awaitable<void> resizeOnStrand(std::shared_ptr<SSHShellChannel> self, int columns, int rows);
    static boost::asio::awaitable<void> closeOnStrand(std::shared_ptr<SSHShellChannel> self);

    boost::asio::any_io_executor executor_;
    boost::asio::strand<boost::asio::any_io_executor> strand_;
    std::shared_ptr<SSHShellChannelBackend> backend_;
    EventHandler eventHandler_;
    StateHandler stateHandler_;
    State currentState_ = State::idle();
    std::vector<ByteBuffer> pendingOutputBatches_;
    std::size_t pendingOutputStartIndex_ = 0;
    std::size_t pendingOutputBytes_ = 0;
    std::size_t droppedPendingOutputBytes_ = 0;
    std::uint64_t streamEnd_ = 0;
    // The running delivery task is the one whose number equals deliveryTask_; 0 means none runs.
    std::uint64_t deliveryTask_ = 0;
    std::uint64_t lastDeliveryTask_ = 0;
    // The remote side closed while output was still queued: closed follows the last delivered piece.
    bool closeAfterDelivery_ = false;
    bool closedDelivered_ = false;
};

}  // namespace kestrix
