/*
 * Shows a session's diagnostics as labelled, selectable values that grow with their text. The
 * constructor creates one row for each entry of diagnosticsRows() and later updates replace only
 * the values. Changes of the session or the preferences go through markStale(), which schedules a
 * refresh while the panel is visible and otherwise leaves a flag for showEvent(). Each value
 * measures its own wrapped height, both when its text is set and when its width changes.
 */
#include "ui/terminal/SessionDiagnosticsPanel.hpp"

#include "ui/widgets/KestrixText.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/terminal/SessionDiagnosticsPanelState.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

// A read-only value that wraps anywhere (banners and keys have no spaces to break at), selectable and
// copyable, as tall as its lines up to the row's limit.
class DiagnosticsValueText : public QTextEdit {
public:
    DiagnosticsValueText(bool monospaced, bool multiline, QWidget* parent) : QTextEdit(parent), multiline_(multiline) {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        // With both scroll bars off, the widget's height alone decides how much is seen;
        // fitHeight() has to keep it right.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setContextMenuPolicy(Qt::DefaultContextMenu);
        setFocusPolicy(Qt::ClickFocus);
        // The width is taken from the layout whatever the text, so a long key can't widen the
        // panel. The height is the one set by fitHeight().
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Without a margin the document's height is that of its lines, which the two-line limit in
        // fitHeight() relies on.
        document()->setDocumentMargin(0);
        setFont(monospaced ? T::mono(10.5, QFont::Normal) : T::sans(11, QFont::Medium));
        auto palette = this->palette();
        palette.setColor(QPalette::Text, T::textSecondary);
        palette.setColor(QPalette::Base, Qt::transparent);
        setPalette(palette);
        viewport()->setAutoFillBackground(false);
        setAttribute(Qt::WA_TranslucentBackground);
    }

    void setValue(const QString& value) {
        // Setting the text drops the selection and the cursor position, so an unchanged value is
        // left alone and the user can go on selecting during updates.
        if (toPlainText() != value) setPlainText(value);
        fitHeight();
    }

    int lineCount() const {
        int lines = 0;
        for (auto block = document()->begin(); block.isValid(); block = block.next()) {
            // A block that has not been laid out yet reports zero lines but counts as one. Two
            // paragraphs that wrap to 3 lines and 1 line give 4.
            lines += block.layout() ? std::max(1, block.layout()->lineCount()) : 1;
        }
        return lines;
    }

    int shownLineCount() const { return multiline_ ? lineCount() : std::min(lineCount(), 2); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        fitHeight();
    }

private:
    // Setting the width first makes the document wrap as on screen, so that its height is
    // meaningful; the minimum of 1 avoids a width that would switch wrapping off. With a line
    // height of 14 px, five lines need 70 px in a multiline row but are limited to 28 px in
    // others, and an empty value still gets 14 px.
    void fitHeight() {
        document()->setTextWidth(std::max(1, viewport()->width()));
        const double lineHeight = QFontMetricsF(font()).lineSpacing();
        double height = document()->size().height();
        if (!multiline_) height = std::min(height, 2 * lineHeight);
        const int fitted = static_cast<int>(std::ceil(std::max(height, lineHeight)));
        // Changing the height triggers resizeEvent(), which calls this method again. The
        // comparison ends that cycle once the height fits.
        if (this->height() != fitted) setFixedHeight(fitted);
    }

    bool multiline_;
};

namespace {

// A row's frame: 5 px above and below, a hairline along the bottom.
class RowFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 1, width(), 1), T::borderSubtle);
    }
};


}  // namespace

SessionDiagnosticsPanel::SessionDiagnosticsPanel(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent)
    : QWidget(parent), state_(state), session_(std::move(session)), refresh_(this, [this] { refreshIfStale(); }) {
    setObjectName("sessionDiagnostics");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* title = title_ = plainTextLabel({}, letterSpaced(T::sans(10, QFont::Bold), 1), T::textMuted, this);
    title->setObjectName("sessionDiagnostics.title");
    layout->addWidget(title);

    auto labelFont = T::sans(9, QFont::Bold);
    labelFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
    // The set and order of the rows are fixed here, along with each row's font and line limit. The
    // values in these entries are not used; refresh() fills them in.
    for (const auto& row : diagnosticsRows(diagnosticsInput(*session_))) {
        auto* frame = new RowFrame(this);
        auto* rowLayout = new QVBoxLayout(frame);
        // The extra pixel at the bottom is where RowFrame paints its hairline, which leaves 5 px
        // of space on both sides.
        rowLayout->setContentsMargins(0, 5, 0, 6);
        rowLayout->setSpacing(3);
        RowWidgets widgets;
        // The label is kept as delivered because row() looks it up in that exact spelling; only
        // the visible title is in capitals.
        widgets.label = qs(row.label);
        widgets.title = new QLabel(widgets.label.toUpper(), frame);
        widgets.title->setTextFormat(Qt::PlainText);
        widgets.title->setFont(labelFont);
        auto palette = widgets.title->palette();
        palette.setColor(QPalette::WindowText, T::textMuted);
        widgets.title->setPalette(palette);
        widgets.value = new DiagnosticsValueText(row.monospaced, row.multiline, frame);
        widgets.value->setObjectName("sessionDiagnostics.value." + widgets.label);
        rowLayout->addWidget(widgets.title);
        rowLayout->addWidget(widgets.value);
        layout->addWidget(frame);
        rows_.push_back(widgets);
    }

    sessionConnection_ = session_->changed.connect([this](TerminalSessionViewModel::Property) { markStale(); });
    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::preferences) markStale();
    });
}

SessionDiagnosticsPanel::~SessionDiagnosticsPanel() = default;

// Returns null for an unknown label, which valueText() turns into an empty string and
// shownLineCount() into 0. The pointer leads into rows_.
const SessionDiagnosticsPanel::RowWidgets* SessionDiagnosticsPanel::row(const QString& label) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const RowWidgets& row) { return row.label == label; });
    return found == rows_.end() ? nullptr : &*found;
}

QString SessionDiagnosticsPanel::valueText(const QString& label) const {
    const auto* found = row(label);
    return found ? found->value->toPlainText() : QString();
}

int SessionDiagnosticsPanel::shownLineCount(const QString& label) const {
    const auto* found = row(label);
    return found ? found->value->shownLineCount() : 0;
}

void SessionDiagnosticsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_) refresh();
}

// A hidden panel only remembers that it is out of date, so a busy session costs nothing until the
// panel is shown again.
void SessionDiagnosticsPanel::markStale() {
    stale_ = true;
    if (isVisible()) refresh_.schedule();
}

void SessionDiagnosticsPanel::refreshIfStale() {
    // Both conditions can have changed since scheduling: showEvent() may have refreshed already,
    // or the panel may be hidden now. In the second case the flag stays set for the next
    // showEvent().
    if (stale_ && isVisible()) refresh();
}

void SessionDiagnosticsPanel::refresh() {
    // Cleared before the values are read, so a change reported during the update marks the panel
    // as stale again instead of being lost.
    stale_ = false;
    title_->setText(qs(state_.localizedText("SSH DEBUG")));
    const auto values = diagnosticsRows(diagnosticsInput(*session_));
    // Values are matched to rows by position, so diagnosticsRows() has to keep the order it had at
    // construction. If the counts differ, surplus values are ignored and surplus rows keep their
    // old text.
    for (std::size_t index = 0; index < values.size() && index < rows_.size(); ++index) {
        rows_[index].value->setValue(visibleText(qs(values[index].value)));
    }
}

}  // namespace kestrix
