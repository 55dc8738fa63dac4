/*
 * Drives the preview sheet end to end: files are written as raw bytes into the folder an sshd
 * serves, opened through the session, edited with synthetic key and mouse events, and read back as
 * raw bytes. SheetScreen owns the connected peer and the sheet, and finds the sheet's child
 * widgets by object name. A test starts an action, runs the loop with runUntil until the session
 * is idle, then calls settle before it reads the widgets. The checks compare the editor, the
 * session's document and the remote file, which may differ while edits are unsaved.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>

#include "SFTPTransferQueuePeerFixture.hpp"
#include "ui/sftp/SFTPPreviewSheet.hpp"
#include "ui/sftp/SFTPTransferQueueRow.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

using Settle = test::ShellBarsState;

// Searches all levels below the parent. ASSERT_TRUE works only in functions returning void, so a
// missing widget is recorded as a failure with its name and null is returned; the helpers below
// use the result directly.
template <typename W = QWidget>
W* child(const QWidget& parent, const char* name) {
    auto* widget = parent.findChild<W*>(name);
    EXPECT_TRUE(widget) << name;
    return widget;
}

// UTF-16 little-endian of ASCII text.
std::string utf16le(std::string_view ascii) {
    std::string out;
    for (const char c : ascii) {
        out += c;
        // The high byte of an ASCII character is zero, so 'S' becomes 53 00. Appending it as a
        // char keeps the zero in the string.
        out += '\0';
    }
    return out;
}

// The sheet over a real session against sshd, as the session screen presents it.
struct SheetScreen {
    SheetScreen() {
        // Must come before the sheet is built, so that no check has to wait for an animation to
        // end.
        KestrixTheme::setAnimationsEnabled(false);
        peer.connect();
        sheet = std::make_unique<SFTPPreviewSheet>(*peer.fixture.state, *peer.session);
        sheet->resize(SFTPPreviewSheet::minimumWidth, SFTPPreviewSheet::minimumHeight);
        // isVisible() is false for every child of a hidden window. Without show(), the
        // EXPECT_FALSE(shows(...)) checks would pass for the wrong reason.
        sheet->show();
        Settle::settle();
    }
    // The sheet has to go before the peer whose state and session it was built on. The member
    // order gives the same result, as sheet is declared last.
    ~SheetScreen() { sheet.reset(); }

    void remoteFile(const std::string& name, const std::string& bytes) { test::writeBytes(peer.remoteFolder() / name, bytes); }
    std::string remoteBytes(const std::string& name) const { return test::readBytes(peer.remoteFolder() / name); }

    // Opens the preview of `name` and waits for its document.
    void open(const std::string& name) {
        peer.session->openPreview(peer.entry(name));
        // The name is compared too, so a document left over from an earlier file does not end the
        // wait. On a timeout ASSERT_TRUE leaves only this helper; the calling test goes on with
        // the failure recorded.
        ASSERT_TRUE(Settle::runUntil([&] {
            return peer.session->previewDocument() && peer.session->previewDocument()->entry.name == name &&
                   !peer.session->isLoadingPreview() && !peer.session->isBusy();
        })) << peer.session->statusText();
        Settle::settle();
    }
    bool waitIdle() {
        return Settle::runUntil([&] { return !peer.session->isBusy(); });
    }

    QPlainTextEdit* editor() const { return child<QPlainTextEdit>(*sheet, "sftpPreviewSheet.editor"); }
    bool shows(const char* name) const { return child(*sheet, name)->isVisible(); }
    QString text(const char* name) const { return child<QLabel>(*sheet, name)->text(); }
    bool canSave() const { return child(*sheet, "sftpPreviewSheet.save")->isEnabled(); }
    bool showsLoading() const {
        // Compares the stack's current page with the loading page, so the answer does not depend
        // on the window being visible.
        return child<QStackedWidget>(*sheet, "sftpPreviewSheet.body")->currentWidget() == child(*sheet, "sftpPreviewSheet.loading");
    }
    // Key presses carrying each character, as a keyboard layout would send them.
    void typeAtEnd(const QString& text) {
        editor()->moveCursor(QTextCursor::End);
        for (const auto character : text) {
            // The key code is 0 because the editor inserts the event's text. That lets a test type
            // characters such as € without knowing a key for them.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            // sendEvent delivers the press before it returns and does not run the event loop. The
            // first test relies on this to type between a click on Save and the end of that save.
            QApplication::sendEvent(editor(), &press);
        }
    }
    void click(const char* name) { QTest::mouseClick(child<QAbstractButton>(*sheet, name), Qt::LeftButton); }

    test::SFTPPeerSession peer;
    std::unique_ptr<SFTPPreviewSheet> sheet;
};

TEST(SFTPPreviewSheet, AUTF16FileEditedAndSavedKeepsItsMarkAndEditsTypedDuringTheSave) {
    SheetScreen screen;
    auto& session = *screen.peer.session;
    // FF FE is the little-endian byte order mark. The 13 characters after it take 26 bytes, so the
    // file has 28.
    screen.remoteFile("note.txt", "\xFF\xFE" + utf16le("Salut, lume!\n"));

    // screen.open() would wait until loading is over, so the session is called directly to catch
    // the loading page first.
    session.openPreview(screen.peer.entry("note.txt"));
    ASSERT_TRUE(Settle::runUntil([&] { return screen.showsLoading(); }));
    // Loading: the header's fallbacks, no pills, nothing to save.
    EXPECT_TRUE(screen.showsLoading());
    EXPECT_EQ(screen.text("sftpPreviewSheet.title"), "Preview");
    EXPECT_EQ(child<SFTPElidedLabel>(*screen.sheet, "sftpPreviewSheet.path")->fullText(), QString::fromUtf8("Se încarcă…"));
    EXPECT_EQ(child<QLabel>(*screen.sheet, "sftpPreviewSheet.loadingText")->text(), QString::fromUtf8("Se încarcă preview-ul remote…"));
    EXPECT_FALSE(screen.canSave());
    EXPECT_FALSE(screen.shows("sftpPreviewSheet.encoding"));
    EXPECT_FALSE(screen.shows("sftpPreviewSheet.modified"));

    ASSERT_TRUE(Settle::runUntil([&] { return session.previewDocument() && !session.isLoadingPreview() && !session.isBusy(); }));
    Settle::settle();
    EXPECT_FALSE(screen.showsLoading());
    EXPECT_EQ(screen.text("sftpPreviewSheet.title"), "note.txt");
    EXPECT_EQ(child<SFTPElidedLabel>(*screen.sheet, "sftpPreviewSheet.path")->fullText().toStdString(),
              screen.peer.remoteHome() + "/note.txt");
    EXPECT_EQ(screen.text("sftpPreviewSheet.encoding"), "UTF-16 LE BOM");
    EXPECT_EQ(screen.editor()->toPlainText(), "Salut, lume!\n");
    EXPECT_FALSE(screen.shows("sftpPreviewSheet.modified"));
    EXPECT_FALSE(screen.shows("sftpPreviewSheet.readOnly"));
    EXPECT_FALSE(screen.shows("sftpPreviewSheet.readOnlyBanner"));
    // Save is enabled although nothing has changed yet; the end of this test uses that to save an
    // unmodified document.
    EXPECT_TRUE(screen.canSave());

    // A character typed and deleted again: modified, then not.
    screen.typeAtEnd("x");
    Settle::settle();
    EXPECT_TRUE(screen.shows("sftpPreviewSheet.modified"));
    // Backspace restores the loaded text and the pill disappears, so it cannot be a flag that the
    // first key press sets for good.
    QTest::keyClick(screen.editor(), Qt::Key_Backspace);
    Settle::settle();
    EXPECT_FALSE(screen.shows("sftpPreviewSheet.modified"));

    screen.typeAtEnd("Servus");
    screen.click("sftpPreviewSheet.save");
    // Typed before the save has written anything.
    screen.typeAtEnd(" mai mult");
    // The click has not finished the save yet, so the document still compares against the text
    // that was loaded.
    EXPECT_EQ(session.previewDocument()->originalText, "Salut, lume!\n");
    // The save covers the text as it stood at the click. originalText and the remote file end in
    // "Servus", while the editor already ends in "Servus mai mult". Waiting for idle alone could
    // not tell that this text became the new original.
    ASSERT_TRUE(Settle::runUntil([&] { return session.previewDocument()->originalText == "Salut, lume!\nServus" && !session.isBusy(); }));
    Settle::settle();
    EXPECT_EQ(screen.remoteBytes("note.txt"), "\xFF\xFE" + utf16le("Salut, lume!\nServus"));
    // The later edits stay in the editor, the cursor where the typing left it, and they count as a change.
    EXPECT_EQ(screen.editor()->toPlainText(), "Salut, lume!\nServus mai mult");
    // A plain reload of the editor after the save would put the cursor back at 0, so a position at
    // the end shows that the typing was not disturbed.
    EXPECT_EQ(screen.editor()->textCursor().position(), screen.editor()->toPlainText().size());
    EXPECT_TRUE(screen.shows("sftpPreviewSheet.modified"));
    EXPECT_EQ(screen.text("sftpPreviewSheet.encoding"), "UTF-16 LE BOM");
    test::saveScreenshot(*screen.sheet, "sftp-preview-sheet");

    screen.click("sftpPreviewSheet.save");
    // The document counts as unmodified only once the words typed during the first save have been
    // saved as well.
    ASSERT_TRUE(Settle::runUntil([&] { return !session.previewDocument()->isModified() && !session.isBusy(); }));
    Settle::settle();
    EXPECT_EQ(screen.remoteBytes("note.txt"), "\xFF\xFE" + utf16le("Salut, lume!\nServus mai mult"));
    EXPECT_FALSE(screen.shows("sftpPreviewSheet.modified"));
    EXPECT_TRUE(session.previewDocument());  // the sheet stays

    // A second save without changes writes the same bytes again.
    screen.remoteFile("note.txt", "changed elsewhere");
    screen.click("sftpPreviewSheet.save");
    ASSERT_TRUE(Settle::runUntil([&] { return screen.remoteBytes("note.txt") != "changed elsewhere" && !session.isBusy(); }));
    EXPECT_EQ(screen.remoteBytes("note.txt"), "\xFF\xFE" + utf16le("Salut, lume!\nServus mai mult"));
}

TEST(SFTPPreviewSheet, AFileAboveThePreviewLimitOpensReadOnly) {
    SheetScreen screen;
    std::string text;
    // Adds whole lines until the text passes 300'000 bytes, which the test needs to be above
    // kSFTPPreviewByteLimit. The numbers make the lines differ, so a preview taken from the wrong
    // place would not match.
    for (int line = 0; text.size() <= 300'000; ++line) text += "linia " + std::to_string(line) + " din jurnal\n";
    screen.remoteFile("big.log", text);
    screen.open("big.log");
    auto& session = *screen.peer.session;

    EXPECT_TRUE(screen.shows("sftpPreviewSheet.readOnly"));
    EXPECT_TRUE(screen.shows("sftpPreviewSheet.readOnlyBanner"));
    EXPECT_EQ(screen.text("sftpPreviewSheet.readOnlyBanner.text"),
              QString::fromUtf8("Fișierul depășește limita de preview și editorul este doar read-only."));
    EXPECT_EQ(screen.text("sftpPreviewSheet.encoding"), "UTF-8");
    EXPECT_FALSE(screen.canSave());
    EXPECT_TRUE(screen.editor()->isReadOnly());
    const auto shown = screen.editor()->toPlainText().toStdString();
    // The text is pure ASCII, so bytes and characters count alike and a cut at any byte cannot
    // split a character.
    EXPECT_EQ(shown, text.substr(0, kSFTPPreviewByteLimit));
    test::saveScreenshot(*screen.sheet, "sftp-preview-readonly");

    screen.typeAtEnd("more");
    Settle::settle();
    // The key events do reach the editor, but a read-only one ignores them, so neither the
    // document nor the pill may change.
    EXPECT_EQ(session.previewDocument()->text, shown);
    EXPECT_FALSE(screen.shows("sftpPreviewSheet.modified"));
    screen.click("sftpPreviewSheet.save");
    Settle::settle();
    // A save from here would cut the remote file down to the previewed part, so the complete text
    // must still be there.
    EXPECT_EQ(screen.remoteBytes("big.log"), text);
}

TEST(SFTPPreviewSheet, TextTheEncodingCannotHoldFailsToSaveAndKeepsTheEdits) {
    SheetScreen screen;
    // E9 followed by a line feed is not valid UTF-8, since that lead byte needs two continuation
    // bytes. The file is therefore read as ISO-8859-1, where E9 is é.
    screen.remoteFile("latin.txt", "caf\xE9\n");
    screen.open("latin.txt");
    auto& session = *screen.peer.session;
    EXPECT_EQ(screen.text("sftpPreviewSheet.encoding"), "ISO-8859-1");
    EXPECT_EQ(screen.editor()->toPlainText(), QString::fromUtf8("café\n"));

    // ISO-8859-1 ends at U+00FF and € is U+20AC, so this text has no form in the file's encoding.
    screen.typeAtEnd(QString::fromUtf8("10 €"));
    screen.click("sftpPreviewSheet.save");
    ASSERT_TRUE(Settle::runUntil([&] { return session.errorText() && !session.isBusy(); }));
    Settle::settle();
    EXPECT_NE(session.errorText()->find("ISO-8859-1"), std::string::npos) << *session.errorText();
    EXPECT_EQ(session.statusText(), "Save failed");
    // The old bytes must survive in full: a failed encoding may not leave the file empty or half
    // written.
    EXPECT_EQ(screen.remoteBytes("latin.txt"), "caf\xE9\n");
    EXPECT_EQ(screen.editor()->toPlainText(), QString::fromUtf8("café\n10 €"));
    EXPECT_TRUE(screen.shows("sftpPreviewSheet.modified"));
    EXPECT_TRUE(screen.canSave());
}

TEST(SFTPPreviewSheet, AWindowsFileEditedInTheSheetKeepsItsLineBreaks) {
    SheetScreen screen;
    screen.remoteFile("app.ini", "[server]\r\nport=80\r\n");
    screen.open("app.ini");
    auto& session = *screen.peer.session;
    // The editor uses a single \n for a line break, whatever the file has, and this difference
    // alone must not count as a change.
    EXPECT_EQ(screen.editor()->toPlainText(), "[server]\nport=80\n");
    EXPECT_FALSE(screen.shows("sftpPreviewSheet.modified"));

    screen.typeAtEnd("x");
    QTest::keyClick(screen.editor(), Qt::Key_Backspace);
    Settle::settle();
    // After an edit the document's text has its \r\n breaks again. If it took the editor's \n as
    // it is, typing and deleting one character would leave the file marked as modified.
    EXPECT_EQ(session.previewDocument()->text, "[server]\r\nport=80\r\n");
    EXPECT_FALSE(screen.shows("sftpPreviewSheet.modified"));

    screen.typeAtEnd("debug=1");
    // A line break made in the editor must also reach the file as \r\n, like those that were
    // loaded.
    QTest::keyClick(screen.editor(), Qt::Key_Return);
    Settle::settle();
    EXPECT_TRUE(screen.shows("sftpPreviewSheet.modified"));
    screen.click("sftpPreviewSheet.save");
    ASSERT_TRUE(Settle::runUntil([&] { return !session.previewDocument()->isModified() && !session.isBusy(); }));
    EXPECT_EQ(screen.remoteBytes("app.ini"), "[server]\r\nport=80\r\ndebug=1\r\n");
}

TEST(SFTPPreviewSheet, DiscardingOnCloseDropsEditsAndCloseDropsLoadingWhileAReadGoesOn) {
    SheetScreen screen;
    auto& session = *screen.peer.session;
    screen.remoteFile("app.conf", "port = 80\n");
    screen.open("app.conf");
    screen.typeAtEnd("debug = true\n");
    Settle::settle();
    ASSERT_TRUE(screen.shows("sftpPreviewSheet.modified"));

    // Unsaved changes are asked about; discarding them closes at once.
    test::MessageBoxAnswer discard;
    // The answer is prepared before the click that brings up the message box.
    discard.answerNext("Renunță la modificări");
    screen.click("sftpPreviewSheet.close");
    ASSERT_TRUE(Settle::runUntil([&] { return discard.shown && !session.previewDocument(); }));
    // The default button is the one that cancels, so pressing Enter in the box does not throw the
    // edits away.
    EXPECT_EQ(discard.defaultButtonText, "Anulează");
    EXPECT_FALSE(session.previewDocument());
    EXPECT_FALSE(session.isLoadingPreview());
    Settle::settle();
    EXPECT_EQ(screen.text("sftpPreviewSheet.title"), "Preview");
    EXPECT_EQ(screen.editor()->toPlainText(), "");
    EXPECT_FALSE(screen.canSave());
    EXPECT_FALSE(screen.shows("sftpPreviewSheet.encoding"));
    EXPECT_EQ(screen.remoteBytes("app.conf"), "port = 80\n");

    // Closed while loading: the read goes on and brings the document back with the remote text.
    session.openPreview(screen.peer.entry("app.conf"));
    ASSERT_TRUE(Settle::runUntil([&] { return session.isLoadingPreview(); }));
    // No answer is prepared this time, because there is no document yet and so no edits to ask
    // about.
    screen.click("sftpPreviewSheet.close");
    // Checked right after the click, without running the loop: closing clears the loading state
    // itself and does not wait for the read.
    EXPECT_FALSE(session.isLoadingPreview());
    EXPECT_FALSE(session.previewDocument());
    // isLoadingPreview() is already false here, so only the document's arrival can show that the
    // read has ended.
    ASSERT_TRUE(Settle::runUntil([&] { return session.previewDocument() && !session.isBusy(); }));
    Settle::settle();
    EXPECT_FALSE(screen.showsLoading());
    EXPECT_EQ(screen.editor()->toPlainText(), "port = 80\n");
    EXPECT_FALSE(screen.shows("sftpPreviewSheet.modified"));

    // A read that fails leaves no document to show.
    screen.click("sftpPreviewSheet.close");
    // The literal is split after \x7F because the E would otherwise be taken as another hex digit.
    // The length of 17 is given because the bytes contain zeros, at the first of which a plain C
    // string would end.
    screen.remoteFile("image.bin", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02", 17));
    session.openPreview(screen.peer.entry("image.bin"));
    ASSERT_TRUE(Settle::runUntil([&] { return !session.isLoadingPreview() && !session.isBusy(); }));
    Settle::settle();
    EXPECT_FALSE(session.previewDocument());
    EXPECT_TRUE(session.errorText());
    EXPECT_EQ(screen.text("sftpPreviewSheet.title"), "Preview");
    EXPECT_EQ(screen.editor()->toPlainText(), "");
}

TEST(SFTPPreviewSheet, FixedTextsFollowTheLanguage) {
    test::SFTPPeerSession peer;
    SFTPPreviewSheet sheet(*peer.fixture.state, *peer.session);
    EXPECT_EQ(child<KestrixSmallButton>(sheet, "sftpPreviewSheet.save")->text(), "Save");
    // The sheet already exists when the language changes, so the German texts show that its
    // widgets are updated and not just translated once when they are built.
    peer.fixture.state->setAppLanguage(AppLanguage::german);
    Settle::settle();
    EXPECT_EQ(child<QLabel>(sheet, "sftpPreviewSheet.title")->text(), "Vorschau");
    EXPECT_EQ(child<KestrixSmallButton>(sheet, "sftpPreviewSheet.save")->text(), "Speichern");
    EXPECT_EQ(child<KestrixSmallButton>(sheet, "sftpPreviewSheet.close")->text(), QString::fromUtf8("Schließen"));
    // The pill's text is kept up to date although no read-only file is open and the sheet was
    // never shown.
    EXPECT_EQ(child<KestrixPill>(sheet, "sftpPreviewSheet.readOnly")->text(), "NUR LESEN");
    EXPECT_EQ(child<QLabel>(sheet, "sftpPreviewSheet.loadingText")->text(), QString::fromUtf8("Entfernte Vorschau wird geladen…"));
}

}  // namespace
}  // namespace kestrix
