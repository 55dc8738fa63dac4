#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RawValue.hpp"

namespace kestrix {

// What a session does with remote OSC requests. The emulator carries none of them out; the policy
// only decides what is counted and logged, and never changes the output text.
struct TerminalControlPolicy {
    enum class OSCAction { block, auditOnly };

    OSCAction clipboard = OSCAction::block;      // OSC 52
    OSCAction hyperlinks = OSCAction::auditOnly;  // OSC 8
    OSCAction otherOSC = OSCAction::auditOnly;

    friend bool operator==(const TerminalControlPolicy&, const TerminalControlPolicy&) = default;
};

template <>
struct RawValues<TerminalControlPolicy::OSCAction> {
    static constexpr std::array table{
        std::pair{TerminalControlPolicy::OSCAction::block, std::string_view("block")},
        std::pair{TerminalControlPolicy::OSCAction::auditOnly, std::string_view("auditOnly")},
    };
};

constexpr std::size_t maximumPartialControlSequenceCharacters = 16'384;

struct OSCPayload {
    std::string payload;
    std::size_t next = 0;  // byte index just after the terminator
    friend bool operator==(const OSCPayload&, const OSCPayload&) = default;
};

// The payload of the OSC sequence whose ESC is at `escapeIndex` (followed by "]"), ended by BEL or
// ESC "\"; none while the terminator has not arrived. Indices are byte offsets into UTF-8 text.
std::optional<OSCPayload> oscPayload(std::string_view text, std::size_t escapeIndex);

// Stores an unterminated sequence tail (starting with ESC "]"); beyond 16,384 characters it keeps the
// first 2 and the last 16,382.
void storePartialControlSequence(std::string_view tail, std::string& field);

// The audit counters a session mirrors into its diagnostics.
struct TerminalControlAuditCounters {
    std::int64_t blockedClipboardControlCount = 0;
    std::int64_t ignoredHyperlinkControlCount = 0;
    std::int64_t ignoredOtherControlSequenceCount = 0;
    friend bool operator==(const TerminalControlAuditCounters&, const TerminalControlAuditCounters&) = default;
};

// Watches decoded output for OSC sequences across chunks and applies the policy to each.
class TerminalControlAuditor {
public:
    TerminalControlPolicy policy;
    TerminalControlAuditCounters counters;
    // The unterminated sequence seen so far (ESC "]" ...), or a lone ESC that ended the last chunk.
    std::string pendingTerminalControlAuditText;

    // Audits one chunk and returns the debug lines due (category "Terminal"). The text is never changed.
    std::vector<std::string> scanTerminalControlSequences(std::string_view text, std::string_view hostLabel);
    // Classifies one payload and applies the policy; the debug line due, if any.
    std::optional<std::string> auditTerminalControl(std::string_view payload, std::string_view hostLabel);

    void reset() { pendingTerminalControlAuditText.clear(); }
};

}  // namespace kestrix
