/*
 * Checks which folder the save dialog of a recording export opens in when the panel names an
 * existing folder, a missing one or none. Each case arms a dialog answer before calling the save
 * function, expects no path back and compares the folder the dialog showed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

#include "support/FileDialogAnswer.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/recordings/RecordingExportDialog.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

TEST(RecordingExportDialog, OpensInThePanelsFolderOrElseInTheHomeFolder) {
    const fs::path home = QDir::homePath().toStdString();
    const test::TemporaryDirectory exports("recording-exports");
    // The process's working folder is neither: the dialog must not fall back to it.
    const auto previous = fs::current_path();
    // Two of the three cases expect the home folder, so a fallback to the working folder would
    // show there as the wrong path.
    fs::current_path(exports.path());
    const std::pair<fs::path, fs::path> cases[] = {
        {exports.path(), exports.path()},
        {home / "no-such-desktop", home},
        {fs::path(), home},
    };
    const auto savePanel = recordingExportSaveDialog(nullptr);
    for (const auto& [start, expected] : cases) {
        SCOPED_TRACE(start.string());
        test::FileDialogAnswer answer;
        answer.arm();
        AppState::RecordingExportPanel panel;
        panel.proposedFileName = "session.txt";
        panel.startingFolder = start;
        EXPECT_FALSE(savePanel(panel));
        EXPECT_TRUE(answer.shown);
        EXPECT_EQ(fs::path(answer.shownFolder.toStdString()), expected);
    }
    fs::current_path(previous);
}

}  // namespace
}  // namespace kestrix
