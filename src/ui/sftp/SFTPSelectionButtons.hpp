#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QStringList>

#include <boost/signals2/connection.hpp>

#include "ui/widgets/CoalescedRefresh.hpp"

namespace kestrix {

class AppState;
class SFTPSessionViewModel;
struct SFTPSelectionCounts;

// A text 30 points high with 10 points of space left and right on a rounded rectangle of radius 8.
class SFTPCapsuleButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int capsuleHeight = 30;
    static constexpr int horizontalPadding = 10;

    struct Look {
        QColor text;
        QColor fill;
        QColor outline;
        friend bool operator==(const Look&, const Look&) = default;
    };

    explicit SFTPCapsuleButton(QWidget* parent = nullptr);

    const Look& look() const { return look_; }
    void setLook(Look look);
    // The button is as wide as the widest of these texts, so a change between them moves nothing beside it.
    void setTextsToFit(QStringList texts);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
    QStringList textsToFit_;
};

// "Clear": empties the session's selection.
class SFTPClearSelectionButton : public QAbstractButton {
    Q_OBJECT

public:
    SFTPClearSelectionButton(AppState& state, SFTPSessionViewModel& session, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppState& state_;
    CoalescedRefresh refresher_;
    boost::signals2::scoped_connection stateConnection_;
};

// A capsule button that follows the session's selection counts and the language; shown only while it applies.
class SFTPSelectionCountsButton : public SFTPCapsuleButton {
    Q_OBJECT

public:
    // Whether the button belongs on screen now; the widget follows it once it has a parent.
    bool isPresent() const { return present_; }

protected:
    // The subclass calls `refresh` once it is made.
    SFTPSelectionCountsButton(AppState& state, SFTPSessionViewModel& session, QWidget* parent);
    // Sets the title and look for the counts; answers whether the button applies.
    virtual bool apply(const SFTPSelectionCounts& counts) = 0;
    void refresh();

    AppState& state_;
    SFTPSessionViewModel& session_;

private:
    bool present_ = false;
    CoalescedRefresh refresher_;
    boost::signals2::scoped_connection stateConnection_;
    boost::signals2::scoped_connection sessionConnection_;
};

// "Select All" / "Deselect All"; present while the list shows anything.
class SFTPSelectAllButton : public SFTPSelectionCountsButton {
    Q_OBJECT

public:
    SFTPSelectAllButton(AppState& state, SFTPSessionViewModel& session, QWidget* parent = nullptr);

private:
    bool apply(const SFTPSelectionCounts& counts) override;
};

// "Delete All" / "Delete Selected"; present while anything is selected. Deletes the visible selected entries.
class SFTPDeleteSelectionButton : public SFTPSelectionCountsButton {
    Q_OBJECT

public:
    SFTPDeleteSelectionButton(AppState& state, SFTPSessionViewModel& session, QWidget* parent = nullptr);

private:
    bool apply(const SFTPSelectionCounts& counts) override;
};

}  // namespace kestrix
