/*
 * Drives SFTPClient against a scripted server chosen by a mode name, then checks the exact error
 * text, whether the session is still connected and which requests reached the server. Tests begin
 * with connectTo, which records the connect result as text instead of throwing, so that result is
 * asserted before the client is used further. Client coroutines are driven on the fixture's
 * io_context through run, and failureOf turns their exceptions into strings. The server's view
 * comes back through a log file that holds one byte per request.
 */
#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "FakeServerFile.hpp"
#include "SFTPPeer.hpp"
#include "SFTPProcessChannel.hpp"
#include "SFTPTestSupport.hpp"
#include "sftp/SFTPClient.hpp"
#include "ssh/core/SSHError.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

using boost::asio::awaitable;

// The client against a scripted server that misbehaves in one chosen way.
// It runs as a child process and as sshd's "sftp" subsystem over each SSH back end.
class FakeServerTest : public ::testing::TestWithParam<test::SFTPRoute> {
protected:
    // May be called more than once in a test: the old log is deleted first so requests of an
    // earlier server don't mix with the new ones, and the previous client is replaced.
    void connectTo(const std::string& mode, double timeoutSeconds = 30) {
        std::filesystem::remove(log);
        peer.serve(KESTRIX_SFTP_FAKE_SERVER, {mode, log.string()});
        client = std::make_unique<SFTPClient>(io.get_executor());
        connectFailure = failureOf(client->connect(peer.request(timeoutSeconds), peer.opener()));
    }

    // Work the sessions' threads still hold on `io` ends before it goes away.
    void TearDown() override {
        // An io_context that has stopped or run out of work returns from run_for at once until it
        // is restarted. The 20 seconds are an upper bound, since run_for returns as soon as no
        // work is left.
        io.restart();
        io.run_for(std::chrono::seconds(20));
    }

    template <typename T>
    T run(awaitable<T> operation) {
        return test::runAwaitable(io, std::move(operation));
    }

