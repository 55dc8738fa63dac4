#pragma once

#include <QLabel>
#include <QLocale>
#include <QString>
#include <QWidget>

#include "session/SFTPTransferItem.hpp"

class QProgressBar;

namespace kestrix {

class AppState;
class KestrixPill;

// A one-line plain-text label that shows data verbatim and cuts it in the middle when narrow.
class SFTPMiddleElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit SFTPMiddleElidedLabel(QWidget* parent = nullptr);

    // The whole text, control characters made visible.
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString full_;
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
    AppState& state_;
    SFTPTransferItem item_;
    QLabel* arrow_ = nullptr;
    QLabel* name_ = nullptr;
    SFTPMiddleElidedLabel* path_ = nullptr;
    KestrixPill* badge_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* transferred_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* detail_ = nullptr;
};

}  // namespace kestrix
