/*
 * Passes buffered terminal lines to the views, searches the rows on screen, and clears the
 * terminal. Publishing is rate limited: a request goes out at once or waits for one shared task.
 * Search reads rows in slices; refreshSearchMatches compares the new rows with those searched
 * before, keeps the hits of unchanged rows and lets a background task read on from the first
 * changed one. A generation number tells that task whether it still belongs to the current search.
 * Clearing drops pending output first, then publishes the empty buffer and resets the render.
 */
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

// Puts a line feed between lines and none after the last, so an empty buffer gives an empty
// string.
std::string TerminalSessionViewModel::transcriptText() const {
    std::string text;
    for (std::size_t i = 0; i < terminalBuffer_.lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += terminalBuffer_.lines[i].text;
    }
    return text;
}

// Gives the lines buffered since the fresh screen began, with known secrets masked. Once the
// screen has output of its own this is empty, and searchableRows stays with the rendered rows.
std::string TerminalSessionViewModel::screenFallbackText() const {
    if (screenHasOutput_) return {};
    const auto& lines = terminalBuffer_.lines;
    // linesBeforeFreshScreen_ also counts lines the buffer has since dropped, so those are
    // subtracted to get an index. With 120 lines before the screen and 100 dropped, reading starts
    // at index 20; with 150 dropped, -30 is clamped to 0. The upper clamp gives an empty text when
    // no line has come since.
    const auto first = std::clamp<std::int64_t>(linesBeforeFreshScreen_ - terminalBuffer_.droppedLineCount, 0,
                                                static_cast<std::int64_t>(lines.size()));
    std::string text;
    for (auto index = static_cast<std::size_t>(first); index < lines.size(); ++index) {
        if (index > static_cast<std::size_t>(first)) text += '\n';
        text += lines[index].text;
    }
    return maskTranscriptSecrets(text, knownSecretValues_);
}

// Publishes at once, whatever the interval says. The waiting task is cancelled and the pending
// flag lowered first, because this call already covers what they were waiting to show.
void TerminalSessionViewModel::publishTerminalBuffer() {
    cancelTask(terminalBufferPublishTask_);
    pendingTerminalBufferPublish_ = false;
    lastTerminalBufferPublishAt_ = std::chrono::steady_clock::now();
    lines_.assign(terminalBuffer_.lines.begin(), terminalBuffer_.lines.end());
    notify(Property::lines);
    // Both limits follow the scroll back setting within fixed bounds. A setting of 500 lines gives
    // 50, raised to 80 lines, and 12,000 characters; 10,000 lines gives 1,000, cut to 240 lines,
    // and 24,000 characters.
    const auto lineLimit = std::clamp<std::int64_t>(maximumScrollbackLines_ / 10, 80, 240);
    const auto characterLimit = std::clamp<std::int64_t>(maximumScrollbackLines_ * 24, 8000, 24'000);
    // The unfinished last line is part of the text and is not masked yet in the buffer.
    auto transcript = maskTranscriptSecrets(terminalBuffer_.recentText(lineLimit, characterLimit), knownSecretValues_);
    if (transcript != remoteTranscriptText_) {
        remoteTranscriptText_ = std::move(transcript);
        notify(Property::remoteTranscriptText);
    }
    // Before the shell writes, the screen shows these lines.
    if (!screenHasOutput_) refreshSearchMatches(false);
}

// The first request after a quiet interval publishes directly. Later ones within the interval only
// raise the flag and share one task, so a burst ends with a publish that holds its last lines.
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
    // The flag is checked again after the wait, since a direct publish or a clear may have lowered
    // it meanwhile.
    if (session && session->pendingTerminalBufferPublish_) session->publishTerminalBuffer();
}

