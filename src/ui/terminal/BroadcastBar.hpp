#pragma once

#include <functional>
#include <optional>

#include <QWidget>

class QLabel;
class QLineEdit;

namespace kestrix {

class AppState;
class KestrixSmallButton;

// The split screen's command bar: mode icon, command field, mode label, a notice when a command was held
// back, and Run. Return in the field and Run both call `onRun`.
class BroadcastBar : public QWidget {
    Q_OBJECT

public:
    BroadcastBar(AppState& state, std::function<void()> onRun, QWidget* parent = nullptr);

    QString command() const;
    void setCommand(const QString& command);
    void setBroadcast(bool on);
    // Shows the notice, or hides it when there is none; editing the field hides it too.
    void showNotice(const std::optional<QString>& notice);
    QLineEdit* field() const { return field_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& state_;
    std::function<void()> onRun_;
    QLabel* icon_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLabel* notice_ = nullptr;
    QLabel* mode_ = nullptr;
    KestrixSmallButton* run_ = nullptr;
};

}  // namespace kestrix
