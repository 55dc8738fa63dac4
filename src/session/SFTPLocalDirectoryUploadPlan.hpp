#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrix {

// One file of a folder upload.
struct SFTPLocalUploadFile {
    std::filesystem::path localURL;
    std::string remotePath;
    std::uint64_t byteSize = 0;

    friend bool operator==(const SFTPLocalUploadFile&, const SFTPLocalUploadFile&) = default;
};

class SFTPLocalDirectoryUploadPlanError : public std::exception {
public:
    enum class Case { notDirectory, cannotResolveRelativePath };

    static SFTPLocalDirectoryUploadPlanError notDirectory(const std::string& root);
    static SFTPLocalDirectoryUploadPlanError cannotResolveRelativePath(const std::string& item, const std::string& root);

    Case errorCase() const { return case_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    SFTPLocalDirectoryUploadPlanError(Case errorCase, std::string description)
        : case_(errorCase), description_(std::move(description)) {}

    Case case_;
    std::string description_;
};

// What a folder upload makes sure of and sends: remote folders parents first, then the files.
struct SFTPLocalDirectoryUploadPlan {
    std::filesystem::path localRootURL;
    std::string remoteRootPath;
    std::vector<std::string> directories;
    std::vector<SFTPLocalUploadFile> files;

    // Walks the local folder (hidden items included, symbolic links skipped); throws
    // SFTPLocalDirectoryUploadPlanError or the file system's error.
    static SFTPLocalDirectoryUploadPlan make(const std::filesystem::path& localRoot, const std::string& remoteRoot);

    std::uint64_t totalBytes() const;

    friend bool operator==(const SFTPLocalDirectoryUploadPlan&, const SFTPLocalDirectoryUploadPlan&) = default;
};

// Size of a local file; 0 when it cannot be told.
std::uint64_t localFileByteSize(const std::filesystem::path& path);

// Orders of a plan: folders with fewer components first, then by name; files by remote path. Case
// does not matter; the user's locale orders the letters.
void sortUploadPlanDirectories(std::vector<std::string>& directories);
void sortUploadPlanFiles(std::vector<SFTPLocalUploadFile>& files);

// -1, 0 or 1: `a` against `b` without regard to case, in the user's locale.
int compareIgnoringCase(std::string_view a, std::string_view b);

}  // namespace kestrix
