#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/Text.hpp"
#include "session/TerminalSessionSecretMasking.hpp"
#include "session/TerminalSessionTask.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

// The output and render counters a new connection or a render reset starts from.
void TerminalSessionViewModel::zeroOutputDiagnostics(DebugSnapshot& snapshot) {
        snapshot.terminalRenderFramesCoalesced = 0;
        snapshot.blockedClipboardControlCount = 0;
        snapshot.ignoredHyperlinkControlCount = 0;
        snapshot.ignoredOtherControlSequenceCount = 0;
        snapshot.pendingOutputBytes = 0;
        snapshot.droppedOutputBytes = 0;
        snapshot.maximumPendingRenderCharactersObserved = 0;
        snapshot.terminalRenderDroppedCharacters = 0;
        snapshot.resizeCoalescedCount = 0;
}

namespace asio = boost::asio;

namespace {

// Simple case folding code point by code point, so UTF-16 offsets of the folded text are those of the original.
icu::UnicodeString foldedForSearch(const icu::UnicodeString& text) {
    icu::UnicodeString folded;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 scalar = text.char32At(i);
        const UChar32 fold = u_foldCase(scalar, U_FOLD_CASE_DEFAULT);
        folded.append(U16_LENGTH(fold) == U16_LENGTH(scalar) ? fold : scalar);
        i += U16_LENGTH(scalar);
    }
    return folded;
}

std::string excerptOf(const std::string& line) {
    if (line.size() <= 140) return line;
    const auto elements = splitTextElements(line);
    if (elements.size() <= 140) return line;
    const auto end = static_cast<std::size_t>(elements[140].data() - line.data());
    return line.substr(0, end) + "\u2026";
}

}  // namespace

std::string TerminalSessionViewModel::transcriptText() const {
    std::string text;
    for (std::size_t i = 0; i < terminalBuffer_.lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += terminalBuffer_.lines[i].text;
    }
    return text;
}

std::string TerminalSessionViewModel::screenFallbackText() const {
    if (screenHasOutput_) return {};
    const auto& lines = terminalBuffer_.lines;
    const auto first = std::clamp<std::int64_t>(linesBeforeFreshScreen_ - terminalBuffer_.droppedLineCount, 0,
                                                static_cast<std::int64_t>(lines.size()));
    std::string text;
    for (auto index = static_cast<std::size_t>(first); index < lines.size(); ++index) {
        if (index > static_cast<std::size_t>(first)) text += '\n';
        text += lines[index].text;
    }
    return maskTranscriptSecrets(text, knownSecretValues_);
}

