/*
 * Checks that muting drops one exact warning text and lets the other messages through to the
 * handler installed before it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <QtGlobal>

#include "app/OffscreenNotices.hpp"

namespace kestrix::app {
namespace {

// A Qt message handler is a plain function without captures, so it collects into a global.
QStringList received;

void capture(QtMsgType, const QMessageLogContext&, const QString& message) { received.append(message); }

TEST(OffscreenNotices, OnlyTheSizeHintNoticeIsDropped) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    const auto original = qInstallMessageHandler(capture);
    // Muting follows the installation of capture, so that what passes the filter ends up there;
    // the second call must change nothing.
    muteOffscreenPlatformNotices();
    muteOffscreenPlatformNotices();

    qWarning("This plugin does not support propagateSizeHints()");
    // A longer text and a critical message with the same text both have to arrive.
    qWarning("This plugin does not support propagateSizeHints() either");
    qCritical("This plugin does not support propagateSizeHints()");
    qInstallMessageHandler(original);

    EXPECT_EQ(received, (QStringList{QStringLiteral("This plugin does not support propagateSizeHints() either"),
                                     QStringLiteral("This plugin does not support propagateSizeHints()")}));
}

}  // namespace
}  // namespace kestrix::app
