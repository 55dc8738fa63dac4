/*
 * Turns a document and a loading mark into the plain values the preview sheet displays, and
 * converts between the editor's "\n" and the file's own line breaks. previewLineBreak classifies a
 * text as it was loaded; previewDocumentText takes that result to rebuild the file's form from
 * edited text.
 */
#include "ui/sftp/SFTPPreviewSheetState.hpp"

#include "state/AppState.hpp"

namespace kestrix {

SFTPPreviewSheetState SFTPPreviewSheetState::make(const AppState& state, const std::optional<SFTPPreviewDocument>& document,
                                                  bool isLoading) {
    SFTPPreviewSheetState result;
    result.body = isLoading ? Body::loading : Body::editor;
    // Without a document the flags keep their false defaults, so nothing can be saved, while the
    // body still follows isLoading.
    if (!document) {
        result.title = state.localizedText("sftp.preview.title");
        result.subtitle = state.localizedText("sftp.preview.loadingPath");
        return result;
    }
    result.hasDocument = true;
    result.isModified = document->isModified();
    result.isReadOnly = document->isTruncated;
    // Saving hangs on truncation alone, not on isModified, so an unchanged document still has
    // canSave set.
    result.canSave = !result.isReadOnly;
    result.title = document->entry.name;
    result.subtitle = document->remotePath;
    result.encodingText = document->encoding.title();
    result.editorText = document->text;
    return result;
}

SFTPPreviewLineBreak previewLineBreak(std::string_view loadedText) {
    std::size_t crlf = 0, lf = 0, cr = 0;
    for (std::size_t index = 0; index < loadedText.size(); ++index) {
        if (loadedText[index] == '\r' && index + 1 < loadedText.size() && loadedText[index + 1] == '\n') {
            ++crlf;
            // Steps over the "\n" of the pair, which would otherwise count as a lone break and
            // make a pure "\r\n" text look mixed.
            ++index;
        } else if (loadedText[index] == '\r') {
            ++cr;
        } else if (loadedText[index] == '\n') {
            ++lf;
        }
    }
    // "a\r\nb\r\n" gives crlf 2 and the others 0, so crlf. "a\r\nb\n" gives crlf 1 and lf 1, so it
    // falls through to lf, as does a text without breaks.
    if (crlf > 0 && lf == 0 && cr == 0) return SFTPPreviewLineBreak::crlf;
    if (cr > 0 && lf == 0 && crlf == 0) return SFTPPreviewLineBreak::cr;
    return SFTPPreviewLineBreak::lf;
}

std::string previewDocumentText(std::string_view editorText, SFTPPreviewLineBreak lineBreak) {
    if (lineBreak == SFTPPreviewLineBreak::lf) return std::string(editorText);
    const std::string_view replacement = lineBreak == SFTPPreviewLineBreak::crlf ? "\r\n" : "\r";
    std::string text;
    text.reserve(editorText.size());
    for (const char character : editorText) {
        if (character == '\n') {
            text += replacement;
        } else {
            text += character;
        }
    }
    return text;
}

}  // namespace kestrix
