// The dashboard window's side of a refresh pass over 300 hosts: the pass publishes its telemetry table (every
// host probed again, a tenth of them with new figures), its alert list (one incident per host) and its time,
// as the monitor does at the end of a pass; the shown dashboard then brings its tiles, cards and incident
// rows up to date and paints. In the second case every other pass finds every host's probe failed, so that
// every card changes more than its figures. Timed: the wall time until the screen shows the pass, and the main thread's
// longest stall meanwhile (the longest gap between the ticks of a 1 ms timer, as a window's input would
// wait). Run with --benchmark_repetitions=N for medians and ranges.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "BenchHosts.hpp"
#include "model/JSONCoding.hpp"
#include "monitoring/DashboardMonitor.hpp"
#include "platform/PreferencesStore.hpp"
#include "platform/qt/QtMainThreadExecutor.hpp"
#include "state/AppState.hpp"
#include "ui/dashboard/DashboardScreen.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace {

using namespace kestrix;
using Clock = std::chrono::steady_clock;
constexpr int hostCount = 300;

QApplication& application() {
    static int argc = 1;
    static char name[] = "monitoring_dashboard_bench";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static auto* made = new QApplication(argc, argv);
    return *made;
}

// The longest time the loop went without running a 1 ms timer.
class StallWatch {
public:
    StallWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
            ++ticks_;
        });
    }
    void start() {
        longest_ = {};
        ticks_ = 0;
        last_ = Clock::now();
        timer_.start(1);
    }
    double stop() {
        timer_.stop();
        return std::chrono::duration<double, std::milli>(longest_).count();
    }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    Clock::time_point last_;
    Clock::duration longest_{};
    int ticks_ = 0;
};

class Dashboard {
public:
    Dashboard() {
        KestrixTheme::setAnimationsEnabled(false);
        auto list = nlohmann::json::array();
        for (int index = 0; index < hostCount; ++index) {
            // Never connected to: the passes are published, not probed.
            const auto host = bench::loopbackHost(index, static_cast<std::uint16_t>(2200 + index), "ops");
            hosts.push_back(host);
            list.push_back(toJSON(host, DateCoding::secondsSinceReferenceDate));
        }
        auto store = std::make_shared<InMemoryPreferencesStore>();
        const auto text = list.dump();
        store->setValue("app.preferences.hosts.saved", std::vector<std::uint8_t>(text.begin(), text.end()));
        AppStateDependencies dependencies;
        dependencies.mainExecutor = context.get_executor();
        dependencies.network = nullptr;
        dependencies.preferencesDefaults = store;
        state = AppState::make(std::move(dependencies), false);
        screen = std::make_unique<DashboardScreen>(*state);
        screen->resize(1280, 800);
        screen->show();
        // The first pass builds every card and row; the timed ones bring them up to date.
        publish(0);
        untilShown();
    }

    // What one pass leaves in the state: every host probed at its start, a tenth with new figures.
    void publish(int pass, bool allFail = false) {
        passTime = Date::now();
        std::map<UUID, DashboardHostTelemetry> table;
        std::vector<DashboardAlertItem> alerts;
        for (int index = 0; index < hostCount; ++index) {
            const auto& host = hosts[static_cast<std::size_t>(index)];
            DashboardHostTelemetry telemetry;
            const bool moved = index % 10 == pass % 10;
            telemetry.cpuPercent = 40 + (moved ? pass % 50 : 0);
            telemetry.ramPercent = 55;
            telemetry.diskPercent = 61;
            telemetry.uptimeSeconds = 93'600;
            telemetry.latencyMilliseconds = 30 + index % 7;
            telemetry.lastUpdatedAt = passTime;
            telemetry.lastProbeAttemptAt = passTime;
            telemetry.connectionStatus = DashboardConnectionStatus::connected;
            telemetry.probeStatus = DashboardProbeStatus::fresh;
            if (allFail && pass % 2 == 1) {
                telemetry.probeStatus = DashboardProbeStatus::failed;
                telemetry.connectionStatus = DashboardConnectionStatus::failed;
                telemetry.lastProbeError = "Connection refused";
            }
            telemetry.reachability = DashboardReachabilityState::online;
            telemetry.services = {{"nginx", "nginx", DashboardServiceState::running},
                                  {"php-fpm", "php-fpm", DashboardServiceState::running}};
            table[host.id] = telemetry;
            DashboardAlertItem alert;
            alert.id = "ram-" + host.id.uuidString();
            alert.hostID = host.id;
            alert.hostName = host.name;
            alert.metric = "RAM";
            alert.message = "RAM 55% peste pragul de 50%";
            alert.threshold = "> 50%";
            alert.severity = DashboardAlertItem::Severity::warning;
            alert.timestamp = passTime;
            alerts.push_back(alert);
        }
        state->setDashboardTelemetryByHostID(std::move(table));
        state->setDashboardActiveAlerts(alerts);
        state->setDashboardLastRefreshAt(passTime);
        monitor->deliverDashboardAlerts(*state, alerts);
    }

    // Runs the loop until the screen shows the last pass and the loop has come round once more.
    void untilShown() {
        const auto shows = [&] {
            const auto& cards = screen->viewState().displayedHosts;
            return !cards.empty() && cards.front().telemetry.lastUpdatedAt == passTime;
        };
        while (!shows() || !screen->isUpToDate()) QCoreApplication::processEvents(QEventLoop::AllEvents);
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    QApplication& qt = application();
    QtMainThreadContext context;
    std::vector<Host> hosts;
    std::shared_ptr<AppState> state;
    std::shared_ptr<DashboardMonitor> monitor = DashboardMonitor::make({});
    std::unique_ptr<DashboardScreen> screen;
    Date passTime;
};

Dashboard& dashboard() {
    static auto* shared = new Dashboard;
    return *shared;
}

void timePasses(benchmark::State& state, bool allFail) {
    auto& d = dashboard();
    StallWatch watch;
    double longest = 0;
    int pass = 1;
    for (auto _ : state) {
        watch.start();
        d.publish(pass++, allFail);
        d.untilShown();
        // The stall that ends with the rebuild is closed by the next tick.
        const int ticks = watch.ticks();
        while (watch.ticks() == ticks) QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, watch.stop());
    }
    state.counters["longest_stall_ms"] = benchmark::Counter(longest);
}

void BM_DashboardRefresh300Hosts(benchmark::State& state) { timePasses(state, false); }
void BM_DashboardRefresh300HostsAllChanging(benchmark::State& state) { timePasses(state, true); }

BENCHMARK(BM_DashboardRefresh300Hosts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DashboardRefresh300HostsAllChanging)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace
