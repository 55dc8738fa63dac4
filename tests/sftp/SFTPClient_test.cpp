/*
 * Drives the SFTP client through listings, transfers, previews, changes of names and folders, and
 * lost connections, repeating the server tests for each route. The fixture starts a server and
 * connects before a test body runs; the tests then run the client's coroutines to their end on one
 * io_context. Server and tests share a file system, so files are prepared and checked directly in
 * the remote folder while the client reaches them over SFTP. Several tests kill the server from a
 * progress handler, which places the failure in the middle of a transfer. A derived fixture puts
 * the server under an account that can't create files beside the target.
 */
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <mutex>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "SFTPPeer.hpp"
#include "SFTPProcessChannel.hpp"
#include "SFTPTestSupport.hpp"
#include "sftp/SFTPClient.hpp"
#include "peers/AsyncTestSupport.hpp"
#include "peers/TemporaryAccount.hpp"
#include "platform/RuntimeLog.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/core/SSHWireReader.hpp"
#include "ssh/front/SSHSessionHandle.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;
using boost::asio::awaitable;

// The client against OpenSSH's sftp-server on a scratch folder, reached as a child process and as sshd's
// "sftp" subsystem over each SSH back end.
class SFTPServerTest : public ::testing::TestWithParam<test::SFTPRoute> {
protected:
    // The program is set before connecting, since the peer's opener is what starts it. With -d the
    // server begins in the remote folder, so "." and bare names refer to it.
    void SetUp() override {
        peer.serve(test::kOpenSSHSFTPServer, {"-d", remote.path().string()});
        connect();
    }

    // Tests call this again too: on a connected client it replaces the session, and after a killed
    // server it makes a new one.
    void connect() { run(client.connect(peer.request(), peer.opener())); }

    // Work the sessions' threads still hold on `io` ends before it goes away.
    void TearDown() override {
        // An io_context that ran out of work stays stopped, and run_for would return at once
        // without the restart. It ends as soon as no work is left, so 20 seconds is just the
        // bound.
        io.restart();
        io.run_for(std::chrono::seconds(20));
    }

    // Drives one coroutine to its end and returns its result. An exception thrown in it comes out
    // of this call, which failureOf and the catch blocks below build on.
    template <typename T>
    T run(awaitable<T> operation) {
        return test::runAwaitable(io, std::move(operation));
    }

