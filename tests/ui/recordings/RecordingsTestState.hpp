/*
 * Feeds sessions to an AppState as timed events and hands back the recording made of them, with
 * widget lookups for the screen tests. record() switches capture on if needed, sends the events in
 * time order, and switches it off again unless it was on before or the session stays open.
 */
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/shell/ShellBarsTestState.hpp"

namespace kestrix::test {

// A state on the Qt loop whose recordings live in a scratch folder; sessions are fed to it as their events.
struct RecordingsState {
    using Event = TerminalSessionRecordingEvent;

    RecordingsState()
        : fixture({}, [this](AppStateDependencies& dependencies) {
              withoutNetwork(dependencies);
              dependencies.recordingStore = SessionRecordingStore(folder.path() / "recordings");
          }) {}

    AppState& state() { return *fixture.state; }

    // One session on `host` started `hoursAgo`: the commands, each with a line of output, then closed with
    // `status` (left running without one).
    Recording record(const std::string& host, const std::vector<std::string>& commands, double hoursAgo,
                     std::optional<Event::RecordingStatus> status = Event::RecordingStatus::success,
                     const std::string& user = "deploy") {
        const bool wasOn = state().viewFlags().isRecordingOn;
        if (!wasOn) state().setRecordingCaptureEnabled();
        // Whole seconds, because the recording is found again below by exact equality of its
        // start.
        const Date start{std::floor(Date::now().secondsSinceReferenceDate) - hoursAgo * 3600};
        const auto at = [&](double seconds, Event::Kind kind) { return Event{start.addingSeconds(seconds), std::move(kind)}; };
        auto source = shellHost(host);
        source.user = user;
        const RecordingSourceKey key{RecordingType::ssh, UUID::random()};
        std::vector<Event> events = {at(0, Event::SessionOpened{}), at(0.5, Event::Output{"$ ", "$ "})};
        // Each command takes two seconds: three commands start at 1, 3 and 5, and the session
        // closes at 7.
        double t = 1;
        for (const auto& command : commands) {
            events.push_back(at(t, Event::CommandStarted{command, "typed"}));
            events.push_back(at(t + 0.5, Event::Output{command + "\r\nout of " + command + "\r\n$ ", ""}));
            events.push_back(at(t + 1, Event::CommandFinished{command, "typed", Event::RecordingCommandStatus::succeeded, 0, 1, 8}));
            t += 2;
        }
        if (status) events.push_back(at(t, Event::SessionClosed{std::string("closed"), *status}));
        for (const auto& event : events) state().recordTerminalSessionEvent(event, key, source);
        // An open session keeps capture on, as switching it off would stop that session.
        if (!wasOn && status) state().setRecordingCaptureEnabled();
        for (const auto& recording : state().recordings()) {
            // A recording without a host name matches an empty host.
            if (recording.hostName.value_or("") == host && recording.startedAt == start) return recording;
        }
        ADD_FAILURE() << "not recorded: " << host;
        return {};
    }

    // Must come before fixture, whose construction already asks for this path.
    TemporaryDirectory folder{"ui-recordings"};
    ShellBarsState fixture;
};

// A missing label yields a telling text, so the comparison fails instead of crashing.
inline QString labelText(const QWidget& root, const QString& name) {
    const auto* label = root.findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

// The check is not fatal: null is returned after the message.
template <typename Widget = QAbstractButton>
Widget* child(const QWidget& root, const QString& name) {
    auto* found = root.findChild<Widget*>(name);
    EXPECT_TRUE(found) << name.toStdString();
    return found;
}

}  // namespace kestrix::test
