#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include "session/SFTPSessionViewModel.hpp"
#include "sftp/SFTPDirectoryEntry.hpp"

namespace kestrix {

class Clipboard;

// What the file type bits of the permissions say; `unknown` without permissions.
enum class SFTPEntryKind { directory, symbolicLink, file, unknown };
SFTPEntryKind sftpEntryKind(const SFTPFileAttributes& attributes);
QString sftpEntryIcon(SFTPEntryKind kind);

// Sizes in KB, MB or GB with 1000 bytes to the KB, in the locale's digits ("Zero KB" for nothing).
QString sftpByteCountText(std::uint64_t bytes, const QLocale& locale);
// Abbreviated date and short time of the locale, in `zone`.
QString sftpModificationText(SFTPFileAttributes::TimePoint time, const QLocale& locale, const QTimeZone& zone);

// The texts of one row. Directories show no size, carry the folder badge and the accent name colour.
struct SFTPFileRowTexts {
    QString icon;
    QString name;
    QString permissions;
    std::optional<QString> size;
    std::optional<QString> modified;
    bool isDirectory = false;

    friend bool operator==(const SFTPFileRowTexts&, const SFTPFileRowTexts&) = default;
};
SFTPFileRowTexts sftpFileRowTexts(const SFTPDirectoryEntry& entry, const QLocale& locale, const QTimeZone& zone);

// The counts the selection buttons and the context menu depend on.
struct SFTPSelectionCounts {
    std::size_t visible = 0;
    std::size_t selected = 0;
    std::size_t visibleSelected = 0;

    bool allVisibleSelected() const { return visible > 0 && visibleSelected == visible; }
    static SFTPSelectionCounts of(const SFTPSessionViewModel& session);
};

// Keys of the localized labels.
std::string_view sftpSelectAllLabel(const SFTPSelectionCounts& counts);
std::string_view sftpDeleteSelectionLabel(const SFTPSelectionCounts& counts);
// Select-all shows while something is visible, delete while something is selected, hidden or not.
bool sftpShowsSelectAll(const SFTPSelectionCounts& counts);
bool sftpShowsDeleteSelection(const SFTPSelectionCounts& counts);

enum class SFTPFileMenuAction { toggleSelectAll, deleteSelection, separator, open, viewEdit, download, rename, copyPath, deleteEntry };
struct SFTPFileMenuItem {
    SFTPFileMenuAction action;
    std::string_view title;  // a localization key; empty for the separator
    bool destructive = false;

    friend bool operator==(const SFTPFileMenuItem&, const SFTPFileMenuItem&) = default;
};
// The context menu of a row, top to bottom.
std::vector<SFTPFileMenuItem> sftpFileContextMenuItems(bool isDirectory, const SFTPSelectionCounts& counts);

struct SFTPSortMenuItem {
    SFTPSessionViewModel::SortMode mode;
    std::string_view title;  // a localization key
    bool checked = false;

    friend bool operator==(const SFTPSortMenuItem&, const SFTPSortMenuItem&) = default;
};
std::vector<SFTPSortMenuItem> sftpSortMenuItems(SFTPSessionViewModel::SortMode current);

// What a drop turns into: the local files and folders to upload, in the order dropped, and how every other
// item reads (a remote or non-file URL, a file URL naming another machine, a missing path, a device, socket
// or pipe).
struct SFTPDropPlan {
    std::vector<std::filesystem::path> uploads;
    std::vector<QString> refused;
};
SFTPDropPlan sftpDropPlan(const QList<QUrl>& urls);

// The screen actions on the session's selection and entries.
void sftpClearSelection(SFTPSessionViewModel& session);
// Clears the whole selection when every visible entry is selected, else selects exactly the visible ones.
void sftpToggleSelectAll(SFTPSessionViewModel& session);
// Where the entry lives on the server: its path when the server sent an absolute one, else its name in the
// folder it was listed in (a listing carries bare names).
std::string sftpEntryRemotePath(const SFTPDirectoryEntry& entry, std::string_view folder);
// The entry's full remote path replaces the clipboard's contents.
void sftpCopyPath(Clipboard& clipboard, const SFTPDirectoryEntry& entry, std::string_view folder);

}  // namespace kestrix
