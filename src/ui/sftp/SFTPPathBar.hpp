#pragma once

#include <QWidget>

#include <boost/signals2/connection.hpp>

#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;

namespace kestrix {

class AppState;
class SFTPSessionViewModel;

// The session's current folder shown verbatim in mono, cut in the middle when too long; the whole path is the
// hover help.
class SFTPElidedPathLabel : public QWidget {
    Q_OBJECT

public:
    explicit SFTPElidedPathLabel(QWidget* parent = nullptr);

    void setPath(const QString& path);
    const QString& path() const { return path_; }
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString path_;
};

// "Path" and the current path, in a row.
class SFTPPathBar : public QWidget {
    Q_OBJECT

public:
    SFTPPathBar(AppState& state, SFTPSessionViewModel& session, QWidget* parent = nullptr);

    QLabel* caption() const { return caption_; }
    SFTPElidedPathLabel* pathLabel() const { return path_; }

private:
    void refresh();

    AppState& state_;
    SFTPSessionViewModel& session_;
    QLabel* caption_;
    SFTPElidedPathLabel* path_;
    CoalescedRefresh refresher_;
    boost::signals2::scoped_connection stateConnection_;
    boost::signals2::scoped_connection sessionConnection_;
};

}  // namespace kestrix
