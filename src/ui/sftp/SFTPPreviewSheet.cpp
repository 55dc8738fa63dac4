/*
 * Shows a remote file's preview in an editor, with its status pills, a save failure strip and a
 * question before unsaved changes are dropped. The session owns the document: typing goes to it
 * through editorChanged(), and its change signals schedule refresh(), which sets the widgets from
 * a fresh state. editorText_ remembers the text last exchanged in either direction, and applying_
 * marks the sheet's own writes, so the two paths don't feed each other. Closing after a save is
 * put off until a refresh sees the outcome.
 */
#include "ui/sftp/SFTPPreviewSheet.hpp"

#include "ui/widgets/KestrixText.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "session/SFTPSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/sftp/SFTPTransferQueueRow.hpp"
#include "ui/sftp/SFTPTransferQueueState.hpp"
#include "ui/widgets/KestrixDestructiveQuestion.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixRuledStrip.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {


// An indeterminate circular indicator: a turning arc in the light accent; still while animations are off.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(29, 29);
        timer_.setInterval(40);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            // Steps of 12 degrees every 40 ms take 30 ticks, or 1.2 seconds, for a full turn. The
            // modulo keeps the angle below 360.
            angle_ = (angle_ + 12) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override {
        // The animation setting is read only when the widget is shown, so a change made meanwhile
        // takes effect the next time it appears. Without the timer the arc is still painted, at
        // its last angle.
        if (T::animationsEnabled()) timer_.start();
    }
    // The spinner sits on the loading page, so switching the stack to the editor hides it and ends
    // the repaints.
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 3 pixel pen is centred on the outline and reaches 1.5 pixels outwards; the inset
        // keeps it from being clipped at the widget's edge.
        const QRectF ring = QRectF(rect()).adjusted(3, 3, -3, -3);
        painter.setPen(QPen(T::withAlpha(T::accentLight(), 0.2), 3));
        painter.drawEllipse(ring);
        painter.setPen(QPen(T::accentLight(), 3, Qt::SolidLine, Qt::RoundCap));
        // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock. Starting
        // at 90 minus the angle puts the arc at the top and turns it clockwise, and the negative
        // span draws 100 degrees clockwise: at angle 12 it runs from 78 to -22 degrees.
        painter.drawArc(ring, (90 - angle_) * 16, -100 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

}  // namespace

