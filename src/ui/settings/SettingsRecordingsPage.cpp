#include <QLabel>
#include <QPainter>

#include "ui/settings/SettingsPageKit.hpp"
#include "ui/settings/SettingsPages.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

constexpr int recordingRetentionDays = 90;

// A folder path in a rounded box, 180 to 340 wide, shortened in the middle when it does not fit.
class FolderPathBox : public QWidget {
public:
    FolderPathBox() {
        setMinimumWidth(180);
        setMaximumWidth(340);
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setPath(const QString& path) {
        path_ = path;
        setToolTip(path);
        update();
    }
    const QString& path() const { return path_; }
    QSize sizeHint() const override { return {340, 28}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(T::border, 1));
        painter.setBrush(T::surfaceRaised);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.setFont(T::mono(11, QFont::Normal));
        painter.setPen(T::textPrimary);
        const QRect inner = rect().adjusted(9, 0, -9, 0);
        painter.drawText(inner, Qt::AlignVCenter | Qt::AlignRight,
                         QFontMetrics(painter.font()).elidedText(path_, Qt::ElideMiddle, inner.width()));
    }

private:
    QString path_;
};

}  // namespace

SettingsPageView* makeRecordingsPage(SettingsScreen& screen) {
    auto& state = screen.state();
    auto* page = makePageFrame(screen, SettingsPage::recordings);
    auto* capture = toggle(
        page, [&state] { return state.viewFlags().isRecordingOn; }, [&state](bool on) { storeRecordingCapture(state, on); },
        "settings.recordings.capture");
    auto* folder = new FolderPathBox;
    folder->setObjectName(QStringLiteral("settings.recordings.folder"));
    page->addRefresher([folder, &state] { folder->setPath(qs(state.recordingStore().recordingsDirectory().string())); });
    auto* retention = valueChip(qs(state.localizedFormat("recordings.retention.days", {std::int64_t{recordingRetentionDays}})),
                                "settings.recordings.retention");
    page->addSection(settingsGroup(
        screen, "Înregistrare",
        {settingsRow(screen, "⏺", "Înregistrare automată", "Înregistrează toate sesiunile SSH", false, capture),
         settingsRow(screen, "💾", "Loc stocare", "Directorul în care sunt păstrate înregistrările", false, folder, false),
         settingsRow(screen, "🗓", "Retenție automată", "Ștergere după perioada setată", true, retention)}));
    return page;
}

}  // namespace kestrix
