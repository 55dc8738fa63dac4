#pragma once

#include <string>

#include <QLabel>
#include <QProgressBar>
#include <QString>
#include <QWidget>

#include "session/SFTPTransferItem.hpp"


namespace kestrix {

class AppState;
class KestrixPill;

// A one-line plain-text label that shows data verbatim and cuts it (in the middle by default) when narrow;
// its tooltip holds the whole text.
class SFTPElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit SFTPElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideMiddle);

    // The whole text, control characters made visible.
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    Qt::TextElideMode mode_;
    QString full_;
};

// A thin linear bar: a muted track with the done part in the palette's highlight colour.
class SFTPTransferProgressBar : public QProgressBar {
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One transfer of the queue: direction, name, remote path, state badge, progress bar and byte counts.
class SFTPTransferQueueRow : public QWidget {
    Q_OBJECT

public:
    SFTPTransferQueueRow(AppState& state, QWidget* parent = nullptr);

    void setItem(const SFTPTransferItem& item);
    const SFTPTransferItem& item() const { return item_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString detailText(const std::string& detail) const;
    AppState& state_;
    SFTPTransferItem item_;
    QLabel* arrow_ = nullptr;
    SFTPElidedLabel* name_ = nullptr;
    SFTPElidedLabel* path_ = nullptr;
    KestrixPill* badge_ = nullptr;
    SFTPTransferProgressBar* bar_ = nullptr;
    QLabel* transferred_ = nullptr;
    QLabel* total_ = nullptr;
    SFTPElidedLabel* detail_ = nullptr;
};

}  // namespace kestrix
