#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sftp/SFTPDirectoryEntry.hpp"

class QWidget;

namespace kestrix {

class AppState;
class SFTPSessionViewModel;

// What a delete would remove: how many files and folders, and their names in the given order.
struct SFTPDeleteSummary {
    std::int64_t files = 0;
    std::int64_t folders = 0;
    std::vector<std::string> names;

    friend bool operator==(const SFTPDeleteSummary&, const SFTPDeleteSummary&) = default;
};
SFTPDeleteSummary sftpDeleteSummary(const std::vector<SFTPDirectoryEntry>& entries);

// `body`, then the first names one per line and how many more there are.
std::string sftpWithListedNames(const AppState& state, std::string body, const std::vector<std::string>& names);

// The question's body: the counts, then the first names one per line and how many more there are; with
// folders, that only empty ones can be removed and which of them are not (`nonEmptyFolders`).
std::string sftpDeleteQuestionText(const AppState& state, const SFTPDeleteSummary& summary,
                                   const std::vector<std::string>& nonEmptyFolders = {});

// Asks before deleting: the server has no trash. Only a confirmed question deletes, and it deletes exactly
// the entries it named. Nothing is asked for an empty list. With folders among them the question comes once
// the session has looked into them.
void askToDeleteSFTPEntries(QWidget* parent, AppState& state, SFTPSessionViewModel& session,
                            std::vector<SFTPDirectoryEntry> entries);

}  // namespace kestrix
