#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include "SFTPProcessChannel.hpp"
#include "SFTPTestSupport.hpp"
#include "sftp/SFTPClient.hpp"
#include "ssh/client/SSHError.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;
using boost::asio::awaitable;

// The client against OpenSSH's sftp-server run as a child process on a scratch folder.
class SFTPServerTest : public ::testing::Test {
protected:
    void SetUp() override { connect(); }

    void connect() {
        run(client.connect(test::localServerRequest(), test::processChannelOpener(io.get_executor(), test::kOpenSSHSFTPServer,
                                                                                  {"-d", remote.path().string()}, &channel, closes)));
    }

    template <typename T>
    T run(awaitable<T> operation) {
        return test::runAwaitable(io, std::move(operation));
    }

    template <typename T>
    std::string failureOf(awaitable<T> operation) {
        try {
            run(std::move(operation));
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no failure";
    }

    std::string remotePath(const std::string& name) const { return (remote.path() / name).string(); }

    boost::asio::io_context io;
    test::TemporaryDirectory remote{"remote"};
    test::TemporaryDirectory local{"local"};
    SFTPClient client{io.get_executor()};
    test::SFTPProcessChannel* channel = nullptr;
    std::shared_ptr<int> closes = std::make_shared<int>(0);
};

TEST_F(SFTPServerTest, ListingResolvesPathAndOrdersFoldersFirstIgnoringCase) {
    for (const char* name : {"b", "A", "c"}) test::writeLocalFile(remote.path() / name, {1, 2, 3});
    fs::create_directory(remote.path() / "z");
    fs::create_directory(remote.path() / "Y");
    fs::create_directory_symlink(remote.path() / "z", remote.path() / "link");

    const auto listing = run(client.listDirectory("."));
    EXPECT_EQ(listing.resolvedPath, fs::canonical(remote.path()).string());
    std::vector<std::string> names;
    for (const auto& entry : listing.entries) names.push_back(entry.name);
    // A link to a folder is not a folder for the order.
    EXPECT_EQ(names, (std::vector<std::string>{"Y", "z", "A", "b", "c", "link"}));
    EXPECT_EQ(listing.entries[2].attributes.size, 3u);
    EXPECT_EQ(listing.entries[2].path, "A");

    fs::create_directory(remote.path() / "empty");
    const auto empty = run(client.listDirectory(remotePath("empty")));
    EXPECT_TRUE(empty.entries.empty());

    // Hundreds of names arrive over several NAME answers.
    for (int i = 0; i < 300; ++i) test::writeLocalFile(remote.path() / "z" / ("f" + std::to_string(i)), {});
    EXPECT_EQ(run(client.listDirectory(remotePath("z"))).entries.size(), 300u);

    EXPECT_EQ(failureOf(client.listDirectory(remotePath("missing"))), "Serverul SFTP a răspuns cu status 2: No such file");
}

TEST_F(SFTPServerTest, TransfersKeepTheirContent) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{70000}, std::size_t{64} << 20}) {
        SCOPED_TRACE(size);
        const auto content = test::randomBytes(size, size + 1);
        const auto source = local.path() / ("up-" + std::to_string(size));
        test::writeLocalFile(source, content);

        std::vector<std::pair<std::uint64_t, std::uint64_t>> uploadProgress;
        run(client.upload(source, remotePath("file"), [&](std::uint64_t sent, std::uint64_t total) -> awaitable<void> {
            uploadProgress.emplace_back(sent, total);
            co_return;
        }));
        EXPECT_EQ(test::sha256Hex(test::readLocalFile(remote.path() / "file")), test::sha256Hex(content));
        ASSERT_FALSE(uploadProgress.empty());
        EXPECT_EQ(uploadProgress.back(), std::make_pair(std::uint64_t{size}, std::uint64_t{size}));
        if (size == 0) {
            EXPECT_EQ(uploadProgress.size(), 1u);
        }
        if (size == 70000) {
            EXPECT_EQ(uploadProgress, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                                          {32768, 70000}, {65536, 70000}, {70000, 70000}, {70000, 70000}}));
        }

        const auto destination = local.path() / ("down-" + std::to_string(size));
        std::vector<std::uint64_t> downloadProgress;
        run(client.download(remotePath("file"), destination,
                            [&](std::uint64_t received, std::optional<std::uint64_t> total) -> awaitable<void> {
                                EXPECT_EQ(total, std::optional<std::uint64_t>(size));
                                downloadProgress.push_back(received);
                                co_return;
                            }));
        EXPECT_EQ(test::sha256Hex(test::readLocalFile(destination)), test::sha256Hex(content));
        ASSERT_FALSE(downloadProgress.empty());
        EXPECT_TRUE(std::is_sorted(downloadProgress.begin(), downloadProgress.end()));
        EXPECT_EQ(downloadProgress.back(), size);
        EXPECT_EQ(downloadProgress.size(), (size + 32767) / 32768 + 1);
        struct stat info {};
        ASSERT_EQ(::stat(destination.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // Only the sources and the downloads: no partial file is left behind.
    EXPECT_EQ(test::folderNames(local.path()).size(), 6u);
}

TEST_F(SFTPServerTest, DownloadReplacesAnExistingDestinationAndFailsCleanly) {
    test::writeLocalFile(remote.path() / "new.txt", {'n', 'e', 'w'});
    const auto destination = local.path() / "file.txt";
    test::writeLocalFile(destination, {'o', 'l', 'd'});
    run(client.download(remotePath("new.txt"), destination));
    EXPECT_EQ(test::readLocalFile(destination), (std::vector<std::uint8_t>{'n', 'e', 'w'}));

    // A refused OPEN leaves the destination and the folder as they were.
    EXPECT_EQ(failureOf(client.download(remotePath("missing.txt"), destination)),
              "Serverul SFTP a răspuns cu status 2: No such file");
    EXPECT_EQ(test::readLocalFile(destination), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(test::folderNames(local.path()), std::vector<std::string>{"file.txt"});

    // A destination folder that does not exist fails with the file system's error.
    try {
        run(client.download(remotePath("new.txt"), local.path() / "nowhere" / "file.txt"));
        ADD_FAILURE() << "download into a missing folder succeeded";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

TEST_F(SFTPServerTest, PreviewStopsAtItsLimit) {
    const auto exact = test::randomBytes(262144, 1);
    test::writeLocalFile(remote.path() / "exact", exact);
    test::writeLocalFile(remote.path() / "small", std::vector<std::uint8_t>(10, 'x'));
    test::writeLocalFile(remote.path() / "empty", {});

    const auto full = run(client.previewFile(remotePath("exact"), 262144));
    EXPECT_EQ(full.data, exact);
    EXPECT_TRUE(full.truncated);
    const auto small = run(client.previewFile(remotePath("small"), 262144));
    EXPECT_EQ(small.data.size(), 10u);
    EXPECT_FALSE(small.truncated);
    EXPECT_EQ(small.totalSize, 10u);
    const auto empty = run(client.previewFile(remotePath("empty"), 262144));
    EXPECT_TRUE(empty.data.empty());
    EXPECT_FALSE(empty.truncated);
    const auto cut = run(client.previewFile(remotePath("exact"), 40000));
    EXPECT_EQ(cut.data, std::vector<std::uint8_t>(exact.begin(), exact.begin() + 40000));
    EXPECT_TRUE(cut.truncated);
}

TEST_F(SFTPServerTest, RefusalsCarryTheServerStatus) {
    fs::create_directory(remote.path() / "full");
    test::writeLocalFile(remote.path() / "full" / "inside", {1});
    test::writeLocalFile(remote.path() / "a", {'a'});
    test::writeLocalFile(remote.path() / "b", {'b'});

    struct Case {
        const char* name;
        std::function<awaitable<void>()> operation;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"mkdir of an existing name", [&] { return client.createDirectory(remotePath("full")); },
         "Serverul SFTP a răspuns cu status 4: Failure"},
        {"rename onto an existing name", [&] { return client.rename(remotePath("a"), remotePath("b")); },
         "Serverul SFTP a răspuns cu status 4: Failure"},
        {"rename of a missing path", [&] { return client.rename(remotePath("gone"), remotePath("c")); },
         "Serverul SFTP a răspuns cu status 2: No such file"},
        {"remove of a missing path", [&] { return client.remove(remotePath("gone"), false); },
         "Serverul SFTP a răspuns cu status 2: No such file"},
        {"rmdir of a folder with files", [&] { return client.remove(remotePath("full"), true); },
         "Serverul SFTP a răspuns cu status 4: Failure"},
        {"rmdir of a file", [&] { return client.remove(remotePath("a"), true); },
         "Serverul SFTP a răspuns cu status 2: No such file"},
        {"folder check on a file", [&] { return client.ensureDirectoryExists(remotePath("a")); },
         "Calea remote există, dar nu este folder: " + remotePath("a")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(failureOf(testCase.operation()), testCase.failure);
    }
    EXPECT_EQ(test::readLocalFile(remote.path() / "a"), std::vector<std::uint8_t>{'a'});
    EXPECT_EQ(test::readLocalFile(remote.path() / "b"), std::vector<std::uint8_t>{'b'});
    EXPECT_TRUE(fs::exists(remote.path() / "full" / "inside"));
}

TEST_F(SFTPServerTest, CreateRenameRemoveAndFolderCheck) {
    run(client.createDirectory(remotePath("made")));
    EXPECT_TRUE(fs::is_directory(remote.path() / "made"));
    test::writeLocalFile(remote.path() / "f", {7});
    run(client.rename(remotePath("f"), remotePath("made/g")));
    EXPECT_EQ(test::readLocalFile(remote.path() / "made" / "g"), std::vector<std::uint8_t>{7});
    run(client.remove(remotePath("made/g"), false));
    run(client.remove(remotePath("made"), true));
    EXPECT_FALSE(fs::exists(remote.path() / "made"));

    run(client.ensureDirectoryExists(remotePath("tree")));
    EXPECT_TRUE(fs::is_directory(remote.path() / "tree"));
    run(client.ensureDirectoryExists(remotePath("tree")));
    EXPECT_EQ(failureOf(client.ensureDirectoryExists(remotePath("no/parent"))),
              "Serverul SFTP a răspuns cu status 2: No such file");
}

TEST_F(SFTPServerTest, UploadsReplaceTheOldFileKeepingItsPermissions) {
    const auto target = remote.path() / "config";
    test::writeLocalFile(target, test::randomBytes(100000, 5));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

    run(client.writeFile({'s', 'a', 'v', 'e', 'd'}, remotePath("config")));
    EXPECT_EQ(test::readLocalFile(target), (std::vector<std::uint8_t>{'s', 'a', 'v', 'e', 'd'}));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    run(client.writeFile({}, remotePath("config")));
    EXPECT_TRUE(test::readLocalFile(target).empty());
    run(client.writeFile({'x'}, remotePath("brand-new")));
    EXPECT_EQ(test::readLocalFile(remote.path() / "brand-new"), std::vector<std::uint8_t>{'x'});
    // No temporary upload file is left behind.
    EXPECT_EQ(test::folderNames(remote.path()), (std::vector<std::string>{"brand-new", "config"}));

    // A link is written through, not replaced by a file.
    fs::create_symlink("config", remote.path() / "alias");
    run(client.writeFile({'v', '2'}, remotePath("alias")));
    EXPECT_TRUE(fs::is_symlink(remote.path() / "alias"));
    EXPECT_EQ(test::readLocalFile(target), (std::vector<std::uint8_t>{'v', '2'}));
}

TEST_F(SFTPServerTest, FailedUploadLeavesTheRemoteFileIntact) {
    const auto old = test::randomBytes(5000, 9);
    test::writeLocalFile(remote.path() / "keep", old);
    // Uploading a folder fails while reading it; the old file stays and no temporary file remains.
    EXPECT_NE(failureOf(client.upload(local.path(), remotePath("keep"))), "no failure");
    EXPECT_EQ(test::readLocalFile(remote.path() / "keep"), old);
    EXPECT_EQ(test::folderNames(remote.path()), std::vector<std::string>{"keep"});
    EXPECT_TRUE(run(client.isConnected()));
}

TEST_F(SFTPServerTest, ServerKilledMidDownloadLeavesDestinationUntouched) {
    test::writeLocalFile(remote.path() / "big", test::randomBytes(8 << 20, 3));
    const auto destination = local.path() / "big";
    test::writeLocalFile(destination, {'o', 'l', 'd'});

    const auto failure = failureOf(client.download(remotePath("big"), destination,
                                                   [&](std::uint64_t, std::optional<std::uint64_t>) -> awaitable<void> {
                                                       channel->kill();
                                                       co_return;
                                                   }));
    EXPECT_NE(failure, "no failure");
    EXPECT_EQ(test::readLocalFile(destination), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(test::folderNames(local.path()), std::vector<std::string>{"big"});
    EXPECT_FALSE(run(client.isConnected()));
    EXPECT_EQ(*closes, 1);  // the broken session was closed at once
    EXPECT_EQ(failureOf(client.listDirectory(".")), "Sesiunea SFTP nu este conectată.");
}

TEST_F(SFTPServerTest, ServerKilledMidUploadLeavesTheOldRemoteFile) {
    const auto old = test::randomBytes(70000, 4);
    test::writeLocalFile(remote.path() / "data.bin", old);
    const auto source = local.path() / "data.bin";
    test::writeLocalFile(source, test::randomBytes(8 << 20, 8));

    const auto failure = failureOf(client.upload(source, remotePath("data.bin"), [&](std::uint64_t, std::uint64_t) -> awaitable<void> {
        channel->kill();
        co_return;
    }));
    EXPECT_NE(failure, "no failure");
    EXPECT_EQ(test::readLocalFile(remote.path() / "data.bin"), old);
    EXPECT_FALSE(run(client.isConnected()));
}

TEST_F(SFTPServerTest, DisconnectAndReconnectCloseTheOldChannel) {
    connect();
    // The replaced session was disconnected, not just dropped.
    EXPECT_EQ(*closes, 1);
    EXPECT_TRUE(run(client.isConnected()));
    EXPECT_EQ(run(client.listDirectory(".")).resolvedPath, fs::canonical(remote.path()).string());

    run(client.disconnect());
    EXPECT_EQ(*closes, 2);
    EXPECT_FALSE(run(client.isConnected()));
    EXPECT_EQ(failureOf(client.listDirectory(".")), "Sesiunea SFTP nu este conectată.");
    EXPECT_EQ(failureOf(client.writeFile({1}, remotePath("x"))), "Sesiunea SFTP nu este conectată.");
    EXPECT_FALSE(fs::exists(remote.path() / "x"));
    run(client.disconnect());
}

TEST(SFTPConnectionRequest, SFTPFormDropsThePseudoTerminalAndRaisesKeepalive) {
    const std::vector<std::pair<double, double>> keepalives = {{10, 30}, {0, 0}, {45, 45}};
    for (const auto& [given, used] : keepalives) {
        auto request = test::localServerRequest();
        request.keepaliveInterval = given;
        const auto sftp = sftpConnectionRequest(request);
        EXPECT_EQ(sftp.keepaliveInterval, used);
        EXPECT_FALSE(sftp.shouldAllocatePseudoTerminal);
        EXPECT_EQ(sftp.authMethod, request.authMethod);
    }
}

TEST_F(SFTPServerTest, ConnectKeepsTheRequestWithoutSecretsAndOpensWithThem) {
    std::optional<SSHConnectionRequest> seen;
    const auto opener = test::processChannelOpener(io.get_executor(), test::kOpenSSHSFTPServer, {"-d", remote.path().string()});
    run(client.connect(test::localServerRequest(), [&](const SSHConnectionRequest& request) {
        seen = request;
        return opener(request);
    }));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->authMethod, SSHAuthMethod::password("secret"));
    EXPECT_FALSE(seen->shouldAllocatePseudoTerminal);
    const auto stored = run(client.request());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->authMethod, SSHAuthMethod::password(""));
    EXPECT_TRUE(run(client.isConnected()));
}

TEST_F(SFTPServerTest, GatedOperationsWaitForTheHolder) {
    run(client.operationGate().acquire());
    bool listed = false;
    boost::asio::co_spawn(io, client.listDirectory("."), [&](std::exception_ptr failure, SFTPDirectoryListing) {
        EXPECT_FALSE(failure);
        listed = true;
    });
    io.restart();
    while (client.operationGate().waiterCount() == 0) io.run_one();
    EXPECT_FALSE(listed);
    client.operationGate().release();
    io.restart();
    while (!listed) io.run_one();
    EXPECT_FALSE(client.operationGate().isLocked());
}

}  // namespace
}  // namespace kestrix