// The last `limit` characters (code points; CR LF counts once), from the first lone LF among them on. A cut
// moves the whole buffer, so it waits until the buffer holds twice the limit: cut after every chunk, a
// burst moved the buffer once for each few kilobytes read.
void TerminalSessionViewModel::trimRecentOutputBuffer() {
    // A scroll back of 50 lines gives 8,000, raised to 16,000 characters. With 1,000 lines the
    // limit is 160,000, and nothing is cut until the buffer holds more than 320,000.
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(16'000, maximumScrollbackLines_ * 160));
    if (recentOutputBuffer_.characterCount() <= 2 * limit) return;
    recentOutputBuffer_.trimAfterLineFeed(limit);
}

// Asks for a full rescan, so setting even the same text again discards the hits and starts from
// row 0.
void TerminalSessionViewModel::setTerminalSearchQuery(std::string query) {
    terminalSearchQuery_ = std::move(query);
    notify(Property::terminalSearchQuery);
    refreshSearchMatches(true);
}

namespace {

// An empty text counts as blank too.
bool isBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

}  // namespace

// Rows come from the render snapshot, or from one fallback string when fallbackEnds is filled.
// Each entry there is the offset just past a row's text. For "ab\ncd" the ends are 2 and 5, so row
// 1 starts at 3, after the line feed, and is 2 long. The view is valid only as long as the rows it
// was taken from.
std::string_view TerminalSessionViewModel::SearchedRows::text(std::size_t row) const {
    if (fallbackEnds.empty()) return snapshot[row].plainText;
    const auto start = row == 0 ? 0 : fallbackEnds[row - 1] + 1;
    return std::string_view(fallback).substr(start, fallbackEnds[row] - start);
}

// Two snapshots that share a row hold the same pointer, which settles most of the work without
// reading the text. Fallback rows have no such pointer and are compared by text.
bool TerminalSessionViewModel::SearchedRows::same(std::size_t row, const SearchedRows& other, std::size_t otherRow) const {
    if (fallbackEnds.empty() && other.fallbackEnds.empty() && snapshot.pointer(row) == other.snapshot.pointer(otherRow)) return true;
    return text(row) == other.text(otherRow);
}

// Chooses what a search reads: the rendered rows, unless they are all blank and the fallback text
// is not. An empty snapshot counts as all blank.
TerminalSessionViewModel::SearchedRows TerminalSessionViewModel::searchableRows() const {
    SearchedRows searched;
    searched.snapshot = terminalRenderSnapshot_.lines;
    const auto& rows = searched.snapshot;
    if (!std::all_of(rows.begin(), rows.end(), [](const auto& row) { return isBlank(row.plainText); })) return searched;
    auto fallback = screenFallbackText();
    if (isBlank(fallback)) return searched;
    // Only one source stays filled; text() picks it by whether fallbackEnds is empty.
    searched.snapshot = {};
    for (auto end = fallback.find('\n'); end != std::string::npos; end = fallback.find('\n', end + 1)) searched.fallbackEnds.push_back(end);
    // The last row has no line feed after it, so its end is added here. A text that ends in a line
    // feed thus gets an empty last row: "a\n" has the ends 1 and 2.
    searched.fallbackEnds.push_back(fallback.size());
    searched.fallback = std::move(fallback);
    return searched;
}

// Brings the search in line with the current query and rows. A new query or a forced rescan starts
// over; otherwise only changed rows are read again. If rows A B C D become B C X, one row was
// dropped and two are the same, so the hits of B and C move up a row and reading goes on at row 2.
void TerminalSessionViewModel::refreshSearchMatches(bool fullRescan) {
    const std::string query(text::trimmingWhitespaceAndNewlines(terminalSearchQuery_));
    if (query.empty()) {
        // Taken before the state is reset, so that clearing an already empty search notifies
        // nobody.
        const bool hadState = search_ != nullptr || selectedSearchMatchIndex_ != 0;
        stopSearch();
        search_.reset();
        // Swapped, not assigned: an assigned string keeps its buffer.
        SearchedRows none;
        std::swap(searchedRows_, none);
        searchNextLine_ = 0;
        selectedSearchMatchIndex_ = 0;
        if (hadState) {
            notify(Property::terminalSearchMatches);
            notify(Property::selectedSearchMatchIndex);
        }
        return;
    }
    auto rows = searchableRows();
    if (fullRescan || !search_ || search_->query() != query) {
        stopSearch();
        search_ = std::make_shared<TranscriptSearch>(query);
        searchNextLine_ = 0;
        // -1 equals no real count, so even a count of zero is news to publishSearchProgress.
        searchPublishedCount_ = -1;
    } else {
        // The rows the scroll back dropped from its top since, then the first row that is not as it was.
        const auto& before = searchedRows_;
        // Rows are matched by id here. If the new first row is not among the old ones, this runs
        // to the end and every old row counts as dropped.
        std::size_t dropped = 0;
        while (dropped < before.size() && rows.size() > 0 && before.id(dropped) != rows.id(0)) ++dropped;
        std::size_t same = 0;
        while (dropped + same < before.size() && same < rows.size() && before.same(dropped + same, rows, same)) ++same;
        // Nothing changed, so the hits stand and a search still under way goes on undisturbed.
        if (dropped == 0 && same == before.size() && same == rows.size()) return;
        // The selection stays on its hit while the rows above it scroll away.
        const auto forgotten = search_->dropFirstLines(static_cast<std::int64_t>(dropped));
        if (forgotten > 0 && selectedSearchMatchIndex_ > 0) {
            // With hit 5 selected and 3 hits gone, the selection becomes 2. If the selected hit
            // itself scrolled away the result would be negative, and the first hit is taken.
            selectedSearchMatchIndex_ = std::max<std::int64_t>(0, selectedSearchMatchIndex_ - forgotten);
            notify(Property::selectedSearchMatchIndex);
        }
        search_->forgetLinesFrom(static_cast<std::int64_t>(same));
        // The next row to read moves up with the dropped rows, but never past the first changed
        // one. In the example above, a finished search stood at 4; min(4 - 1, 2) gives 2. A search
        // that had only reached row 1 goes on at row 0.
        searchNextLine_ = std::min(searchNextLine_ > dropped ? searchNextLine_ - dropped : 0, same);
    }
    // Must come after the comparison, which reads the old rows, and before continueSearch, which
    // reads the new ones.
    std::swap(searchedRows_, rows);
    const bool done = continueSearch(searchSliceCharacters);
    publishSearchProgress(done);
    // The first slice has run already, so a short text needs no task. A task still running from an
    // earlier refresh has the same generation and simply picks up the new rows.
    if (!done && !searchTask_) searchTask_ = spawn(searchTaskBody(weak_from_this(), searchGeneration_));
}

// Reads whole rows until the budget is used up and returns whether all are read. The budget is
// checked before a row, so a long row may exceed it. Needs search_ to be set.
bool TerminalSessionViewModel::continueSearch(std::size_t characters) {
    std::size_t read = 0;
    while (searchNextLine_ < searchedRows_.size() && read < characters) {
        const auto row = searchedRows_.text(searchNextLine_);
        // Trailing spaces are cut off, so a query cannot match the padding of a row. Offsets of
        // hits stay right because only the end is cut.
        const auto end = row.find_last_not_of(' ');
        const auto text = end == std::string_view::npos ? std::string_view{} : row.substr(0, end + 1);
        // The extra one makes blank rows cost something; otherwise a slice could run through any
        // number of them.
        read += text.size() + 1;
        search_->searchLine(static_cast<std::int64_t>(searchNextLine_), text);
        ++searchNextLine_;
    }
    return searchNextLine_ >= searchedRows_.size();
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
    // Keeps the selection within the hits: with 3 hits, index 7 becomes 2, and with none it
    // becomes 0.
    const auto selected = count > 0 ? std::min(count - 1, selectedSearchMatchIndex_) : 0;
    if (selected != selectedSearchMatchIndex_) {
        selectedSearchMatchIndex_ = selected;
        notify(Property::selectedSearchMatchIndex);
    }
}

// Reads all remaining rows in this call, for a caller that needs the full count now. Without a
// task there is nothing left to read. The generation is raised so that the task does not go on if
// it wakes before its cancellation takes effect.
void TerminalSessionViewModel::finishTerminalSearch() {
    if (!searchTask_) return;
    continueSearch(std::numeric_limits<std::size_t>::max());
    ++searchGeneration_;
    cancelTask(searchTask_);
    publishSearchProgress(true);
}

// Ends the background reading only; search_ and its hits remain until the caller replaces them.
void TerminalSessionViewModel::stopSearch() {
    ++searchGeneration_;
    cancelTask(searchTask_);
}

asio::awaitable<void> TerminalSessionViewModel::searchTaskBody(Weak weak, std::uint64_t generation) {
    while (true) {
        co_await terminal_session::yield();
        if (co_await terminal_session::isCancelled()) co_return;
        // The lock lasts for one pass, so a search waiting for its next turn does not keep the
        // session alive.
        auto session = weak.lock();
        // A cancellation takes effect a turn later; by then another search may have started.
        if (!session || session->searchGeneration_ != generation) co_return;
        const bool done = session->continueSearch(searchSliceCharacters);
        // Released before the views are notified, so a refresh during the notification would see
        // no task and could start one.
        if (done) session->searchTask_.reset();
        session->publishSearchProgress(done);
        if (done) co_return;
    }
}

// The position counts hits over all rows from zero. Without a search, or with a position out of
// range, there is no match.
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
    // Adding the count first keeps the value from going negative: from hit 0 of 5, (0 + 5 - 1) % 5
    // gives 4, the last one.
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
    // Held across the flush, so the session lives until it ends.
    auto session = weak.lock();
    if (!session) co_return;
    auto flush = session->flushRenderNow();
    co_await std::move(flush);
}

