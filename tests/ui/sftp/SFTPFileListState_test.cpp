#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "support/TestEnvironment.hpp"
#include "ui/sftp/SFTPFileListState.hpp"

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kestrix {
namespace {

namespace fs = std::filesystem;
using Action = SFTPFileMenuAction;
using SortMode = SFTPSessionViewModel::SortMode;

SFTPDirectoryEntry entry(std::string name, std::optional<std::uint32_t> permissions, std::optional<std::uint64_t> size,
                         std::optional<SFTPFileAttributes::TimePoint> modified = std::nullopt) {
    SFTPDirectoryEntry result;
    result.path = "/srv/data/" + name;
    result.name = std::move(name);
    result.attributes.permissions = permissions;
    result.attributes.size = size;
    result.attributes.modificationTime = modified;
    return result;
}

SFTPFileAttributes::TimePoint utc(int year, int month, int day, int hour, int minute) {
    const QDateTime moment(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
    return SFTPFileAttributes::TimePoint(std::chrono::milliseconds(moment.toMSecsSinceEpoch()));
}

TEST(SFTPFileListState, KindDecidesIconSizeAndFolderLook) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        const char* name;
        SFTPDirectoryEntry entry;
        SFTPEntryKind kind;
        QString icon;
        QString permissions;
        std::optional<QString> size;
        bool isDirectory;
    };
    const std::vector<Case> cases = {
        {"folder with a size from the server", entry("docs", 040755, 4096), SFTPEntryKind::directory, "📁", "drwxr-xr-x",
         std::nullopt, true},
        {"symbolic link", entry("current", 0120777, 11), SFTPEntryKind::symbolicLink, "🔗", "lrwxrwxrwx", "1 KB", false},
        {"regular file", entry("notes.txt", 0100644, 2048), SFTPEntryKind::file, "📄", "-rw-r--r--", "2 KB", false},
        {"device counts as a file", entry("tty0", 020620, std::nullopt), SFTPEntryKind::file, "📄", "-rw--w----",
         std::nullopt, false},
        {"no permissions", entry("mystery", std::nullopt, 5'000'000), SFTPEntryKind::unknown, "📄", "----------", "5 MB",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sftpEntryKind(c.entry.attributes), c.kind);
        const auto texts = sftpFileRowTexts(c.entry, english, QTimeZone::utc());
        EXPECT_EQ(texts.icon, c.icon);
        EXPECT_EQ(texts.name, QString::fromStdString(c.entry.name));
        EXPECT_EQ(texts.permissions.size(), 10);
        EXPECT_EQ(texts.permissions, c.permissions);
        EXPECT_EQ(texts.size, c.size);
        EXPECT_EQ(texts.isDirectory, c.isDirectory);
        EXPECT_FALSE(texts.modified);
    }
}

TEST(SFTPFileListState, ByteCountsUseKilobytesMegabytesAndGigabytesOnly) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        std::uint64_t bytes;
        QString english;
        QString german;
    };
    const std::vector<Case> cases = {
        {0, "Zero KB", "Zero KB"},
        {1, "1 KB", "1 KB"},
        {499, "1 KB", "1 KB"},
        {1'500, "2 KB", "2 KB"},
        {999'499, "999 KB", "999 KB"},
        {999'500, "1 MB", "1 MB"},
        {1'250'000, "1.3 MB", "1,3 MB"},
        {12'000'000, "12 MB", "12 MB"},
        {999'950'000, "1 GB", "1 GB"},
        {1'234'567'890, "1.23 GB", "1,23 GB"},
        {1'200'000'000, "1.2 GB", "1,2 GB"},
        {5'500'000'000'000, "5,500 GB", "5.500 GB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(sftpByteCountText(c.bytes, english), c.english);
        EXPECT_EQ(sftpByteCountText(c.bytes, german), c.german);
    }
}

TEST(SFTPFileListState, DetailLineHasTheDateOnlyWhenKnownInTheLocaleAndZone) {
    const auto modified = utc(2024, 3, 5, 14, 7);
    const auto file = entry("report.pdf", 0100644, 1'500, modified);
    struct Case {
        QLocale locale;
        QTimeZone zone;
        QString expected;
    };
    const std::vector<Case> cases = {
        {QLocale(QLocale::German, QLocale::Germany), QTimeZone::utc(), "5. März 2024, 14:07"},
        {QLocale(QLocale::German, QLocale::Germany), QTimeZone(3600 * 10), "6. März 2024, 00:07"},
        {QLocale(QLocale::Romanian, QLocale::Romania), QTimeZone::utc(), "5 mar. 2024, 14:07"},
        {QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc(), "Mar 5, 2024, 2:07 PM"},
        {QLocale::c(), QTimeZone::utc(), "5 Mar 2024, 14:07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        const auto texts = sftpFileRowTexts(file, c.locale, c.zone);
        EXPECT_EQ(texts.modified, c.expected);
        EXPECT_EQ(texts.size, "2 KB");
    }
    EXPECT_FALSE(sftpFileRowTexts(entry("report.pdf", 0100644, 1'500), QLocale::c(), QTimeZone::utc()).modified);
}

TEST(SFTPFileListState, SelectionButtonsNameTheSituation) {
    struct Case {
        const char* name;
        SFTPSelectionCounts counts;
        std::string_view selectAll;
        bool showsSelectAll;
        std::string_view deleteLabel;
        bool showsDelete;
    };
    const std::vector<Case> cases = {
        {"nothing listed", {0, 0, 0}, "Select All", false, "Delete All", false},
        {"nothing selected", {3, 0, 0}, "Select All", true, "Delete Selected", false},
        {"some visible selected", {3, 1, 1}, "Select All", true, "Delete Selected", true},
        {"every entry selected, none hidden", {3, 3, 3}, "Deselect All", true, "Delete All", true},
        {"every visible selected and one hidden", {2, 3, 2}, "Deselect All", true, "Delete Selected", true},
        {"search matches nothing, selection hidden", {0, 2, 0}, "Select All", false, "Delete Selected", true},
        {"one visible unselected, one hidden selected", {1, 1, 0}, "Select All", true, "Delete Selected", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sftpSelectAllLabel(c.counts), c.selectAll);
        EXPECT_EQ(sftpShowsSelectAll(c.counts), c.showsSelectAll);
        EXPECT_EQ(sftpDeleteSelectionLabel(c.counts), c.deleteLabel);
        EXPECT_EQ(sftpShowsDeleteSelection(c.counts), c.showsDelete);
    }
}

TEST(SFTPFileListState, ContextMenuOffersWhatTheEntryAndSelectionAllow) {
    struct Case {
        const char* name;
        bool isDirectory;
        SFTPSelectionCounts counts;
        std::vector<SFTPFileMenuItem> items;
    };
    const SFTPFileMenuItem separator{Action::separator, {}, false};
    const SFTPFileMenuItem open{Action::open, "Open", false};
    const SFTPFileMenuItem view{Action::viewEdit, "View / Edit", false};
    const SFTPFileMenuItem download{Action::download, "Download", false};
    const SFTPFileMenuItem rename{Action::rename, "Rename", false};
    const SFTPFileMenuItem copy{Action::copyPath, "Copy Path", false};
    const SFTPFileMenuItem remove{Action::deleteEntry, "Delete", true};
    const SFTPFileMenuItem deleteSelected{Action::deleteSelection, "Delete Selected", true};
    const std::vector<Case> cases = {
        {"file, nothing selected", false, {4, 0, 0},
         {{Action::toggleSelectAll, "Select All", false}, separator, open, view, download, rename, copy, remove}},
        {"folder, nothing selected", true, {4, 0, 0},
         {{Action::toggleSelectAll, "Select All", false}, separator, open, rename, copy, remove}},
        // Item 2 never switches to "Delete All".
        {"file, everything selected", false, {4, 4, 4},
         {{Action::toggleSelectAll, "Deselect All", false}, deleteSelected, separator, open, view, download, rename, copy, remove}},
        {"folder, a hidden selection", true, {0, 2, 0}, {deleteSelected, separator, open, rename, copy, remove}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sftpFileContextMenuItems(c.isDirectory, c.counts), c.items);
    }
}

TEST(SFTPFileListState, SortMenuChecksExactlyTheCurrentMode) {
    const std::vector<std::string_view> titles = {"Nume A-Z", "Nume Z-A", "Cele mai noi", "Cele mai vechi", "Mărime desc",
                                                  "Mărime asc"};
    for (std::size_t current = 0; current < std::size(SFTPSessionViewModel::allSortModes); ++current) {
        SCOPED_TRACE(current);
        const auto items = sftpSortMenuItems(SFTPSessionViewModel::allSortModes[current]);
        ASSERT_EQ(items.size(), titles.size());
        for (std::size_t index = 0; index < items.size(); ++index) {
            EXPECT_EQ(items[index].mode, SFTPSessionViewModel::allSortModes[index]);
            EXPECT_EQ(items[index].title, titles[index]);
            EXPECT_EQ(items[index].checked, index == current);
        }
    }
}

TEST(SFTPFileListState, DropsUploadOnlyLocalFilesAndFolders) {
    test::TemporaryDirectory folder{"sftp-drop-plan"};
    const auto root = fs::canonical(folder.path());
    std::ofstream(root / "report.txt") << "report";
    std::ofstream(root / "with space & more.txt") << "x";
    fs::create_directories(root / "photos");
    fs::create_symlink(root / "report.txt", root / "report-link");
    fs::create_symlink(root / "gone.txt", root / "dangling-link");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    const auto file = [&](const std::string& name) { return QUrl::fromLocalFile(QString::fromStdString((root / name).string())); };
    const auto local = [&](const std::string& name) { return QString::fromStdString((root / name).string()); };

    struct Case {
        const char* name;
        QList<QUrl> urls;
        std::vector<fs::path> uploads;
        std::vector<QString> refused;
    };
    const std::vector<Case> cases = {
        {"files and a folder keep their order",
         {file("photos"), file("report.txt"), file("with space & more.txt")},
         {root / "photos", root / "report.txt", root / "with space & more.txt"},
         {}},
        {"a link to a file is the file", {file("report-link")}, {root / "report-link"}, {}},
        {"file URL naming this machine", {QUrl("file://localhost" + local("report.txt"))}, {root / "report.txt"}, {}},
        {"web and other machines' items are refused",
         {QUrl("https://user:secret@example.com/a.txt"), file("report.txt"), QUrl("file://fileserver/share/b.txt"),
          QUrl("sftp://example.com/c.txt")},
         {root / "report.txt"},
         {"https://example.com/a.txt", "file://fileserver/share/b.txt", "sftp://example.com/c.txt"}},
        {"missing items, dangling links and pipes are refused",
         {file("gone.txt"), file("dangling-link"), file("pipe"), file("report.txt")},
         {root / "report.txt"},
         {local("gone.txt"), local("dangling-link"), local("pipe")}},
        {"nothing dropped", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = sftpDropPlan(c.urls);
        EXPECT_EQ(plan.uploads, c.uploads);
        EXPECT_EQ(plan.refused, c.refused);
    }
}

TEST(SFTPFileListState, CopyPathGivesWhereTheEntryLivesOnTheServer) {
    struct Case {
        std::string path;
        std::string name;
        std::string folder;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"notes.txt", "notes.txt", "/home/ops", "/home/ops/notes.txt"},
        {"notes.txt", "notes.txt", "/home/ops/", "/home/ops/notes.txt"},
        {"etc", "etc", "/", "/etc"},
        {"/var/log/syslog", "syslog", "/home/ops", "/var/log/syslog"},
        {"a b&c.txt", "a b&c.txt", "/srv/share", "/srv/share/a b&c.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SFTPDirectoryEntry listed;
        listed.path = c.path;
        listed.name = c.name;
        EXPECT_EQ(sftpEntryRemotePath(listed, c.folder), c.expected);
    }
}

}  // namespace
}  // namespace kestrix
