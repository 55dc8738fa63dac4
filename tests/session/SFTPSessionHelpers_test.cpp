/*
 * Pins down the plain functions and value types an SFTP session leans on: remote paths, error
 * texts, sorting, transfer progress, preview encodings and upload plans. Most tests walk a table
 * of inputs and expected results, whose label is printed when a row fails. Small builders below
 * turn short literals into directory entries and bytes. None of the tests talks to a server; the
 * last one creates a session but never connects it, and only changes its target.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/system/system_error.hpp>

#include "SFTPTestSupport.hpp"
#include "session/SFTPErrorClassification.hpp"
#include "session/SFTPLocalDirectoryUploadPlan.hpp"
#include "session/SFTPPreviewDocument.hpp"
#include "session/SFTPRemotePath.hpp"
#include "session/SFTPSessionViewModel.hpp"
#include "sftp/SFTPError.hpp"
#include "ssh/core/SSHError.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;
using Mode = SFTPSessionViewModel::SortMode;

// The text has no word about cryptography, so the row using this type covers a failure that its
// message alone does not give away, next to the one whose message says "cryptokit".
struct CryptoKitFailure : std::exception {
    const char* what() const noexcept override { return "The operation couldn't be completed."; }
};

// Keeps the pointer and not a copy of the text, so the text must outlive every copy of the
// exception; the string literals used here do.
struct PlainFailure : std::exception {
    explicit PlainFailure(const char* text) : text_(text) {}
    const char* what() const noexcept override { return text_; }
    const char* text_;
};

// The start folder "." adds nothing to a joined path, so "notes" stays "notes" and does not become
// "./notes". A trailing slash does not count as a level: the parent of "/var/log/" is "/var".
// Going up from "." or from a single relative part ends at "/", and surplus slashes in a relative
// path vanish, so "/a//b/" gives "a/b".
TEST(SFTPRemotePath, JoinParentAndRelativePlacement) {
    struct Case {
        const char* shows;
        std::string result;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"join under the root", joinRemotePath("/", "etc"), "/etc"},
        {"join under the start folder", joinRemotePath(".", "notes"), "notes"},
        {"join under a folder", joinRemotePath("/var", "log"), "/var/log"},
        {"join under a folder with a slash", joinRemotePath("/var/", "log"), "/var/log"},
        {"parent of the root", parentRemotePath("/"), "/"},
        {"parent under the root", parentRemotePath("/etc"), "/"},
        {"parent deeper", parentRemotePath("/var/log/apt"), "/var/log"},
        {"parent with a trailing slash", parentRemotePath("/var/log/"), "/var"},
        {"parent of the start folder", parentRemotePath("."), "/"},
        {"parent of one relative part", parentRemotePath("docs"), "/"},
        {"relative under the root", remotePathForRelativePath("/", "a/b"), "/a/b"},
        {"relative under the start folder", remotePathForRelativePath(".", "/a//b/"), "a/b"},
        {"relative under a folder", remotePathForRelativePath("/up/tree", "l1/x.txt"), "/up/tree/l1/x.txt"},
        {"empty relative path", remotePathForRelativePath("/up", ""), "/up"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.shows;
}

TEST(SFTPRemotePath, OnlyOnePlainComponentIsALocalFileName) {
    // Only "." and ".." are special, so "..." and ".hidden" pass. The last row gives its length
    // because a plain literal would end at the zero byte and leave just "a", which is an accepted
    // name.
    const std::vector<std::pair<std::string, bool>> cases{
        {"report.txt", true}, {".hidden", true}, {"...", true}, {"a b", true},
        {"", false}, {".", false}, {"..", false}, {"a/b", false}, {"../x", false}, {"/", false},
        {"/etc/passwd", false}, {std::string("a\0b", 3), false},
    };
    for (const auto& [name, accepted] : cases) EXPECT_EQ(isSingleFileNameComponent(name), accepted) << name;
}

// Checks two separate answers for each error: the text shown to the user, and whether the session
// is beyond use. Both cryptographic failures have their own text replaced by a general one, while
// the other rows keep theirs.
TEST(SFTPErrorClassification, MessagesAndStaleSessions) {
    struct Case {
        const char* shows;
        std::exception_ptr error;
        std::string message;
        bool stale;
    };
    const std::string desync = "Conexiunea SFTP s-a desincronizat. Reîncearcă operația.";
    // Two rows mark how narrow the match has to be: "Sesiunea SSH nu este conectată" is stale but
    // "Clientul nu este conectat" is not, so looking for the shorter "nu este conectat" would
    // wrongly catch both. The tag and decryption rows use capitals, so matching must not depend on
    // case.
    const std::vector<Case> cases{
        {"not connected", std::make_exception_ptr(SFTPError::notConnected()), "Sesiunea SFTP nu este conectată.", true},
        {"server refusal", std::make_exception_ptr(SFTPError::status(3, "Permission denied")),
         SFTPError::status(3, "Permission denied").description(), false},
        {"crypto type", std::make_exception_ptr(CryptoKitFailure()), desync, true},
        {"crypto description", std::make_exception_ptr(PlainFailure("cryptokit said no")), desync, true},
        {"closed by the remote host", std::make_exception_ptr(PlainFailure("Socket-ul a fost închis de host-ul remote")),
         "Socket-ul a fost închis de host-ul remote", true},
        {"authentication tag", std::make_exception_ptr(PlainFailure("Bad Authentication Tag")), "Bad Authentication Tag", true},
        {"decryption", std::make_exception_ptr(PlainFailure("DECRYPTION FAILED")), "DECRYPTION FAILED", true},
        {"interrupted", std::make_exception_ptr(SSHError::disconnected("Canalul remote s-a închis")),
         SSHError::disconnected("Canalul remote s-a închis").description(), true},
        {"SSH session gone", std::make_exception_ptr(SSHError::readFailed("Sesiunea SSH nu este conectată")),
         SSHError::readFailed("Sesiunea SSH nu este conectată").description(), true},
        {"masculine ending", std::make_exception_ptr(PlainFailure("Clientul nu este conectat")), "Clientul nu este conectat", false},
        {"missing context", std::make_exception_ptr(SSHError::authenticationFailed("Contextul aplicației nu mai este disponibil.")),
         SSHError::authenticationFailed("Contextul aplicației nu mai este disponibil.").description(), false},
        {"file system", std::make_exception_ptr(PlainFailure("No such file")), "No such file", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sftpErrorMessage(c.error), c.message) << c.shows;
        EXPECT_EQ(isStaleSFTPSessionError(c.error), c.stale) << c.shows;
    }
}

// Builds a listing row with only the attributes a sort looks at. Without permissions nothing in
// the entry says it is a folder, so the folder argument then has no effect.
SFTPDirectoryEntry entry(std::string name, bool folder, std::optional<std::uint64_t> size = std::nullopt,
                         std::optional<int> modified = std::nullopt, bool withPermissions = true) {
    SFTPDirectoryEntry value;
    // Copied before the name is moved from on the next line; the other way round the path would be
    // taken from a moved-from string.
    value.path = name;
    value.name = std::move(name);
    // Octal modes whose leading digits give the type: 040755 is a folder and 0100644 a regular
    // file.
    if (withPermissions) value.attributes.permissions = folder ? 040755 : 0100644;
    value.attributes.size = size;
    if (modified) value.attributes.modificationTime = std::chrono::system_clock::time_point(std::chrono::seconds(*modified));
    return value;
}

std::vector<std::string> names(const std::vector<SFTPDirectoryEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& value : entries) out.push_back(value.name);
    return out;
}

// Entries known to be folders come first in every mode, and the ".." row is dropped even when the
// search is "..". The entry "nodir" has no permissions and is therefore sorted among the files.
TEST(SFTPSessionSorting, FoldersLeadEveryModeAndTheSearchTrims) {
    const std::vector<SFTPDirectoryEntry> listed{
        entry("..", true), entry("beta", true), entry("Alpha", true), entry("c.log", false, 30, 300),
        entry("a.txt", false, 10, 100), entry("B.bin", false, std::nullopt, std::nullopt), entry("zero", false, 0, 200),
        entry("nodir", true, 99, 50, false),
    };
    struct Case {
        Mode mode;
        std::string search;
        std::vector<std::string> expected;
    };
    // An entry without a date goes last in both directions: B.bin follows nodir (50) under newest
    // and c.log (300) under oldest. A missing size ranks level with 0, so B.bin stands just before
    // zero both for largest and for smallest. Folders here have neither value and keep their
    // listed order, beta before Alpha, in those four modes. Searches are trimmed and ignore case:
    // blanks alone show everything, and " LP " finds Alpha.
    const std::vector<Case> cases{
        {Mode::nameAscending, "", {"Alpha", "beta", "a.txt", "B.bin", "c.log", "nodir", "zero"}},
        {Mode::nameDescending, "", {"beta", "Alpha", "zero", "nodir", "c.log", "B.bin", "a.txt"}},
        {Mode::dateNewest, "", {"beta", "Alpha", "c.log", "zero", "a.txt", "nodir", "B.bin"}},
        {Mode::dateOldest, "", {"beta", "Alpha", "nodir", "a.txt", "zero", "c.log", "B.bin"}},
        {Mode::sizeLargest, "", {"beta", "Alpha", "nodir", "c.log", "a.txt", "B.bin", "zero"}},
        {Mode::sizeSmallest, "", {"beta", "Alpha", "B.bin", "zero", "a.txt", "c.log", "nodir"}},
        {Mode::nameAscending, "  \n ", {"Alpha", "beta", "a.txt", "B.bin", "c.log", "nodir", "zero"}},
        {Mode::nameAscending, " LP ", {"Alpha"}},
        {Mode::nameAscending, "..", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(visibleSFTPEntries(listed, c.search, c.mode)), c.expected) << toString(c.mode) << " '" << c.search << "'";
    }
}

// A remote folder can be created only once its parent exists, so depth decides before the name:
// "/r/b" comes ahead of "/r/a/x" although its name sorts later. Within one depth the order is by
// name.
TEST(SFTPSessionSorting, UploadPlanListsShallowFoldersFirst) {
    std::vector<std::string> folders{"/r/z/deep", "/r", "/r/b", "/r/A", "/r/a/x"};
    sortUploadPlanDirectories(folders);
    EXPECT_EQ(folders, (std::vector<std::string>{"/r", "/r/A", "/r/b", "/r/a/x", "/r/z/deep"}));
}

TEST(SFTPTransferItem, ProgressIsCappedAndFollowsTheStateWithoutATotal) {
    struct Case {
        std::optional<std::uint64_t> total;
        std::uint64_t moved;
        SFTPTransferItem::State state;
        double expected;
    };
    using State = SFTPTransferItem::State;
    // With the total missing or 0 there is nothing to divide by, so progress is 1 for a succeeded
    // item and 0 for the running and failed ones. Otherwise 25 of 100 gives 0.25, and 150 of 100,
    // as when a file grows during the transfer, stops at 1.
    const std::vector<Case> cases{
        {std::nullopt, 5, State::succeeded, 1.0}, {0, 5, State::succeeded, 1.0}, {std::nullopt, 5, State::running, 0.0},
        {0, 0, State::failed, 0.0},               {100, 25, State::running, 0.25}, {100, 150, State::running, 1.0},
    };
    for (const auto& c : cases) {
        SFTPTransferItem item;
        item.totalBytes = c.total;
        item.transferredBytes = c.moved;
        item.state = c.state;
        EXPECT_DOUBLE_EQ(item.progress(), c.expected);
    }
    // Two items differ as soon as their detail text does, so a comparison notices a change of
    // message even when state and byte counts stay the same.
    SFTPTransferItem a;
    auto b = a;
    b.detailText = "x";
    EXPECT_NE(a, b);
}

// Goes by the length of the view, so zero bytes inside the text are kept.
std::vector<std::uint8_t> bytes(std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// A byte order mark decides first, then zero bytes, then whether the input is valid UTF-8; Latin-1
// is the last resort. Once a UTF-8 mark is found, invalid bytes after it are a failure and do not
// fall through to Latin-1.
TEST(SFTPPreviewText, EncodingIsToldByMarksZerosAndDecoding) {
    using E = SFTPPreviewTextEncoding;
    struct Case {
        const char* shows;
        std::string input;
        std::optional<std::string> text;
        E encoding;
    };
    // Without a mark, the place of the zeros tells the byte order: "a\0b\0" has them at 1 and 3,
    // so little endian, and "\0a\0b" at 0 and 2, so big endian. Input with zeros is refused when
    // it is only 2 bytes long, has an odd length, or holds too few of them, as with one in 20
    // bytes. Literals with zeros inside need their explicit length.
    const std::vector<Case> cases{
        {"empty", "", "", E::utf8(false)},
        {"UTF-8 with mark", "\xEF\xBB\xBFhi \xC8\x99", "hi \u0219", E::utf8(true)},
        {"mark then invalid UTF-8", "\xEF\xBB\xBF\xC3(", std::nullopt, E::utf8(true)},
        {"UTF-16 LE with mark", std::string("\xFF\xFEh\0i\0", 6), "hi", E::utf16LittleEndian(true)},
        {"UTF-16 BE with mark", std::string("\xFE\xFF\0h\0i", 6), "hi", E::utf16BigEndian(true)},
        {"UTF-16 LE guessed", std::string("a\0b\0", 4), "ab", E::utf16LittleEndian(false)},
        {"UTF-16 BE guessed", std::string("\0a\0b", 4), "ab", E::utf16BigEndian(false)},
        {"zero byte, too short", std::string("a\0", 2), std::nullopt, E::utf8(false)},
        {"zero byte, odd length", std::string("a\0b\0c", 5), std::nullopt, E::utf8(false)},
        {"zero bytes too rare", std::string("abcdefgh\0j", 10) + "klmnopqrst", std::nullopt, E::utf8(false)},
        {"plain UTF-8", "caf\xC3\xA9", "caf\u00e9", E::utf8(false)},
        {"Latin-1 fallback", "caf\xE9", "caf\u00e9", E::isoLatin1()},
    };
    for (const auto& c : cases) {
        const auto decoded = decodePreviewText(bytes(c.input));
        // Stops the test on a mismatch, since the lines below read the decoded value or the
        // expected text without checking again.
        ASSERT_EQ(decoded.has_value(), c.text.has_value()) << c.shows;
        // For refused input the encoding column is not compared; it only fills the row.
        if (!decoded) continue;
        EXPECT_EQ(decoded->first, *c.text) << c.shows;
        EXPECT_EQ(decoded->second, c.encoding) << c.shows;
        // What was read is written back byte for byte.
        EXPECT_EQ(c.encoding.encode(decoded->first), c.input) << c.shows;
    }
}

TEST(SFTPPreviewText, TitlesAndWhatEachEncodingCanHold) {
    using E = SFTPPreviewTextEncoding;
    EXPECT_EQ(E::utf8(false).title(), "UTF-8");
    EXPECT_EQ(E::utf16LittleEndian(true).title(), "UTF-16 LE BOM");
    EXPECT_EQ(E::utf16BigEndian(false).title(), "UTF-16 BE");
    EXPECT_EQ(E::isoLatin1().title(), "ISO-8859-1");
    // This character lies beyond the 16-bit range and becomes the pair D83D DE00; with the low
    // byte of each unit first, that is 3D D8 00 DE.
    EXPECT_EQ(E::utf16LittleEndian(false).encode("\U0001F600"), std::string("\x3D\xD8\x00\xDE", 4));
    // Latin-1 has no code for this letter, and the result is empty instead of holding a
    // substitute, so a save cannot quietly change the text.
    EXPECT_FALSE(E::isoLatin1().encode("\u0219"));

    // Saving goes through the encoding the document was read with, so a character typed in later
    // may not fit. The error names that encoding for the user.
    SFTPPreviewDocument document;
    document.encoding = E::isoLatin1();
    document.text = "\u0219";
    try {
        (void)document.encodedData();
        // Reached only when nothing was thrown; without it the test would pass in that case.
        ADD_FAILURE() << "encoded";
    } catch (const SFTPPreviewSaveError& error) {
        EXPECT_EQ(error.description(), "Textul conține caractere care nu pot fi salvate în encoding-ul original ISO-8859-1.");
    }
    document.isTruncated = true;
    EXPECT_THROW((void)document.encodedData(), SFTPPreviewSaveError);
}

TEST(SFTPLocalDirectoryUploadPlan, WalksHiddenFilesSkipsLinksAndOrdersParentsFirst) {
    test::TemporaryDirectory scratch{"plan"};
    const auto root = scratch.path() / "up";
    fs::create_directories(root / "b" / "deep");
    fs::create_directories(root / "a");
    test::writeLocalFile(root / ".hidden", bytes("hh"));
    test::writeLocalFile(root / "b" / "deep" / "z.txt", bytes("zzz"));
    test::writeLocalFile(root / "a" / "y.txt", bytes("y"));
    // One link to a file and one to a folder, and neither may show up in the plan. Following the
    // folder link would plan z.txt a second time under "linked".
    fs::create_symlink(root / ".hidden", root / "a" / "link");
    fs::create_directory_symlink(root / "b", root / "linked");

    const auto plan = SFTPLocalDirectoryUploadPlan::make(root, "/srv/up");
    // The remote root is part of the plan and comes first, followed by the folders level by level,
    // so creating them in this order always finds the parent in place.
    EXPECT_EQ(plan.directories, (std::vector<std::string>{"/srv/up", "/srv/up/a", "/srv/up/b", "/srv/up/b/deep"}));
    std::vector<std::string> remote;
    for (const auto& file : plan.files) remote.push_back(file.remotePath);
    EXPECT_EQ(remote, (std::vector<std::string>{"/srv/up/.hidden", "/srv/up/a/y.txt", "/srv/up/b/deep/z.txt"}));
    // Two bytes from .hidden, one from y.txt and three from z.txt; a followed link would raise the
    // sum.
    EXPECT_EQ(plan.totalBytes(), 6u);

    // A relative remote root stays relative: no slash is put in front of "a" or "a/y.txt".
    const auto relative = SFTPLocalDirectoryUploadPlan::make(root / "a", "a");
    EXPECT_EQ(relative.directories, std::vector<std::string>{"a"});
    ASSERT_EQ(relative.files.size(), 1u);
    EXPECT_EQ(relative.files[0].remotePath, "a/y.txt");

    try {
        (void)SFTPLocalDirectoryUploadPlan::make(root / ".hidden", "/x");
        ADD_FAILURE() << "planned a file";
    } catch (const SFTPLocalDirectoryUploadPlanError& error) {
        EXPECT_EQ(error.errorDescription(), "Calea locală nu este un folder: " + (root / ".hidden").string());
    }
    // A file that cannot be found counts as 0 bytes and does not throw.
    EXPECT_EQ(localFileByteSize(root / "missing"), 0u);
}

// Covers a session that has never connected: its starting values, and which changes of host or
// credentials count as a new target.
TEST(SFTPSessionViewModel, NewSessionAndTargetChanges) {
    boost::asio::io_context io;
    SFTPSessionViewModel::Configuration configuration;
    configuration.host.address = "Server.example";
    configuration.host.user = "ana";
    configuration.host.port = 22;
    configuration.request.authMethod = SSHAuthMethod::password("first");
    configuration.client = std::make_shared<SFTPClient>(io.get_executor());
    const auto session = SFTPSessionViewModel::create(io.get_executor(), configuration);
    EXPECT_EQ(session->statusText(), "Idle");
    EXPECT_EQ(session->currentPath(), ".");
    EXPECT_EQ(session->sortMode(), Mode::nameAscending);
    EXPECT_TRUE(session->isTransferQueueExpanded());
    // The configuration holds the password "first", but the session hands out its request with the
    // secret blanked and only the method kept.
    EXPECT_EQ(session->request().authMethod, SSHAuthMethod::password(""));

    // Counts announcements that the transfer list changed, which this test takes as the sign that
    // the session was reset for a new target.
    int resets = 0;
    // Declared after the counter and so disconnected before it goes, which keeps the handler from
    // touching a dead variable.
    boost::signals2::scoped_connection connection = session->changed.connect([&](SFTPSessionViewModel::Property property) {
        if (property == SFTPSessionViewModel::Property::transferItems) ++resets;
    });
    struct Case {
        const char* shows;
        std::string address;
        std::int64_t port;
        SSHAuthMethod auth;
        bool change;
    };
    // The rows run in order on one session, so each is compared with the target the row before
    // left behind: port 2222 is a change the first time and none the second. Host names match
    // without regard to case. A new password alone is a change, although the request the session
    // shows would look the same.
    const std::vector<Case> cases{
        {"address in other case", "server.EXAMPLE", 22, SSHAuthMethod::password("first"), false},
        {"another port", "server.example", 2222, SSHAuthMethod::password("first"), true},
        {"same again", "server.example", 2222, SSHAuthMethod::password("first"), false},
        {"only the password", "server.example", 2222, SSHAuthMethod::password("second"), true},
        {"another method", "server.example", 2222, SSHAuthMethod::agent(), true},
    };
    for (const auto& c : cases) {
        auto host = configuration.host;
        host.address = c.address;
        host.port = c.port;
        auto request = configuration.request;
        request.authMethod = c.auth;
        // The count runs on through the rows, so only a difference from this value matters; one
        // change may be announced more than once.
        const auto before = resets;
        session->updateTarget(host, request);
        EXPECT_EQ(resets != before, c.change) << c.shows;
        // The new spelling of the address is taken over even in the row that does not count as a
        // change.
        EXPECT_EQ(session->host().address, c.address) << c.shows;
        EXPECT_EQ(session->request().authMethod, c.auth.removingSecrets()) << c.shows;
    }
    // Lets work posted by the target changes finish before the context is destroyed. There is no
    // work guard here, so the call returns as soon as nothing is left, well before the 5 seconds
    // if possible.
    io.run_for(std::chrono::seconds(5));
}

}  // namespace
}  // namespace kestrix
