#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "ui/sftp/SFTPPreviewSheetState.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace kestrix {

class AppState;
class KestrixPill;
class KestrixSmallButton;
class SFTPElidedLabel;
class SFTPSessionViewModel;

// The text of one remote file in an editor, saved back through the session in the encoding it was read in.
// Keeps nothing of its own: everything shown comes from the session's document and loading mark, and every
// change goes through the session. The screen presents it while either is set.
class SFTPPreviewSheet : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 760;
    static constexpr int minimumHeight = 520;

    SFTPPreviewSheet(AppState& state, SFTPSessionViewModel& session, QWidget* parent = nullptr);

    // Closes the preview; with unsaved changes it first asks whether to save them, discard them or stay.
    void requestClose();

private:
    void refresh();
    void editorChanged();
    // Sets a fixed text now and again whenever the language changes.
    void localize(std::string key, std::function<void(const QString&)> apply);

    AppState& state_;
    SFTPSessionViewModel& session_;
    SFTPPreviewSheetState shown_;
    // The text last put into or taken from the editor, so a published document equal to it leaves the editor
    // (and its cursor) alone.
    std::string editorText_;
    SFTPPreviewLineBreak lineBreak_ = SFTPPreviewLineBreak::lf;
    bool applying_ = false;
    SFTPElidedLabel* title_ = nullptr;
    SFTPElidedLabel* subtitle_ = nullptr;
    KestrixPill* modified_ = nullptr;
    KestrixPill* encoding_ = nullptr;
    KestrixPill* readOnly_ = nullptr;
    KestrixSmallButton* save_ = nullptr;
    KestrixSmallButton* close_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* editorArea_ = nullptr;
    QWidget* banner_ = nullptr;
    QWidget* saveFailure_ = nullptr;
    QLabel* saveFailureText_ = nullptr;
    // Save was chosen in the close question: the preview closes once that save has gone through.
    bool closeAfterSave_ = false;
    QPlainTextEdit* editor_ = nullptr;
    std::vector<std::pair<std::string, std::function<void(const QString&)>>> localized_;
    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection sessionConnection_;
    boost::signals2::scoped_connection stateConnection_;
};

}  // namespace kestrix