void TerminalSessionViewModel::clearTerminalBuffer() {
    // Bytes of an unfinished character are flushed first, so they cannot join the first output
    // after the clear.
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
    // Reset together with linesBeforeFreshScreen_: screenFallbackText subtracts one from the
    // other, and both must count from the same start.
    terminalBuffer_.droppedLineCount = 0;
    linesBeforeFreshScreen_ = 0;
    terminalBuffer_.pendingOutput.clear();
    terminalBuffer_.pendingOutputCharacterCount = 0;
    terminalBuffer_.pendingOutputCursor = 0;
    terminalBuffer_.pendingOutputEndedWithCarriageReturn = false;
    publishTerminalBuffer();
    recentOutputBuffer_.clear();
    commandTracker_.clearActiveCommandOutputCapture();
    // The size last applied wins. Before any resize the requested size is used, with at least 20
    // columns and 8 rows as in updateViewport.
    const auto size = lastViewport_.value_or(Viewport{std::max<std::int64_t>(request_.initialColumns, 20),
                                                      std::max<std::int64_t>(request_.initialRows, 8)});
    resetTerminalRender(size.columns, size.rows);
    logDebug("cleared terminal buffer for " + hostLogLabel());
}

// Clears everything and then puts the prompt back, both in the render and in the buffer. The
// prompt is copied before the clear, which resets the render it may come from.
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
    // Only line breaks are taken off the ends: "\r\n$ \r\n" becomes "$ ", with its space kept.
    prompt = first == std::string::npos ? std::string() : prompt.substr(first, prompt.find_last_not_of("\r\n") - first + 1);
    clearTerminalBuffer();
    if (prompt.empty()) return;
    renderPreservedPrompt(prompt);
    std::string stored = prompt;
    const auto elements = splitTextElements(prompt);
    if (elements.size() > 16'384) {
        // Element 16,384 is the first one too many, so its offset is the length to keep, and no
        // character is split. Only the buffered line is shortened; the render and the detector get
        // the full prompt.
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
