/*
 * Turns a remote directory listing into the texts, labels and menus of a file list, and turns user
 * actions into selection changes, an upload plan or a copied path. Nothing is kept between calls:
 * the functions work from their arguments, and the session holds the selection. The counts are
 * taken once, and the label, visibility and context menu functions then decide from that snapshot.
 * A row's texts start from the file type bits, which settle its icon and whether it may show a
 * size.
 */
#include "ui/sftp/SFTPFileListState.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include <QDateTime>
#include <QRegularExpression>

#include "platform/Clipboard.hpp"
#include "session/SFTPRemotePath.hpp"
#include "ui/widgets/KestrixUIText.hpp"

namespace kestrix {

namespace fs = std::filesystem;

SFTPEntryKind sftpEntryKind(const SFTPFileAttributes& attributes) {
    if (!attributes.permissions) return SFTPEntryKind::unknown;
    // The top four of the sixteen mode bits hold the POSIX file type: 0x41ED, a directory with
    // rights 0755, gives 0x4000. Devices, sockets, pipes and modes without type bits reach the
    // default and count as files.
    switch (*attributes.permissions & 0xF000u) {
    case 0x4000u: return SFTPEntryKind::directory;
    case 0xA000u: return SFTPEntryKind::symbolicLink;
    default: return SFTPEntryKind::file;
    }
}

QString sftpEntryIcon(SFTPEntryKind kind) {
    switch (kind) {
    case SFTPEntryKind::directory: return QStringLiteral("📁");
    case SFTPEntryKind::symbolicLink: return QStringLiteral("🔗");
    case SFTPEntryKind::file:
    case SFTPEntryKind::unknown: break;
    }
    return QStringLiteral("📄");
}

namespace {

// `hundredths` / 100 with at most `decimals` places and no trailing zeros.
QString trimmedNumber(long long scaled, int decimals, const QLocale& locale) {
    long long unit = 1;
    for (int i = 0; i < decimals; ++i) unit *= 10;
    int shown = decimals;
    long long rest = scaled % unit;
    // Each trailing zero of the fraction costs one place: 1250 with two decimals has unit 100 and
    // rest 50, so one place remains and the text is 12.5, while 1200 loses both places and reads
    // 12.
    while (shown > 0 && rest % 10 == 0) {
        rest /= 10;
        --shown;
    }
    if (rest == 0) shown = 0;
    return locale.toString(static_cast<double>(scaled) / static_cast<double>(unit), 'f', shown);
}

}  // namespace

QString sftpByteCountText(std::uint64_t bytes, const QLocale& locale) {
    if (bytes == 0) return uiText("Zero KB");
    const auto value = static_cast<double>(bytes);
    // Sizes from 1 to 499 bytes round to 0 and are lifted to 1, so only an empty file reads as
    // zero.
    const auto kilobytes = std::max(1LL, std::llround(value / 1e3));
    if (kilobytes < 1000) return locale.toString(kilobytes) + QStringLiteral(" KB");
    // The limits test the rounded value, so no unit reaches 1000 before the next takes over:
    // 999500 bytes round to 1000 KB and come out as 1 MB, and 999950000 bytes come out as 1 GB.
    const auto tenthsOfMegabytes = std::llround(value / 1e5);
    if (tenthsOfMegabytes < 10000) return trimmedNumber(tenthsOfMegabytes, 1, locale) + QStringLiteral(" MB");
    return trimmedNumber(std::llround(value / 1e7), 2, locale) + QStringLiteral(" GB");
}

QString sftpModificationText(SFTPFileAttributes::TimePoint time, const QLocale& locale, const QTimeZone& zone) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const auto moment = QDateTime::fromMSecsSinceEpoch(milliseconds, zone);
    // The locale's long date without the weekday and with the month's short name.
    auto format = locale.dateFormat(QLocale::LongFormat);
    // Four d's are the weekday's full name, and its punctuation and spaces go with it: "dddd, MMMM
    // d, yyyy" ends up as "MMM d, yyyy". The single d of the day number does not match.
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QRegularExpression(QStringLiteral("M{4}")), QStringLiteral("MMM"));
    format = format.trimmed();
    // Hours and minutes: some locales' short time still carries seconds.
    auto timeFormat = locale.timeFormat(QLocale::ShortFormat);
    timeFormat.remove(QRegularExpression(QStringLiteral("[:.]s+")));
    return locale.toString(moment.date(), format) + QStringLiteral(", ") + locale.toString(moment.time(), timeFormat);
}

SFTPFileRowTexts sftpFileRowTexts(const SFTPDirectoryEntry& entry, const QLocale& locale, const QTimeZone& zone) {
    const auto kind = sftpEntryKind(entry.attributes);
    SFTPFileRowTexts texts;
    texts.icon = sftpEntryIcon(kind);
    texts.name = QString::fromStdString(entry.name);
    texts.permissions = QString::fromStdString(entry.attributes.permissionString());
    texts.isDirectory = kind == SFTPEntryKind::directory;
    // Only the entry's own type bits count here, so a symbolic link keeps its size even when it
    // points to a folder. A size or time absent from the attributes stays unset instead of reading
    // as zero.
    if (entry.attributes.size && !texts.isDirectory) texts.size = sftpByteCountText(*entry.attributes.size, locale);
    if (entry.attributes.modificationTime) texts.modified = sftpModificationText(*entry.attributes.modificationTime, locale, zone);
    return texts;
}

