#include <algorithm>
#include <deque>
#include <limits>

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

// Text the search reads in one go: between two slices the main thread answers keys and paints.
constexpr std::size_t searchSliceCharacters = 64 * 1024;
// While the search goes on, the views hear of its count at most this often.
constexpr auto searchProgressInterval = std::chrono::milliseconds(100);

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

// The last `limit` characters (code points; CR LF counts once), from the first lone LF among them on. A cut
// moves the whole buffer, so it waits until the buffer holds twice the limit: cut after every chunk, a
// burst moved the buffer once for each few kilobytes read.
void TerminalSessionViewModel::trimRecentOutputBuffer() {
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(16'000, maximumScrollbackLines_ * 160));
    if (recentOutputBuffer_.characterCount() <= 2 * limit) return;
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
        const bool hadState = search_ != nullptr || selectedSearchMatchIndex_ != 0;
        stopSearch();
        search_.reset();
        std::vector<UUID>().swap(searchLineIDs_);
        searchNextLine_ = 0;
        selectedSearchMatchIndex_ = 0;
        if (hadState) {
            notify(Property::terminalSearchMatches);
            notify(Property::selectedSearchMatchIndex);
        }
        return;
    }
    // A full rescan reads the buffer itself, which may hold lines not published yet.
    const auto cover = [&](const auto& searched) {
        // Only lines appended to those the search already covers are read; any other change reads all again.
        const bool appended = previousLines != nullptr && !fullRescan && search_ && search_->query() == query &&
                              searched.size() >= searchLineIDs_.size() &&
                              std::equal(searchLineIDs_.begin(), searchLineIDs_.end(), searched.begin(),
                                         [](const UUID& id, const TerminalBuffer::Line& line) { return id == line.id; });
        if (appended && searched.size() == searchLineIDs_.size()) return false;
        if (!appended) {
            stopSearch();
            search_ = std::make_shared<TranscriptSearch>(query);
            searchLineIDs_.clear();
            searchNextLine_ = 0;
            searchPublishedCount_ = -1;
        }
        // Lines before the last screen reset are not on the screen any more and are not searched.
        const auto hidden = linesBeforeScreenReset_ - terminalBuffer_.droppedLineCount;
        for (auto index = searchLineIDs_.size(); index < searched.size(); ++index) {
            const auto& line = searched[index];
            searchLineIDs_.push_back(line.id);
            searchPendingTexts_.push_back(static_cast<std::int64_t>(index) < hidden ? std::string() : line.text);
        }
        return true;
    };
    const bool changed = currentLines != nullptr ? cover(*currentLines) : (fullRescan ? cover(terminalBuffer_.lines) : cover(lines_));
    if (!changed) return;
    const bool done = continueSearch(searchSliceCharacters);
    publishSearchProgress(done);
    if (!done && !searchTask_) searchTask_ = spawn(searchTaskBody(weak_from_this(), searchGeneration_));
}

bool TerminalSessionViewModel::continueSearch(std::size_t characters) {
    std::size_t read = 0;
    while (!searchPendingTexts_.empty() && read < characters) {
        const auto& text = searchPendingTexts_.front();
        read += text.size() + 1;
        search_->searchLine(static_cast<std::int64_t>(searchNextLine_), text);
        searchPendingTexts_.pop_front();
        ++searchNextLine_;
    }
    if (!searchPendingTexts_.empty()) return false;
    searchPendingTexts_.shrink_to_fit();
    return true;
}

void TerminalSessionViewModel::publishSearchProgress(bool force) {
    const auto count = terminalSearchMatchCount();
    const auto now = std::chrono::steady_clock::now();
    // The first hits are shown at once; the count as it grows, now and then.
    const bool firstHits = searchPublishedCount_ <= 0 && count > 0;
    if (!force && !firstHits && (count == searchPublishedCount_ || now - searchPublishedAt_ < searchProgressInterval)) return;
    searchPublishedAt_ = now;
    searchPublishedCount_ = count;
    notify(Property::terminalSearchMatches);
    const auto selected = count > 0 ? std::min(count - 1, selectedSearchMatchIndex_) : 0;
    if (selected != selectedSearchMatchIndex_) {
        selectedSearchMatchIndex_ = selected;
        notify(Property::selectedSearchMatchIndex);
    }
}

void TerminalSessionViewModel::finishTerminalSearch() {
    if (!searchTask_) return;
    continueSearch(std::numeric_limits<std::size_t>::max());
    ++searchGeneration_;
    cancelTask(searchTask_);
    publishSearchProgress(true);
}

void TerminalSessionViewModel::stopSearch() {
    ++searchGeneration_;
    cancelTask(searchTask_);
    std::deque<std::string>().swap(searchPendingTexts_);
}

asio::awaitable<void> TerminalSessionViewModel::searchTaskBody(Weak weak, std::uint64_t generation) {
    while (true) {
        co_await terminal_session::yield();
        if (co_await terminal_session::isCancelled()) co_return;
        auto session = weak.lock();
        // A cancellation takes effect a turn later; by then another search may have started.
        if (!session || session->searchGeneration_ != generation) co_return;
        const bool done = session->continueSearch(searchSliceCharacters);
        if (done) session->searchTask_.reset();
        session->publishSearchProgress(done);
        if (done) co_return;
    }
}

std::optional<TerminalSessionViewModel::SearchMatch> TerminalSessionViewModel::terminalSearchMatch(std::int64_t position) const {
    if (!search_) return std::nullopt;
    const auto hit = search_->hit(position);
    if (!hit) return std::nullopt;
    const auto* line = search_->line(hit->lineIndex);
    if (line == nullptr) return std::nullopt;
    return SearchMatch{search_->hitID(position), hit->lineIndex, line->text, TranscriptSearch::excerptOf(line->text),
                       hit->location, hit->length};
}

std::optional<TerminalSessionViewModel::SearchMatch> TerminalSessionViewModel::selectedSearchMatch() const {
    return terminalSearchMatch(selectedSearchMatchIndex_);
}

void TerminalSessionViewModel::selectNextSearchMatch() {
    const auto count = terminalSearchMatchCount();
    if (count == 0) return;
    selectedSearchMatchIndex_ = (selectedSearchMatchIndex_ + 1) % count;
    notify(Property::selectedSearchMatchIndex);
}

void TerminalSessionViewModel::selectPreviousSearchMatch() {
    const auto count = terminalSearchMatchCount();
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
    forgetSubmittedLineCaptures();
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