    // Turns an outcome into text. Success gives "no failure", so a test that expects a message
    // also fails when the operation unexpectedly succeeds.
    template <typename T>
    std::string failureOf(awaitable<T> operation) {
        try {
            run(std::move(operation));
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no failure";
    }

    // For paths handed to the client; direct access to the same file goes through remote.path().
    std::string remotePath(const std::string& name) const { return (remote.path() / name).string(); }

    // The order matters: members are destroyed in reverse, so the client and then the peer go
    // before the folders, and io, whose executor both hold, goes last.
    boost::asio::io_context io;
    test::TemporaryDirectory remote{"remote"};
    test::TemporaryDirectory local{"local"};
    test::SFTPPeer peer{GetParam(), io.get_executor()};
    SFTPClient client{io.get_executor()};
};

// Runs each TEST_P of the fixture once per route, with the route's name in the test name in place
// of a number.
INSTANTIATE_TEST_SUITE_P(Routes, SFTPServerTest, ::testing::ValuesIn(test::allSFTPRoutes),
                         [](const auto& info) { return test::routeName(info.param); });

// The names mix upper and lower case so that plain byte order would fail: it would put "A" before
// "b" as well, but the folders show that kind counts before name.
TEST_P(SFTPServerTest, ListingResolvesPathAndOrdersFoldersFirstIgnoringCase) {
    for (const char* name : {"b", "A", "c"}) test::writeLocalFile(remote.path() / name, {1, 2, 3});
    fs::create_directory(remote.path() / "z");
    fs::create_directory(remote.path() / "Y");
    fs::create_directory_symlink(remote.path() / "z", remote.path() / "link");

    const auto listing = run(client.listDirectory("."));
    // The server resolves links in the path, so the expected value must be canonical too; the
    // scratch folder may itself lie behind a link.
    EXPECT_EQ(listing.resolvedPath, fs::canonical(remote.path()).string());
    std::vector<std::string> names;
    for (const auto& entry : listing.entries) names.push_back(entry.name);
    // A link to a folder is not a folder for the order.
    EXPECT_EQ(names, (std::vector<std::string>{"Y", "z", "A", "b", "c", "link"}));
    // Entry 2 is "A", the first after the two folders, with the three bytes written above.
    EXPECT_EQ(listing.entries[2].attributes.size, 3u);
    // Entries of "." carry the bare name as their path, without a leading "./".
    EXPECT_EQ(listing.entries[2].path, "A");

    fs::create_directory(remote.path() / "empty");
    const auto empty = run(client.listDirectory(remotePath("empty")));
    EXPECT_TRUE(empty.entries.empty());

    // Hundreds of names arrive over several NAME answers.
    for (int i = 0; i < 300; ++i) test::writeLocalFile(remote.path() / "z" / ("f" + std::to_string(i)), {});
    EXPECT_EQ(run(client.listDirectory(remotePath("z"))).entries.size(), 300u);

    EXPECT_EQ(failureOf(client.listDirectory(remotePath("missing"))), "Serverul SFTP a răspuns cu status 2: No such file");
}

TEST_P(SFTPServerTest, TransfersKeepTheirContent) {
    // Nothing at all, two blocks of 32,768 bytes with 4,464 left over, and 64 MiB, which takes
    // 2,048 blocks.
    for (const std::size_t size : {std::size_t{0}, std::size_t{70000}, std::size_t{64} << 20}) {
        SCOPED_TRACE(size);
        // The seed differs for each size, so content left from an earlier round can't pass for the
        // new one.
        const auto content = test::randomBytes(size, size + 1);
        const auto source = local.path() / ("up-" + std::to_string(size));
        test::writeLocalFile(source, content);

        std::vector<std::pair<std::uint64_t, std::uint64_t>> uploadProgress;
        // The remote name is the same in each round, so the second and third uploads replace an
        // existing file.
        run(client.upload(source, remotePath("file"), [&](std::uint64_t sent, std::uint64_t total) -> awaitable<void> {
            uploadProgress.emplace_back(sent, total);
            co_return;
        }));
        // Comparing digests keeps a failure message short; comparing the bytes could print 64 MiB.
        EXPECT_EQ(test::sha256Hex(test::readLocalFile(remote.path() / "file")), test::sha256Hex(content));
        ASSERT_FALSE(uploadProgress.empty());
        EXPECT_EQ(uploadProgress.back(), std::make_pair(std::uint64_t{size}, std::uint64_t{size}));
        // An empty file has no blocks, yet the closing report of 0 out of 0 still comes.
        if (size == 0) {
            EXPECT_EQ(uploadProgress.size(), 1u);
        }
        if (size == 70000) {
            // One report for each block and a closing one, which is why 70,000 appears twice.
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
        // Equal neighbours pass as sorted, as the closing report repeats the last count.
        EXPECT_TRUE(std::is_sorted(downloadProgress.begin(), downloadProgress.end()));
        EXPECT_EQ(downloadProgress.back(), size);
        // Blocks rounded up, plus the closing report: 0 bytes give 1, 70,000 give 3 + 1 = 4, and
        // 64 MiB give 2,049.
        EXPECT_EQ(downloadProgress.size(), (size + 32767) / 32768 + 1);
        struct stat info {};
        ASSERT_EQ(::stat(destination.c_str(), &info), 0);
        // A downloaded file is open to its owner alone, whatever mode the remote file has.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // Only the sources and the downloads: no partial file is left behind.
    EXPECT_EQ(test::folderNames(local.path()).size(), 6u);
}

// Covers a replaced destination, a refusal by the server and a missing local folder. The second
// download runs against the result of the first, so "new" must survive it.
TEST_P(SFTPServerTest, DownloadReplacesAnExistingDestinationAndFailsCleanly) {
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
        // Caught here and not through failureOf, because the type of the exception and its code
        // are what is checked.
        run(client.download(remotePath("new.txt"), local.path() / "nowhere" / "file.txt"));
        ADD_FAILURE() << "download into a missing folder succeeded";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

TEST_P(SFTPServerTest, DownloadsToNamesNearTheLengthLimitAndReportsLocalFailuresAsLocal) {
    test::writeLocalFile(remote.path() / "src", {'n', 'e', 'w'});
    // 255 bytes is the longest name the folder takes; the partial file must not need more.
    const auto longest = local.path() / std::string(255, 'd');
    run(client.download(remotePath("src"), longest));
    EXPECT_EQ(test::readLocalFile(longest), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(test::folderNames(local.path()), std::vector<std::string>{std::string(255, 'd')});

    // One name is a single byte over the limit; the other path uses the file just downloaded as if
    // it were a folder.
    const std::vector<std::pair<fs::path, std::errc>> failing{
        {local.path() / std::string(256, 'e'), std::errc::filename_too_long},
        {longest / "below-a-file", std::errc::not_a_directory},
    };
    for (const auto& [destination, code] : failing) {
        // The long name is shortened to 20 characters to keep the trace readable.
        SCOPED_TRACE(destination.filename().string().substr(0, 20));
        try {
            run(client.download(remotePath("src"), destination));
            ADD_FAILURE() << "download succeeded";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), code) << error.what();
        }
        // The first download is still the sole entry, so neither failure left a partial file.
        EXPECT_EQ(test::folderNames(local.path()), std::vector<std::string>{std::string(255, 'd')});
    }
    // A failure on the local side must not cost the session: the client stays connected.
    EXPECT_TRUE(run(client.isConnected()));
}

// The limit bounds the data returned. Both sides of it are tried, along with an empty file and a
// limit that is no multiple of 32 KiB.
TEST_P(SFTPServerTest, PreviewStopsAtItsLimit) {
    const auto exact = test::randomBytes(262144, 1);
    test::writeLocalFile(remote.path() / "exact", exact);
    test::writeLocalFile(remote.path() / "small", std::vector<std::uint8_t>(10, 'x'));
    test::writeLocalFile(remote.path() / "empty", {});

    const auto full = run(client.previewFile(remotePath("exact"), 262144));
    EXPECT_EQ(full.data, exact);
    // A file of exactly the limit counts as truncated although nothing is missing: reaching the
    // limit is enough to set the flag.
    EXPECT_TRUE(full.truncated);
    const auto small = run(client.previewFile(remotePath("small"), 262144));
    EXPECT_EQ(small.data.size(), 10u);
    EXPECT_FALSE(small.truncated);
    EXPECT_EQ(small.totalSize, 10u);
    const auto empty = run(client.previewFile(remotePath("empty"), 262144));
    EXPECT_TRUE(empty.data.empty());
    EXPECT_FALSE(empty.truncated);
    // 40,000 is one block of 32,768 bytes and 7,232 more, so the cut falls inside the second
    // block.
    const auto cut = run(client.previewFile(remotePath("exact"), 40000));
    EXPECT_EQ(cut.data, std::vector<std::uint8_t>(exact.begin(), exact.begin() + 40000));
    EXPECT_TRUE(cut.truncated);
}

// Each operation fails on the server's side, or on the client's own folder check, and the exact
// text is compared. The checks at the end show that the refused calls changed nothing.
TEST_P(SFTPServerTest, RefusalsCarryTheServerStatus) {
    fs::create_directory(remote.path() / "full");
    test::writeLocalFile(remote.path() / "full" / "inside", {1});
    test::writeLocalFile(remote.path() / "a", {'a'});
    test::writeLocalFile(remote.path() / "b", {'b'});

    struct Case {
        const char* name;
        // A function and not a ready coroutine, so that each operation is created and run in its
        // own turn of the loop.
        std::function<awaitable<void>()> operation;
        std::string failure;
    };
    // OpenSSH reports "not a directory" as status 2, so rmdir of a file reads like a missing path.
    // An existing name or a folder with files gives the general status 4. The last text comes from
    // the client, which found the path but no folder there.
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

// The file is moved into the new folder and removed before it, because RMDIR takes empty folders
// only.
TEST_P(SFTPServerTest, CreateRenameRemoveAndFolderCheck) {
    run(client.createDirectory(remotePath("made")));
    EXPECT_TRUE(fs::is_directory(remote.path() / "made"));
    test::writeLocalFile(remote.path() / "f", {7});
    run(client.rename(remotePath("f"), remotePath("made/g")));
    EXPECT_EQ(test::readLocalFile(remote.path() / "made" / "g"), std::vector<std::uint8_t>{7});
    run(client.remove(remotePath("made/g"), false));
    run(client.remove(remotePath("made"), true));
    EXPECT_FALSE(fs::exists(remote.path() / "made"));

    // The first call creates the folder and the second finds it there; both count as success.
    run(client.ensureDirectoryExists(remotePath("tree")));
    EXPECT_TRUE(fs::is_directory(remote.path() / "tree"));
    run(client.ensureDirectoryExists(remotePath("tree")));
    // One level is created at most: with "no" missing, the server's refusal of "no/parent" comes
    // through.
    EXPECT_EQ(failureOf(client.ensureDirectoryExists(remotePath("no/parent"))),
              "Serverul SFTP a răspuns cu status 2: No such file");
}

TEST_P(SFTPServerTest, UploadsReplaceTheOldFileKeepingItsPermissions) {
    const auto target = remote.path() / "config";
    test::writeLocalFile(target, test::randomBytes(100000, 5));
    // A mode that new files don't usually get, so finding it after the upload shows that it was
    // carried over from the old file.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

    // Five bytes replace 100,000; the exact comparison below would show a leftover of the old
    // content.
    run(client.writeFile({'s', 'a', 'v', 'e', 'd'}, remotePath("config")));
    EXPECT_EQ(test::readLocalFile(target), (std::vector<std::uint8_t>{'s', 'a', 'v', 'e', 'd'}));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask 07777 takes in the set-id and sticky bits as well, so none of them may appear
    // either.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // Empty content must still replace the file, and not be taken for nothing to do.
    run(client.writeFile({}, remotePath("config")));
    EXPECT_TRUE(test::readLocalFile(target).empty());
    // With no old file there are no permissions to keep and nothing to replace.
    run(client.writeFile({'x'}, remotePath("brand-new")));
    EXPECT_EQ(test::readLocalFile(remote.path() / "brand-new"), std::vector<std::uint8_t>{'x'});
    // No temporary upload file is left behind.
    EXPECT_EQ(test::folderNames(remote.path()), (std::vector<std::string>{"brand-new", "config"}));

    // A link is written through, not replaced by a file.
    fs::create_symlink("config", remote.path() / "alias");
    // The link is relative to its own folder, so the new content must turn up in "config".
    run(client.writeFile({'v', '2'}, remotePath("alias")));
    EXPECT_TRUE(fs::is_symlink(remote.path() / "alias"));
    EXPECT_EQ(test::readLocalFile(target), (std::vector<std::uint8_t>{'v', '2'}));
}

TEST_P(SFTPServerTest, FailedUploadLeavesTheRemoteFileIntact) {
    const auto old = test::randomBytes(5000, 9);
    test::writeLocalFile(remote.path() / "keep", old);
    // Uploading a folder fails while reading it; the old file stays and no temporary file remains.
    EXPECT_NE(failureOf(client.upload(local.path(), remotePath("keep"))), "no failure");
    EXPECT_EQ(test::readLocalFile(remote.path() / "keep"), old);
    EXPECT_EQ(test::folderNames(remote.path()), std::vector<std::string>{"keep"});
    // The failure arose in reading the local source, so the session remains usable.
    EXPECT_TRUE(run(client.isConnected()));
}

// The kill comes with the first progress report, early in a file of 8 MiB. The destination must
// keep its old content, which holds as long as the download goes to a separate file until it is
// complete.
TEST_P(SFTPServerTest, ServerKilledMidDownloadLeavesDestinationUntouched) {
    test::writeLocalFile(remote.path() / "big", test::randomBytes(8 << 20, 3));
    const auto destination = local.path() / "big";
    test::writeLocalFile(destination, {'o', 'l', 'd'});

    const auto failure = failureOf(client.download(remotePath("big"), destination,
                                                   [&](std::uint64_t, std::optional<std::uint64_t>) -> awaitable<void> {
                                                       // Later reports may call this again; after the first
                                                       // call the server is already gone.
                                                       peer.killServer();
                                                       co_return;
                                                   }));
    EXPECT_NE(failure, "no failure");
    EXPECT_EQ(test::readLocalFile(destination), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(test::folderNames(local.path()), std::vector<std::string>{"big"});
    // The client notices the loss by itself, without a call to disconnect.
    EXPECT_FALSE(run(client.isConnected()));
    EXPECT_EQ(peer.closes(), 1);  // the broken session was closed at once
    // Later operations are refused with the client's own message for a missing session, not with a
    // transport error.
    EXPECT_EQ(failureOf(client.listDirectory(".")), "Sesiunea SFTP nu este conectată.");
}

// Killed once the disk write-back of the partial file has begun: the half-written file still goes.
TEST_P(SFTPServerTest, ServerKilledLateInADownloadLeavesDestinationUntouched) {
    test::writeLocalFile(remote.path() / "big", test::randomBytes(24 << 20, 5));
    const auto destination = local.path() / "big";
    test::writeLocalFile(destination, {'o', 'l', 'd'});

    bool killed = false;
    // The kill waits for 17 of 24 MiB, so much data is already on its way to the disk while 7 MiB
    // are still to come.
    const auto failure = failureOf(client.download(remotePath("big"), destination,
                                                   [&](std::uint64_t received, std::optional<std::uint64_t>) -> awaitable<void> {
                                                       if (!killed && received >= (17u << 20)) {
                                                           killed = true;
                                                           peer.killServer();
                                                       }
                                                       co_return;
                                                   }));
    // Shows that the threshold was reached; without it an earlier failure would pass the checks
    // below.
    EXPECT_TRUE(killed);
    EXPECT_NE(failure, "no failure");
    EXPECT_EQ(test::readLocalFile(destination), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(test::folderNames(local.path()), std::vector<std::string>{"big"});
}

// The counterpart for uploads. Names left in the remote folder are not checked, since a dead
// server can't remove a temporary file any more.
TEST_P(SFTPServerTest, ServerKilledMidUploadLeavesTheOldRemoteFile) {
    const auto old = test::randomBytes(70000, 4);
    test::writeLocalFile(remote.path() / "data.bin", old);
    const auto source = local.path() / "data.bin";
    test::writeLocalFile(source, test::randomBytes(8 << 20, 8));

    const auto failure = failureOf(client.upload(source, remotePath("data.bin"), [&](std::uint64_t, std::uint64_t) -> awaitable<void> {
        peer.killServer();
        co_return;
    }));
    EXPECT_NE(failure, "no failure");
    // The old 70,000 bytes are intact, so the new ones went to another file before the break.
    EXPECT_EQ(test::readLocalFile(remote.path() / "data.bin"), old);
    EXPECT_FALSE(run(client.isConnected()));
}

TEST_P(SFTPServerTest, ServerKilledMidUploadToALongNameLeavesTheOldRemoteFile) {
    // A name at the length limit still gets a temporary file, so the old file is never written over.
    const std::string name(255, 'n');
    const auto old = test::randomBytes(70000, 14);
    test::writeLocalFile(remote.path() / name, old);
    const auto source = local.path() / "data.bin";
    test::writeLocalFile(source, test::randomBytes(8 << 20, 15));

    const auto failure = failureOf(client.upload(source, remotePath(name), [&](std::uint64_t, std::uint64_t) -> awaitable<void> {
        peer.killServer();
        co_return;
    }));
    EXPECT_NE(failure, "no failure");
    EXPECT_EQ(test::readLocalFile(remote.path() / name), old);

    // The killed server took the session with it, so a new one is needed for the second half: an
    // upload to the same long name that runs to its end.
    connect();
    const auto small = local.path() / "small.bin";
    test::writeLocalFile(small, {'s', 'm', 'a', 'l', 'l'});
    run(client.upload(small, remotePath(name)));
    EXPECT_EQ(test::readLocalFile(remote.path() / name), (std::vector<std::uint8_t>{'s', 'm', 'a', 'l', 'l'}));
}

// The server runs as an account that may write the file but not its folder, so no temporary file can
// be made and the upload goes straight into the file.
class SFTPInPlaceUploadTest : public SFTPServerTest {
protected:
    // Sets up the account and its file before the server starts, and does not call the base SetUp,
    // which would serve the scratch folder as the current user. After a skip the test body doesn't
    // run.
    void SetUp() override {
        if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create an account";
        account = std::make_unique<test::TemporaryAccount>();
        const passwd* entry = ::getpwnam(account->name().c_str());
        ASSERT_NE(entry, nullptr);
        // Created by root inside the account's home, so it belongs to root.
        folder = fs::path(entry->pw_dir) / "locked";
        fs::create_directory(folder);
        // Set explicitly, as the umask may have taken bits away: the account can enter and list
        // the folder but not create, rename or remove names in it.
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        file = folder / "document.bin";
        test::writeLocalFile(file, old);
        // The file itself goes to the account, which makes it writable despite its folder.
        ASSERT_EQ(::chown(file.c_str(), entry->pw_uid, entry->pw_gid), 0);
        // setpriv changes to the account's user and groups and then runs the server, so the
        // server's file access is checked against the account and not against root.
        peer.serve("/usr/bin/setpriv", {"--reuid=" + account->name(), "--regid=" + account->name(), "--init-groups",
                                         test::kOpenSSHSFTPServer.string(), "-d", folder.string()});
        connect();
    }

    std::unique_ptr<test::TemporaryAccount> account;
    fs::path folder;
    fs::path file;
    // 10 MiB, more than the 8 MiB uploaded below, so that an old tail of 2 MiB remains to be
    // compared.
    const std::vector<std::uint8_t> old = test::randomBytes(10 << 20, 21);
};

// Parameters belong to one suite name, so the derived fixture needs its own instantiation besides
// that of its base.
INSTANTIATE_TEST_SUITE_P(Routes, SFTPInPlaceUploadTest, ::testing::ValuesIn(test::allSFTPRoutes),
                         [](const auto& info) { return test::routeName(info.param); });

TEST_P(SFTPInPlaceUploadTest, ServerKilledMidUploadKeepsTheOldTailAndSaysTheFileMayBePartlyOverwritten) {
    const auto content = test::randomBytes(8 << 20, 22);
    const auto source = local.path() / "new.bin";
    test::writeLocalFile(source, content);

    const auto failure = failureOf(client.upload(source, file.string(), [&](std::uint64_t, std::uint64_t) -> awaitable<void> {
        peer.killServer();
        co_return;
    }));
    // As the target itself was being written, the error must name the file and say that it may be
    // partly overwritten.
    EXPECT_NE(failure.find("Fișierul remote " + file.string() + " poate fi parțial suprascris"), std::string::npos) << failure;
    // Nothing was cut: past what arrived the old bytes are all still there.
    const auto now = test::readLocalFile(file);
    // The full old size shows that the file was not truncated when it was opened.
    ASSERT_EQ(now.size(), old.size());
    // Compares from 8 MiB to the end. The part before that is left out, because how much of it
    // arrived depends on timing.
    EXPECT_TRUE(std::equal(old.begin() + static_cast<std::ptrdiff_t>(content.size()), old.end(),
                           now.begin() + static_cast<std::ptrdiff_t>(content.size())));
    EXPECT_EQ(test::folderNames(folder), std::vector<std::string>{"document.bin"});
}

TEST_P(SFTPInPlaceUploadTest, ACompletedUploadTakesTheNewContentAndSize) {
    // The file shrinks from 10 MiB to 5,000 bytes and then to none, so the upload must also cut
    // off what lies past the new end.
    for (const std::size_t size : {std::size_t{5000}, std::size_t{0}}) {
        SCOPED_TRACE(size);
        const auto content = test::randomBytes(size, 23);
        run(client.writeFile(content, file.string()));
        EXPECT_EQ(test::readLocalFile(file), content);
    }
    EXPECT_EQ(test::folderNames(folder), std::vector<std::string>{"document.bin"});
    // A failure before any byte went out leaves the file as it was and says nothing of overwriting.
    test::writeLocalFile(file, old);
    // The source is a folder, so reading fails before there is anything to send.
    const auto failure = failureOf(client.upload(local.path(), file.string()));
    EXPECT_EQ(failure.find("parțial suprascris"), std::string::npos) << failure;
    EXPECT_EQ(test::readLocalFile(file), old);
}

// Counts closed channels: connecting again closes the first, disconnecting closes the second.
TEST_P(SFTPServerTest, DisconnectAndReconnectCloseTheOldChannel) {
    connect();
    // The replaced session was disconnected, not just dropped.
    EXPECT_EQ(peer.closes(), 1);
    EXPECT_TRUE(run(client.isConnected()));
    EXPECT_EQ(run(client.listDirectory(".")).resolvedPath, fs::canonical(remote.path()).string());

    run(client.disconnect());
    EXPECT_EQ(peer.closes(), 2);
    EXPECT_FALSE(run(client.isConnected()));
    EXPECT_EQ(failureOf(client.listDirectory(".")), "Sesiunea SFTP nu este conectată.");
    // Fails before reaching a server, which the missing file "x" confirms.
    EXPECT_EQ(failureOf(client.writeFile({1}, remotePath("x"))), "Sesiunea SFTP nu este conectată.");
    EXPECT_FALSE(fs::exists(remote.path() / "x"));
    // Disconnecting a client that has no session is allowed and completes without an error.
    run(client.disconnect());
}

// Waits, within a bound, until the session beneath a channel reports itself disconnected.
bool waitForDisconnect(const std::shared_ptr<SSHSessionHandle>& session) {
    // Shared with the handler, which the session keeps after this function returns and may still
    // call; locals would be gone by then.
    auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    const auto handler = [state](const SSHConnectionState&) {
        // Taking the lock first means that a change can't slip in between the waiter's check and
        // its sleep and go unnoticed.
        std::lock_guard lock(state->first);
        state->second.notify_all();
    };
    // Installed before the state is first looked at. A session that is already disconnected needs
    // no call of the handler, since wait_for tests the condition before it waits.
    session->setStateHandler(handler);
    const auto disconnected = [&] { return session->connectionState().stateCase() == SSHConnectionState::Case::disconnected; };
    std::unique_lock lock(state->first);
    // False when 20 seconds pass and the session is still not disconnected.
    return state->second.wait_for(lock, std::chrono::seconds(20), disconnected);
}

// Holds on to each session while the client lets go of it, so its end can be observed: once for a
// replaced session and once for a destroyed client.
TEST_P(SFTPServerTest, DroppedAndReplacedSessionsAreDisconnected) {
    if (GetParam() == test::SFTPRoute::process) GTEST_SKIP() << "no SSH session beneath a child process";
    const auto first = peer.lastSession();
    ASSERT_TRUE(first);
    connect();
    EXPECT_TRUE(waitForDisconnect(first));
    EXPECT_TRUE(run(client.isConnected()));

    // A client dropped without a disconnect takes its session down with it.
    const auto second = peer.lastSession();
    // Makes sure that connecting opened a new session; the comparison with the third below relies
    // on it too.
    ASSERT_NE(second, first);
    {
        // A second client in its own scope: its destructor runs at the closing brace, with no
        // disconnect called.
        SFTPClient dropped{io.get_executor()};
        run(dropped.connect(peer.request(), peer.opener()));
        EXPECT_EQ(run(dropped.listDirectory(".")).resolvedPath, fs::canonical(remote.path()).string());
    }
    const auto third = peer.lastSession();
    ASSERT_NE(third, second);
    EXPECT_TRUE(waitForDisconnect(third));
    // Ending the other client's session must leave this one connected.
    EXPECT_TRUE(run(client.isConnected()));
}

// Writes return once queued, so the answer to one is awaited by a read: when the server program goes
// away, that read and the writes after it fail with an SSH error instead of waiting for the time-out.
TEST_P(SFTPServerTest, AWaitingReadAndLaterWritesFailOnceTheServerIsGone) {
    // Works on a bare channel from the opener, without the client, so the errors seen are the
    // channel's own.
    auto channel = run(peer.opener()(peer.request()));
    // An INIT frame by hand: length 5, type 1, then version 3 in four bytes.
    const std::vector<std::uint8_t> init{0, 0, 0, 5, 1, 0, 0, 0, 3};
    run(channel->write(init));
    // The server's VERSION, read whole.
    std::array<std::uint8_t, 4096> room{};
    // The whole frame is the length field of 4 bytes plus the value in it, so this may be called
    // once those 4 bytes are in. The loop below tests that first.
    const auto frameSize = [&] { return 4 + std::size_t{SSHWireReader(std::span<const std::uint8_t>(room).first(4)).readUInt32()}; };
    std::size_t received = 0;
    while (received < 4 || received < frameSize()) received += run(channel->readSome(std::span(room).subspan(received)));
    // The type byte follows the length field; 2 is VERSION.
    EXPECT_EQ(room[4], 2);

    // The server dies once the read waits.
    const auto readWhileTheServerDies = [&]() -> awaitable<std::size_t> {
        // Posted and not called directly, so that the kill runs on io after the coroutine has
        // suspended in the read. A direct call would kill the server before the read began.
        boost::asio::post(io, [&] { peer.killServer(); });
        co_return co_await channel->readSome(room);
    };
    // Bounds each wait, so a channel that hangs ends the test with a failure.
    const auto limit = std::chrono::seconds(20);
    EXPECT_THROW(test::runCoroutine(io, readWhileTheServerDies(), limit), SSHError);
    EXPECT_THROW(test::runCoroutine(io, channel->write(init), limit), SSHError);
    EXPECT_FALSE(channel->isOpen());
    // Closing must still complete on a channel that has already failed.
    run(channel->close());
}

TEST_P(SFTPServerTest, ConnectFailuresPassTheSSHErrorThroughAndLogTheTransport) {
    if (GetParam() == test::SFTPRoute::process) GTEST_SKIP() << "no SSH session beneath a child process";
    // The file copy of the debug log keeps the texts; syslog is kept out of it.
    ::setenv("KESTRIX_DEBUG_LOGGING", "1", 1);
    // Restored further down with an empty function; until then it swallows what would go to the
    // platform's log.
    RuntimeLog::setPlatformLogSinkForTesting([](int, std::string_view, std::string_view) {});
    const auto request = peer.request();
    // Must match the way the log writes a server, as the expected lines below are built from it.
    const auto label = request.host.username + "@127.0.0.1:" + std::to_string(request.host.port);
    const std::string backend = GetParam() == test::SFTPRoute::ownStack ? "Kestrix custom" : "Library SSH";

    // A server whose key is not trusted yet: the back end's error arrives unchanged.
    test::TemporaryDirectory empty{"empty-store"};
    // Its key store is empty, so the test server's key is unknown to it. No opener is passed
    // either, which makes the client open the transport by itself.
    SFTPClient untrusting{io.get_executor(), std::make_shared<SSHHostKeyStore>(empty.path() / "known_hosts.json"), peer.network()};
    try {
        run(untrusting.connect(request));
        ADD_FAILURE() << "connect to an untrusted server succeeded";
    } catch (const SSHError& error) {
        // The case is compared, not just the type, to show that the error was not wrapped or
        // replaced.
        EXPECT_EQ(error.errorCase(), SSHError::Case::hostKeyVerificationFailed) << error.description();
    }
    EXPECT_FALSE(run(untrusting.isConnected()));

    // The agent is left to the own stack, with a note; without an agent the login fails and is not retried.
    auto agentRequest = request;
    // With the preference left to the client, agent login decides the choice of transport, and the
    // log must say so.
    agentRequest.transportPreference = SSHTransportPreference::automatic;
    agentRequest.authMethod = SSHAuthMethod::agent();
    SFTPClient agentClient{io.get_executor()};
    EXPECT_NE(failureOf(agentClient.connect(agentRequest, peer.opener())), "no failure");
    // Brings what was logged into the file before it is read below.
    ASSERT_TRUE(RuntimeLog::flushForTesting());
    RuntimeLog::setPlatformLogSinkForTesting({});
    ::unsetenv("KESTRIX_DEBUG_LOGGING");

    const auto bytes = test::readLocalFile(RuntimeLog::logFileURL());
    const std::string log(bytes.begin(), bytes.end());
    const auto has = [&](const std::string& text) { return log.find(text) != std::string::npos; };
    // From the untrusting client, on the route's own back end. On the own stack this is the same
    // text as in the next check, which the agent login accounts for on the other route.
    EXPECT_TRUE(has("selected SFTP transport " + backend + " for " + label));
    EXPECT_TRUE(has("selected SFTP transport Kestrix custom for " + label));
    EXPECT_TRUE(has("using SFTP compatibility fallback for " + label + ": Library SSH -> Kestrix custom: ssh-agent"));
    // A failed login must not be tried again over another transport.
    EXPECT_FALSE(has("falling back SFTP transport"));
}

TEST(SFTPConnectionRequest, SFTPFormDropsThePseudoTerminalAndRaisesKeepalive) {
    // Pairs of given and used seconds: 10 is raised to 30, 45 is high enough already, and 0 stays
    // 0 and is not raised.
    const std::vector<std::pair<double, double>> keepalives = {{10, 30}, {0, 0}, {45, 45}};
    for (const auto& [given, used] : keepalives) {
        auto request = test::localServerRequest();
        request.keepaliveInterval = given;
        const auto sftp = sftpConnectionRequest(request);
        EXPECT_EQ(sftp.keepaliveInterval, used);
        EXPECT_FALSE(sftp.shouldAllocatePseudoTerminal);
        // The login method passes through unchanged, secrets included, as the connection still
        // needs them.
        EXPECT_EQ(sftp.authMethod, request.authMethod);
    }
}

// Follows one secret through connecting: the opener receives it, while the request kept by the
// client and the one kept by the session lack it.
TEST_P(SFTPServerTest, ConnectKeepsTheRequestWithoutSecretsAndOpensWithThem) {
    auto request = peer.request();
    // Adds a passphrase so that a key login has a secret to lose.
    if (const auto* key = request.authMethod.asPrivateKey()) {
        request.authMethod = SSHAuthMethod::privateKey(key->path, "unused passphrase");
    }
    std::optional<SSHConnectionRequest> seen;
    const auto opener = peer.opener();
    // Wraps the peer's opener to record the request that the client passes to it.
    run(client.connect(request, [&](const SSHConnectionRequest& sftpRequest) {
        seen = sftpRequest;
        return opener(sftpRequest);
    }));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->authMethod, request.authMethod);
    EXPECT_FALSE(seen->shouldAllocatePseudoTerminal);
    const auto stored = run(client.request());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->authMethod, request.removingSecrets().authMethod);
    // Guards the check above: if removing secrets changed nothing, both would be equal and prove
    // nothing.
    EXPECT_NE(stored->authMethod, request.authMethod);
    EXPECT_TRUE(run(client.isConnected()));
    // The session beneath keeps no secret either once it is connected.
    if (const auto session = peer.lastSession()) {
        EXPECT_EQ(session->request()->authMethod, request.removingSecrets().authMethod);
    }
}

// Takes the gate as if another operation held it, then shows that a listing queues behind it and
// goes on after the release.
TEST_P(SFTPServerTest, GatedOperationsWaitForTheHolder) {
    run(client.operationGate().acquire());
    bool listed = false;
    // Started without waiting for it, unlike run, so that the test can look at the gate while the
    // listing is pending.
    boost::asio::co_spawn(io, client.listDirectory("."), [&](std::exception_ptr failure, SFTPDirectoryListing) {
        EXPECT_FALSE(failure);
        listed = true;
    });
    // Earlier runs left io stopped, and run_one would do nothing without this.
    io.restart();
    while (client.operationGate().waiterCount() == 0) io.run_one();
    // The listing is in the queue by now, so this shows that it waits and has not merely failed to
    // start.
    EXPECT_FALSE(listed);
    client.operationGate().release();
    io.restart();
    while (!listed) io.run_one();
    // The finished listing must have given the gate back by itself, or the next operation would
    // wait for ever.
    EXPECT_FALSE(client.operationGate().isLocked());
}

}  // namespace
}  // namespace kestrix
