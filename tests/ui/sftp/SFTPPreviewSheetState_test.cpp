/*
 * Checks what SFTPPreviewSheetState::make derives from an optional document and a loading mark,
 * and how previewLineBreak and previewDocumentText carry a file's line breaks through an editor
 * that works with plain "\n". The cases are plain values, mostly table rows whose name is printed
 * on failure, so no widget or server takes part. The app state fixture is there only because make
 * takes the state as an argument.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "state/AppState.hpp"
#include "ui/shell/ShellAppTestSupport.hpp"
#include "ui/sftp/SFTPPreviewSheetState.hpp"

namespace kestrix {
namespace {

using Body = SFTPPreviewSheetState::Body;
using Encoding = SFTPPreviewTextEncoding;

// Text is what the editor holds now, original what was loaded; a difference between them is what
// counts as modified. The defaults give a complete UTF-8 document without a byte order mark.
SFTPPreviewDocument document(std::string text, std::string original, Encoding encoding = Encoding::utf8(false),
                             bool truncated = false) {
    SFTPPreviewDocument result;
    result.id = UUID::random();
    result.entry.name = "nginx.conf";
    result.remotePath = "/etc/nginx/nginx.conf";
    result.text = std::move(text);
    result.originalText = std::move(original);
    result.encoding = encoding;
    result.isTruncated = truncated;
    return result;
}

TEST(SFTPPreviewSheetState, DerivedFlagsAndHeaderFollowTheDocumentAndLoadingMark) {
    test::ShellAppState fixture;
    struct Row {
        const char* name;
        std::optional<SFTPPreviewDocument> document;
        bool loading;
        // Read-only goes with truncation. Saving needs a document that is not truncated, so
        // without a document both are false.
        bool modified, readOnly, canSave;
        // The loading mark decides alone: it gives the loading body even when a document is
        // already there.
        Body body;
        const char* title;
        const char* subtitle;
        // Empty without a document, as there is no encoding to name yet.
        std::optional<std::string> encoding;
        const char* editorText;
    };
    const std::vector<Row> rows = {
        {"loading, no document yet", std::nullopt, true, false, false, false, Body::loading, "Preview", "Se încarcă…",
         std::nullopt, ""},
        {"leaving: neither", std::nullopt, false, false, false, false, Body::editor, "Preview", "Se încarcă…", std::nullopt, ""},
        {"loaded as read", document("a", "a"), false, false, false, true, Body::editor, "nginx.conf", "/etc/nginx/nginx.conf",
         "UTF-8", "a"},
        // Being modified or busy does not enter can-save.
        {"edited", document("ab", "a"), false, true, false, true, Body::editor, "nginx.conf", "/etc/nginx/nginx.conf", "UTF-8",
         "ab"},
        {"loading tested first", document("ab", "a"), true, true, false, true, Body::loading, "nginx.conf",
         "/etc/nginx/nginx.conf", "UTF-8", "ab"},
        {"truncated", document("x", "x", Encoding::isoLatin1(), true), false, false, true, false, Body::editor, "nginx.conf",
         "/etc/nginx/nginx.conf", "ISO-8859-1", "x"},
        {"truncated and edited", document("xy", "x", Encoding::utf16LittleEndian(true), true), false, true, true, false,
         Body::editor, "nginx.conf", "/etc/nginx/nginx.conf", "UTF-16 LE BOM", "xy"},
    };
    for (const auto& row : rows) {
        const auto shown = SFTPPreviewSheetState::make(*fixture.state, row.document, row.loading);
        EXPECT_EQ(shown.hasDocument, row.document.has_value()) << row.name;
        EXPECT_EQ(shown.isModified, row.modified) << row.name;
        EXPECT_EQ(shown.isReadOnly, row.readOnly) << row.name;
        EXPECT_EQ(shown.canSave, row.canSave) << row.name;
        EXPECT_EQ(shown.body, row.body) << row.name;
        EXPECT_EQ(shown.title, row.title) << row.name;
        EXPECT_EQ(shown.subtitle, row.subtitle) << row.name;
        EXPECT_EQ(shown.encodingText, row.encoding) << row.name;
        EXPECT_EQ(shown.editorText, row.editorText) << row.name;
    }
}

TEST(SFTPPreviewSheetState, TheEncodingPillNamesEveryEncoding) {
    test::ShellAppState fixture;
    const std::vector<std::pair<Encoding, const char*>> rows = {
        {Encoding::utf8(false), "UTF-8"},
        {Encoding::utf8(true), "UTF-8 BOM"},
        {Encoding::utf16LittleEndian(false), "UTF-16 LE"},
        {Encoding::utf16LittleEndian(true), "UTF-16 LE BOM"},
        {Encoding::utf16BigEndian(false), "UTF-16 BE"},
        {Encoding::utf16BigEndian(true), "UTF-16 BE BOM"},
        {Encoding::isoLatin1(), "ISO-8859-1"},
    };
    for (const auto& [encoding, text] : rows) {
        EXPECT_EQ(SFTPPreviewSheetState::make(*fixture.state, document("t", "t", encoding), false).encodingText, text) << text;
    }
}

TEST(SFTPPreviewSheetState, TypingBackTheLoadedTextIsNotAModification) {
    test::ShellAppState fixture;
    auto edited = document("server {}\n", "server {}\n");
    // Only the text changes and the original stays, so the flag is seen to be worked out afresh on
    // each call and not to stick after the first edit.
    edited.text = "server {}\nx";
    EXPECT_TRUE(SFTPPreviewSheetState::make(*fixture.state, edited, false).isModified);
    edited.text = "server {}\n";
    EXPECT_FALSE(SFTPPreviewSheetState::make(*fixture.state, edited, false).isModified);
}

TEST(SFTPPreviewSheetState, EditsKeepTheLineBreaksTheFileWasReadWith) {
    using LineBreak = SFTPPreviewLineBreak;
    struct Row {
        const char* name;
        const char* loaded;
        LineBreak lineBreak;
        const char* edited;  // as the editor gives it back
        const char* document;
    };
    // In the windows row the break found is "\r\n", so each "\n" from the editor is written as
    // "\r\n", also the one after the newly typed "c". Text without a break, or with mixed ones,
    // counts as "\n" and is kept as typed.
    const std::vector<Row> rows = {
        {"unix", "a\nb\n", LineBreak::lf, "a\nb\nc\n", "a\nb\nc\n"},
        {"windows", "a\r\nb\r\n", LineBreak::crlf, "a\nb\nc\n", "a\r\nb\r\nc\r\n"},
        {"classic mac", "a\rb\r", LineBreak::cr, "a\nb\nc", "a\rb\rc"},
        {"one line", "abc", LineBreak::lf, "abc\nd", "abc\nd"},
        {"mixed, taken as typed", "a\r\nb\nc\r", LineBreak::lf, "a\nb\nc\n", "a\nb\nc\n"},
        {"empty", "", LineBreak::lf, "", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(previewLineBreak(row.loaded), row.lineBreak) << row.name;
        EXPECT_EQ(previewDocumentText(row.edited, row.lineBreak), row.document) << row.name;
    }
    // The loaded text typed back is the loaded text again, so it is no change.
    for (const auto* loaded : {"x\r\ny\r\n", "x\ry"}) {
        std::string shown = loaded;
        // Imitates the editor's view: "x\r\ny\r\n" becomes "x\n\ny\n\n", and dropping the repeats
        // leaves "x\ny\n". Real blank lines would be merged as well, so the samples must not
        // contain any.
        std::replace(shown.begin(), shown.end(), '\r', '\n');
        shown.erase(std::unique(shown.begin(), shown.end(), [](char a, char b) { return a == '\n' && b == '\n'; }), shown.end());
        // The break is taken from the loaded text, not from the shown one, which holds only "\n"
        // by now.
        EXPECT_EQ(previewDocumentText(shown, previewLineBreak(loaded)), loaded);
    }
}

}  // namespace
}  // namespace kestrix
