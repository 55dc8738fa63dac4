#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include "ui/shell/ShellBarsTestState.hpp"

namespace kestrix::test {

// The delete question shown under `root`, if one is.
inline QMessageBox* shownSFTPDeleteQuestion(const QWidget& root) {
    for (auto* box : root.findChildren<QMessageBox*>("sftpDeleteQuestion")) {
        if (box->isVisible()) return box;
    }
    return nullptr;
}

// Clicks `button` of the shown delete question; the question then closes.
inline void answerSFTPDeleteQuestion(const QWidget& root, const char* button) {
    auto* question = shownSFTPDeleteQuestion(root);
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(question->findChild<QAbstractButton*>(button), Qt::LeftButton);
    ShellBarsState::settle();
    EXPECT_EQ(shownSFTPDeleteQuestion(root), nullptr);
}

}  // namespace kestrix::test