void TerminalSessionViewModel::publishTerminalBuffer() {
    cancelTask(terminalBufferPublishTask_);
    pendingTerminalBufferPublish_ = false;
    lastTerminalBufferPublishAt_ = std::chrono::steady_clock::now();
    auto previous = std::move(lines_);
    lines_.assign(terminalBuffer_.lines.begin(), terminalBuffer_.lines.end());
    notify(Property::lines);
    const auto lineLimit = std::clamp<std::int64_t>(maximumScrollbackLines_ / 10, 80, 240);
    const auto characterLimit = std::clamp<std::int64_t>(maximumScrollbackLines_ * 24, 8000, 24'000);
    // The unfinished last line is part of the text and is not masked yet in the buffer.
    auto transcript = maskTranscriptSecrets(terminalBuffer_.recentText(lineLimit, characterLimit), knownSecretValues_);
    if (transcript != remoteTranscriptText_) {
        remoteTranscriptText_ = std::move(transcript);
        notify(Property::remoteTranscriptText);
    }
    refreshSearchMatches(&previous, &lines_, false);
}

void TerminalSessionViewModel::requestTranscriptPublish() {
    pendingTerminalBufferPublish_ = true;
    const auto now = std::chrono::steady_clock::now();
    if (!lastTerminalBufferPublishAt_ || now - *lastTerminalBufferPublishAt_ >= transcriptPublishInterval) {
        publishTerminalBuffer();
        return;
    }
    if (!terminalBufferPublishTask_) terminalBufferPublishTask_ = spawn(publishTaskBody(weak_from_this()));
}

asio::awaitable<void> TerminalSessionViewModel::publishTaskBody(Weak weak) {
    if (!co_await terminal_session::sleepFor(transcriptPublishInterval)) co_return;
    auto session = weak.lock();
    if (session && session->pendingTerminalBufferPublish_) session->publishTerminalBuffer();
}

// The last `limit` characters (code points; CR LF counts once), from the first lone LF among them on.
void TerminalSessionViewModel::trimRecentOutputBuffer() {
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(16'000, maximumScrollbackLines_ * 160));
    recentOutputBuffer_.trimAfterLineFeed(limit);
}

void TerminalSessionViewModel::setTerminalSearchQuery(std::string query) {
    terminalSearchQuery_ = std::move(query);
    notify(Property::terminalSearchQuery);
    refreshSearchMatches(nullptr, nullptr, true);
}

void TerminalSessionViewModel::refreshSearchMatches(const std::vector<TerminalBuffer::Line>* previousLines,
                                                    const std::vector<TerminalBuffer::Line>* currentLines, bool fullRescan) {
    const std::string query(text::trimmingWhitespaceAndNewlines(terminalSearchQuery_));
    if (query.empty()) {
        const bool hadState = !indexedSearchQuery_.empty() || !terminalSearchMatches_.empty() || selectedSearchMatchIndex_ != 0;
        indexedSearchQuery_.clear();
        terminalSearchMatches_.clear();
        selectedSearchMatchIndex_ = 0;
        if (hadState) {
            notify(Property::terminalSearchMatches);
            notify(Property::selectedSearchMatchIndex);
        }
        return;
    }
    // A full rescan reads the buffer itself, which may hold lines not published yet.
    std::vector<TerminalBuffer::Line> buffered;
    if (currentLines == nullptr && fullRescan) buffered.assign(terminalBuffer_.lines.begin(), terminalBuffer_.lines.end());
    const auto& searched = currentLines != nullptr ? *currentLines : (fullRescan ? buffered : lines_);

    std::size_t firstLine = 0;
    bool incremental = false;
    if (previousLines != nullptr && !fullRescan && indexedSearchQuery_ == query && searched.size() >= previousLines->size()) {
        incremental = std::equal(previousLines->begin(), previousLines->end(), searched.begin(),
                                 [](const auto& a, const auto& b) { return a.id == b.id; });
    }
    if (incremental && searched.size() == previousLines->size()) return;
    if (incremental) firstLine = previousLines->size();
    const auto hidden = std::clamp<std::int64_t>(linesBeforeScreenReset_ - terminalBuffer_.droppedLineCount, 0,
                                                 static_cast<std::int64_t>(searched.size()));
    firstLine = std::max(firstLine, static_cast<std::size_t>(hidden));

    const auto foldedQuery = foldedForSearch(icu::UnicodeString::fromUTF8(query));
    std::vector<SearchMatch> hits;
    for (std::size_t index = firstLine; index < searched.size(); ++index) {
        const auto& line = searched[index].text;
        const auto folded = foldedForSearch(icu::UnicodeString::fromUTF8(line));
        int32_t start = 0;
        while (start < folded.length()) {
            const auto found = folded.indexOf(foldedQuery, start);
            if (found < 0) break;
            SearchMatch match;
            match.id = UUID::random();
            match.lineIndex = static_cast<std::int64_t>(index);
            match.line = line;
            match.excerpt = excerptOf(line);
            match.location = found;
            match.length = foldedQuery.length();
            hits.push_back(std::move(match));
            start = found + std::max<int32_t>(foldedQuery.length(), 1);
        }
    }
    indexedSearchQuery_ = query;
    if (incremental) {
        terminalSearchMatches_.insert(terminalSearchMatches_.end(), std::make_move_iterator(hits.begin()),
                                      std::make_move_iterator(hits.end()));
    } else {
        terminalSearchMatches_ = std::move(hits);
    }
    notify(Property::terminalSearchMatches);
    const auto count = static_cast<std::int64_t>(terminalSearchMatches_.size());
    const auto selected = count > 0 ? std::min(count - 1, selectedSearchMatchIndex_) : 0;
    if (selected != selectedSearchMatchIndex_) {
        selectedSearchMatchIndex_ = selected;
        notify(Property::selectedSearchMatchIndex);
    }
}

std::optional<TerminalSessionViewModel::SearchMatch> TerminalSessionViewModel::selectedSearchMatch() const {
    if (selectedSearchMatchIndex_ < 0 || selectedSearchMatchIndex_ >= static_cast<std::int64_t>(terminalSearchMatches_.size())) {
        return std::nullopt;
    }
    return terminalSearchMatches_[static_cast<std::size_t>(selectedSearchMatchIndex_)];
}

void TerminalSessionViewModel::selectNextSearchMatch() {
    const auto count = static_cast<std::int64_t>(terminalSearchMatches_.size());
    if (count == 0) return;
    selectedSearchMatchIndex_ = (selectedSearchMatchIndex_ + 1) % count;
    notify(Property::selectedSearchMatchIndex);
}

void TerminalSessionViewModel::selectPreviousSearchMatch() {
    const auto count = static_cast<std::int64_t>(terminalSearchMatches_.size());
    if (count == 0) return;
    selectedSearchMatchIndex_ = (selectedSearchMatchIndex_ + count - 1) % count;
    notify(Property::selectedSearchMatchIndex);
}

void TerminalSessionViewModel::flushPendingUTF8Bytes() {
    if (outputDecoder_.pendingUTF8Data.empty()) return;
    logDebug("flushing " + std::to_string(outputDecoder_.pendingUTF8Data.size()) +
             " pending UTF-8 byte(s) with replacement for " + hostLogLabel());
    recordSanitizedOutput(outputDecoder_.flushPendingUTF8Bytes());
}

void TerminalSessionViewModel::startImmediateRenderFlush() { spawn(flushRenderNowTaskBody(weak_from_this())); }

asio::awaitable<void> TerminalSessionViewModel::flushRenderNowTaskBody(Weak weak) {
    auto session = weak.lock();
    if (!session) co_return;
    auto flush = session->flushRenderNow();
    co_await std::move(flush);
}

void TerminalSessionViewModel::clearTerminalBuffer() {
    flushPendingUTF8Bytes();
    startImmediateRenderFlush();
    cancelTask(renderFlushTask_);
    cancelTask(terminalBufferPublishTask_);
    pendingTerminalBufferPublish_ = false;
    lastTerminalBufferPublishAt_.reset();
    lastTerminalRenderPublishAt_.reset();
    pendingTerminalRenderText_.clear();
    terminalRenderFramesCoalesced_ = 0;
    updateDebugSnapshot([](DebugSnapshot& snapshot) {
        snapshot.pendingRenderCharacters = 0;
        zeroOutputDiagnostics(snapshot);
    });
    if (!remoteTranscriptText_.empty()) {
        remoteTranscriptText_.clear();
        notify(Property::remoteTranscriptText);
    }
    transcriptOutputSanitizer_.pending.clear();
    terminalControlAuditor_.reset();
    terminalBuffer_.lines.clear();
    terminalBuffer_.droppedLineCount = 0;
    linesBeforeScreenReset_ = 0;
    linesBeforeFreshScreen_ = 0;
    terminalBuffer_.pendingOutput.clear();
    terminalBuffer_.pendingOutputCharacterCount = 0;
    terminalBuffer_.pendingOutputCursor = 0;
    terminalBuffer_.pendingOutputEndedWithCarriageReturn = false;
    publishTerminalBuffer();
    recentOutputBuffer_.clear();
    commandTracker_.clearActiveCommandOutputCapture();
    const auto size = lastViewport_.value_or(Viewport{std::max<std::int64_t>(request_.initialColumns, 20),
                                                      std::max<std::int64_t>(request_.initialRows, 8)});
    resetTerminalRender(size.columns, size.rows);
    logDebug("cleared terminal buffer for " + hostLogLabel());
}

void TerminalSessionViewModel::clearTerminalPreservingPrompt() {
    flushPendingUTF8Bytes();
    startImmediateRenderFlush();
    std::string prompt;
    if (terminalRenderSnapshot_.currentPromptLine) {
        prompt = *terminalRenderSnapshot_.currentPromptLine;
    } else if (promptDetector_.lastObservedPromptLine) {
        prompt = *promptDetector_.lastObservedPromptLine;
    } else {
        prompt = fallbackPromptText();
    }
    const auto first = prompt.find_first_not_of("\r\n");
    prompt = first == std::string::npos ? std::string() : prompt.substr(first, prompt.find_last_not_of("\r\n") - first + 1);
    clearTerminalBuffer();
    if (prompt.empty()) return;
    renderPreservedPrompt(prompt);
    std::string stored = prompt;
    const auto elements = splitTextElements(prompt);
    if (elements.size() > 16'384) {
        stored = prompt.substr(0, static_cast<std::size_t>(elements[16'384].data() - prompt.data())) +
                 " ... [output line truncated]";
    }
    terminalBuffer_.appendLines({TerminalBuffer::Line::make(std::move(stored), TerminalBuffer::Line::Kind::prompt)});
    publishTerminalBuffer();
    promptDetector_.lastObservedPromptLine = prompt;
    lastObservedPromptAt_ = Date::now();
    notify(Property::lastObservedPromptAt);
    updateDebugSnapshot([&](DebugSnapshot& snapshot) { snapshot.lastPromptAt = lastObservedPromptAt_; });
    logDebug("cleared terminal locally and preserved prompt for " + hostLogLabel());
}

void TerminalSessionViewModel::clearCommandHistory() {
    commandTracker_.clearCommandHistory();
    notify(Property::commandHistory);
    notify(Property::lastCompletedCommand);
    updateDebugSnapshot([](DebugSnapshot& snapshot) {
        snapshot.lastCommand.reset();
        snapshot.lastExitCode.reset();
    });
}

}  // namespace kestrix
