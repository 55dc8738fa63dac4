/*
 * Starts the program: it checks for a display, hands over to a running instance if one answers,
 * then builds the state, the window and its shell view and enters the event loop. A second start
 * therefore ends before the application state is created.
 */
#include <QApplication>

#include <cstdio>

#include "app/Application.hpp"
#include "app/DisplayCheck.hpp"
#include "app/MainWindow.hpp"
#include "app/OffscreenNotices.hpp"
#include "app/SingleInstance.hpp"
#include "app/WindowActivation.hpp"
#include "ui/shell/StandardShellParts.hpp"

int main(int argc, char** argv) {
    using namespace kestrix::app;
    // Must come before QApplication is constructed, which ends the process itself when it finds no
    // usable display.
    if (auto message = missingDisplayMessage(currentDisplayEnvironment())) {
        std::fputs(message->c_str(), stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrix"));
    QApplication::setOrganizationName(QStringLiteral("Kestrix"));
    muteOffscreenPlatformNotices();
    // A second start brings the running window forward and ends.
    SingleInstance instance;
    MainWindow* window = nullptr;
    // The pointer is captured by reference and stays null until the window exists, so an earlier
    // request does nothing.
    if (instance.claim([&window] { if (window) reopenWindows({window}); }) == SingleInstance::Outcome::handedOver) return 0;

    Application::Options options;
    options.deferBackgroundServices = true;
    Application app(options);
    MainWindow mainWindow(app.state());
    mainWindow.setShellView(new kestrix::AppShellView(app.state(), kestrix::standardShellParts(app.sharedMacroRuns())));
    window = &mainWindow;
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &mainWindow, [&mainWindow](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) restoreOnActivation({&mainWindow});
    });
    mainWindow.show();
    // The window first: the services' start-up work (host probes, a due backup) would hold it back.
    app.startBackgroundServicesOnceShown(mainWindow);
    return QApplication::exec();
}
