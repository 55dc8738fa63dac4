/*
 * Finds OSC sequences in shell output, even when they are split between chunks, and reports or
 * counts them as the policy asks; the output itself is not changed. scanTerminalControlSequences
 * joins each chunk to what the last one left unfinished, takes each terminated payload from
 * oscPayload and hands it to auditTerminalControl, which returns a log line or nothing.
 * pendingTerminalControlAuditText carries the unfinished part between calls, so chunks must come
 * in stream order.
 */
#include "shell/TerminalControlPolicy.hpp"

#include "terminal/TerminalControlSequenceSanitizer.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

namespace {

constexpr char kEscape = '\x1B';
constexpr char kBell = '\x07';

bool startsOSC(std::string_view text, std::size_t index) {
    return text[index] == kEscape && index + 1 < text.size() && text[index + 1] == ']';
}

}  // namespace

// The caller must have found ESC ] at escapeIndex, since the search begins behind those two bytes.
// With ESC at 0, the text ESC ] 8 ; ; BEL, written without spaces, gives the payload 8;; and next
// 6.
std::optional<OSCPayload> oscPayload(std::string_view text, std::size_t escapeIndex) {
    for (std::size_t i = escapeIndex + 2; i < text.size(); ++i) {
        if (text[i] == kBell) {
            return OSCPayload{std::string(text.substr(escapeIndex + 2, i - escapeIndex - 2)), i + 1};
        }
        if (text[i] == kEscape && i + 1 < text.size() && text[i + 1] == '\\') {
            return OSCPayload{std::string(text.substr(escapeIndex + 2, i - escapeIndex - 2)), i + 2};
        }
    }
    return std::nullopt;
}

void storePartialControlSequence(std::string_view tail, std::string& field) {
    // A character is at least one byte, so a short tail needs no counting.
    if (tail.size() <= maximumPartialControlSequenceCharacters) {
        field.assign(tail);
        return;
    }
    TextElementWalker walker(tail);
    std::vector<std::size_t> starts;
    for (std::size_t position = 0; position < tail.size(); position = walker.next(position)) {
        starts.push_back(position);
    }
    if (starts.size() <= maximumPartialControlSequenceCharacters) {
        field.assign(tail);
        return;
    }
    // The first two characters stay so that ESC ] still marks the start when the next chunk is
    // joined on, and the last ones because a terminator may be half complete there. With a limit
    // of 10, fifteen characters would keep 0 to 1 and 7 to 14.
    const std::size_t headEnd = starts[2];
    const std::size_t tailStart = starts[starts.size() - (maximumPartialControlSequenceCharacters - 2)];
    field.assign(tail.substr(0, headEnd));
    field.append(tail.substr(tailStart));
}

std::vector<std::string> TerminalControlAuditor::scanTerminalControlSequences(std::string_view text,
                                                                              std::string_view hostLabel) {
    std::vector<std::string> lines;
    // Plain output can leave early only when nothing is held; otherwise even a chunk without ESC
    // may finish the held sequence.
    if (pendingTerminalControlAuditText.empty()) {
        const bool endsWithEscape = !text.empty() && text.back() == kEscape;
        if (text.find("\x1B]") == std::string_view::npos && !endsWithEscape) {
            return lines;
        }
    }
    std::string combined = std::move(pendingTerminalControlAuditText);
    pendingTerminalControlAuditText.clear();
    combined.append(text);

    std::size_t index = 0;
    while (index < combined.size()) {
        if (combined[index] != kEscape) {
            ++index;
            continue;
        }
        // This must come before the startsOSC test, which is false for an ESC at the very end and
        // would let it be skipped.
        if (index + 1 == combined.size()) {
            // The "]" may start the next chunk.
            pendingTerminalControlAuditText.assign(1, kEscape);
            break;
        }
        if (!startsOSC(combined, index)) {
            ++index;
            continue;
        }
        auto payload = oscPayload(combined, index);
        if (!payload) {
            storePartialControlSequence(std::string_view(combined).substr(index), pendingTerminalControlAuditText);
            break;
        }
        if (auto line = auditTerminalControl(payload->payload, hostLabel)) {
            lines.push_back(std::move(*line));
        }
        // Scanning resumes behind the terminator, so an ESC ] inside the payload is not taken for
        // another sequence.
        index = payload->next;
    }
    return lines;
}

std::optional<std::string> TerminalControlAuditor::auditTerminalControl(std::string_view payload,
                                                                         std::string_view hostLabel) {
    const OSCCommandParts parts = oscCommandParts(payload);
    // Only the length of the payload goes into a log line, so clipboard text does not end up
    // there.
    const std::string payloadChars = std::to_string(countTextElements(parts.payload));
    std::optional<std::string> line;
    switch (parts.kind.kind) {
        case OSCCommandKind::Case::clipboard:
            if (policy.clipboard == TerminalControlPolicy::OSCAction::block) {
                // Counting comes first, so the first blocked sequence reports count=1.
                ++counters.blockedClipboardControlCount;
                line = "blocked OSC 52 clipboard control host=" + std::string(hostLabel) + " payloadChars=" +
                       payloadChars + " count=" + std::to_string(counters.blockedClipboardControlCount);
            } else {
                line = "audited OSC 52 clipboard control host=" + std::string(hostLabel) + " payloadChars=" +
                       payloadChars;
            }
            break;
        case OSCCommandKind::Case::hyperlink:
            if (policy.hyperlinks == TerminalControlPolicy::OSCAction::auditOnly) {
                ++counters.ignoredHyperlinkControlCount;
                line = "ignored OSC 8 hyperlink control host=" + std::string(hostLabel) + " payloadChars=" +
                       payloadChars + " count=" + std::to_string(counters.ignoredHyperlinkControlCount);
            }
            break;
        case OSCCommandKind::Case::other:
            if (policy.otherOSC == TerminalControlPolicy::OSCAction::auditOnly) {
                // These are counted without a line, so the scan returns nothing for them.
                ++counters.ignoredOtherControlSequenceCount;
            }
            break;
    }
    return line;
}

}  // namespace kestrix
