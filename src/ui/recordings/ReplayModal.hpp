#pragma once

#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "platform/UUID.hpp"
#include "recording/ReplayPlaybackController.hpp"
#include "state/AppState.hpp"
#include "ui/recordings/ReplayModalState.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QAbstractButton;
class QLabel;
class QMenu;
class QSlider;
class QStackedWidget;
class QVBoxLayout;

namespace kestrix {

class KestrixPill;
class ReplayTranscriptView;

// The replay sheet: header, transcript, command moments and the playback footer. It owns the playback
// controller and drives it with a 40 ms timer; the recording and its payload are read from the state.
class ReplayModal : public QWidget {
    Q_OBJECT

public:
    static constexpr int tickMilliseconds = 40;
    static constexpr int sheetWidth = 940;
    static constexpr int sheetHeight = 620;
    // The scrubber's steps between 0 and 1.
    static constexpr int scrubberSteps = 10000;

    ReplayModal(AppState& state, QWidget* parent = nullptr, AppState::RecordingExportSavePanel savePanel = {});
    ~ReplayModal() override;

    ReplayPlaybackController& playback() { return playback_; }
    // The 40 ms timer whose firings call handleTick with the sheet's clock.
    QTimer& tickTimer() { return timer_; }
    // One timer firing at `now` seconds on the sheet's clock; the timer passes the time since the sheet opened.
    void handleTick(double now);
    void seekToFraction(double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makePlayer();
    QWidget* makeHeader(QWidget* parent);
    QWidget* makeMomentsPanel(QWidget* parent);
    QWidget* makeFooter(QWidget* parent);
    QWidget* makeUnavailable();
    void loadPlayback();
    void togglePlayback();
    void refresh();
    void refreshRecording();
    void rebuildMoments();
    double clockNow() const;
    QString text(std::string_view key) const;

    AppState& state_;
    AppState::RecordingExportSavePanel savePanel_;
    ReplayPlaybackController playback_;
    QElapsedTimer clock_;
    ReplayTickClock tickClock_{0};
    QTimer timer_;
    std::optional<UUID> shownRecordingID_;
    // The recording the header, moments and statistics show.
    std::optional<Recording> shownRecording_;
    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection stateConnection_;
    boost::signals2::scoped_connection playbackConnection_;

    QStackedWidget* pages_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* kind_ = nullptr;
    QLabel* hostLabel_ = nullptr;
    QLabel* started_ = nullptr;
    KestrixPill* statusPill_ = nullptr;
    ReplayTranscriptView* transcript_ = nullptr;
    QLabel* momentCount_ = nullptr;
    QStackedWidget* momentPages_ = nullptr;
    QVBoxLayout* momentsLayout_ = nullptr;
    std::vector<QAbstractButton*> momentRows_;
    QAbstractButton* playButton_ = nullptr;
    QSlider* scrubber_ = nullptr;
    bool updatingScrubber_ = false;
    QLabel* time_ = nullptr;
    QAbstractButton* speedButton_ = nullptr;
    QMenu* speedMenu_ = nullptr;
    std::vector<QLabel*> statValues_;
};

}  // namespace kestrix
