/*
 * Runs one QtFilePicker through a chain of five requests and checks in which folder each dialog
 * opens. A FileDialogAnswer answers or cancels the dialog of each step, and a folder chosen in one
 * step decides where a later one starts, so the steps cannot be reordered on their own.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/qt/QtFilePicker.hpp"
#include "support/FileDialogAnswer.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

TEST(FileDialogs, OpenInTheHomeFolderOrTheFolderLastChosenFrom) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    const fs::path home = QDir::homePath().toStdString();
    const test::TemporaryDirectory work("file-dialogs");
    const auto keys = work.path() / "keys";
    const auto downloads = work.path() / "downloads";
    fs::create_directories(keys);
    fs::create_directories(downloads / "inner");
    std::ofstream(keys / "id_test") << "key\n";
    // The dialogs must not follow the process's working folder.
    const auto previous = fs::current_path();
    fs::current_path(downloads / "inner");
    // No step expects `downloads/inner`, so a dialog that followed the working folder would fail
    // the comparison below.
    ASSERT_NE(fs::current_path(), home);

    const auto startingIn = [](const fs::path& folder) {
        FilePickerRequest request;
        request.startFolder = folder;
        return request;
    };
    QtFilePicker picker;
    using Chooser = std::function<bool(const FilePickerRequest&)>;
    const Chooser file = [&](const FilePickerRequest& request) { return picker.chooseFile(request).has_value(); };
    const Chooser files = [&](const FilePickerRequest& request) { return !picker.chooseFiles(request).empty(); };
    const Chooser folder = [&](const FilePickerRequest& request) { return picker.chooseFolder(request).has_value(); };
    struct Step {
        const char* name;
        Chooser choose;
        FilePickerRequest request;
        std::optional<fs::path> pick;
        fs::path expectedFolder;
    };
    // The second step picks `keys/id_test`, so the third opens in `keys`. The fourth names `gone`,
    // which was not created, and opens in `keys` too; it picks `downloads` itself, where the fifth
    // then opens.
    const Step steps[] = {
        {"first dialog, cancelled", files, {}, std::nullopt, home},
        {"a start folder the caller names", file, startingIn(keys), keys / "id_test", keys},
        {"then the folder last chosen from", files, {}, std::nullopt, keys},
        {"a missing start folder is passed over", folder, startingIn(work.path() / "gone"), downloads, keys},
        {"a chosen folder is the next start", file, {}, std::nullopt, downloads},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        test::FileDialogAnswer answer;
        answer.pick = step.pick;
        // Armed before the call, because the chooser returns its result only after the dialog has
        // closed.
        answer.arm();
        const bool chosen = step.choose(step.request);
        EXPECT_TRUE(answer.shown);
        EXPECT_EQ(fs::path(answer.shownFolder.toStdString()), step.expectedFolder);
        EXPECT_EQ(chosen, step.pick.has_value());
    }
    // The working folder belongs to the whole process, so later tests would inherit it.
    fs::current_path(previous);
}

}  // namespace
}  // namespace kestrix