// Builds the widgets first, then connects the signals and ends with a direct refresh(), which
// touches nearly all of them. Every widget that refresh() uses must therefore exist by that call.
SFTPPreviewSheet::SFTPPreviewSheet(AppState& state, SFTPSessionViewModel& session, QWidget* parent)
    : QWidget(parent), state_(state), session_(session), refresh_(this, [this] { refresh(); }) {
    setObjectName("sftpPreviewSheet");
    setMinimumSize(minimumWidth, minimumHeight);
    setAutoFillBackground(true);
    auto colours = palette();
    colours.setColor(QPalette::Window, T::background);
    setPalette(colours);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new KestrixRuledStrip(T::surface, Qt::BottomEdge, this);
    header->setObjectName("sftpPreviewSheet.header");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 13);
    row->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new SFTPElidedLabel(header);
    title_->setObjectName("sftpPreviewSheet.title");
    title_->setFont(T::sans(14, QFont::DemiBold));
    auto titleColours = title_->palette();
    titleColours.setColor(QPalette::WindowText, T::textPrimary);
    title_->setPalette(titleColours);
    titles->addWidget(title_);
    subtitle_ = new SFTPElidedLabel(header);
    subtitle_->setObjectName("sftpPreviewSheet.path");
    subtitle_->setFont(T::mono(10.5, QFont::Normal));
    auto mutedColours = subtitle_->palette();
    mutedColours.setColor(QPalette::WindowText, T::textMuted);
    subtitle_->setPalette(mutedColours);
    titles->addWidget(subtitle_);
    row->addLayout(titles, 1);

    const auto orange = sftpSystemOrange();
    modified_ = new KestrixPill({}, T::amber, T::withAlpha(orange, 0.12),
                                T::withAlpha(orange, 0.28), header);
    modified_->setObjectName("sftpPreviewSheet.modified");
    // localize() runs the callback at once, so the member has to be assigned before this call. The
    // same order holds for the other localized widgets below.
    localize("sftp.preview.modified", [this](const QString& text) { modified_->setText(text); });
    row->addWidget(modified_);
    encoding_ = new KestrixPill({}, T::textMuted, T::surfaceActive, T::border, header);
    encoding_->setObjectName("sftpPreviewSheet.encoding");
    row->addWidget(encoding_);
    readOnly_ = new KestrixPill({}, orange, T::withAlpha(orange, 0.12),
                                T::withAlpha(orange, 0.28), header);
    readOnly_->setObjectName("sftpPreviewSheet.readOnly");
    localize("sftp.preview.readOnly", [this](const QString& text) { readOnly_->setText(text); });
    row->addWidget(readOnly_);
    // The button only starts the save. Its outcome arrives through the session's change signal and
    // is shown by refresh().
    save_ = new KestrixSmallButton({}, KestrixSmallButton::Style::primary,
                                   [this] { session_.savePreview(); }, header);
    save_->setObjectName("sftpPreviewSheet.save");
    localize("sftp.preview.save", [this](const QString& text) { save_->setText(text); });
    row->addWidget(save_);
    // Closing goes through requestClose() and not straight to the session, so that unsaved changes
    // lead to the question.
    close_ = new KestrixSmallButton({}, KestrixSmallButton::Style::defaultStyle,
                                    [this] { requestClose(); }, header);
    close_->setObjectName("sftpPreviewSheet.close");
    localize("sftp.preview.close", [this](const QString& text) { close_->setText(text); });
    row->addWidget(close_);
    column->addWidget(header);

    // A failed save is told here, over the screen's banner, which the sheet covers.
    saveFailure_ = new KestrixRuledStrip(T::redTint, Qt::BottomEdge, this, T::withAlpha(T::red, 0.3));
    saveFailure_->setObjectName("sftpPreviewSheet.saveFailure");
    auto* failureRow = new QHBoxLayout(saveFailure_);
    failureRow->setContentsMargins(12, 8, 12, 9);
    failureRow->setSpacing(8);
    // Top alignment keeps the sign beside the first line when a long message wraps.
    failureRow->addWidget(plainTextLabel(QStringLiteral("\u26A0"), T::sans(12, QFont::Bold), T::red, saveFailure_), 0, Qt::AlignTop);
    saveFailureText_ = plainTextLabel({}, T::sans(11, QFont::Normal), T::textPrimary, saveFailure_);
    saveFailureText_->setObjectName("sftpPreviewSheet.saveFailure.text");
    saveFailureText_->setWordWrap(true);
    failureRow->addWidget(saveFailureText_, 1);
    saveFailure_->hide();
    column->addWidget(saveFailure_);

    body_ = new QStackedWidget(this);
    body_->setObjectName("sftpPreviewSheet.body");

    loading_ = new QWidget(body_);
    loading_->setObjectName("sftpPreviewSheet.loading");
    auto* loadingColumn = new QVBoxLayout(loading_);
    loadingColumn->setSpacing(12);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(new Spinner(loading_), 0, Qt::AlignHCenter);
    auto* loadingText = plainTextLabel({}, T::sans(12, QFont::Normal),
                                       T::textMuted, loading_);
    loadingText->setObjectName("sftpPreviewSheet.loadingText");
    // The label has no member, so the callback captures the pointer itself. The sheet owns the
    // label as a descendant, which keeps the pointer valid for as long as the sheet's callbacks
    // are used.
    localize("sftp.preview.loading", [loadingText](const QString& text) { loadingText->setText(text); });
    loadingColumn->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    body_->addWidget(loading_);

    editorArea_ = new QWidget(body_);
    auto* editorColumn = new QVBoxLayout(editorArea_);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->setSpacing(0);
    banner_ = new KestrixRuledStrip(T::withAlpha(orange, 0.12), Qt::BottomEdge, editorArea_, T::withAlpha(orange, 0.24));
    banner_->setObjectName("sftpPreviewSheet.readOnlyBanner");
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(12, 8, 12, 9);
    bannerRow->setSpacing(8);
    bannerRow->addWidget(plainTextLabel(QStringLiteral("\u26A0"), T::sans(12, QFont::Bold), orange, banner_));
    auto* bannerText = plainTextLabel({}, T::sans(10.5, QFont::Normal),
                                      T::textSecondary, banner_);
    bannerText->setObjectName("sftpPreviewSheet.readOnlyBanner.text");
    localize("sftp.preview.readOnlyNotice", [bannerText](const QString& text) { bannerText->setText(text); });
    bannerRow->addWidget(bannerText);
    bannerRow->addStretch(1);
    editorColumn->addWidget(banner_);

    editor_ = new QPlainTextEdit(editorArea_);
    editor_->setObjectName("sftpPreviewSheet.editor");
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(T::mono(12, QFont::Normal));
    // Lines stay as they are in the file, and long ones scroll sideways.
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto editorColours = editor_->palette();
    editorColours.setColor(QPalette::Base, T::background);
    editorColours.setColor(QPalette::Text, T::textPrimary);
    editor_->setPalette(editorColours);
    editor_->setContentsMargins(0, 0, 0, 0);
    // The padding belongs to the document and not the widget, so it scrolls with the text and the
    // scroll bars stay at the edge.
    editor_->document()->setDocumentMargin(12);
    // textChanged also fires for setPlainText(), not just for typing; applying_ is what tells the
    // two apart in editorChanged().
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { editorChanged(); });
    editorColumn->addWidget(editor_, 1);
    body_->addWidget(editorArea_);
    column->addWidget(body_, 1);

    sessionConnection_ = session_.changed.connect([this](SFTPSessionViewModel::Property property) {
        using P = SFTPSessionViewModel::Property;
        // These are the session values refresh() reads. A further one used there needs its
        // property added here, or the sheet would show it late.
        if (property == P::previewDocument || property == P::isLoadingPreview || property == P::previewSaveErrorText) {
            refresh_.schedule();
        }
    });
    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        if (field != AppStateField::preferences) return;
        // Fixed texts are set again from their stored keys. Texts that depend on the document
        // aren't in this list and come from the refresh scheduled next.
        for (const auto& [key, apply] : localized_) apply(qs(state_.localizedText(key)));
        refresh_.schedule();
    });
    refresh();
}

