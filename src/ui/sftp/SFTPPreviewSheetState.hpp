#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "session/SFTPPreviewDocument.hpp"

namespace kestrix {

class AppState;

// What the preview sheet shows, derived from the session's document and loading mark alone.
struct SFTPPreviewSheetState {
    enum class Body { loading, editor };

    bool hasDocument = false;
    bool isModified = false;
    bool isReadOnly = false;
    bool canSave = false;
    Body body = Body::editor;
    // The entry's name, or the localised "Preview" without a document.
    std::string title;
    // The document's remote path, or the localised "Se încarcă…" without a document.
    std::string subtitle;
    // The encoding pill's text, only with a document.
    std::optional<std::string> encodingText;
    // The editor's text: the document's, or empty without one.
    std::string editorText;

    static SFTPPreviewSheetState make(const AppState& state, const std::optional<SFTPPreviewDocument>& document, bool isLoading);

    friend bool operator==(const SFTPPreviewSheetState&, const SFTPPreviewSheetState&) = default;
};

// The editor shows every line break as "\n". A document read with only "\r\n" or only "\r" breaks gets
// them back on every edit, so a Windows or classic Mac file keeps its line ends when saved; any other text
// (mixed breaks among them) is taken as typed.
enum class SFTPPreviewLineBreak { lf, crlf, cr };
SFTPPreviewLineBreak previewLineBreak(std::string_view loadedText);
// The editor's text in the document's line breaks.
std::string previewDocumentText(std::string_view editorText, SFTPPreviewLineBreak lineBreak);

}  // namespace kestrix
