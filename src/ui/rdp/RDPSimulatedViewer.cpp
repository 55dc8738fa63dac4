/*
 * Builds a still picture of a remote desktop out of one session snapshot, in a single constructor
 * pass. A title strip sits on top; below it a painted backdrop carries its own layout with icons,
 * info cards and a taskbar. The RDPScreenState functions decide the title, cards and latency,
 * while this code decides arrangement and paint. Neither the state nor the snapshot is kept, so
 * showing newer values or another language takes a new viewer. The widgets are parented to the
 * viewer or its descendants, and Qt deletes them with it.
 */
#include "ui/rdp/RDPSimulatedViewer.hpp"

#include <array>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "state/AppState.hpp"
#include "ui/rdp/RDPFrame.hpp"
#include "ui/rdp/RDPScreenState.hpp"
#include "ui/rdp/RDPWidgets.hpp"
#include "ui/widgets/KestrixDot.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace {

namespace S = RDPScreenState;

using KestrixTheme::black;
using KestrixTheme::white;

// The desktop's backdrop: a dark blue diagonal gradient and two soft shapes placed from the bottom-left corner.
class Desktop : public QWidget {
public:
    explicit Desktop(QWidget* parent) : QWidget(parent) { setMinimumHeight(440); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(rect());
        QLinearGradient wash(QPointF(0, 0), QPointF(width(), height()));
        wash.setColorAt(0, KestrixTheme::rgb(0x0A121F));
        wash.setColorAt(1, KestrixTheme::rgb(0x122D47));
        painter.fillRect(rect(), wash);
        painter.setPen(Qt::NoPen);
        painter.setBrush(white(0.05));
        // Anchored to the bottom-left corner and pushed 36 past the left edge and 56 past the
        // bottom. At height 440 it spans y 216 to 496, so the clip cuts its lower part off.
        painter.drawRoundedRect(QRectF(-36, height() - 280 + 56, 280, 280), 28, 28);
        painter.save();
        // Measured from the bottom as well: at height 440 the band starts at y 220 and its centre
        // is (350, 310) before it is tilted.
        const QRectF band(170, height() - 180 - 40, 360, 180);
        // QPainter rotates about the origin, so the origin first moves to the band's centre and
        // the band is then drawn around (0, 0). Rotating without the move would swing it around
        // the widget's corner. The surrounding save and restore drop the transform again.
        painter.translate(band.center());
        painter.rotate(-14);
        painter.setBrush(KestrixTheme::withAlpha(KestrixTheme::accent(), 0.10));
        painter.drawRoundedRect(QRectF(-180, -90, 360, 180), 36, 36);
        painter.restore();
    }
};

// A taskbar button: accent tint and a 2 pt accent mark at its foot when active.
class TaskbarButton : public QWidget {
public:
    // The title must arrive already localized. The width follows from the layout: the label plus
    // 10 on each side.
    TaskbarButton(const QString& title, bool active, QWidget* parent) : QWidget(parent), active_(active) {
        setFixedHeight(28);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 10, 0);
        row->addWidget(plainTextLabel(title, KestrixTheme::sans(10, QFont::DemiBold), white(active ? 0.84 : 0.46), this));
    }
    bool isActive() const { return active_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        // Clipping to the rounded shape keeps both the tint and the square-cornered mark at the
        // foot inside the button's corners.
        painter.setClipPath(shape);
        painter.fillRect(rect(), active_ ? KestrixTheme::withAlpha(KestrixTheme::accent(), 0.16) : white(0.04));
        if (active_) painter.fillRect(QRect(0, height() - 2, width(), 2), KestrixTheme::accentLight());
    }

private:
    bool active_;
};

}  // namespace