    // Discards the result and keeps only the message, so one string comparison covers both
    // outcomes. Only exceptions derived from std::exception are turned into text.
    template <typename T>
    std::string failureOf(awaitable<T> operation) {
        try {
            run(std::move(operation));
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no failure";
    }

    // Request types the server saw after INIT, in order.
    std::vector<int> requestsSeen() {
        std::vector<int> types;
        for (const auto byte : test::readLocalFile(log)) types.push_back(byte);
        return types;
    }

    // Declared first so that it is destroyed last, after the client and peer that were given its
    // executor. Likewise scratch must precede log, whose path is built from it.
    boost::asio::io_context io;
    test::TemporaryDirectory scratch{"fake"};
    std::filesystem::path log = scratch.path() / "requests";
    test::SFTPPeer peer{GetParam(), io.get_executor()};
    std::unique_ptr<SFTPClient> client;
    std::string connectFailure;
};

INSTANTIATE_TEST_SUITE_P(Routes, FakeServerTest, ::testing::ValuesIn(test::allSFTPRoutes),
                         [](const auto& info) { return test::routeName(info.param); });

TEST_P(FakeServerTest, VersionExchangeFailures) {
    connectTo("version4");
    EXPECT_EQ(connectFailure, "Versiunea SFTP 4 nu este suportată.");
    EXPECT_FALSE(run(client->isConnected()));
    EXPECT_EQ(failureOf(client->listDirectory(".")), "Sesiunea SFTP nu este conectată.");

    connectTo("status-for-init");
    EXPECT_EQ(connectFailure, "Pachet SFTP neașteptat: Serverul nu a răspuns cu SSH_FXP_VERSION");
    EXPECT_FALSE(run(client->isConnected()));
}

TEST_P(FakeServerTest, OversizeFrameEndsTheSession) {
    connectTo("oversize-frame");
    ASSERT_EQ(connectFailure, "no failure");
    // 4194305 is 4 * 1024 * 1024 + 1, one byte over 4 MiB. The first call reports this cause;
    // later calls get only the general "not connected" error.
    EXPECT_EQ(failureOf(client->listDirectory(".")), "Răspuns SFTP invalid: Pachet SFTP prea mare: 4194305 bytes");
    EXPECT_FALSE(run(client->isConnected()));
    EXPECT_EQ(failureOf(client->listDirectory(".")), "Sesiunea SFTP nu este conectată.");
}

TEST_P(FakeServerTest, NameCountLargerThanItsBytesIsRefused) {
    connectTo("name-count-overflow");
    ASSERT_EQ(connectFailure, "no failure");
    EXPECT_EQ(failureOf(client->listDirectory(".")), "Răspuns SFTP invalid: Răspuns SFTP NAME cu prea multe intrări: 1000000");
    // A bad answer spends only its own frame: the session goes on.
    EXPECT_TRUE(run(client->isConnected()));
    // Getting the count error again, rather than the "not connected" one, shows that a second
    // request was really answered.
    EXPECT_EQ(failureOf(client->realPath("/")), "Răspuns SFTP invalid: Răspuns SFTP NAME cu prea multe intrări: 1000000");
}

TEST_P(FakeServerTest, SilentServerTimesOut) {
    connectTo("silent", 8);
    ASSERT_EQ(connectFailure, "no failure");
    // The 8 in the text is the timeout handed to connectTo, so both must change together. Unlike a
    // malformed NAME answer, a timeout ends the session.
    EXPECT_EQ(failureOf(client->listDirectory(".")),
              "Operațiunea SSH a depășit timpul de așteptare: serverul SFTP nu a răspuns în 8 s");
    EXPECT_FALSE(run(client->isConnected()));
}

TEST_P(FakeServerTest, StrayAnswersAreDroppedAndWrongTypesNamed) {
    connectTo("strays");
    ASSERT_EQ(connectFailure, "no failure");
    EXPECT_EQ(run(client->realPath("")), "/first");
    EXPECT_EQ(failureOf(client->rename("a", "b")), "Pachet SFTP neașteptat: RENAME nu a returnat STATUS");
    EXPECT_EQ(failureOf(client->remove("a", false)), "Pachet SFTP neașteptat: DELETE nu a returnat STATUS");
    EXPECT_EQ(failureOf(client->remove("a", true)), "Pachet SFTP neașteptat: DELETE nu a returnat STATUS");
    // The flag of remove selects the request: false sends 13 (REMOVE) and true sends 15 (RMDIR),
    // though both errors say DELETE. All four entries being there shows that a wrong answer type
    // doesn't stop later requests.
    EXPECT_EQ(requestsSeen(), (std::vector<int>{16, 18, 13, 15}));
}

TEST_P(FakeServerTest, RefusedCloseFailsTheWriteAndDropsTheTemporaryFile) {
    connectTo("close-fails");
    ASSERT_EQ(connectFailure, "no failure");
    // The refusal arrives only at CLOSE, after the data was sent, so a write can't count as done
    // before that answer. Three WRITEs fit 70000 bytes for full chunks of 23334 to 34999 bytes,
    // for instance 32768 + 32768 + 4464.
    EXPECT_EQ(failureOf(client->writeFile(ByteBuffer(70000, 1), "dir/file")),
              "Serverul SFTP a răspuns cu status 4: late write failure");
    // LSTAT, OPEN of the temporary file, three WRITEs, CLOSE, REMOVE of the temporary file.
    EXPECT_EQ(requestsSeen(), (std::vector<int>{7, 3, 6, 6, 6, 4, 13}));
}

TEST_P(FakeServerTest, FolderRefusingTheTemporaryFileIsWrittenInPlace) {
    connectTo("temp-refused");
    ASSERT_EQ(connectFailure, "no failure");
    // With an empty buffer no WRITE is sent, so FSETSTAT alone has to remove the old content.
    EXPECT_EQ(failureOf(client->writeFile({}, "dir/file")), "no failure");
    // LSTAT, refused OPEN of the temporary file, OPEN of the file itself (not truncated), then once all data
    // is written (none here) STAT and FSETSTAT cutting it to the new size, CLOSE.
    EXPECT_EQ(requestsSeen(), (std::vector<int>{7, 3, 3, 17, 10, 4}));
}

TEST_P(FakeServerTest, WithoutPosixRenameTheOldFileIsRemovedOnlyAfterACompleteUpload) {
    connectTo("plain-rename");
    ASSERT_EQ(connectFailure, "no failure");
    EXPECT_EQ(failureOf(client->writeFile({1, 2, 3}, "file")), "no failure");
    // LSTAT, OPEN, FSETSTAT, WRITE, CLOSE, RENAME refused, REMOVE of the old file, RENAME.
    EXPECT_EQ(requestsSeen(), (std::vector<int>{7, 3, 10, 6, 4, 18, 13, 18}));
}

TEST_P(FakeServerTest, DownloadsWriteAnswersInOffsetOrderWhateverOrderAndSizeTheyCome) {
    connectTo("scrambled-reads");
    ASSERT_EQ(connectFailure, "no failure");
    const auto destination = scratch.path() / "out.bin";
    std::vector<std::uint64_t> steps;
    std::optional<std::uint64_t> announced;
    // The coroutine reaches its captures through this lambda object, so the lambda must outlive
    // the download; a named local does, because run blocks until the operation ends.
    const auto progress = [&](std::uint64_t done, std::optional<std::uint64_t> total) -> awaitable<void> {
        steps.push_back(done);
        announced = total;
        co_return;
    };
    EXPECT_EQ(failureOf(client->download("file", destination, progress)), "no failure");
    const auto content = test::readLocalFile(destination);
    // The loop below is bounded by the content's own size, so without this check a truncated file
    // would pass.
    ASSERT_EQ(content.size(), test::kFakeServerFileSize);
    for (std::uint64_t i = 0; i < content.size(); ++i) {
        if (content[i] != test::fakeServerFileByte(i)) FAIL() << "byte " << i << " differs";
    }
    ASSERT_FALSE(steps.empty());
    // Equal neighbours are allowed; what may not happen is progress moving backwards when answers
    // arrive out of order.
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(steps.back(), test::kFakeServerFileSize);
    EXPECT_EQ(announced, test::kFakeServerFileSize);
    EXPECT_TRUE(run(client->isConnected()));
}

TEST_P(FakeServerTest, DownloadKeepsSixtyFourLargeReadsOnTheWire) {
    // The server answers nothing until 64 READs of 256 KiB wait; fewer on the wire time out.
    connectTo("held-reads", 5);
    ASSERT_EQ(connectFailure, "no failure");
    const auto destination = scratch.path() / "out.bin";
    EXPECT_EQ(failureOf(client->download("file", destination)), "no failure");
    const auto content = test::readLocalFile(destination);
    ASSERT_EQ(content.size(), test::kFakeServerFileSize);
    for (std::uint64_t i = 0; i < content.size(); ++i) {
        if (content[i] != test::fakeServerFileByte(i)) FAIL() << "byte " << i << " differs";
    }
    const auto seen = requestsSeen();
    // This counts READs over the whole download. That 64 were waiting together, 64 * 256 KiB = 16
    // MiB, is shown by the download finishing at all.
    EXPECT_GE(std::count(seen.begin(), seen.end(), static_cast<int>(SFTPPacketType::read)), 64);
}

TEST_P(FakeServerTest, ReadAnswerLongerThanAskedFailsTheDownloadAndLeavesNoFile) {
    connectTo("overlong-read");
    ASSERT_EQ(connectFailure, "no failure");
    // A folder of its own is needed because scratch also holds the request log and would never be
    // empty.
    const auto folder = scratch.path() / "downloads";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(failureOf(client->download("file", folder / "out.bin")),
              "Răspuns SFTP invalid: READ a returnat mai mulți octeți decât s-au cerut");
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "neither the file nor a partial one is left";
}

}  // namespace
}  // namespace kestrix
