/*
 * Walks a local folder and produces a sorted plan of the remote folders to create and the files to
 * send, without contacting a server. The walk in make maps each item to a remote path, collects
 * folders in a set and files in a list, and then hands both to the sort functions. Both sorts rely
 * on compareIgnoringCase, which uses an ICU collator kept per thread and falls back to a plain
 * byte comparison. File sizes are recorded during the walk, so totalBytes reflects that moment.
 */
#include "session/SFTPLocalDirectoryUploadPlan.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <system_error>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include "session/SFTPRemotePath.hpp"

namespace kestrix {

namespace fs = std::filesystem;

namespace {

// Secondary strength ignores case but still tells accents apart: "a" equals "A", while "a" and "ă"
// differ. A null result is allowed and sends compareIgnoringCase to its fallback.
std::unique_ptr<icu::Collator> makeCollator() {
    UErrorCode status = U_ZERO_ERROR;
    // The POSIX locale's tailoring orders by code point, which would not ignore case.
    auto locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) return nullptr;
    collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

// Counts runs of characters between slashes, so leading, trailing and doubled slashes add nothing:
// "/a//b/" gives 2 and "/" gives 0.
std::size_t componentCount(std::string_view path) {
    std::size_t count = 0;
    bool inPart = false;
    for (const char c : path) {
        if (c == '/') {
            inPart = false;
        } else if (!inPart) {
            inPart = true;
            ++count;
        }
    }
    return count;
}

}  // namespace

int compareIgnoringCase(std::string_view a, std::string_view b) {
    // The collator is built on a thread's first call and kept until that thread ends, so a later
    // change of the default locale does not reach it.
    thread_local const auto collator = makeCollator();
    if (collator) {
        UErrorCode status = U_ZERO_ERROR;
        const auto result = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                  icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status)) return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
    }
    // Fallback without ICU: bytes are compared after tolower, and if one text is a prefix of the
    // other, the shorter comes first, as with "ab" before "ABC". The cast to unsigned char is
    // needed because tolower is undefined for negative values other than EOF.
    const auto n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = std::tolower(static_cast<unsigned char>(a[i]));
        const auto y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// A parent has fewer components than its children, so sorting by count puts it first: "/srv/b" (2)
// precedes "/srv/a/x" (3). Creating folders in this order finds each parent in place. The sort is
// stable, so names differing just in case keep their incoming order.
void sortUploadPlanDirectories(std::vector<std::string>& directories) {
    std::stable_sort(directories.begin(), directories.end(), [](const std::string& a, const std::string& b) {
        const auto ca = componentCount(a);
        const auto cb = componentCount(b);
        if (ca != cb) return ca < cb;
        return compareIgnoringCase(a, b) < 0;
    });
}

void sortUploadPlanFiles(std::vector<SFTPLocalUploadFile>& files) {
    std::stable_sort(files.begin(), files.end(), [](const SFTPLocalUploadFile& a, const SFTPLocalUploadFile& b) {
        return compareIgnoringCase(a.remotePath, b.remotePath) < 0;
    });
}

SFTPLocalDirectoryUploadPlanError SFTPLocalDirectoryUploadPlanError::notDirectory(const std::string& root) {
    return SFTPLocalDirectoryUploadPlanError(Case::notDirectory, "Calea locală nu este un folder: " + root);
}

SFTPLocalDirectoryUploadPlanError SFTPLocalDirectoryUploadPlanError::cannotResolveRelativePath(const std::string& item,
                                                                                               const std::string& root) {
    return SFTPLocalDirectoryUploadPlanError(Case::cannotResolveRelativePath,
                                             "Nu s-a putut calcula calea relativă pentru " + item + " din " + root + ".");
}

// Uses the error_code overload so that a missing or unreadable file does not throw. A result of 0
// can therefore mean an empty file or a failure.
std::uint64_t localFileByteSize(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

std::uint64_t SFTPLocalDirectoryUploadPlan::totalBytes() const {
    std::uint64_t total = 0;
    for (const auto& file : files) total += file.byteSize;
    return total;
}

SFTPLocalDirectoryUploadPlan SFTPLocalDirectoryUploadPlan::make(const fs::path& localRoot, const std::string& remoteRoot) {
    // lexically_normal works on the text alone: "a/./b/../c" becomes "a/c" without looking at the
    // disk or resolving links.
    const auto root = localRoot.lexically_normal();
    auto rootText = root.string();
    while (rootText.size() > 1 && rootText.back() == '/') rootText.pop_back();
    // The root itself may be a link to a folder; its items are not.
    if (!fs::is_directory(fs::status(root))) throw SFTPLocalDirectoryUploadPlanError::notDirectory(rootText);

    // Starting with the remote root keeps it in the plan even when the local folder is empty. The
    // set also drops duplicate paths.
    std::set<std::string> folders{remoteRoot};
    std::vector<SFTPLocalUploadFile> files;
    // The trailing slash keeps a sibling such as "/home/docs2" from matching the root
    // "/home/docs". The root "/" already ends with one, and adding another would make "//", which
    // no normalised item starts with.
    const auto prefix = rootText.ends_with('/') ? rootText : rootText + "/";
    for (auto walk = fs::recursive_directory_iterator(root, fs::directory_options::none); walk != fs::recursive_directory_iterator();
         ++walk) {
        const auto& item = *walk;
        const auto itemPath = item.path().lexically_normal().string();
        if (!itemPath.starts_with(prefix)) throw SFTPLocalDirectoryUploadPlanError::cannotResolveRelativePath(itemPath, rootText);
        // With the root "/home/docs", the item "/home/docs/a/b.txt" leaves "a/b.txt", which is
        // then placed below remoteRoot.
        const auto remote = remotePathForRelativePath(remoteRoot, std::string_view(itemPath).substr(prefix.size()));
        // symlink_status describes the link itself where status would describe its target, so the
        // link test has to use it.
        const auto own = item.symlink_status();
        if (fs::is_symlink(own)) {
            // A link is neither listed nor entered, so a linked folder cannot bring in items from
            // elsewhere or send the walk round in a circle.
            if (item.is_directory()) walk.disable_recursion_pending();
            continue;
        }
        if (fs::is_directory(own)) {
            // Empty folders get an entry too. Items that are neither folder nor regular file, such
            // as sockets and pipes, match no branch and are left out.
            folders.insert(remote);
        } else if (fs::is_regular_file(own)) {
            // This file_size throws on failure, unlike localFileByteSize, so a file whose size
            // cannot be read ends the whole plan.
            files.push_back(SFTPLocalUploadFile{item.path(), remote, static_cast<std::uint64_t>(item.file_size())});
        }
    }

    SFTPLocalDirectoryUploadPlan plan;
    plan.localRootURL = root;
    plan.remoteRootPath = remoteRoot;
    // The set yields plain byte order, where "/srv/a/x" comes before "/srv/b"; the sort that
    // follows establishes the order by depth.
    plan.directories.assign(folders.begin(), folders.end());
    sortUploadPlanDirectories(plan.directories);
    plan.files = std::move(files);
    sortUploadPlanFiles(plan.files);
    return plan;
}

}  // namespace kestrix
