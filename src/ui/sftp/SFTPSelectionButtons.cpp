/*
 * Provides the clear, select-all and delete buttons for the file list's selection. The latter two
 * share a base that listens to the session and the state, gathers fresh counts on a refresh and
 * passes them to the subclass's apply(), which sets text and look and returns whether the button
 * should be present. The clear button stands apart: its label does not depend on the selection, so
 * it follows preferences alone. Clicks go to shared selection functions or to the delete question,
 * and the buttons change again when the session reports the result.
 */
#include "ui/sftp/SFTPSelectionButtons.hpp"

#include <algorithm>

#include "ui/widgets/KestrixText.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "session/SFTPSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/sftp/SFTPDeleteQuestion.hpp"
#include "ui/sftp/SFTPFileListState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace {

using Property = SFTPSessionViewModel::Property;


// The counts cover selected and visible entries, so a new search text can change them even when
// neither the entries nor the selection did.
bool changesSelectionCounts(Property property) {
    return property == Property::entries || property == Property::selectedEntryIDs || property == Property::searchText;
}

QFont capsuleFont() { return KestrixTheme::sans(10.5, QFont::DemiBold); }
QFont clearFont() { return KestrixTheme::sans(10, QFont::Bold); }

void followPresence(QWidget& widget, bool present) {
    // A widget without a parent would become a window of its own.
    if (widget.parentWidget() != nullptr) widget.setVisible(present);
}

}  // namespace

SFTPCapsuleButton::SFTPCapsuleButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(capsuleFont());
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // Fixed in both directions, so a layout gives the button its size hint and does not stretch
    // it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SFTPCapsuleButton::setLook(Look look) {
    if (look == look_) return;
    look_ = std::move(look);
    // A look is made of colours and has no effect on the size, so a repaint is enough.
    update();
}

QSize SFTPCapsuleButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    double width = metrics.horizontalAdvance(text());
    // Measures the current text and the alternatives and takes the widest, so switching between
    // them does not shift the neighbours. With widths 50.2 and 62.4 the result is 63 plus the
    // padding on both sides, whichever text is shown.
    for (const auto& each : textsToFit_) width = std::max(width, metrics.horizontalAdvance(each));
    return {static_cast<int>(std::ceil(width)) + 2 * horizontalPadding, capsuleHeight};
}

void SFTPCapsuleButton::setTextsToFit(QStringList texts) {
    if (texts == textsToFit_) return;
    textsToFit_ = std::move(texts);
    // The alternatives feed the size hint, so the layout has to ask for it again; nothing painted
    // changes.
    updateGeometry();
}

QSize SFTPCapsuleButton::minimumSizeHint() const { return sizeHint(); }

void SFTPCapsuleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its path. On a 100 wide button the path runs from 0.5 to 99.5,
    // so the outline covers whole pixels at both edges and is not cut off.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(look_.outline, 1));
    painter.setBrush(look_.fill);
    painter.drawRoundedRect(shape, 8, 8);
    painter.setPen(look_.text);
    painter.setFont(font());
    painter.drawText(rect().adjusted(horizontalPadding, 0, -horizontalPadding, 0), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        painter.setPen(QPen(KestrixTheme::accentLight(), 1));
        // Without clearing the brush, the focus outline would fill the capsule again and paint
        // over the text.
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(shape, 8, 8);
    }
}

SFTPClearSelectionButton::SFTPClearSelectionButton(AppState& state, SFTPSessionViewModel& session, QWidget* parent)
    : QAbstractButton(parent), state_(state), refresher_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("sftpClearSelectionButton"));
    setFont(clearFont());
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The session is captured by reference and must outlive the button.
    connect(this, &QAbstractButton::clicked, this, [&session] { sftpClearSelection(session); });
    stateConnection_ = state.changed.connect([this](AppStateField field) {
        if (field == AppStateField::preferences) refresher_.schedule();
    });
    refresh();
}

void SFTPClearSelectionButton::refresh() {
    setText(localized(state_, "Clear"));
    // The size hint is measured from the text, so a new label needs a new layout pass as well as a
    // repaint.
    updateGeometry();
    update();
}

