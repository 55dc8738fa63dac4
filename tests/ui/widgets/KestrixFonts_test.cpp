/*
 * Checks which font files get registered and which are refused, and for what reason. The fixture
 * builds a temporary folder tree, copies one installed font into it, and a test then spoils the
 * owner, mode, kind or name of a file or folder before calling the registration. The ids of
 * registered faces collect in the fixture, so that tear-down can drop them before the files go.
 * The last test runs against the fonts installed on the machine instead.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QFontDatabase>
#include <QStringList>

#include "ui/widgets/KestrixFonts.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

// The source of the fixture's copies. It has to be installed, because copy_file throws when its
// source is missing.
const fs::path interRegular = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

// A private folder standing in for the system font tree, removed after the test.
class FontFolders : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters in place, so the pattern is a
        // mutable string and base_ is taken from it afterwards.
        std::string pattern = (fs::temp_directory_path() / "kestrix-fonts-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        root_ = base_ / "fonts";
        outside_ = base_ / "outside";
        fs::create_directories(root_ / "family");
        fs::create_directories(outside_);
        // mkdtemp makes its folder with mode 0700, and the folders below it follow the umask.
        // Setting 0755 explicitly makes the modes the same for whoever runs the tests.
        fs::permissions(base_, fs::perms(0755));
        fs::permissions(root_, fs::perms(0755));
        fs::permissions(root_ / "family", fs::perms(0755));
    }
    void TearDown() override {
        for (const int id : registeredIds_) QFontDatabase::removeApplicationFont(id);
        std::error_code ignored;
        // The overload with an error code does not throw for a failed removal.
        fs::remove_all(base_, ignored);
    }

    // Throws if the folder already holds a copy, so a folder must be emptied before it is used
    // again. The mode is set afterwards, since a copy otherwise takes over the mode of its source.
    fs::path copyFont(const fs::path& folder) {
        const fs::path file = folder / "Inter-Regular.otf";
        fs::copy_file(interRegular, file);
        fs::permissions(file, fs::perms(0644));
        return file;
    }

    // The paths the registration took, its faces dropped again once the test's files are gone.
    std::vector<fs::path> keep(const FontRegistration& result) {
        std::vector<fs::path> paths;
        for (const auto& font : result.registered) {
            registeredIds_.push_back(font.id);
            paths.push_back(font.path);
        }
        return paths;
    }

    std::vector<int> registeredIds_;
    fs::path base_;
    fs::path root_;
    fs::path outside_;
};

TEST_F(FontFolders, FontInAWritableTemporaryFolderIsRefused) {
    fs::permissions(outside_, fs::perms(0777));
    const fs::path file = copyFont(outside_);
    // No root is passed, so the default one applies. The folder is also writable by everyone, yet
    // the expected reason is its place outside the system folders.
    const auto result = registerFontsFrom({{outside_, "Inter-"}});
    EXPECT_TRUE(keep(result).empty());
    ASSERT_EQ(result.refused.size(), 1u);
    EXPECT_EQ(result.refused[0].path, file);
    EXPECT_EQ(result.refused[0].reason, FontRefusal::outsideSystemFolders);
}

TEST_F(FontFolders, OnlyRootOwnedFilesNoOneElseCanWriteAreRegistered) {
    // Besides the chown calls, the accepted case needs root too: the copied file belongs to
    // whoever runs the test.
    if (::geteuid() != 0) GTEST_SKIP() << "changing file owners needs root";
    const fs::path family = root_ / "family";
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> prepare;
        bool registered;
        // Not compared when the file is expected to be registered.
        FontRefusal reason;
    };
    // Each lambda gets the path of the font in `family`, so its parent is the family folder and
    // the parent of that is root_. The folder cases leave the file itself at 0644 and owned by
    // root, which shows that the folders above it count as well.
    const std::vector<Case> cases{
        {"root-owned and read-only", [](const fs::path&) {}, true, {}},
        {"file writable by others", [](const fs::path& f) { fs::permissions(f, fs::perms(0646)); }, false,
         FontRefusal::writableByOthers},
        {"file writable by the group", [](const fs::path& f) { fs::permissions(f, fs::perms(0664)); }, false,
         FontRefusal::writableByOthers},
        {"file of another user", [](const fs::path& f) { ASSERT_EQ(::chown(f.c_str(), 65534, 0), 0); }, false,
         FontRefusal::notOwnedByRoot},
        {"folder writable by others", [](const fs::path& f) { fs::permissions(f.parent_path(), fs::perms(0777)); },
         false, FontRefusal::writableByOthers},
        {"folder of another user", [](const fs::path& f) { ASSERT_EQ(::chown(f.parent_path().c_str(), 65534, 0), 0); },
         false, FontRefusal::notOwnedByRoot},
        {"tree root writable by others",
         [](const fs::path& f) { fs::permissions(f.parent_path().parent_path(), fs::perms(0757)); }, false,
         FontRefusal::writableByOthers},
        {"link to a file outside the tree",
         [this](const fs::path& f) {
             // The name must be free first, as create_symlink fails on an existing path. The
             // link's own path lies inside the tree, so the refusal depends on where it leads.
             fs::remove(f);
             const fs::path target = copyFont(outside_);
             fs::create_symlink(target, f);
         },
         false, FontRefusal::outsideSystemFolders},
        {"named pipe",
         [](const fs::path& f) {
             // Opening a pipe for reading normally blocks until a writer appears, so a
             // registration that simply opened the file would hang here.
             fs::remove(f);
             ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0);
         },
         false, FontRefusal::notARegularFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Family and outside folders are rebuilt because an earlier case may have changed their
        // owner, mode or content. root_ only ever has its mode changed, so resetting that is
        // enough.
        fs::remove_all(family);
        fs::remove_all(outside_);
        fs::create_directories(family);
        fs::create_directories(outside_);
        fs::permissions(family, fs::perms(0755));
        fs::permissions(root_, fs::perms(0755));
        const fs::path file = copyFont(family);
        c.prepare(file);
        const auto result = registerFontsFrom({{family, "Inter-"}}, root_);
        const auto registered = keep(result);
        if (c.registered) {
            EXPECT_EQ(registered, std::vector<fs::path>{file});
            EXPECT_TRUE(result.refused.empty());
        } else {
            EXPECT_TRUE(registered.empty());
            ASSERT_EQ(result.refused.size(), 1u);
            EXPECT_EQ(result.refused[0].reason, c.reason);
        }
    }
}

TEST_F(FontFolders, FilesOfOtherNamesAndKindsAreLeftAlone) {
    const fs::path family = root_ / "family";
    copyFont(family);
    // The contents are those of a real font in each file, so nothing but the name can rule them
    // out: a wrong ending, a wrong prefix, and a text file's ending.
    for (const char* name : {"Inter-Regular.woff2", "Other-Regular.otf", "Inter-Notes.txt"}) {
        fs::copy_file(interRegular, family / name);
        fs::permissions(family / name, fs::perms(0644));
    }
    const auto result = registerFontsFrom({{family, "Inter-"}}, root_);
    // Run as root the good font is registered, and run as another user it is refused for its
    // owner. Joining both lists makes the check hold either way.
    std::vector<fs::path> considered = keep(result);
    for (const auto& refused : result.refused) considered.push_back(refused.path);
    EXPECT_EQ(considered, std::vector<fs::path>{family / "Inter-Regular.otf"});
}

TEST(InstalledFonts, InterfaceCodeAndEmojiFacesAreRegistered) {
    const auto result = registerInstalledFonts();
    for (const auto& refused : result.refused) ADD_FAILURE() << refused.path << " refused";
    const auto has = [&result](const char* name) {
        return std::ranges::any_of(result.registered,
                                   [name](const RegisteredFont& font) { return font.path.filename() == name; });
    };
    for (const char* name : {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf", "Inter-Bold.otf",
                             "JetBrainsMono-Regular.ttf", "JetBrainsMono-Bold.ttf", "NotoColorEmoji.ttf"}) {
        EXPECT_TRUE(has(name)) << name;
    }
    // This name starts with "Inter" but not with "Inter-", so a match without the dash would let
    // it in.
    EXPECT_FALSE(has("InterDisplay-Regular.otf"));
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")));
}

}  // namespace
}  // namespace kestrix