SFTPSelectionCounts SFTPSelectionCounts::of(const SFTPSessionViewModel& session) {
    // One pass over the visible entries: the session sorts them anew for every call.
    const auto visible = session.visibleEntries();
    const auto& ids = session.selectedEntryIDs();
    // Selected entries that are not visible are missing from this count but not from the total
    // beside it; the difference tells the labels that the selection reaches beyond the list.
    const auto visibleSelected =
        std::count_if(visible.begin(), visible.end(), [&](const auto& entry) { return ids.contains(entry.path); });
    return {visible.size(), session.selectedEntries().size(), static_cast<std::size_t>(visibleSelected)};
}

std::string_view sftpSelectAllLabel(const SFTPSelectionCounts& counts) {
    return counts.allVisibleSelected() ? "Deselect All" : "Select All";
}

std::string_view sftpDeleteSelectionLabel(const SFTPSelectionCounts& counts) {
    // With 3 entries visible and selected but 5 selected in total, "Delete All" would hide that 2
    // more are affected, so the label stays "Delete Selected".
    return counts.visibleSelected == counts.visible && counts.visibleSelected >= counts.selected ? "Delete All" : "Delete Selected";
}

bool sftpShowsSelectAll(const SFTPSelectionCounts& counts) { return counts.visible > 0; }

bool sftpShowsDeleteSelection(const SFTPSelectionCounts& counts) { return counts.selected > 0; }

// For a folder row with 3 entries visible and none selected the result is Select All, separator,
// Open, Rename, Copy Path, Delete.
std::vector<SFTPFileMenuItem> sftpFileContextMenuItems(bool isDirectory, const SFTPSelectionCounts& counts) {
    using Action = SFTPFileMenuAction;
    std::vector<SFTPFileMenuItem> items;
    if (sftpShowsSelectAll(counts)) items.push_back({Action::toggleSelectAll, sftpSelectAllLabel(counts), false});
    if (sftpShowsDeleteSelection(counts)) items.push_back({Action::deleteSelection, "Delete Selected", true});
    items.push_back({Action::separator, {}, false});
    items.push_back({Action::open, "Open", false});
    if (!isDirectory) {
        items.push_back({Action::viewEdit, "View / Edit", false});
        items.push_back({Action::download, "Download", false});
    }
    items.push_back({Action::rename, "Rename", false});
    items.push_back({Action::copyPath, "Copy Path", false});
    items.push_back({Action::deleteEntry, "Delete", true});
    return items;
}

std::vector<SFTPSortMenuItem> sftpSortMenuItems(SFTPSessionViewModel::SortMode current) {
    std::vector<SFTPSortMenuItem> items;
    for (const auto mode : SFTPSessionViewModel::allSortModes) items.push_back({mode, sortMenuTitle(mode), mode == current});
    return items;
}

namespace {

bool isUploadable(const fs::path& path) {
    std::error_code error;
    // status() follows symbolic links, so a link to a regular file or folder passes and a dangling
    // one does not. With the error_code a path that can't be examined is refused instead of
    // throwing.
    const auto status = fs::status(path, error);
    return !error && (fs::is_regular_file(status) || fs::is_directory(status));
}

}  // namespace

SFTPDropPlan sftpDropPlan(const QList<QUrl>& urls) {
    SFTPDropPlan plan;
    for (const auto& url : urls) {
        const bool thisMachine = url.host().isEmpty() || url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0;
        if (!url.isLocalFile() || !thisMachine) {
            // The text is meant for display, so a user name and password in the URL are dropped
            // from it.
            plan.refused.push_back(url.toDisplayString(QUrl::RemovePassword | QUrl::RemoveUserInfo));
            continue;
        }
        // "file://localhost/x" is this machine's "/x"; toLocalFile would make a network path of it.
        const auto localPath = url.host().isEmpty() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
        fs::path path(localPath.toStdString());
        // A relative path would be resolved against the process's working directory, so it is
        // refused before the file system is asked.
        if (localPath.isEmpty() || !path.is_absolute() || !isUploadable(path)) {
            plan.refused.push_back(localPath.isEmpty() ? url.toDisplayString() : localPath);
            continue;
        }
        plan.uploads.push_back(std::move(path));
    }
    return plan;
}

void sftpClearSelection(SFTPSessionViewModel& session) { session.setSelectedEntryIDs({}); }

void sftpToggleSelectAll(SFTPSessionViewModel& session) {
    // The session is asked at the moment of the action, so counts taken for an earlier label or
    // menu can't decide the outcome.
    if (session.areAllVisibleEntriesSelected()) {
        session.setSelectedEntryIDs({});
    } else {
        session.selectAllVisibleEntries();
    }
}

std::string sftpEntryRemotePath(const SFTPDirectoryEntry& entry, std::string_view folder) {
    if (entry.path.starts_with('/')) return entry.path;
    return joinRemotePath(folder, entry.name);
}

void sftpCopyPath(Clipboard& clipboard, const SFTPDirectoryEntry& entry, std::string_view folder) {
    clipboard.setText(sftpEntryRemotePath(entry, folder));
}

}  // namespace kestrix