QSize SFTPClearSelectionButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2, static_cast<int>(std::ceil(metrics.height()))};
}

QSize SFTPClearSelectionButton::minimumSizeHint() const { return sizeHint(); }

void SFTPClearSelectionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    // Keyboard focus shows in the text colour, as this button has no outline to draw.
    painter.setPen(hasFocus() ? KestrixTheme::accentLight() : KestrixTheme::textMuted);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// Does not refresh by itself: apply() is supplied by the subclasses, and a virtual call made here
// would not reach them. Each subclass constructor therefore ends with refresh(), and a new
// subclass has to do the same.
SFTPSelectionCountsButton::SFTPSelectionCountsButton(AppState& state, SFTPSessionViewModel& session, QWidget* parent)
    : SFTPCapsuleButton(parent), state_(state), session_(session), refresher_(this, [this] { refresh(); }) {
    stateConnection_ = state.changed.connect([this](AppStateField field) {
        if (field == AppStateField::preferences) refresher_.schedule();
    });
    sessionConnection_ = session.changed.connect([this](Property property) {
        if (changesSelectionCounts(property)) refresher_.schedule();
    });
}

void SFTPSelectionCountsButton::refresh() {
    // The result is kept in present_ even when followPresence leaves a parentless button alone, so
    // the wish to be shown is not lost.
    present_ = apply(SFTPSelectionCounts::of(session_));
    followPresence(*this, present_);
    updateGeometry();
    update();
}

SFTPSelectAllButton::SFTPSelectAllButton(AppState& state, SFTPSessionViewModel& session, QWidget* parent)
    : SFTPSelectionCountsButton(state, session, parent) {
    setObjectName(QStringLiteral("sftpSelectAllButton"));
    connect(this, &QAbstractButton::clicked, this, [this] { sftpToggleSelectAll(session_); });
    refresh();
}

bool SFTPSelectAllButton::apply(const SFTPSelectionCounts& counts) {
    // Both labels are given, so the button keeps one width while its text flips between them. They
    // are looked up again on each refresh because a new language brings other widths.
    setTextsToFit({localized(state_, "Select All"), localized(state_, "Deselect All")});
    setText(localized(state_, sftpSelectAllLabel(counts)));
    // With all visible entries selected the button would deselect, and it turns to muted colours;
    // otherwise it wears the accent, read anew on each refresh.
    if (counts.allVisibleSelected()) {
        setLook({KestrixTheme::textMuted, KestrixTheme::surface, KestrixTheme::border});
    } else {
        const auto accent = KestrixTheme::accent();
        setLook({KestrixTheme::accentLight(), KestrixTheme::withAlpha(accent, 0.11), KestrixTheme::withAlpha(accent, 0.30)});
    }
    return sftpShowsSelectAll(counts);
}

SFTPDeleteSelectionButton::SFTPDeleteSelectionButton(AppState& state, SFTPSessionViewModel& session, QWidget* parent)
    : SFTPSelectionCountsButton(state, session, parent) {
    setObjectName(QStringLiteral("sftpDeleteSelectionButton"));
    // The look does not depend on the counts, so it is set once here and apply() leaves it alone.
    setLook({KestrixTheme::rgb(0xF87171), KestrixTheme::redTint, KestrixTheme::withAlpha(KestrixTheme::red, 0.30)});
    // The entries are gathered at the click, not at the last refresh, so the question is about the
    // selection as it stands at that moment.
    connect(this, &QAbstractButton::clicked, this, [this] { askToDeleteSFTPEntries(this, state_, session_, session_.selectedVisibleEntries()); });
    refresh();
}

bool SFTPDeleteSelectionButton::apply(const SFTPSelectionCounts& counts) {
    setTextsToFit({localized(state_, "Delete All"), localized(state_, "Delete Selected")});
    setText(localized(state_, sftpDeleteSelectionLabel(counts)));
    // The result decides presence only; refresh() does the showing and hiding.
    return sftpShowsDeleteSelection(counts);
}

}  // namespace kestrix
