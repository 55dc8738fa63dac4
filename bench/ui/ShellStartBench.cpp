// The application window: start to first painted window, and filtering the sidebar by a typed letter.
//
// Start: the program runs itself again per start (KESTRIX_BENCH_STARTS, 15) over a private HOME holding
// 200 saved hosts in 20 open folders, with a private session bus as a desktop session has; the time runs
// from spawning the process until the main window's first paint has been handed to the window system. Each
// start alternates with the reference: the same process showing a bare QMainWindow of the same size, timed
// the same way. Filter: one process over 2,000 hosts in 20 open folders types letters into the sidebar's
// search field and clears them again; each keystroke is timed until the sidebar has refreshed and painted.
// Run under Xvfb (xvfb-run -a). KESTRIX_BENCH_STARTS and KESTRIX_BENCH_ROUNDS change the counts; KESTRIX_BENCH_VERBOSE
// prints each keystroke's field text and time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QTimer>

#include "app/Application.hpp"
#include "app/MainWindow.hpp"
#include "model/JSONCoding.hpp"
#include "peers/SecretServicePeer.hpp"
#include "platform/qt/QSettingsPreferencesStore.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/StandardShellParts.hpp"

extern char** environ;

namespace {

using namespace kestrix;

double monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::vector<std::uint8_t> bytes(const nlohmann::json& json) {
    const auto text = json.dump();
    return {text.begin(), text.end()};
}

// Saved hosts spread over open folders, in the preferences file the application reads.
void seedHosts(int hostCount, int folderCount) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    QSettingsPreferencesStore store(std::filesystem::path(configHome) / "Kestrix" / "Kestrix.conf");
    std::vector<HostFolder> folders;
    std::vector<std::string> expanded;
    for (int i = 0; i < folderCount; ++i) {
        HostFolder folder;
        folder.id = UUID::random();
        folder.name = "Folder " + std::to_string(i + 1);
        folder.sortIndex = i;
        folders.push_back(folder);
        expanded.push_back(folder.id.uuidString());
    }
    std::vector<Host> hosts;
    for (int i = 0; i < hostCount; ++i) {
        Host host;
        host.id = UUID::random();
        host.name = "srv-" + std::to_string(i) + (i % 3 == 0 ? "-db" : i % 3 == 1 ? "-web" : "-cache");
        host.address = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        host.port = 22;
        host.user = "ops";
        host.kind = Host::Kind::ssh;
        host.folderID = folders[static_cast<std::size_t>(i % folderCount)].id;
        hosts.push_back(host);
    }
    store.setValue("app.preferences.hosts.saved", bytes(arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate)));
    store.setValue("app.preferences.hosts.folders", bytes(arrayToJSON(folders, DateCoding::secondsSinceReferenceDate)));
    store.setValue("app.preferences.hosts.expandedFolderIDs", bytes(expanded));
}

// Reports the monotonic time once the window's first paint has gone to the window system.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // The backing store is flushed when this paint returns; the next loop turn comes after it.
            QTimer::singleShot(0, [] {
                std::printf("%.3f\n", monotonicMilliseconds());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

int startBareOnce(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    FirstPaint firstPaint;
    window.installEventFilter(&firstPaint);
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}

int startOnce(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrix"));
    QApplication::setOrganizationName(QStringLiteral("Kestrix"));
    app::Application::Options options;
    options.backgroundServices = false;
    app::Application app(options);
    app::MainWindow window(app.state());
    window.setShellView(new AppShellView(app.state(), standardShellParts()));
    FirstPaint firstPaint;
    window.installEventFilter(&firstPaint);
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}

struct Summary {
    double median = 0, p99 = 0, low = 0, high = 0;
};

Summary summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)]; };
    return {at(0.5), at(0.99), values.front(), values.back()};
}

