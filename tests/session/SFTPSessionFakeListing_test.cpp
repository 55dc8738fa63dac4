/*
 * Drives a whole SFTP browser session against a server whose listing holds names that would lead
 * out of the chosen folder, and checks that downloading them creates nothing on disk. The client
 * writes request frames into the channel, which decodes each complete one and queues its reply
 * within the same call, so the next read finds it waiting. The session, the client and the
 * channel's coroutines share one io_context, which the test thread runs in short slices until a
 * condition holds.
 */
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "SFTPTestSupport.hpp"
#include "session/SFTPSessionViewModel.hpp"
#include "sftp/SFTPPacket.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHWireReader.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// An in-process SFTP server that answers a folder listing with the names it is given and refuses
// everything else; answers are ready as soon as a request is written.
class ScriptedListingChannel : public SFTPChannel {
public:
    explicit ScriptedListingChannel(std::vector<std::string> names) : names_(std::move(names)) {}

    asio::awaitable<void> write(std::span<const std::uint8_t> bytes) override {
        // A write may end inside a frame or carry several, so bytes gather here and an incomplete
        // tail waits for the next write.
        inbound_.insert(inbound_.end(), bytes.begin(), bytes.end());
        while (inbound_.size() >= 4) {
            // The prefix counts only the body behind it: a length of 5 means 9 bytes in the
            // buffer, and the frame is left alone until they are there.
            const auto length = loadSSHUInt32(inbound_.data());
            if (inbound_.size() < 4 + length) break;
            answer(ByteBuffer(inbound_.begin() + 4, inbound_.begin() + 4 + length));
            inbound_.erase(inbound_.begin(), inbound_.begin() + 4 + length);
        }
        co_return;
    }

    asio::awaitable<std::size_t> readSome(std::span<std::uint8_t> into) override {
        // Replies are queued by write, so a read that finds none could wait for ever; throwing
        // turns a request without a reply into a visible failure.
        if (outbound_.empty()) throw SSHError::disconnected("no answer scripted");
        // A small buffer takes the front of the queue and leaves the rest: reading 4 bytes of a
        // 13-byte reply keeps 9 for the next call.
        const auto count = std::min(into.size(), outbound_.size());
        std::copy_n(outbound_.begin(), count, into.begin());
        outbound_.erase(outbound_.begin(), outbound_.begin() + static_cast<std::ptrdiff_t>(count));
        co_return count;
    }

    bool isOpen() const override { return open_; }
    asio::awaitable<void> close() override {
        open_ = false;
        co_return;
    }

private:
    void send(ByteBuffer frame) { outbound_.insert(outbound_.end(), frame.begin(), frame.end()); }

    void answer(const ByteBuffer& body) {
        SSHWireReader reader(body);
        const auto type = static_cast<SFTPPacketType>(reader.readByte());
        // The opening packet and its version reply carry no request id, so this case has to be
        // handled before the id is read below.
        if (type == SFTPPacketType::initialize) {
            send(SFTPRequestBuilder(SFTPPacketType::version, std::nullopt).uint32(3).take());
            return;
        }
        const auto id = reader.readUInt32();
        SFTPFileAttributes file;
        // Octal mode of a regular file, rw-r--r--, so the session takes the entries for files and
        // not for folders.
        file.permissions = 0100644;
        file.size = 5;
        switch (type) {
        case SFTPPacketType::realpath:
            send(SFTPRequestBuilder(SFTPPacketType::name, id).uint32(1).text("/fake").text("/fake").attributes({}).take());
            return;
        case SFTPPacketType::opendir:
            send(SFTPRequestBuilder(SFTPPacketType::handle, id).text("h").take());
            return;
        case SFTPPacketType::readdir: {
            // A client repeats readdir until it is told the listing has ended. The first call
            // sends the names; later ones break out to the end-of-file status below the switch.
            // The flag is not reset, so one channel lists only once.
            if (listed_) break;
            listed_ = true;
            SFTPRequestBuilder builder(SFTPPacketType::name, id);
            builder.uint32(static_cast<std::uint32_t>(names_.size()));
            // A name reply holds the file name, a long display name and the attributes for each
            // entry; the same text serves for both names.
            for (const auto& name : names_) builder.text(name).text(name).attributes(file);
            send(builder.take());
            return;
        }
        case SFTPPacketType::close:
            send(SFTPRequestBuilder(SFTPPacketType::status, id).uint32(SFTPStatusCode::ok).text("").text("").take());
            return;
        default:
            send(SFTPRequestBuilder(SFTPPacketType::status, id).uint32(SFTPStatusCode::failure).text("refused").text("").take());
            return;
        }
        send(SFTPRequestBuilder(SFTPPacketType::status, id).uint32(SFTPStatusCode::endOfFile).text("").text("").take());
    }

