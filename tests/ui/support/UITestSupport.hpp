#pragma once

#include <filesystem>
#include <string>

#include <QWidget>
#include <gtest/gtest.h>

namespace kestrix::test {

// Saves the widget's picture as <build>/screenshots/<name>.png.
inline void saveScreenshot(QWidget& widget, const std::string& name) {
    const auto folder = std::filesystem::path(KESTRIX_BUILD_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    const auto path = folder / (name + ".png");
    EXPECT_TRUE(widget.grab().save(QString::fromStdString(path.string()))) << path;
}

}  // namespace kestrix::test