void SFTPPreviewSheet::localize(std::string key, std::function<void(const QString&)> apply) {
    // The key is read and the callback run before both are moved into the list; the other way
    // round they would be empty here. The stored pair is what lets a change of preferences repeat
    // the call.
    apply(qs(state_.localizedText(key)));
    localized_.emplace_back(std::move(key), std::move(apply));
}

// Closes at once when there is nothing to lose, else asks and returns before the answer is known.
// The button handler or a later refresh() then does the closing, so a caller can't take the
// preview as closed on return.
void SFTPPreviewSheet::requestClose() {
    const auto& document = session_.previewDocument();
    if (!document || !document->isModified()) {
        session_.closePreview();
        return;
    }
    const auto text = [this](std::string_view key) { return qs(state_.localizedText(key)); };
    auto* box = new QMessageBox(QMessageBox::Warning, text("Salvezi modificările?"), text("Salvezi modificările?"),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("sftpPreviewCloseQuestion"));
    box->setTextFormat(Qt::PlainText);
    // The file name is copied into the message now. The handler below captures no reference to the
    // document, which may have changed by the time a button is clicked.
    box->setInformativeText(qs(state_.localizedFormat("sftp.preview.unsaved", {document->entry.name})));
    auto* save = box->addButton(text("sftp.preview.save"), QMessageBox::AcceptRole);
    save->setObjectName(QStringLiteral("sftpPreviewCloseQuestion.save"));
    auto* discard = box->addButton(text("Renunță la modificări"), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("sftpPreviewCloseQuestion.discard"));
    auto* cancel = box->addButton(text("Anulează"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("sftpPreviewCloseQuestion.cancel"));
    keepByDefault(*box, cancel);
    box->setWindowModality(Qt::WindowModal);
    // open() doesn't block, so the box has to outlive this function; it is created on the heap and
    // deletes itself once closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The buttons are told apart by pointer. Cancel matches neither branch, which leaves the
    // document and the sheet as they were.
    connect(box, &QMessageBox::buttonClicked, this, [this, save, discard](QAbstractButton* clicked) {
        if (clicked == discard) {
            session_.closePreview();
        } else if (clicked == save) {
            // The flag is set before the save starts, so a refresh caused by the save already
            // finds it. The refresh scheduled afterwards checks the outcome even if the save
            // changes none of the watched properties.
            closeAfterSave_ = true;
            session_.savePreview();
            refresh_.schedule();
        }
    });
    box->open();
}

void SFTPPreviewSheet::editorChanged() {
    // Text that refresh() is loading came from the session; sending it back would report it as an
    // edit by the user.
    if (applying_) return;
    // The editor gives its line ends as \n, so the line break found by the last refresh() is
    // passed along for the document's form of the text. editorText_ is set before the session is
    // told, so a refresh that follows finds the same text and leaves the editor and its cursor
    // alone.
    editorText_ = previewDocumentText(editor_->toPlainText().toStdString(), lineBreak_);
    session_.updatePreviewText(editorText_);
}

// Can run at any time and any number of times, as it derives everything from the session and the
// app state. Only the editor's text and the pending close depend on what happened before.
void SFTPPreviewSheet::refresh() {
    shown_ = SFTPPreviewSheetState::make(state_, session_.previewDocument(), session_.isLoadingPreview());
    title_->setFullText(qs(shown_.title));
    subtitle_->setFullText(qs(shown_.subtitle));
    modified_->setVisible(shown_.isModified);
    encoding_->setVisible(shown_.encodingText.has_value());
    encoding_->setText(shown_.encodingText ? qs(*shown_.encodingText) : QString());
    readOnly_->setVisible(shown_.isReadOnly);
    // The failure text is read from the session and not from shown_, which is made without it.
    const auto& failure = session_.previewSaveErrorText();
    saveFailure_->setVisible(failure.has_value());
    saveFailureText_->setText(failure ? qs(*failure) : QString());
    save_->setEnabled(shown_.canSave);
    body_->setCurrentWidget(shown_.body == SFTPPreviewSheetState::Body::loading ? loading_ : editorArea_);
    banner_->setVisible(shown_.isReadOnly);
    editor_->setReadOnly(shown_.isReadOnly);
    // Only a text other than the editor's own replaces it, so typing (also while a save runs) is never undone.
    const auto& document = session_.previewDocument();
    // The style comes from the original text, not the edited one, so it can't shift while the user
    // types. It must be current before the next edit, as editorChanged() relies on it.
    lineBreak_ = document ? previewLineBreak(document->originalText) : SFTPPreviewLineBreak::lf;
    // The comparison is with editorText_ and not the widget's content, whose line ends are always
    // \n: a document with \r\n would differ on every refresh. Each needless setPlainText() would
    // throw away the cursor position and the undo history.
    if (shown_.editorText != editorText_) {
        editorText_ = shown_.editorText;
        // setPlainText() emits textChanged before it returns, so the flag has to surround exactly
        // this call.
        applying_ = true;
        editor_->setPlainText(qs(editorText_));
        applying_ = false;
    }
    // Saved: the question is answered. Refused: the editor stays open and says why.
    if (closeAfterSave_ && failure) {
        closeAfterSave_ = false;
    } else if (closeAfterSave_ && document && !document->isModified()) {
        // The flag is cleared before closing, so a refresh set off by closePreview() can't close a
        // second time. Nothing after that call uses the document reference, which the close may
        // leave empty.
        closeAfterSave_ = false;
        session_.closePreview();
    }
}

}  // namespace kestrix
