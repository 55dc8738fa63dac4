#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPushButton>
#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "multiexec/MultiExecViewModel.hpp"
#include "platform/UUID.hpp"
#include "ui/multiexec/MultiExecScreenState.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace kestrix {

class AppState;
class HostKeyTrustBar;
class KestrixPill;

// The 13-point checkbox glyph of the picker: a green rounded square with a white mark when checked.
class MultiExecCheckGlyph final : public QWidget {
    Q_OBJECT

public:
    explicit MultiExecCheckGlyph(QWidget* parent = nullptr);
    void setMark(std::optional<std::string> mark);
    const std::optional<std::string>& mark() const { return mark_; }
    QSize sizeHint() const override { return {13, 13}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::string> mark_;
};

// One host's result column: header with name, status badge, exit code and duration; the host-key trust bar
// while its session waits for a decision; the command line and the output, or a placeholder.
class MultiExecResultCard final : public QWidget {
    Q_OBJECT

public:
    MultiExecResultCard(AppState& state, QWidget* parent = nullptr);
    void present(const Host& host, const MultiExecHostResult& result, std::shared_ptr<TerminalSessionViewModel> session, int width);
    HostKeyTrustBar* trustBar() const { return trustBar_; }
    QString badgeText() const;
    QString bodyText() const;
    QString durationText() const;
    // The elapsed time alone, as it reads now.
    void showDuration(const MultiExecHostResult& result);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& state_;
    QLabel* name_;
    KestrixPill* badge_;
    QLabel* exit_;
    QLabel* duration_;
    QVBoxLayout* column_;
    HostKeyTrustBar* trustBar_ = nullptr;
    std::shared_ptr<TerminalSessionViewModel> trustSession_;
    QVBoxLayout* body_;
    std::vector<QLabel*> bodyLabels_;
};

// The multi-exec route: header with Clear, Export and exit; the host picker grouped by folder; the command
// box with the run button, options and summary; one result card per selected host. Shows `model` when one
// is given: its run, command, selection and results go on while the screen is gone. Without one the screen
// makes its own, and closing the screen stops its run.
class MultiExecScreen final : public QWidget {
    Q_OBJECT

public:
    explicit MultiExecScreen(AppState& state, QWidget* parent = nullptr);
    MultiExecScreen(AppState& state, std::shared_ptr<MultiExecViewModel> model, QWidget* parent = nullptr);
    ~MultiExecScreen() override;

    MultiExecViewModel& model() { return *model_; }
    // Runs, asking first when a destructive command would run on several hosts; stops while running.
    void pressRunButton();
    void exitMultiExec();
    MultiExecResultCard* card(const UUID& hostID) const;

private:
    static constexpr int pickerWidth = 230;
    static constexpr int footerSideMargin = 10;
    static constexpr int counterColumns = 4;

    void build();
    QWidget* buildHeader();
    QWidget* buildPicker();
    QWidget* buildMain();
    void refresh();
    void refreshPicker();
    void refreshCards();
    void arrangeCounters();
    bool confirmDestructiveRun();
    QString text(std::string_view key) const;

    AppState& state_;
    std::shared_ptr<MultiExecViewModel> model_;
    const bool ownsModel_;
    std::vector<UUID> attachedHostIDs_;

    KestrixPill* streamBadge_ = nullptr;
    QVBoxLayout* groupsLayout_ = nullptr;
    QWidget* groupsHolder_ = nullptr;
    QLabel* selectedCount_ = nullptr;
    QLabel* totalCount_ = nullptr;
    std::vector<KestrixPill*> counterPills_;
    QGridLayout* counterGrid_ = nullptr;
    QLineEdit* command_ = nullptr;
    QPushButton* runButton_ = nullptr;
    QCheckBox* timeoutToggle_ = nullptr;
    QLineEdit* timeoutField_ = nullptr;
    QCheckBox* stopOnError_ = nullptr;
    QCheckBox* sudoAuto_ = nullptr;
    QLabel* summary_ = nullptr;
    QStackedWidget* results_ = nullptr;
    QHBoxLayout* cardsLayout_ = nullptr;
    std::map<UUID, MultiExecResultCard*> cards_;

    // Ticks while a run goes on, so the elapsed time of every unfinished host keeps counting.
    QTimer* durationTicker_ = nullptr;
    void tickDurations();
    CoalescedRefresh refresher_{this, [this] { refresh(); }};
    boost::signals2::scoped_connection modelChanged_;
    boost::signals2::scoped_connection stateChanged_;
    std::map<UUID, boost::signals2::scoped_connection> sessionWatches_;
};

}  // namespace kestrix