    std::vector<std::string> names_;
    ByteBuffer inbound_;
    ByteBuffer outbound_;
    bool listed_ = false;
    bool open_ = true;
};

TEST(SFTPSessionFakeListing, ServerNamesThatAreNotOneComponentAreNeverWrittenLocally) {
    asio::io_context io;
    // Without this guard the context would stop as soon as it ran out of handlers, and later
    // run_for calls would return at once.
    auto guard = asio::make_work_guard(io);
    test::TemporaryDirectory scratch{"names"};
    const auto chosen = scratch.path() / "chosen";
    fs::create_directory(chosen);

    SFTPSessionViewModel::Configuration configuration;
    configuration.host.user = "u";
    configuration.host.address = "fake";
    configuration.client = std::make_shared<SFTPClient>(io.get_executor());
    configuration.channelOpener = [](const SSHConnectionRequest&) -> asio::awaitable<std::unique_ptr<SFTPChannel>> {
        co_return std::make_unique<ScriptedListingChannel>(std::vector<std::string>{"../x", "a/b", "", "../../escape"});
    };
    configuration.chooseDownloadFolder = [&] { return std::optional<fs::path>(chosen); };
    // Joining without a check is deliberate here: "../x" would land beside the chosen folder,
    // which is why the scratch folder is examined at the end as well.
    configuration.chooseDownloadFile = [&](const std::string& name) { return std::optional<fs::path>(chosen / name); };
    const auto session = SFTPSessionViewModel::create(io.get_executor(), configuration);
    const auto runUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) io.run_for(std::chrono::milliseconds(5));
        return done();
    };

    session->connect();
    ASSERT_TRUE(runUntil([&] { return session->currentPath() == "/fake" && !session->isBusy(); })) << session->statusText();
    // The odd names, the empty one included, do reach the listing; they are refused only when a
    // download is asked for.
    ASSERT_EQ(session->entries().size(), 4u);
    session->selectAllVisibleEntries();
    session->downloadSelectedEntries();
    ASSERT_TRUE(runUntil([&] { return session->activeTransferCount() == 0; }));

    // One entry through the save panel: refused the same way.
    session->downloadEntry(session->entries().front());
    ASSERT_TRUE(runUntil([&] { return session->activeTransferCount() == 0; }));

    // Four rows come from the selection and one from the single download.
    ASSERT_EQ(session->transferItems().size(), 5u);
    for (const auto& row : session->transferItems()) {
        EXPECT_EQ(row.state, SFTPTransferItem::State::failed) << row.name;
        // The server refuses to open files too, so a failed state alone would not prove that the
        // name was the reason; the text does.
        EXPECT_TRUE(row.detailText->starts_with("Numele primit de la server nu poate fi folosit ca nume de fișier local: "))
            << *row.detailText;
    }
    EXPECT_EQ(test::folderNames(scratch.path()), std::vector<std::string>{"chosen"});
    EXPECT_TRUE(fs::is_empty(chosen));
    EXPECT_EQ(session->statusText(), "Download failed");
}

}  // namespace
}  // namespace kestrix
