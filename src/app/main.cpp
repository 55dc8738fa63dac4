#include <QApplication>

#include <cstdio>

#include "app/Application.hpp"
#include "app/DisplayCheck.hpp"
#include "app/MainWindow.hpp"
#include "app/OffscreenNotices.hpp"

int main(int argc, char** argv) {
    if (auto message = kestrix::app::missingDisplayMessage(kestrix::app::currentDisplayEnvironment())) {
        std::fputs(message->c_str(), stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrix"));
    QApplication::setOrganizationName(QStringLiteral("Kestrix"));
    kestrix::app::muteOffscreenPlatformNotices();
    kestrix::app::Application app;
    kestrix::app::MainWindow window;
    window.show();
    return QApplication::exec();
}
