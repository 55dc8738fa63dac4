#pragma once

#include <vector>

#include <functional>

#include <QWidget>

#include "model/Host.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"

class QLabel;

namespace kestrix {

class AppState;
class KestrixPill;
class SFTPSessionCapsule;
class SFTPSessionScreen;
struct SFTPSessionFrameState;

// The session screen's top row: user@address, the status pill, the path capsule, navigation, file
// operations and the transfer queue button.
class SFTPToolbar : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowHeight = 42;
    static constexpr int pathCapsuleMaximumWidth = 420;

    SFTPToolbar(AppState& state, SFTPSessionScreen& screen, QWidget* pathBar, QWidget* parent = nullptr);

    void setHost(const Host& host);
    void apply(const SFTPSessionFrameState& frame);

    QLabel* title() const { return title_; }
    KestrixPill* statusPill() const { return pill_; }
    SFTPSessionCapsule* pathCapsule() const { return capsule_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    KestrixSmallButton* addButton(const char* objectName, const QString& title, KestrixSmallButton::Style style,
                                  std::function<void()> action);

    AppState& state_;
    QLabel* title_ = nullptr;
    KestrixPill* pill_ = nullptr;
    SFTPSessionCapsule* capsule_ = nullptr;
    KestrixSmallButton* back_ = nullptr;
    KestrixSmallButton* forward_ = nullptr;
    KestrixSmallButton* up_ = nullptr;
    KestrixSmallButton* refresh_ = nullptr;
    KestrixSmallButton* queue_ = nullptr;
    // The buttons titled with a glyph and a word, with that title and its width: when the row cannot hold
    // every title and a readable path, they show the glyph alone, the title as their hover help.
    struct Labelled {
        KestrixSmallButton* button;
        QString title;
        int fullWidth;
    };
    std::vector<Labelled> labelled_;
    bool compact_ = false;
    void fitLabels();
};

}  // namespace kestrix