// Spawns this program in the given mode; the milliseconds from the spawn to its first painted window, or
// none when it failed.
std::optional<double> timedStart(const char* self, const char* mode) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char* childArgv[] = {const_cast<char*>(self), const_cast<char*>(mode), nullptr};
    const double begin = monotonicMilliseconds();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self, &actions, nullptr, childArgv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return std::nullopt;
    }
    std::string output;
    char buffer[128];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (output.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return std::strtod(output.c_str(), nullptr) - begin;
}

int measureStarts(const char* self, int starts) {
    std::vector<double> ours;
    std::vector<double> bare;
    for (int run = 0; run < starts; ++run) {
        // Alternating which goes first keeps a warming cache or a busy moment from favouring one side.
        for (const bool isOurs : {run % 2 == 0, run % 2 != 0}) {
            const auto time = timedStart(self, isOurs ? "--start-once" : "--bare-once");
            if (!time) {
                std::fprintf(stderr, "start %d (%s) failed\n", run, isOurs ? "Kestrix" : "bare QMainWindow");
                return 1;
            }
            (isOurs ? ours : bare).push_back(*time);
        }
    }
    const auto o = summarise(ours);
    const auto b = summarise(bare);
    std::printf("start to first painted window, 200 hosts in 20 folders, %d starts: median %.1f ms, range %.1f-%.1f ms\n",
                starts, o.median, o.low, o.high);
    std::printf("reference, bare QMainWindow, same runs: median %.1f ms, range %.1f-%.1f ms; ratio of medians %.2f\n",
                b.median, b.low, b.high, o.median / b.median);
    return 0;
}

int measureFilter(int argc, char** argv) {
    QApplication application(argc, argv);
    app::Application::Options options;
    options.backgroundServices = false;
    app::Application app(options);
    app::MainWindow window(app.state());
    window.setShellView(new AppShellView(app.state(), standardShellParts()));
    window.resize(1280, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    auto* sidebar = window.findChild<QWidget*>("sidebar");
    auto* field = sidebar ? sidebar->findChild<QLineEdit*>() : nullptr;
    if (!field) return 1;
    QCoreApplication::processEvents();

    std::vector<double> times;
    const std::string letters = "sdwcabe1r-";
    const int rounds = std::max(1, std::atoi(std::getenv("KESTRIX_BENCH_ROUNDS") ? std::getenv("KESTRIX_BENCH_ROUNDS") : "20"));
    const auto timed = [&](auto&& keystroke) {
        const auto begin = std::chrono::steady_clock::now();
        keystroke();
        // The sidebar's coalesced refresh, then its paint.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        sidebar->repaint();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        if (std::getenv("KESTRIX_BENCH_VERBOSE")) std::printf("%s %.2f\n", field->text().toUtf8().constData(), times.back());
    };
    for (int round = 0; round < rounds; ++round) {
        for (char letter : letters) {
            timed([&] { QTest::keyClick(field, letter); });
            timed([&] { QTest::keyClick(field, Qt::Key_Backspace); });
        }
    }
    const auto s = summarise(times);
    std::printf("filter 2,000 hosts in 20 folders, %zu keystrokes: median %.2f ms, p99 %.2f ms, range %.2f-%.2f ms\n",
                times.size(), s.median, s.p99, s.low, s.high);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--start-once") == 0) return startOnce(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--bare-once") == 0) return startBareOnce(argc, argv);
    kestrix::test::setUpProcessHome();
    const int starts = std::max(1, std::atoi(std::getenv("KESTRIX_BENCH_STARTS") ? std::getenv("KESTRIX_BENCH_STARTS") : "15"));
    seedHosts(200, 20);
    // Without a bus each start would try to launch one of its own through the X display.
    test::PrivateSessionBus bus;
    if (!bus.address().empty()) setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    int result = measureStarts("/proc/self/exe", starts);
    if (result == 0) {
        seedHosts(2000, 20);
        result = measureFilter(argc, argv);
    }
    kestrix::test::tearDownProcessHome();
    return result;
}
