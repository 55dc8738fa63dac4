/*
 * Puts a filter in front of Qt's message handler that drops one warning and passes other messages
 * to the handler it replaced, if there was one.
 */
#include "app/OffscreenNotices.hpp"

#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

namespace kestrix::app {

namespace {

QtMessageHandler previousHandler = nullptr;

void filterNotice(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Type and whole text must both match; the same words at another severity still get through.
    if (type == QtWarningMsg && message == QLatin1String("This plugin does not support propagateSizeHints()")) return;
    if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

void muteOffscreenPlatformNotices() {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) return;
    const auto previous = qInstallMessageHandler(filterNotice);
    // A second call must not make the filter its own fallback.
    if (previous != filterNotice) previousHandler = previous;
}

}  // namespace kestrix::app
