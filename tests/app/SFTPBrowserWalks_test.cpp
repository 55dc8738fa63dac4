/*
 * Drives the SFTP browser of a real main window against a loopback SSH server and compares what
 * the widgets show, what the browser's view model holds and what lies on disk, the remote side
 * being a local temporary folder. A test builds a BrowserWindow, seeds the remote folder where it
 * needs entries, calls open(), and then acts through mouse, key and drop events or through the
 * view model. open() fills `browser` and brings the list on view, so both are used only after it.
 * Network work ends at its own pace, so steps wait with runUntil for a condition. A NextBox that
 * answers a question is created before the action that raises it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/Application.hpp"
#include "app/AppWindowTestSupport.hpp"
#include "app/MainWindow.hpp"
#include "peers/SSHDPeer.hpp"
#include "session/SFTPSessionViewModel.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/sftp/SFTPErrorBanner.hpp"
#include "ui/sftp/SFTPFileList.hpp"
#include "ui/sftp/SFTPPreviewSheet.hpp"
#include "ui/sftp/SFTPTransferQueueRow.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/StandardShellParts.hpp"
#include "ui/terminal/HostKeyTrustBar.hpp"

namespace kestrix::app {
// Named: the app tests are compiled in unity batches.
namespace sftp_browser_walks {

namespace fs = std::filesystem;
using Case = SSHConnectionState::Case;
using window_test::localOptions;
using window_test::runUntil;
using window_test::saveScreenshot;
using window_test::settle;

// Reads the raw bytes with no newline or encoding change. A missing file gives an empty string,
// just as an empty one does, so comparing with non-empty text also proves that the file exists.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates missing parent folders and replaces what the file held. The stream is a temporary,
// closed at the end of its statement, so the bytes are handed over before the caller goes on to
// open the window or drop the file.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

using NextBox = window_test::NextMessageBox;

// The window with a live tab on a loopback sshd whose SFTP root is a temporary folder, its file browser on view.
struct BrowserWindow {
    // QApplication keeps references to argc and argv for its whole life, so they are members
    // declared ahead of it and not locals of a constructor.
    int argc = 1;
    // 17 characters and the closing null make 18.
    char name[18] = "kestrix_app_tests";
    char* argv[2] = {name, nullptr};
    // The order of the members matters, since they are destroyed in reverse: the window goes
    // before the application state it refers to, then the server, then the remote folder, and
    // QApplication last, after every widget.
    QApplication application{argc, argv};
    QTemporaryDir remoteDir;
    // Resolves symbolic links in the temporary path. canonical throws for a path that does not
    // exist, so remoteDir has to be declared first.
    fs::path remote = fs::canonical(remoteDir.path().toStdString());
    // Null until open(), because the server's options depend on `subsystem`, which a test may set
    // after construction.
    std::unique_ptr<test::SSHDPeer> peer;
    Application app{localOptions()};
    AppState& state = app.state();
    MainWindow window{state};
    // Null until open() has found the connected session; the destructor allows for a walk that
    // ended before that.
    std::shared_ptr<SFTPSessionViewModel> browser;
    // The server's command; the built-in one over `remote` when empty.
    std::string subsystem;

    // The list on view: the screen is made anew when the language changes.
    SFTPFileList* list() const {
        // findChildren returns hidden widgets too, so visibility picks the list in use. Null means
        // none is on view, and open() keeps waiting on that.
        for (auto* each : window.findChildren<SFTPFileList*>("sftpFileList")) {
            if (each->isVisible()) return each;
        }
        return nullptr;
    }

    // Goes the way a person does: open a console, accept the host key, wait for the connection,
    // click the SFTP button in the rail. A failed ASSERT returns from this method alone, which is
    // why the tests wrap the call in ASSERT_NO_FATAL_FAILURE. `subsystem`, if wanted, has to be
    // set before the call.
    void open() {
        test::SSHDPeer::Options options;
        // internal-sftp runs inside sshd and needs no helper program; -d sets the folder a session
        // starts in, so the first listing shows `remote`.
        options.sftpSubsystem = subsystem.empty() ? "internal-sftp -d " + remote.string() : subsystem;
        peer = std::make_unique<test::SSHDPeer>(options);
        window.setShellView(new AppShellView(state, standardShellParts(app.sharedMacroRuns())));
        // A fixed size bounds how many rows fit on screen, which the large folder test relies on.
        window.resize(1280, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const auto host = state.openSSHConsole(peer->host(), peer->port(), peer->username(),
                                               SSHAuthMethod::privateKey(peer->clientPrivateKeyPath().string()),
                                               std::string("web"), true);
        ASSERT_TRUE(runUntil([&] { return state.activeTerminalSessionModel() != nullptr; }));
        const auto terminal = state.activeTerminalSessionModel();
        // Looks the button up at each call, as the bar appears only once the server has offered
        // its key. Null while no trust bar is visible.
        const auto trustAction = [&]() -> QWidget* {
            for (auto* bar : window.findChildren<HostKeyTrustBar*>()) {
                if (bar->isVisible()) return bar->findChild<QWidget*>("hostKeyTrustBar.action");
            }
            return nullptr;
        };
        // All three must hold before the click: the model waits for a decision, it is idle, and
        // the button is there to be clicked. On a timeout the terminal's transcript goes into the
        // failure message.
        ASSERT_TRUE(runUntil([&] { return terminal->pendingHostKeyState() && !terminal->isBusy() && trustAction(); }))
            << terminal->transcriptText();
        QTest::mouseClick(trustAction(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return terminal->connectionState().stateCase() == Case::connected && !terminal->isBusy(); }))
            << terminal->transcriptText();
        QTest::mouseClick(window.findChild<QAbstractButton*>("rail.sftp"), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] {
            // Matches by host id, taking only a session that is connected and idle. The predicate
            // stores its find as it goes, so `browser` keeps the match of an earlier round while
            // the list is still not on view.
            for (const auto& [key, each] : state.sftpSessionsBySessionID()) {
                if (each->host().id == host.id && each->isConnected() && !each->isBusy()) browser = each;
            }
            return browser && list();
        }));
    }

    // The body runs while all members still exist, so both sessions can end in an orderly way with
    // the server still up. The wait gives a busy browser up to ten seconds to come to rest. The
    // null checks cover an open() that stopped halfway.
    ~BrowserWindow() {
        if (browser) browser->disconnect();
        if (const auto terminal = state.activeTerminalSessionModel()) terminal->disconnect();
        runUntil([&] { return !browser || !browser->isBusy(); }, std::chrono::seconds(10));
    }

    // The row of the entry named `name`, as shown.
    QWidget* row(const std::string& name) const {
        // Null covers three cases: no list on view, no such entry, and an entry whose row widget
        // has not been built. Tests use the last one to tell drawn rows from those merely listed.
        auto* files = list();
        if (files == nullptr) return nullptr;
        auto* view = files->listView();
        for (int index = 0; index < view->count(); ++index) {
            const auto path = view->item(index)->data(Qt::UserRole + 1).toString().toStdString();
            // Compares the last part of the path: "/srv/x/a.txt" has its last slash at 6, so the
            // text from 7 on is "a.txt". Without a slash, npos + 1 wraps to 0 and the whole string
            // is compared.
            if (path.substr(path.find_last_of('/') + 1) == name) return view->itemWidget(view->item(index));
        }
        return nullptr;
    }

    // A missing row or label gives an empty string, so the call can be polled while the list is
    // being rebuilt.
    QString rowText(const std::string& name, const char* label) const {
        auto* shown = row(name);
        auto* found = shown ? shown->findChild<QLabel*>(label) : nullptr;
        return found ? found->text() : QString();
    }

    // Hands the list the events of a drag from a file manager, without a real drag. Each path
    // becomes a local file URL. The mime data lives on the stack, which is enough because
    // sendEvent delivers both events before it returns.
    void drop(const std::vector<fs::path>& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const auto& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path.string())));
        mime.setUrls(urls);
        auto* files = list();
        ASSERT_NE(files, nullptr);
        // The middle of the list: 800 by 500 gives (400, 250).
        const QPointF inside(files->width() / 2.0, files->height() / 2.0);
        // The enter event comes first, as in a real drag, where a widget accepts or refuses the
        // data before a drop can follow. It takes whole pixels, the drop event fractional ones.
        QDragEnterEvent enter(inside.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(files, &enter);
        QDropEvent dropped(inside, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(files, &dropped);
    }

    // Finds the item by its row widget and clicks at its centre in the viewport. The row has to be
    // drawn; the tests wait for row(name) before their first call.
    void doubleClick(const std::string& name) {
        auto* view = list()->listView();
        for (int index = 0; index < view->count(); ++index) {
            if (view->itemWidget(view->item(index)) == row(name)) {
                auto* viewport = view->viewport();
                const auto point = view->visualItemRect(view->item(index)).center();
                // Qt reports a double click as press, release, double-click press, release.
                // mouseClick gives the first two, the event built below the third and mouseRelease
                // the last.
                QTest::mouseClick(viewport, Qt::LeftButton, {}, point);
                QMouseEvent second(QEvent::MouseButtonDblClick, point, viewport->mapToGlobal(point), Qt::LeftButton,
                                   Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(viewport, &second);
                QTest::mouseRelease(viewport, Qt::LeftButton, {}, point);
                return;
            }
        }
        ADD_FAILURE() << name << " not shown";
    }

    // Null once the sheet has been destroyed; the editor test takes that as the sign that it
    // closed.
    SFTPPreviewSheet* sheet() const { return window.findChild<SFTPPreviewSheet*>(); }

    // The error banner on view, empty without one.
    std::string banner() const {
        for (auto* each : window.findChildren<SFTPErrorBanner*>("sftpErrorBanner")) {
            if (each->isVisible()) return each->fullText().toStdString();
        }
        return std::string();
    }

    // The state of the newest queue row once it has ended.
    std::optional<SFTPTransferItem> finishedUpload(std::size_t rows) {
        // Waits for exactly `rows` entries in the queue with none still running, so callers keep a
        // running total over the whole test, cancelled uploads included. nullopt means the wait
        // timed out.
        if (!runUntil([&] { return browser->transferItems().size() == rows && browser->activeTransferCount() == 0; })) {
            return std::nullopt;
        }
        // `rows` has to be at least 1, as back() needs a non-empty queue. After a drop of several
        // files this is just the last of their rows.
        return browser->transferItems().back();
    }
};

// An upload that would replace remote files asks first, naming them, with Cancel on the keyboard: Cancel keeps
// the server's file, Replace replaces it and the list shows its new size and time, and for a folder "skip
// those" keeps the existing files and sends the rest.
TEST(SFTPBrowserWalks, UploadsAskBeforeReplacingRemoteFiles) {
    BrowserWindow walk;
    // Seeded before open(), so that the first listing already has these entries.
    write(walk.remote / "report.txt", "server version 2\n");
    // Set back 400 days, so that the date shown after a replacement is sure to differ from the one
    // shown now.
    fs::last_write_time(walk.remote / "report.txt", fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    write(walk.remote / "site" / "index.html", "old index\n");
    ASSERT_NO_FATAL_FAILURE(walk.open());
    ASSERT_TRUE(runUntil([&] { return walk.row("report.txt") != nullptr; }));
    // The texts before any upload, for comparison once the file has been replaced.
    const auto oldSize = walk.rowText("report.txt", "sftpFileRowSize");
    const auto oldDate = walk.rowText("report.txt", "sftpFileRowDate");

    const QTemporaryDir localDir;
    const fs::path local = localDir.path().toStdString();
    // 5,000 bytes against the 17 of the server's version, so the size column has to change
    // visibly.
    const std::string fresh(5000, 'N');
    write(local / "report.txt", fresh);
    write(local / "site" / "index.html", "new index\n");
    // about.html is missing on the server while index.html is there, so one folder holds both a
    // conflict and a new file.
    write(local / "site" / "about.html", "about\n");

    const struct {
        const char* language;
        AppLanguage code;
    } languages[] = {{"ro", AppLanguage::romanian}, {"en", AppLanguage::english}, {"de", AppLanguage::german}};
    // The queue rows expected so far. A file or a folder dropped adds one row each, however it
    // ends: 3 after this loop, 10 by the end of the test.
    std::size_t rows = 0;
    for (const auto& language : languages) {
        walk.state.setAppLanguage(language.code);
        settle();
        // In place before the drop, so that it is there when the question appears. As each round
        // leaves the server's file alone, the same drop raises the question again in the next
        // language.
        NextBox cancel(std::string("sftp-replace-question-") + language.language, QString());
        walk.drop({local / "report.txt"});
        // The lambda behind << runs only if the assertion fails. It lists each queue row with its
        // state and detail, to show what the upload did in place of asking. Its own `rows` is a
        // string that hides the counter outside.
        ASSERT_TRUE(runUntil([&] { return cancel.answered; }, std::chrono::seconds(10))) << [&] {
            std::string rows;
            for (const auto& item : walk.browser->transferItems()) rows += item.name + " " + std::string(toString(item.state)) + " " + item.detailText.value_or("") + "\n";
            return rows + walk.browser->statusText();
        }();
        EXPECT_TRUE(cancel.text.contains("report.txt")) << cancel.text.toStdString();
        EXPECT_EQ(cancel.focusedButton, "sftpReplaceQuestion.cancel");
        // A cancelled upload still leaves its row in the queue, hence the count goes up here as
        // well.
        const auto ended = walk.finishedUpload(++rows);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->state, SFTPTransferItem::State::cancelled);
        EXPECT_EQ(contents(walk.remote / "report.txt"), "server version 2\n");
    }
    // The loop ended in German; the steps from here on run in Romanian.
    walk.state.setAppLanguage(AppLanguage::romanian);
    saveScreenshot(walk.window, "sftp-replace-cancelled");

    {
        NextBox replace("sftp-replace-question-replace", "sftpReplaceQuestion.replace");
        walk.drop({local / "report.txt"});
        ASSERT_TRUE(runUntil([&] { return replace.answered; }));
        const auto ended = walk.finishedUpload(++rows);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->state, SFTPTransferItem::State::succeeded);
        EXPECT_EQ(contents(walk.remote / "report.txt"), fresh);
        // The transfer ends before the list has been read again, so the new size is waited for.
        // Once it is shown, the date of the same row can be compared directly.
        ASSERT_TRUE(runUntil([&] { return walk.rowText("report.txt", "sftpFileRowSize") == "5 KB"; }))
            << walk.rowText("report.txt", "sftpFileRowSize").toStdString() << " was " << oldSize.toStdString();
        EXPECT_NE(walk.rowText("report.txt", "sftpFileRowDate"), oldDate);
    }
    {
        NextBox skip("sftp-replace-question-folder", "sftpReplaceQuestion.skip");
        walk.drop({local / "site"});
        ASSERT_TRUE(runUntil([&] { return skip.answered; }));
        // The question names the file by its path from the dropped folder on, and leaves out
        // about.html, which would replace nothing.
        EXPECT_TRUE(skip.text.contains("site/index.html")) << skip.text.toStdString();
        EXPECT_FALSE(skip.text.contains("about.html")) << skip.text.toStdString();
        const auto ended = walk.finishedUpload(++rows);
        ASSERT_TRUE(ended);
        // Skipping a file does not count against the folder: its single row ends as succeeded.
        EXPECT_EQ(ended->state, SFTPTransferItem::State::succeeded);
        EXPECT_EQ(contents(walk.remote / "site" / "index.html"), "old index\n");
        EXPECT_EQ(contents(walk.remote / "site" / "about.html"), "about\n");
    }
    {
        // A folder cancelled sends nothing at all.
        write(local / "site" / "contact.html", "contact\n");
        // By now index.html and about.html are both on the server and only contact.html is new.
        // Cancel has to hold that one back too, where "skip those" would have sent it.
        NextBox cancel("sftp-replace-question-folder-cancel", "sftpReplaceQuestion.cancel");
        walk.drop({local / "site"});
        ASSERT_TRUE(runUntil([&] { return cancel.answered; }));
        const auto ended = walk.finishedUpload(++rows);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->state, SFTPTransferItem::State::cancelled);
        EXPECT_FALSE(fs::exists(walk.remote / "site" / "contact.html"));
    }
    {
        // Files dropped together are asked about in one question naming those that exist.
        write(walk.remote / "a.txt", "server a\n");
        // Two of the three names exist on the server; c.txt is local only and has to arrive
        // without being named in the question.
        write(walk.remote / "b.txt", "server b\n");
        write(local / "a.txt", "local a\n");
        write(local / "b.txt", "local b\n");
        write(local / "c.txt", "local c\n");
        NextBox skip("sftp-replace-question-several", "sftpReplaceQuestion.skip");
        walk.drop({local / "a.txt", local / "b.txt", local / "c.txt"});
        ASSERT_TRUE(runUntil([&] { return skip.answered; }));
        EXPECT_TRUE(skip.text.contains("a.txt") && skip.text.contains("b.txt")) << skip.text.toStdString();
        EXPECT_FALSE(skip.text.contains("c.txt")) << skip.text.toStdString();
        // One row for each dropped file, the skipped ones included: 6 becomes 9. The bytes on disk
        // below tell which were sent.
        rows += 3;
        ASSERT_TRUE(walk.finishedUpload(rows));
        EXPECT_EQ(contents(walk.remote / "a.txt"), "server a\n");
        EXPECT_EQ(contents(walk.remote / "b.txt"), "server b\n");
        EXPECT_EQ(contents(walk.remote / "c.txt"), "local c\n");
    }
    // Nothing on the server under the name: nothing to ask.
    write(local / "fresh.txt", "fresh\n");
    // No NextBox is waiting here, so the tenth row has to end as succeeded without an answer from
    // anyone.
    walk.drop({local / "fresh.txt"});
    const auto ended = walk.finishedUpload(++rows);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state, SFTPTransferItem::State::succeeded);
    EXPECT_EQ(contents(walk.remote / "fresh.txt"), "fresh\n");
}

// Close on an editor with unsaved changes asks (save, discard, cancel; Cancel on the keyboard) and a save the
// file's encoding cannot hold is told in the editor itself.
TEST(SFTPBrowserWalks, ClosingAModifiedEditorAsksAndAFailedSaveIsToldInTheEditor) {
    BrowserWindow walk;
    // Not UTF-8: read, and written back, as ISO-8859-1.
    write(walk.remote / "latin.txt", "caf\xe9\n");
    ASSERT_NO_FATAL_FAILURE(walk.open());
    ASSERT_TRUE(runUntil([&] { return walk.row("latin.txt") != nullptr; }));
    // Looked up at each use, since the sheet is destroyed on closing and made anew by the next
    // double click. A kept pointer would dangle after the first close.
    const auto editor = [&] { return walk.sheet() ? walk.sheet()->findChild<QPlainTextEdit*>("sftpPreviewSheet.editor") : nullptr; };
    const auto closeButton = [&] { return walk.sheet()->findChild<QWidget*>("sftpPreviewSheet.close"); };
    // Used twice, before and after the discard. Ready means that the editor is visible, the
    // document is loaded and the browser is idle; typing earlier could go into an editor not yet
    // filled.
    const auto opened = [&] {
        walk.doubleClick("latin.txt");
        return runUntil([&] { return editor() && editor()->isVisible() && walk.browser->previewDocument() && !walk.browser->isBusy(); });
    };
    ASSERT_TRUE(opened());
    // The text ends with a newline, so what is typed at the end makes a second line: "café", then
    // "more".
    editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor(), "more");
    ASSERT_TRUE(walk.browser->previewDocument()->isModified());

    // Each round leaves the editor open and still modified, so the next language meets the same
    // situation.
    for (const auto& language : {AppLanguage::romanian, AppLanguage::english, AppLanguage::german}) {
        walk.state.setAppLanguage(language);
        settle();
        NextBox stay("sftp-editor-close-question-" + std::string(rawValue(language)), QString());
        QTest::mouseClick(closeButton(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return stay.answered; }));
        EXPECT_EQ(stay.focusedButton, "sftpPreviewCloseQuestion.cancel");
        EXPECT_TRUE(stay.text.contains("latin.txt")) << stay.text.toStdString();
        // Gives a sheet that was about to close the time to do so, before the check that it is
        // still there.
        settle();
        ASSERT_NE(walk.sheet(), nullptr);
        EXPECT_TRUE(walk.browser->previewDocument() && walk.browser->previewDocument()->isModified());
    }
    walk.state.setAppLanguage(AppLanguage::romanian);
    settle();
    {
        // Escape asks the same question.
        NextBox stay("sftp-editor-escape-question", "sftpPreviewCloseQuestion.cancel");
        // Sent to the editor itself, where the keys go while someone types, so the question must
        // come up from there as well.
        QTest::keyClick(editor(), Qt::Key_Escape);
        ASSERT_TRUE(runUntil([&] { return stay.answered; }));
        settle();
        EXPECT_TRUE(walk.browser->previewDocument().has_value());
    }
    {
        NextBox discard("sftp-editor-discard", "sftpPreviewCloseQuestion.discard");
        QTest::mouseClick(closeButton(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return discard.answered; }));
        // Both have to go: the sheet on screen and the document held by the browser.
        ASSERT_TRUE(runUntil([&] { return walk.sheet() == nullptr && !walk.browser->previewDocument(); }));
        // Compares raw bytes: the é is still the single byte E9, and not the pair C3 A9 that UTF-8
        // would use.
        EXPECT_EQ(contents(walk.remote / "latin.txt"), "caf\xe9\n");
    }

    // A character ISO-8859-1 has no place for: the save is refused, and the editor says so.
    ASSERT_TRUE(opened());
    // The edit was discarded and the document read again, so "more" has to be typed once more.
    editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor(), "more");
    // Typed as a keyboard layout with the sign would deliver it.
    QKeyEvent tick(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\u2713"));
    // ISO-8859-1 ends at U+00FF and the tick is U+2713, so the text cannot be written in the
    // file's encoding.
    QApplication::sendEvent(editor(), &tick);
    // Gives the message only if the strip is visible and its text names the file, and an empty
    // string otherwise. The ?: applies to the whole chain of && before it.
    const auto failureShown = [&] {
        auto* strip = walk.sheet() ? walk.sheet()->findChild<QWidget*>("sftpPreviewSheet.saveFailure") : nullptr;
        auto* text = walk.sheet() ? walk.sheet()->findChild<QLabel*>("sftpPreviewSheet.saveFailure.text") : nullptr;
        return strip && strip->isVisible() && text && text->text().contains("latin.txt") ? text->text() : QString();
    };
    {
        NextBox save("sftp-editor-save-refused-question", "sftpPreviewCloseQuestion.save");
        QTest::mouseClick(closeButton(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return save.answered; }));
        // The message alone is not enough: the browser must be idle too, so that the file below is
        // read after the save attempt has ended.
        ASSERT_TRUE(runUntil([&] { return !failureShown().isEmpty() && !walk.browser->isBusy(); }));
        settle();
        EXPECT_NE(walk.sheet(), nullptr);
        saveScreenshot(*walk.sheet()->window(), "sftp-editor-save-refused");
        // A refused save leaves the old bytes whole, without the part that could have been
        // encoded.
        EXPECT_EQ(contents(walk.remote / "latin.txt"), "caf\xe9\n");
    }
    // Mended, Save in the question saves and closes.
    QTest::keyClick(editor(), Qt::Key_Backspace);
    {
        // Backspace took away just the tick, the last character typed, so what remains fits the
        // encoding again.
        NextBox save("sftp-editor-save-question", "sftpPreviewCloseQuestion.save");
        QTest::mouseClick(closeButton(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return save.answered; }));
        ASSERT_TRUE(runUntil([&] { return walk.sheet() == nullptr && !walk.browser->isBusy(); }));
        // Saved in the encoding it was read in: E9 is still one byte, and the new text follows the
        // old newline.
        EXPECT_EQ(contents(walk.remote / "latin.txt"), "caf\xe9\nmore");
    }
}

// A folder of 2,000 files opens with a sign that it is loading, builds rows only for what is on screen, and
// each sort order starts at the top of the list.
TEST(SFTPBrowserWalks, ALargeFolderOpensAndSortsFromTheTop) {
    BrowserWindow walk;
    constexpr int count = 2000;
    // Taken once, so that all the ages below count from the same instant.
    const auto now = fs::file_time_type::clock::now();
    // %04d pads the numbers to equal length, so that order by name is order by number: file-0999
    // comes before file-1000.
    for (int index = 0; index < count; ++index) {
        char file[32];
        std::snprintf(file, sizeof file, "file-%04d.txt", index);
        write(walk.remote / "big" / file, "x");
        // file-1000 is the oldest, the others grow newer from file-0000 on.
        const auto age = index == 1000 ? std::chrono::hours(24 * 365) : std::chrono::minutes(count - index);
        // The age is 2000 minus the index in minutes: 2,000 minutes for file-0000, 1 minute for
        // file-1999. The exception, file-1000, is 365 days old, or 525,600 minutes, so the oldest
        // file is neither the first nor the last by name.
        fs::last_write_time(walk.remote / "big" / file, now - age);
    }
    ASSERT_NO_FATAL_FAILURE(walk.open());
    ASSERT_TRUE(runUntil([&] { return walk.row("big") != nullptr; }));
    const auto indicatorShown = [&] {
        auto* indicator = walk.window.findChild<QWidget*>("sftpBusyIndicator");
        return indicator && indicator->isVisible();
    };
    // The indicator may come and go while the folder loads, so each poll adds to this flag; a look
    // after the wait would come too late.
    bool sawIndicator = false;
    walk.doubleClick("big");
    ASSERT_TRUE(runUntil([&] {
        sawIndicator = sawIndicator || indicatorShown();
        // rowPaths covers the whole folder, drawn or not, so it must reach 2,000 even though few
        // row widgets exist.
        return walk.list()->rowPaths().size() == count && !walk.browser->isBusy();
    }));
    settle();
    EXPECT_TRUE(sawIndicator) << "the list showed no sign of loading";
    EXPECT_FALSE(indicatorShown());
    auto* view = walk.list()->listView();
    // Counts row widgets, not list items. The window is 800 pixels high, so 200 rows on screen
    // would leave 4 pixels for each; a count that high would mean that rows are built beyond the
    // visible part.
    const auto rowWidgets = view->findChildren<QWidget*>("sftpFileRow").size();
    EXPECT_GT(rowWidgets, 0);
    EXPECT_LT(rowWidgets, 200) << "rows are built for the whole folder, not for the screen";
    EXPECT_TRUE(walk.row("file-0000.txt") != nullptr);

    // Scrolled to the end, the rows there are drawn.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    settle();
    EXPECT_TRUE(walk.row("file-1999.txt") != nullptr);
    saveScreenshot(walk.window, "sftp-large-folder-end");

    // `mode` is the object name of the sort action, `first` the file expected on top. Neighbouring
    // orders have different first files, starting from file-0000 on top, so the wait in the loop
    // cannot be met by the order before.
    const struct {
        const char* mode;
        const char* first;
    } orders[] = {{"nameDescending", "file-1999.txt"}, {"dateOldest", "file-1000.txt"}, {"nameAscending", "file-0000.txt"}};
    for (const auto& order : orders) {
        // Moves away from the top first; otherwise a scroll position of 0 after sorting would
        // prove nothing.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        auto* action = walk.window.findChild<QAction*>(order.mode);
        ASSERT_NE(action, nullptr) << order.mode;
        action->trigger();
        ASSERT_TRUE(runUntil([&] {
            const auto rows = walk.list()->rowPaths();
            // rowPaths holds paths, so only the end is compared with the file name.
            return !rows.empty() && rows.front().ends_with(order.first);
        })) << order.mode;
        settle();
        EXPECT_EQ(view->verticalScrollBar()->value(), 0) << order.mode;
        EXPECT_TRUE(walk.row(order.first) != nullptr) << order.mode;
        // After sorting, too, the rows of the former order must not pile up beside the new ones.
        EXPECT_LT(view->findChildren<QWidget*>("sftpFileRow").size(), 200) << order.mode;
        saveScreenshot(walk.window, std::string("sftp-large-folder-") + order.mode);
    }
}

// The Upload button's dialog takes files and folders together, and a folder chosen there arrives whole.
TEST(SFTPBrowserWalks, TheUploadButtonTakesFilesAndFolders) {
    BrowserWindow walk;
    ASSERT_NO_FATAL_FAILURE(walk.open());
    const QTemporaryDir localDir;
    const fs::path local = localDir.path().toStdString();
    write(local / "notes.txt", "notes\n");
    write(local / "site" / "index.html", "index\n");
    // Folders inside the folder, so that a copy of the top level alone would show.
    write(local / "site" / "css" / "main.css", "body {}\n");
    write(local / "site" / "img" / "logo.svg", "<svg/>\n");

    // As a person does: in the local folder, both names in the name field, then Open.
    bool chosen = false;
    bool leftOpen = false;
    // A modal dialog can hold the click until it closes, so the answer has to come from a timer.
    // It looks for the dialog and, while there is none, tries again 5 ms later. It refers to
    // itself and to the locals here by reference, so they must stay alive until it has run.
    std::function<void()> answer = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            QTimer::singleShot(5, answer);
            return;
        }
        // The names typed below have no path, so the dialog must stand in the local folder for
        // them to be found.
        dialog->setDirectory(QString::fromStdString(local.string()));
        // "fileNameEdit" is the name field inside Qt's own file dialog; a native platform dialog
        // has no such child.
        auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(field, nullptr);
        // Quotes around each name let the field take several: site and notes.txt are two choices,
        // not one name with a space.
        field->setText(QStringLiteral("\"site\" \"notes.txt\""));
        saveScreenshot(*dialog, "sftp-upload-dialog");
        // Set before Return, which may close the dialog. If the field was not found, it stays
        // false and the wait below fails.
        chosen = true;
        QTest::keyClick(field, Qt::Key_Return);
        // A dialog that only entered the folder is still open: it is closed, and the walk fails below.
        QTimer::singleShot(500, [dialog = QPointer<QFileDialog>(dialog), &leftOpen] {
            // The QPointer turns null if the dialog has been deleted in the meantime. Rejecting
            // one that is still open lets the click that raised it return.
            if (dialog && dialog->isVisible()) {
                leftOpen = true;
                dialog->reject();
            }
        });
    };
    // Queued before the click, so that it is pending by the time the dialog takes over.
    QTimer::singleShot(0, answer);
    QTest::mouseClick(walk.window.findChild<QAbstractButton*>("sftpUploadButton"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return chosen; }));
    settle();
    EXPECT_FALSE(leftOpen) << "Open entered the folder instead of choosing it";
    // Two rows, one for notes.txt and one for the whole of site, whatever the number of files in
    // it.
    ASSERT_TRUE(runUntil([&] { return walk.browser->transferItems().size() == 2 && walk.browser->activeTransferCount() == 0; }));
    for (const auto& item : walk.browser->transferItems()) {
        EXPECT_EQ(item.state, SFTPTransferItem::State::succeeded) << item.name << ": " << item.detailText.value_or("");
    }
    EXPECT_EQ(contents(walk.remote / "notes.txt"), "notes\n");
    EXPECT_EQ(contents(walk.remote / "site" / "index.html"), "index\n");
    EXPECT_EQ(contents(walk.remote / "site" / "css" / "main.css"), "body {}\n");
    EXPECT_EQ(contents(walk.remote / "site" / "img" / "logo.svg"), "<svg/>\n");
    ASSERT_TRUE(runUntil([&] { return walk.row("site") != nullptr && walk.row("notes.txt") != nullptr; }));
}

// Deleting folders says that only empty ones can be removed and names those that are not; the server's
// refusal of one that is not reads in plain words.
TEST(SFTPBrowserWalks, DeletingAFolderWithContentSaysOnlyEmptyFoldersGo) {
    BrowserWindow walk;
    // One folder with a file in it and one without, so a single delete meets both a refusal and a
    // success.
    write(walk.remote / "delme" / "inside.txt", "kept\n");
    fs::create_directories(walk.remote / "empty");
    ASSERT_NO_FATAL_FAILURE(walk.open());
    ASSERT_TRUE(runUntil([&] { return walk.row("delme") != nullptr && walk.row("empty") != nullptr; }));
    // Entries are selected here by their bare names, without a path.
    walk.browser->setSelectedEntryIDs({"delme", "empty"});
    settle();
    for (const auto& language : {AppLanguage::english, AppLanguage::german, AppLanguage::romanian}) {
        walk.state.setAppLanguage(language);
        settle();
        // Answers Cancel, so both folders are still there when the next language asks.
        NextBox keep("sftp-delete-folders-question-" + std::string(rawValue(language)), "sftpDeleteQuestion.cancel");
        QTest::mouseClick(walk.window.findChild<QAbstractButton*>("sftpDeleteButton"), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return keep.answered; }));
        // The Romanian wording is the key that localizedText looks up, so the expected heading
        // follows the current language. "delme" must come on the very next line.
        const auto listed = QString::fromStdString(walk.state.localizedText("Nu sunt goale și vor rămâne:")) + "\ndelme";
        EXPECT_TRUE(keep.text.contains(QString::fromStdString(walk.state.localizedText("Serverul șterge doar foldere goale."))))
            << keep.text.toStdString();
        EXPECT_TRUE(keep.text.contains(listed)) << keep.text.toStdString();
        // Looks for "empty" only in the list under that heading, since the question may well name
        // it elsewhere as a folder to delete.
        EXPECT_FALSE(keep.text.contains(listed + "\nempty")) << keep.text.toStdString();
        settle();
    }
    // Selected anew, so that this step does not depend on what the questions and language switches
    // left selected.
    walk.browser->setSelectedEntryIDs({"delme", "empty"});
    settle();
    NextBox remove("sftp-delete-folders-confirm", "sftpDeleteQuestion.confirm");
    QTest::mouseClick(walk.window.findChild<QAbstractButton*>("sftpDeleteButton"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return remove.answered; }));
    // Waits for both results of the one delete: the empty folder gone from disk and the error for
    // the other one reported.
    ASSERT_TRUE(runUntil([&] { return !fs::exists(walk.remote / "empty") && !walk.browser->isBusy() && walk.browser->errorText(); }));
    EXPECT_TRUE(fs::exists(walk.remote / "delme" / "inside.txt"));
    const auto banner = walk.browser->errorText().value();
    // Romanian is the last language of the loop above, so the banner is expected in it; reordering
    // the loop would change this text.
    EXPECT_NE(banner.find("delme: Folderul nu este gol; serverul șterge doar foldere goale."), std::string::npos) << banner;
    // Status 4 is SFTP's general failure code. It must not reach the reader in place of the plain
    // reason.
    EXPECT_EQ(banner.find("status 4"), std::string::npos) << banner;
    settle();
    saveScreenshot(walk.window, "sftp-delete-folder-refused");
}

// The search bar's buttons keep their places when a selection appears, grows to everything and goes again;
// the delete button stands where no other button stood.
TEST(SFTPBrowserWalks, TheSearchBarsButtonsKeepTheirPlacesAsTheSelectionChanges) {
    BrowserWindow walk;
    write(walk.remote / "a.txt", "a");
    write(walk.remote / "b.txt", "b");
    ASSERT_NO_FATAL_FAILURE(walk.open());
    ASSERT_TRUE(runUntil([&] { return walk.row("a.txt") != nullptr && walk.row("b.txt") != nullptr; }));
    // The rectangle of the first visible widget of that name, in window coordinates, so that
    // widgets with different parents can be compared. nullopt if none is visible.
    const auto place = [&](const char* objectName) -> std::optional<QRect> {
        for (auto* widget : walk.window.findChildren<QWidget*>(objectName)) {
            if (widget->isVisible()) return QRect(widget->mapTo(&walk.window, QPoint(0, 0)), widget->size());
        }
        return std::nullopt;
    };
    for (const auto& language : {AppLanguage::romanian, AppLanguage::english, AppLanguage::german}) {
        walk.state.setAppLanguage(language);
        walk.browser->setSelectedEntryIDs({});
        settle();
        // Measured anew for each language, since labels differ in width; a place has to hold only
        // while the selection changes.
        const auto sort = place("sftpSortMenu");
        const auto selectAll = place("sftpSelectAllButton");
        ASSERT_TRUE(sort && selectAll);
        EXPECT_FALSE(place("sftpDeleteSelectionButton"));
        const std::string code(rawValue(language));
        saveScreenshot(walk.window, "sftp-search-bar-" + code + "-none");
        const struct {
            const char* picture;
            std::set<std::string> selection;
        } steps[] = {{"one", {"a.txt"}}, {"all", {"a.txt", "b.txt"}}, {"none", {}}};
        // From nothing selected to one, to everything, and back to nothing, each compared with the
        // places measured before the first step.
        for (const auto& step : steps) {
            walk.browser->setSelectedEntryIDs(step.selection);
            settle();
            EXPECT_EQ(place("sftpSortMenu"), sort) << code << " " << step.picture;
            EXPECT_EQ(place("sftpSelectAllButton"), selectAll) << code << " " << step.picture;
            if (const auto remove = place("sftpDeleteSelectionButton")) {
                EXPECT_FALSE(remove->intersects(*sort)) << code << " " << step.picture;
                EXPECT_FALSE(remove->intersects(*selectAll)) << code << " " << step.picture;
                // QRect::right() is left + width - 1: a button at 100 that is 80 wide has its
                // right edge at 179, so the delete button may start at 180 at the earliest.
                EXPECT_GT(remove->left(), selectAll->right()) << code << " " << step.picture;
            } else {
                // The button may be absent only with nothing selected, so the steps "one" and
                // "all" also prove that it appears.
                EXPECT_TRUE(step.selection.empty()) << code << " " << step.picture;
            }
            saveScreenshot(walk.window, "sftp-search-bar-" + code + "-" + step.picture);
        }
    }
}

// The folder upload's queue line is in the window's language, as the file rows beside it are, also after a
// switch.
TEST(SFTPBrowserWalks, TheFolderUploadsQueueLineFollowsTheLanguage) {
    BrowserWindow walk;
    ASSERT_NO_FATAL_FAILURE(walk.open());
    const QTemporaryDir localDir;
    const fs::path local = localDir.path().toStdString();
    // Three kinds of upload for three kinds of queue line: a folder of 50 files, a folder with
    // nothing in it, and a single file.
    for (int index = 0; index < 50; ++index) write(local / "photos" / ("p" + std::to_string(index) + ".jpg"), "jpg");
    fs::create_directories(local / "hollow");
    write(local / "notes.txt", "notes");
    walk.drop({local / "photos", local / "hollow", local / "notes.txt"});
    ASSERT_TRUE(walk.finishedUpload(3));
    // The reload after the last upload has shown its file.
    ASSERT_TRUE(runUntil([&] { return walk.row("notes.txt") != nullptr && !walk.browser->isBusy(); }));
    // The row labels are counted only while visible, so the queue has to be expanded first.
    walk.browser->setTransferQueueExpanded(true);
    const auto details = [&] {
        std::vector<std::string> shown;
        for (auto* label : walk.window.findChildren<SFTPElidedLabel*>("sftpTransferQueue.row.detail")) {
            if (label->isVisible()) shown.push_back(label->fullText().toStdString());
        }
        // Sorted, so that the comparison does not depend on the order of the queue. The tables
        // below are in the same byte order: '1' before '5' before 'U'.
        std::sort(shown.begin(), shown.end());
        return shown;
    };
    const struct {
        AppLanguage language;
        std::vector<std::string> details;
    } languages[] = {
        {AppLanguage::english, {"1 folders created", "50 files uploaded", "Upload complete"}},
        {AppLanguage::german, {"1 Ordner angelegt", "50 Dateien hochgeladen", "Upload abgeschlossen"}},
        {AppLanguage::romanian, {"1 foldere create", "50 fișiere încărcate", "Upload complet"}},
    };
    // Nothing is uploaded in this loop; rows that have already ended must change their wording
    // with each switch.
    for (const auto& each : languages) {
        walk.state.setAppLanguage(each.language);
        settle();
        EXPECT_TRUE(runUntil([&] { return details() == each.details; }, std::chrono::seconds(10)))
            << rawValue(each.language) << ": " << ::testing::PrintToString(details());
        saveScreenshot(walk.window, "sftp-queue-folder-" + std::string(rawValue(each.language)));
    }
}

// The error banners say our words in the window's language, also for a failure met before the switch: a
// name with a slash and a folder gone from the server; the server's own words inside stay as they came.
TEST(SFTPBrowserWalks, TheErrorBannersFollowTheLanguage) {
    BrowserWindow walk;
    write(walk.remote / "keep.txt", "k");
    fs::create_directories(walk.remote / "gone");
    ASSERT_NO_FATAL_FAILURE(walk.open());
    ASSERT_TRUE(runUntil([&] { return walk.row("keep.txt") != nullptr && walk.row("gone") != nullptr; }));
    // Returns a copy, which stays valid when the list is read again. The name must be listed,
    // because the result of find_if is dereferenced unchecked.
    const auto entry = [&](const std::string& name) {
        const auto& entries = walk.browser->entries();
        return *std::find_if(entries.begin(), entries.end(), [&](const SFTPDirectoryEntry& each) { return each.name == name; });
    };
    const auto banner = [&] { return walk.banner(); };
    // Taken from the browser, so that the expected messages spell the path as it does.
    const auto home = walk.browser->currentPath();
    // For each language, the banner of the failed rename and that of the failed open. "No such
    // file" is the server's own text and is the same in all three.
    const struct {
        AppLanguage language;
        std::string renamed;
        std::string opened;
    } languages[] = {
        {AppLanguage::english, "keep.txt could not be renamed: The name cannot contain \"/\": the entry must stay in the current folder.",
         home + "/gone could not be opened: The SFTP server answered with status 2: No such file. The current folder is still " +
             home + "."},
        {AppLanguage::german,
         "keep.txt konnte nicht umbenannt werden: Der Name darf kein „/“ enthalten: der Eintrag muss im aktuellen Ordner bleiben.",
         home + "/gone konnte nicht geöffnet werden: Der SFTP-Server antwortete mit Status 2: No such file. Der aktuelle Ordner "
                "bleibt " + home + "."},
        {AppLanguage::romanian,
         "Nu s-a putut redenumi keep.txt: Numele nu poate conține \"/\": intrarea trebuie să rămână în folderul curent.",
         "Nu s-a putut deschide " + home + "/gone: Serverul SFTP a răspuns cu status 2: No such file. Folderul curent a rămas " +
             home + "."},
    };
    // The banner of the failure just shown reads as the table says in each language, switched in turn.
    const auto expectInEachLanguage = [&](auto expected, const std::string& name) {
        // Waits for the failure first, then switches languages without repeating the action, so
        // the banner on view has to be reworded. `expected` picks the column of the table.
        ASSERT_TRUE(runUntil([&] { return walk.browser->errorText() && !walk.browser->isBusy(); }));
        for (const auto& each : languages) {
            SCOPED_TRACE(rawValue(each.language));
            walk.state.setAppLanguage(each.language);
            EXPECT_TRUE(runUntil([&] { return banner() == expected(each); }, std::chrono::seconds(10))) << banner();
            saveScreenshot(walk.window, "sftp-banner-" + name + "-" + std::string(rawValue(each.language)));
        }
    };
    // With a slash, the new name would be a path into another folder.
    walk.browser->renameEntry(entry("keep.txt"), "a/b");
    expectInEachLanguage([](const auto& each) { return each.renamed; }, "rename");
    // Removed behind the browser's back. The listing in memory still holds the entry, so
    // entry("gone") finds it and only the server notices that it is missing.
    fs::remove(walk.remote / "gone");
    walk.browser->open(entry("gone"));
    expectInEachLanguage([](const auto& each) { return each.opened; }, "open");
}

// A server that cannot write a file past its first 4 KB, as on a full disk: it answers each upload with a
// failure status. The banner and the failed rows say it in the window's language, also the rows failed while
// another language was on; the server's own word ("Failure") stays as it came.
TEST(SFTPBrowserWalks, AFailedUploadIsToldInTheWindowsLanguage) {
    BrowserWindow walk;
    // The script lies outside the remote folder, so it does not show up in the listing.
    const QTemporaryDir serverDir;
    const fs::path script = fs::path(serverDir.path().toStdString()) / "full-disk-sftp.sh";
    // Writes past the limit fail with EFBIG instead of ending the server; sftp-server answers them as it does
    // ENOSPC, with the generic failure status.
    write(script, "#!/bin/sh\ntrap '' XFSZ\nulimit -f 8\nexec /usr/lib/openssh/sftp-server -d '" + walk.remote.string() +
                      "'\n");
    // sh counts ulimit -f in blocks of 512 bytes, so 8 of them make 4,096 bytes. The empty trap
    // ignores XFSZ, and an ignored signal stays ignored across exec, so it holds for sftp-server
    // as well. The script is started by its path, so it must be executable.
    fs::permissions(script, fs::perms::owner_all);
    // Must be set before open(), which passes it to the server's options.
    walk.subsystem = script.string();
    ASSERT_NO_FATAL_FAILURE(walk.open());
    const QTemporaryDir localDir;
    const fs::path local = localDir.path().toStdString();
    const auto banner = [&] { return walk.banner(); };
    const auto reasons = [&] {
        std::vector<std::string> shown;
        for (auto* label : walk.window.findChildren<SFTPElidedLabel*>("sftpTransferQueue.row.detail")) {
            if (label->isVisible()) shown.push_back(label->fullText().toStdString());
        }
        return shown;
    };
    // The name stands at a different place in each language, so the sentence is kept in pieces:
    // "x.bin could not be uploaded: ..." against "Nu s-a putut încărca x.bin: ...".
    const struct {
        AppLanguage language;
        // The banner: before the upload's name, between it and the reason.
        std::string before;
        std::string between;
        std::string reason;
    } languages[] = {
        {AppLanguage::english, "", " could not be uploaded: ", "The SFTP server answered with status 4: Failure"},
        {AppLanguage::german, "", " konnte nicht hochgeladen werden: ", "Der SFTP-Server antwortete mit Status 4: Failure"},
        {AppLanguage::romanian, "Nu s-a putut încărca ", ": ", "Serverul SFTP a răspuns cu status 4: Failure"},
    };
    // A name for each language, so that the banner can be traced to the round that caused it.
    const auto name = [](AppLanguage language) { return "big-" + std::string(rawValue(language)) + ".bin"; };
    std::size_t rows = 0;
    for (const auto& each : languages) {
        SCOPED_TRACE(rawValue(each.language));
        walk.state.setAppLanguage(each.language);
        settle();
        const auto file = name(each.language);
        // 262,144 bytes, 64 times the server's limit, so the upload is bound to hit it.
        write(local / file, std::string(256 * 1024, 'x'));
        walk.drop({local / file});
        const auto ended = walk.finishedUpload(++rows);
        ASSERT_TRUE(ended);
        ASSERT_EQ(ended->state, SFTPTransferItem::State::failed) << ended->detailText.value_or("");
        const auto expected = each.before + file + each.between + each.reason;
        EXPECT_TRUE(runUntil([&] { return banner() == expected; }, std::chrono::seconds(10))) << banner();
        // The part written before the limit must not stay behind under the file's name.
        EXPECT_FALSE(fs::exists(walk.remote / file));
    }
    walk.browser->setTransferQueueExpanded(true);
    for (const auto& each : languages) {
        SCOPED_TRACE(rawValue(each.language));
        walk.state.setAppLanguage(each.language);
        settle();
        // One reason for each failed row, three in all, each in the current language although two
        // of them failed under another one.
        const std::vector<std::string> expected(rows, each.reason);
        EXPECT_TRUE(runUntil([&] { return reasons() == expected; }, std::chrono::seconds(10))) << ::testing::PrintToString(reasons());
        // The last failure's banner, met in Romanian, follows too.
        EXPECT_EQ(banner(), each.before + name(AppLanguage::romanian) + each.between + each.reason);
        saveScreenshot(walk.window, "sftp-upload-failed-" + std::string(rawValue(each.language)));
    }
}

}  // namespace sftp_browser_walks
}  // namespace kestrix::app

