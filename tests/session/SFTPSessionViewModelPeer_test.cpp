/*
 * Drives an SFTP browsing session against a real server process and compares what the session
 * shows and logs with what lies on disk in the served folder. A test prepares files with plain
 * filesystem calls, calls harness.open() and then harness.connect(), and only after that uses
 * harness.session. Calls such as open(), refresh() or enqueueUploads() start work that finishes
 * later, so a test waits with runUntil() or settleTransfers() before it checks the result;
 * refusals are checked straight after the call. Status, error and log texts are matched literally,
 * so rewording them in the session breaks these tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <sys/stat.h>

#include "SFTPSessionFixture.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;
using State = SFTPTransferItem::State;

// Built from the iterator range, so the zero bytes of UTF-16 content stay in the string instead of
// ending it.
std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
// UTF-16 little-endian of ASCII text.
std::string utf16le(std::string_view ascii) {
    // Each character becomes its own byte followed by a zero byte, so "Hi" gives 48 00 69 00. This
    // holds for ASCII alone, where the high byte is zero. No byte order mark is added; callers put
    // FF FE in front themselves.
    std::string out;
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The browser against OpenSSH's sftp-server on a scratch folder, reached over each SSH back end.
class SFTPSessionPeerTest : public ::testing::TestWithParam<test::SFTPRoute> {
protected:
    // The server has to be set up before a test opens the session. The `-d` option makes the
    // scratch folder the start folder of sftp-server. `home` is the canonical path, because the
    // server reports paths with links resolved and a temporary folder may itself lie behind a
    // link.
    void SetUp() override {
        harness.peer.serve(test::kOpenSSHSFTPServer, {"-d", remote.path().string()});
        home = fs::canonical(remote.path()).string();
    }

    // Declaration order matters: members are destroyed in reverse, so the harness goes first,
    // while the log recorder and both folders still exist for work that it finishes late.
    test::LogLineRecorder log;
    test::TemporaryDirectory remote{"remote"};
    test::TemporaryDirectory local{"local"};
    test::SFTPSessionHarness harness{GetParam()};
    std::string home;
};

// Runs each TEST_P once per route, so both back ends have to show the same texts, events and
// files. The lambda puts the route's name into the test name, which tells the two runs apart in a
// report.
INSTANTIATE_TEST_SUITE_P(Routes, SFTPSessionPeerTest, ::testing::Values(test::SFTPRoute::ownStack, test::SFTPRoute::library),
                         [](const auto& info) { return test::routeName(info.param); });

TEST_P(SFTPSessionPeerTest, ConnectListsTheStartFolderAndNavigatesWithHistory) {
    fs::create_directories(remote.path() / "a" / "b");
    test::writeLocalFile(remote.path() / "top.txt", bytesOf("top"));
    // The harness's own request supplies a working key path; only a passphrase is added, to have a
    // secret whose handling can be followed. The changed request goes in through the
    // configuration, before the session is made.
    auto request = harness.peer.request();
    request.authMethod = SSHAuthMethod::privateKey(request.authMethod.asPrivateKey()->path, "secret passphrase");
    harness.open([&](auto& configuration) { configuration.request = request; });
    harness.connect();
    auto& session = *harness.session;

    EXPECT_EQ(session.currentPath(), home);
    EXPECT_EQ(session.lastSuccessfulPath(), home);
    // The folder `a` and the file top.txt make two entries; `b` lies a level deeper and is not
    // counted.
    EXPECT_EQ(session.statusText(), "2 intrări");
    EXPECT_TRUE(session.isConnected());
    EXPECT_TRUE(session.backStack().empty());
    EXPECT_TRUE(harness.hasEvent("SFTP session connected"));
    // The session keeps no secret; the resolver completes the secret-free request.
    EXPECT_FALSE(session.request().authMethod.asPrivateKey()->passphrase);
    // One connect asks the resolver once. What it is handed already lacks the passphrase, and asks
    // for no pseudo-terminal, which a file transfer session has no use for.
    ASSERT_EQ(harness.resolverInputs.size(), 1u);
    EXPECT_FALSE(harness.resolverInputs[0].authMethod.asPrivateKey()->passphrase);
    EXPECT_FALSE(harness.resolverInputs[0].shouldAllocatePseudoTerminal);

    // The entry is looked up in the listing now shown, so its parent folder must be open already.
    // An ASSERT inside a lambda leaves only the lambda: the test goes on after a failed wait,
    // though it is still reported as failed.
    const auto openFolder = [&](const std::string& name, const std::string& expected) {
        session.open(*harness.entryNamed(name));
        ASSERT_TRUE(harness.runUntil([&] { return session.currentPath() == expected && !session.isBusy(); }));
    };
    const auto wait = [&](const std::string& expected) {
        // The path and the busy flag are both awaited, so that the next navigation starts from a
        // finished listing and is not asked for while this one runs.
        ASSERT_TRUE(harness.runUntil([&] { return session.currentPath() == expected && !session.isBusy(); }));
    };
    const auto a = home + "/a";
    const auto b = home + "/a/b";
    openFolder("a", a);
    EXPECT_EQ(session.backStack(), std::vector<std::string>{home});
    openFolder("b", b);
    EXPECT_EQ(session.statusText(), "Folder gol");
    EXPECT_EQ(session.backStack(), (std::vector<std::string>{home, a}));

    // Going back moves the folder being left onto the forward stack: from b with back {home, a},
    // the result is a with back {home} and forward {b}. Going forward undoes exactly that.
    session.goBack();
    wait(a);
    EXPECT_EQ(session.backStack(), std::vector<std::string>{home});
    EXPECT_EQ(session.forwardStack(), std::vector<std::string>{b});
    session.goForward();
    wait(b);
    EXPECT_EQ(session.backStack(), (std::vector<std::string>{home, a}));
    EXPECT_TRUE(session.forwardStack().empty());
    session.goBack();
    wait(a);
    // Going up counts as a new visit and not as a step back. From a with back {home} and forward
    // {b}, it pushes a, giving {home, a}, and drops b from the forward stack, although home was
    // also the last folder on the back stack.
    session.goUp();
    wait(home);
    EXPECT_EQ(session.backStack(), (std::vector<std::string>{home, a}));
    EXPECT_TRUE(session.forwardStack().empty());
}

TEST_P(SFTPSessionPeerTest, KilledServerMakesRefreshReconnectOnceAndListAgain) {
    test::writeLocalFile(remote.path() / "one", bytesOf("1"));
    // The server takes no password: only the key the resolver puts in authenticates.
    auto request = harness.peer.request();
    // A password in the request gives the session a secret to strip: its stored request must keep
    // the method and hold an empty password.
    request.authMethod = SSHAuthMethod::password("hunter2");
    harness.open([&](auto& configuration) { configuration.request = request; });
    harness.connect();
    auto& session = *harness.session;
    EXPECT_EQ(session.request().authMethod, SSHAuthMethod::password(""));
    // After a purge the re-open still authenticates: it resolves the secrets again.
    harness.run(session.discardStoredSecrets());

    // The server dies without the session being told, so the session finds out only when the
    // refresh tries to use it. The refresh must then reopen and list by itself, without a call to
    // connect().
    harness.peer.killServer();
    session.refresh();
    ASSERT_TRUE(harness.runUntil([&] { return log.contains("after reconnect with 1 entries") && !session.isBusy(); }))
        << log.text();
    EXPECT_TRUE(log.contains("SFTP|detected stale SFTP session before listing " + home + " for "));
    EXPECT_TRUE(log.contains("SFTP|reconnected SFTP session for "));
    // The recovery stays invisible to the user: no error is left over, and the status is that of
    // an ordinary listing.
    EXPECT_FALSE(session.errorText());
    EXPECT_TRUE(session.isConnected());
    EXPECT_EQ(session.statusText(), "1 intrări");
    // Two inputs are the first connect and one reopening; repeated attempts would make the count
    // larger. The second input again holds the empty password, so the secret was not kept from the
    // first round.
    ASSERT_EQ(harness.resolverInputs.size(), 2u);
    EXPECT_EQ(harness.resolverInputs[1].authMethod, SSHAuthMethod::password(""));
    EXPECT_TRUE(harness.hasEvent("SFTP session reconnected"));
}

TEST_P(SFTPSessionPeerTest, QueuedFileFolderTreeAndBatchDownloadArriveIntact) {
    const auto single = local.path() / "single.bin";
    test::writeLocalFile(single, test::randomBytes(300000, 1));
    const auto tree = local.path() / "tree";
    fs::create_directories(tree / "l1" / "l2");
    // The list covers a file at the top, a hidden file and two depths of subfolder, so a walk that
    // skips dot files or stops after one level is noticed.
    const std::vector<std::string> treeFiles{"root.txt", ".hidden", "l1/mid.bin", "l1/l2/deep.bin"};
    // The sizes differ by one byte, from 70000 to 70003, so contents that end up under the wrong
    // name cannot pass the hash comparison.
    for (std::size_t i = 0; i < treeFiles.size(); ++i) test::writeLocalFile(tree / treeFiles[i], test::randomBytes(70000 + i, 10 + i));
    // One link to a file and one to a folder, both with targets inside the tree. Following them
    // would upload content twice; the checks below expect neither to reach the server.
    fs::create_symlink(tree / "root.txt", tree / "l1" / "link.txt");
    fs::create_directory_symlink(tree / "l1", tree / "linkdir");

    harness.open();
    harness.connect();
    auto& session = *harness.session;
    // A path that does not exist is reported at once and gets no row, while the two good paths
    // beside it are still queued. That is why two rows are expected for three paths.
    session.enqueueUploads({single, tree, local.path() / "missing"});
    EXPECT_EQ(session.errorText(), "Nu s-a putut adăuga missing la upload.");
    ASSERT_TRUE(harness.settleTransfers());

    ASSERT_EQ(session.transferItems().size(), 2u);
    for (const auto& row : session.transferItems()) EXPECT_EQ(row.state, State::succeeded) << row.name << ": " << row.detailText.value_or("");
    // The four regular files are counted, not the two links. A folder is a single row whose
    // progress must end exactly at its total.
    EXPECT_EQ(session.transferItems()[1].detailText, "4 fișiere încărcate");
    EXPECT_EQ(session.transferItems()[1].transferredBytes, *session.transferItems()[1].totalBytes);
    EXPECT_EQ(test::sha256Hex(test::readLocalFile(remote.path() / "single.bin")), test::sha256Hex(test::readLocalFile(single)));
    for (const auto& name : treeFiles) {
        EXPECT_EQ(test::sha256Hex(test::readLocalFile(remote.path() / "tree" / name)), test::sha256Hex(test::readLocalFile(tree / name)))
            << name;
    }
    // symlink_status() looks at the link itself, so a link copied to the server would be found
    // even if its target were missing there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(remote.path() / "tree" / "l1" / "link.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(remote.path() / "tree" / "linkdir")));
    EXPECT_TRUE(harness.hasEvent("Folder upload completed: tree"));

    // Two files downloaded into one chosen folder. A refresh while a listing after the uploads still runs
    // is ignored, and one may start after the session looked idle, so the refresh is asked again while idle.
    ASSERT_TRUE(harness.runUntil([&] { return !session.isBusy(); }));
    // Written straight into the served folder, so the session cannot know of this file until it
    // lists the folder again.
    test::writeLocalFile(remote.path() / "second.bin", test::randomBytes(150000, 7));
    ASSERT_TRUE(harness.runUntil([&] {
        if (session.isBusy()) return false;
        if (harness.entryNamed("second.bin")) return true;
        session.refresh();
        return false;
    }));
    // The finished uploads are cleared so that the count of two rows below covers the downloads
    // alone.
    session.clearFinishedTransfers();
    // The selection includes a folder on purpose: it is left out with a message, and the two files
    // are downloaded all the same.
    session.setSelectedEntryIDs({"single.bin", "second.bin", "tree"});
    const auto into = local.path() / "downloads";
    fs::create_directory(into);
    // Stands in for the user's choice of folder and has to be set before the download asks for it.
    harness.downloadFolderAnswer = into;
    // A link planted under a downloaded name is replaced, never followed.
    test::writeLocalFile(local.path() / "outside.txt", bytesOf("keep"));
    fs::create_symlink(local.path() / "outside.txt", into / "second.bin");
    session.downloadSelectedEntries();
    EXPECT_EQ(session.errorText(), "1 folder selectat a fost omis. Download batch suportă momentan doar fișiere.");
    ASSERT_TRUE(harness.settleTransfers());
    ASSERT_EQ(session.transferItems().size(), 2u);
    for (const auto& row : session.transferItems()) EXPECT_EQ(row.state, State::succeeded) << row.name << ": " << row.detailText.value_or("");
    for (const std::string name : {"single.bin", "second.bin"}) {
        EXPECT_EQ(test::sha256Hex(test::readLocalFile(into / name)), test::sha256Hex(test::readLocalFile(remote.path() / name))) << name;
    }
    // Exactly the two names may be there: no folder `tree`, and no temporary file left behind by a
    // transfer.
    EXPECT_EQ(test::folderNames(into), (std::vector<std::string>{"second.bin", "single.bin"}));
    EXPECT_FALSE(fs::is_symlink(into / "second.bin"));
    EXPECT_EQ(test::readLocalFile(local.path() / "outside.txt"), bytesOf("keep"));
}

TEST_P(SFTPSessionPeerTest, CancellingAFolderUploadStopsItAndEndsTheDroppedRows) {
    const auto folder = local.path() / "many";
    fs::create_directory(folder);
    std::vector<std::string> names;
    // Eight files of 1 MiB give the upload enough length for a cancel after the first progress to
    // land before the last file.
    for (int i = 0; i < 8; ++i) {
        names.push_back("file" + std::to_string(i) + ".bin");
        test::writeLocalFile(folder / names.back(), test::randomBytes(1 << 20, 40 + i));
    }
    const auto later = local.path() / "later.txt";
    test::writeLocalFile(later, bytesOf("later"));
    const auto afterwards = local.path() / "afterwards.txt";
    test::writeLocalFile(afterwards, bytesOf("afterwards"));

    harness.open();
    harness.connect();
    auto& session = *harness.session;
    bool cancelled = false;
    bool requeued = false;
    // The slot steers the test from inside the session's own notifications, in two steps: it
    // disconnects once the first row has sent some bytes, then queues another upload once that row
    // shows as cancelled. Both flags are set before the session is called, because that call can
    // raise `changed` again and would otherwise enter the same branch twice.
    boost::signals2::scoped_connection connection = session.changed.connect([&](SFTPSessionViewModel::Property property) {
        if (property != SFTPSessionViewModel::Property::transferItems) return;
        const auto& rows = session.transferItems();
        if (rows.empty()) return;
        if (!cancelled && rows[0].state == State::running && rows[0].transferredBytes > 0) {
            cancelled = true;
            session.disconnect();
        } else if (cancelled && !requeued && rows[0].state == State::cancelled) {
            // Queued while the cancelled runner is still finishing its job.
            requeued = true;
            session.enqueueUploads({afterwards});
        }
    });
    session.enqueueUploads({folder, later});
    // `requeued` is part of the condition because the number of active transfers could also be
    // zero before the extra upload has been queued.
    ASSERT_TRUE(harness.runUntil([&] { return requeued && session.activeTransferCount() == 0 && !session.isBusy(); }));
    connection.disconnect();

    // The rows keep the order of queueing: the folder, later.txt, then afterwards.txt.
    ASSERT_EQ(session.transferItems().size(), 3u);
    EXPECT_EQ(session.transferItems()[0].state, State::cancelled);
    EXPECT_EQ(session.transferItems()[0].detailText, "Upload anulat");
    // The job that never started is ended, not left queued.
    EXPECT_EQ(session.transferItems()[1].state, State::cancelled);
    EXPECT_FALSE(fs::exists(remote.path() / "later.txt"));
    // Every remote file is whole or absent, and no partial file is left beside them.
    const auto sent = test::folderNames(remote.path() / "many");
    // Fewer than eight names proves that the cancel took effect in the middle of the folder and
    // not after its end.
    EXPECT_LT(sent.size(), names.size());
    for (const auto& name : sent) {
        ASSERT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        EXPECT_EQ(test::readLocalFile(remote.path() / "many" / name), test::readLocalFile(folder / name)) << name;
    }
    // The job queued meanwhile ran after the cancelled one.
    EXPECT_EQ(session.transferItems().back().state, State::succeeded) << session.transferItems().back().detailText.value_or("");
    EXPECT_EQ(test::readLocalFile(remote.path() / "afterwards.txt"), bytesOf("afterwards"));
    // The disconnect closed the client: the upload re-opened the session once and ran again.
    EXPECT_TRUE(log.contains("SFTP|detected stale SFTP session during upload afterwards.txt for "));
    EXPECT_TRUE(harness.hasEvent("SFTP session disconnected"));
}

TEST_P(SFTPSessionPeerTest, DeletingThreeEntriesWithOneFailureShowsThePartialSummary) {
    test::writeLocalFile(remote.path() / "first.txt", bytesOf("1"));
    // This folder holds a file, so removing it as a plain folder fails; it is the one failure
    // among the three entries.
    fs::create_directory(remote.path() / "full");
    test::writeLocalFile(remote.path() / "full" / "inside.txt", bytesOf("x"));
    test::writeLocalFile(remote.path() / "third.txt", bytesOf("3"));
    harness.open();
    harness.connect();
    auto& session = *harness.session;
    std::vector<std::string> statuses;
    // Scoped: the harness still runs posted work after the test body, when `statuses` is gone.
    boost::signals2::scoped_connection connection = session.changed.connect([&](SFTPSessionViewModel::Property property) {
        // Both statuses looked for below are short-lived, as the listing after the delete replaces
        // them with "1 intrări". They are collected as they appear, since a check at the end would
        // miss them.
        if (property == SFTPSessionViewModel::Property::statusText) statuses.push_back(session.statusText());
    });
    session.selectAllVisibleEntries();
    session.deleteEntries(session.selectedVisibleEntries());
    ASSERT_TRUE(harness.runUntil([&] { return harness.hasEvent("Delete partially failed") && !session.isBusy(); }));

    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Deleting 3"), statuses.end());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "2 șterse, unele au eșuat"), statuses.end());
    ASSERT_TRUE(session.errorText());
    // One failure gives one line, which starts with the name of the entry. A line break would mean
    // that a second entry had failed too.
    EXPECT_EQ(session.errorText()->find('\n'), std::string::npos);
    EXPECT_TRUE(session.errorText()->starts_with("full: "));
    // The failing folder does not keep the two files from being deleted, and its own content is
    // not removed either.
    EXPECT_EQ(test::folderNames(remote.path()), std::vector<std::string>{"full"});
    EXPECT_TRUE(session.selectedEntryIDs().empty());
    EXPECT_EQ(session.statusText(), "1 intrări");
}

TEST_P(SFTPSessionPeerTest, UTF16FileEditedAndSavedKeepsItsMarkAndLaterEdits) {
    const std::string original = "\xFF\xFE" + utf16le("Salut, lume!\n");
    test::writeLocalFile(remote.path() / "note.txt", bytesOf(original));
    harness.open();
    harness.connect();
    auto& session = *harness.session;
    session.open(*harness.entryNamed("note.txt"));
    ASSERT_TRUE(harness.runUntil([&] { return session.previewDocument() && !session.isLoadingPreview() && !session.isBusy(); }));
    // A copy, not a reference: it is compared with the document after the save, which by then has
    // another id.
    const auto document = *session.previewDocument();
    // The byte order mark shows in the encoding's title and not in the text, so the editor never
    // holds it and the save has to write it again.
    EXPECT_EQ(document.text, "Salut, lume!\n");
    EXPECT_EQ(document.encoding.title(), "UTF-16 LE BOM");
    EXPECT_EQ(session.statusText(), "Preview note.txt");

    // The order is the point here: the save takes the text as it stands when savePreview() is
    // called, and the longer text comes in before the save has finished.
    session.updatePreviewText("Servus, lume!\n");
    session.savePreview();
    // Typed while the save runs: kept, only the baseline moves to what was saved.
    session.updatePreviewText("Servus, lume!\nmai mult");
    ASSERT_TRUE(harness.runUntil([&] {
        // originalText changes only when the save has completed, which makes it the sign to wait
        // for; `text` already holds the later edit.
        return session.previewDocument()->originalText == "Servus, lume!\n" && !session.isBusy();
    }));
    EXPECT_EQ(text(test::readLocalFile(remote.path() / "note.txt")), "\xFF\xFE" + utf16le("Servus, lume!\n"));
    EXPECT_EQ(session.previewDocument()->text, "Servus, lume!\nmai mult");
    EXPECT_NE(session.previewDocument()->id, document.id);
    // Two bytes for the mark plus two for each of the 14 characters of "Servus, lume!\n", so 30
    // bytes. The later edit is not counted, since it was not saved.
    EXPECT_EQ(session.previewDocument()->totalBytes, 2u + 2u * 14u);
    EXPECT_EQ(session.previewDocument()->encoding, document.encoding);
}

TEST_P(SFTPSessionPeerTest, PreviewLimitsAndUnrepresentableTextRefuseToSave) {
    // The two files lie on either side of the limit: 262144 bytes already count as truncated,
    // while 262143 bytes open whole and can be edited.
    test::writeLocalFile(remote.path() / "at-limit.txt", std::vector<std::uint8_t>(262144, 'a'));
    test::writeLocalFile(remote.path() / "below-limit.txt", std::vector<std::uint8_t>(262143, 'b'));
    test::writeLocalFile(remote.path() / "latin.txt", bytesOf("caf\xE9"));
    harness.open();
    harness.connect();
    auto& session = *harness.session;
    // Waits for the document of the named file, because the preview opened before it may still be
    // shown while the new one loads.
    const auto preview = [&](const std::string& name) {
        session.open(*harness.entryNamed(name));
        return harness.runUntil([&] {
            return session.previewDocument() && session.previewDocument()->entry.name == name && !session.isBusy();
        });
    };

    ASSERT_TRUE(preview("at-limit.txt"));
    EXPECT_TRUE(session.previewDocument()->isTruncated);
    EXPECT_EQ(session.statusText(), "Preview read-only");
    session.updatePreviewText("changed");
    // The refusal comes at once with its error, and the session is not busy afterwards: no save
    // was started.
    session.savePreview();
    EXPECT_EQ(session.errorText(), "Fișierul depășește limita de preview și editorul este doar read-only.");
    EXPECT_FALSE(session.isBusy());

    ASSERT_TRUE(preview("below-limit.txt"));
    EXPECT_FALSE(session.previewDocument()->isTruncated);

    ASSERT_TRUE(preview("latin.txt"));
    // A lone E9 byte at the end is not valid UTF-8, so the file is read as ISO-8859-1, where E9 is
    // é.
    EXPECT_EQ(session.previewDocument()->encoding, SFTPPreviewTextEncoding::isoLatin1());
    EXPECT_EQ(session.previewDocument()->text, "caf\u00e9");
    // The added ș is U+0219, beyond U+00FF, the last character of ISO-8859-1. The save must fail
    // as a whole instead of writing a replacement character.
    session.updatePreviewText("caf\u00e9 \u0219i");
    session.savePreview();
    ASSERT_TRUE(harness.runUntil([&] { return session.statusText() == "Save failed" && !session.isBusy(); }));
    EXPECT_EQ(session.errorText(), "Nu s-a putut salva latin.txt: Textul conține caractere care nu pot fi salvate în encoding-ul "
                                   "original ISO-8859-1.");
    // Both refused saves leave the files on the server byte for byte as they were.
    EXPECT_EQ(test::readLocalFile(remote.path() / "at-limit.txt"), std::vector<std::uint8_t>(262144, 'a'));
    EXPECT_EQ(test::readLocalFile(remote.path() / "latin.txt"), bytesOf("caf\xE9"));
}

TEST_P(SFTPSessionPeerTest, TypedNamesWithASlashAreRefused) {
    fs::create_directory(remote.path() / "sub");
    test::writeLocalFile(remote.path() / "keep.txt", bytesOf("k"));
    harness.open();
    harness.connect();
    auto& session = *harness.session;

    // As a path, "sub/inner" would be valid and would create a folder inside `sub`; "../keep.txt"
    // would move the file out of the folder shown. A typed name may only name something in the
    // current folder.
    session.createFolder("sub/inner");
    EXPECT_EQ(session.statusText(), "Create failed");
    session.renameEntry(*harness.entryNamed("keep.txt"), "../keep.txt");
    EXPECT_EQ(session.statusText(), "Rename failed");
    EXPECT_TRUE(session.errorText()->starts_with("Nu s-a putut redenumi keep.txt: "));
    // Lets work that might have been started anyway run out first, so that the check of the
    // folders would catch a request sent in spite of the refusal.
    harness.runUntil([&] { return !session.isBusy(); });
    EXPECT_EQ(test::folderNames(remote.path()), (std::vector<std::string>{"keep.txt", "sub"}));
    EXPECT_TRUE(fs::is_empty(remote.path() / "sub"));

    // Spaces around a typed name are trimmed, so the folder and the event both carry "nou".
    session.createFolder("  nou  ");
    ASSERT_TRUE(harness.runUntil([&] { return harness.hasEvent("Folder created: nou") && !session.isBusy(); }));
    EXPECT_TRUE(fs::is_directory(remote.path() / "nou"));
}

TEST_P(SFTPSessionPeerTest, AFailedReconnectClosesTheSessionItReplaces) {
    harness.open();
    harness.connect();
    auto& session = *harness.session;
    // The session is connected when connect() is called again, and this second opening is made to
    // fail. The old client must not stay open behind a status that says the connection failed.
    harness.failNextOpen = true;
    session.connect();
    ASSERT_TRUE(harness.runUntil([&] { return session.statusText() == "Connection failed"; }));
    EXPECT_TRUE(session.errorText()->starts_with("Nu s-a putut porni sesiunea SFTP: "));
    EXPECT_FALSE(harness.run(session.client().isConnected()));
    EXPECT_EQ(harness.peer.closes(), 1);
    EXPECT_TRUE(harness.hasEvent("SFTP session failed"));
}

TEST_P(SFTPSessionPeerTest, RetargetingToAnotherPortDropsTheListingAndClosesTheClient) {
    fs::create_directory(remote.path() / "a");
    harness.open();
    harness.connect();
    auto& session = *harness.session;
    session.open(*harness.entryNamed("a"));
    ASSERT_TRUE(harness.runUntil([&] { return session.currentPath() == home + "/a" && !session.isBusy(); }));

    auto host = session.host();
    // The port alone makes it another target; host name and request stay the same.
    host.port += 1;
    session.updateTarget(host, harness.peer.request());
    // The visible state is reset within the call itself, while closing the client takes longer and
    // is awaited further down.
    EXPECT_EQ(session.statusText(), "Idle");
    EXPECT_FALSE(session.isConnected());
    EXPECT_TRUE(session.entries().empty());
    EXPECT_EQ(session.currentPath(), ".");
    EXPECT_TRUE(session.backStack().empty());
    ASSERT_TRUE(harness.runUntil([&] { return harness.peer.closes() == 1; }));
    EXPECT_FALSE(harness.run(session.client().isConnected()));
    // No connect starts by itself.
    EXPECT_EQ(harness.resolverInputs.size(), 1u);
}

TEST_P(SFTPSessionPeerTest, DisconnectKeepsTheBannerAndHistory) {
    fs::create_directory(remote.path() / "a");
    harness.open();
    harness.connect();
    auto& session = *harness.session;
    session.open(*harness.entryNamed("a"));
    ASSERT_TRUE(harness.runUntil([&] { return session.currentPath() == home + "/a" && !session.isBusy(); }));
    // The slash makes this name invalid, which is an easy way to get an error banner while the
    // connection keeps working.
    session.createFolder("a/b");
    const auto banner = session.errorText();
    ASSERT_TRUE(banner);

    session.disconnect();
    ASSERT_TRUE(harness.runUntil([&] { return session.statusText() == "Disconnected"; }));
    EXPECT_EQ(harness.peer.closes(), 1);
    // A disconnect clears the listing and the path but keeps the error and the back stack, whereas
    // a change of target empties the back stack too.
    EXPECT_EQ(session.errorText(), banner);
    EXPECT_EQ(session.backStack(), std::vector<std::string>{home});
    EXPECT_EQ(session.currentPath(), ".");
    EXPECT_TRUE(session.entries().empty());
    EXPECT_TRUE(harness.hasEvent("SFTP session disconnected"));
    EXPECT_TRUE(log.contains("SFTP|disconnected session for "));
}

TEST_P(SFTPSessionPeerTest, AFailedListingKeepsTheFolderShown) {
    fs::create_directory(remote.path() / "gone");
    test::writeLocalFile(remote.path() / "stay.txt", bytesOf("s"));
    harness.open();
    harness.connect();
    auto& session = *harness.session;
    // The entry is copied while the folder still exists. The folder is then removed behind the
    // session's back, so the listing shown offers something that can no longer be opened.
    const auto gone = *harness.entryNamed("gone");
    fs::remove(remote.path() / "gone");

    session.open(gone);
    ASSERT_TRUE(harness.runUntil([&] { return session.statusText() == "Folderul curent a rămas deschis" && !session.isBusy(); }));
    ASSERT_TRUE(session.errorText());
    EXPECT_TRUE(session.errorText()->starts_with("Nu s-a putut deschide " + home + "/gone: "));
    EXPECT_TRUE(session.errorText()->ends_with(". Folderul curent a rămas " + home + "."));
    EXPECT_EQ(session.currentPath(), home);
    // Still two entries, the removed folder among them: the old listing stays up, marked as stale.
    // The failed visit adds nothing to the back stack.
    EXPECT_EQ(session.entries().size(), 2u);
    EXPECT_TRUE(session.backStack().empty());
    EXPECT_TRUE(session.isListingStale());
    EXPECT_TRUE(log.contains("SSH|SFTP list failed for " + home + "/gone on "));

    // The next listing finds the session usable and shows the folder again.
    session.refresh();
    ASSERT_TRUE(harness.runUntil([&] { return session.statusText() == "1 intrări" && !session.isBusy(); }));
    EXPECT_FALSE(session.errorText());
    EXPECT_FALSE(session.isListingStale());
}

}  // namespace
}  // namespace kestrix
