#include "ui/sftp/SFTPPreviewSheetState.hpp"

#include "state/AppState.hpp"

namespace kestrix {

SFTPPreviewSheetState SFTPPreviewSheetState::make(const AppState& state, const std::optional<SFTPPreviewDocument>& document,
                                                  bool isLoading) {
    SFTPPreviewSheetState result;
    result.body = isLoading ? Body::loading : Body::editor;
    if (!document) {
        result.title = state.localizedText("sftp.preview.title");
        result.subtitle = state.localizedText("sftp.preview.loadingPath");
        return result;
    }
    result.hasDocument = true;
    result.isModified = document->isModified();
    result.isReadOnly = document->isTruncated;
    result.canSave = !result.isReadOnly;
    result.title = document->entry.name;
    result.subtitle = document->remotePath;
    result.encodingText = document->encoding.title();
    result.editorText = document->text;
    return result;
}

}  // namespace kestrix