RDPSimulatedViewer::RDPSimulatedViewer(AppState& state, const RDPSessionSnapshot& snapshot, QWidget* parent)
    : QWidget(parent) {
    setObjectName("rdpSimulatedViewer");
    // Holds the state by reference and is used only while the constructor runs; no child widget
    // keeps it.
    const auto text = [&](const std::string& key) { return QString::fromStdString(state.localizedText(key)); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    RDPFrame::Look barLook;
    barLook.fill = black(0.28);
    barLook.hairline = RDPFrame::Edge::bottom;
    barLook.hairlineColor = white(0.07);
    auto* titleBar = new RDPFrame(barLook, this);
    titleBar->setFixedHeight(titleBarHeight);
    auto* titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(12, 0, 12, 0);
    titleRow->setSpacing(6);
    for (const auto& colour : {KestrixTheme::red, KestrixTheme::amber, KestrixTheme::green}) {
        titleRow->addWidget(new KestrixDot(9, colour, titleBar));
    }
    titleRow->addSpacing(6);
    auto* title = plainTextLabel(text(S::viewerTitleKey(snapshot.transportMode)), KestrixTheme::sans(11, QFont::DemiBold),
                                 white(0.72), titleBar);
    title->setObjectName("rdpViewerTitle");
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    // The user name is session data, so it goes through dataLabel, which makes control characters
    // visible. The title beside it comes from the text lookup and uses the plain label.
    auto* user = dataLabel(snapshot.remoteUser, KestrixTheme::mono(10, QFont::Normal), white(0.38), titleBar);
    user->setObjectName("rdpViewerUser");
    titleRow->addWidget(user);
    column->addWidget(titleBar);

    auto* desktop = new Desktop(this);
    // The stretch factor gives the desktop all height left under the fixed title bar.
    column->addWidget(desktop, 1);
    auto* content = new QVBoxLayout(desktop);
    content->setContentsMargins(18, 18, 18, 18);
    content->setSpacing(18);

    auto* icons = new QHBoxLayout;
    icons->setSpacing(16);
    // The icon glyphs are written as UTF-8 bytes, so they don't depend on the source file's
    // encoding. The labels skip the text lookup and stay the same in each language, unlike the
    // taskbar names below.
    const std::array<std::pair<const char*, const char*>, 4> desktopIcons{{
        {"\xF0\x9F\xA7\xB0", "Admin Tools"},
        {"\xF0\x9F\x93\x8A", "Task Manager"},
        {"\xF0\x9F\x92\xBB", "PowerShell"},
        {"\xF0\x9F\x97\x82", "Explorer"},
    }};
    for (const auto& [icon, label] : desktopIcons) {
        auto* item = new QWidget(desktop);
        // One width for each icon keeps their spacing even whatever the length of the label.
        item->setFixedWidth(74);
        auto* itemColumn = new QVBoxLayout(item);
        itemColumn->setContentsMargins(0, 0, 0, 0);
        itemColumn->setSpacing(5);
        itemColumn->addWidget(plainTextLabel(QString::fromUtf8(icon), KestrixTheme::sans(24, QFont::Normal), white(1), item), 0,
                              Qt::AlignHCenter);
        itemColumn->addWidget(plainTextLabel(QString::fromUtf8(label), KestrixTheme::sans(9, QFont::Medium), white(0.72), item), 0,
                              Qt::AlignHCenter);
        icons->addWidget(item);
    }
    icons->addStretch(1);
    content->addLayout(icons);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(14);
    // Equal stretch divides the row evenly among the cards, and top alignment leaves each at its
    // own height instead of pulling it to the tallest.
    for (const auto& card : S::simulatedViewerCards(snapshot)) cards->addWidget(rdpInfoCard(state, card, desktop), 1, Qt::AlignTop);
    // Reserves the space at the end of the row. On a desktop 1000 wide, the margins take 36 and
    // this takes 232, which leaves 732 for the cards and the gaps between them.
    cards->addSpacing(cardRowRightInset);
    content->addLayout(cards);
    // Takes up the spare height, which holds the taskbar at the bottom when the desktop grows.
    content->addStretch(1);

    RDPFrame::Look taskbarLook;
    taskbarLook.fill = black(0.30);
    taskbarLook.hairline = RDPFrame::Edge::top;
    taskbarLook.hairlineColor = white(0.06);
    auto* taskbar = new RDPFrame(taskbarLook, desktop);
    taskbar->setObjectName("rdpTaskbar");
    taskbar->setFixedHeight(34);
    auto* taskRow = new QHBoxLayout(taskbar);
    taskRow->setContentsMargins(0, 0, 0, 0);
    taskRow->setSpacing(4);
    const std::array<std::pair<const char*, bool>, 4> buttons{{
        {"\xE2\x8A\x9E Start", false},
        {"Admin Center", true},
        {"Event Viewer", false},
        {"Services", false},
    }};
    // The flag picks both the look and the object name, so the active button can be found by name
    // apart from the others.
    for (const auto& [name, active] : buttons) {
        auto* button = new TaskbarButton(text(name), active, taskbar);
        button->setObjectName(active ? "rdpTaskbarActive" : "rdpTaskbarButton");
        taskRow->addWidget(button);
    }
    taskRow->addStretch(1);
    // An absent latency shows the dash. A present one is passed as a number to the localized
    // format, so the unit and its placement belong to the text tables.
    const auto latency = S::taskbarLatency(snapshot);
    auto* latencyLabel = plainTextLabel(latency ? QString::fromStdString(state.localizedFormat("rdp.viewer.latency", {*latency}))
                                                : text("\xE2\x80\x94"),
                                        KestrixTheme::mono(10, QFont::Normal), white(0.44), taskbar);
    latencyLabel->setObjectName("rdpTaskbarLatency");
    taskRow->addWidget(latencyLabel);
    taskRow->addSpacing(8);
    content->addWidget(taskbar);
}

}  // namespace kestrix
