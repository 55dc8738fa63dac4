#include "ui/home/ConnectionTestText.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "session/SessionTexts.hpp"
#include "state/Localization.hpp"
#include "ui/widgets/KestrixUIText.hpp"

namespace kestrix {

namespace {

// The RDP probes' and the SSH test's sentences with values, as they are written, and their table keys.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> composedTestMessages{{
    {"Host unreachable sau portul %@ este blocat.", "rdp.test.unreachable"},
    {"Handshake-ul inițial pe %@ a expirat.", "rdp.test.handshakeTimedOut"},
    {"TCP reachable și backend-ul xfreerdp este disponibil. %@ probe pe %@ · %@ms", "rdp.test.reachable"},
    {"Portul răspunde, dar xfreerdp nu este instalat local pentru sesiuni live. %@ probe pe %@ · %@ms",
     "rdp.test.reachableWithoutClient"},
    {"Fallback simulat · handshake %@ disponibil pe %@ · %@ms", "rdp.test.simulated"},
    {"Handshake, host key și autentificare reușite prin %@ · %@ms", "ssh.test.succeededWith"},
    {"Handshake, host key și autentificare reușite · %@ms", "ssh.test.succeeded"},
    {"Host accesibil; verifică și acceptă host key-ul înainte de retestare: %@", "ssh.test.acceptHostKey"},
}};

}  // namespace

std::optional<std::vector<std::string>> composedValues(std::string_view pattern, std::string_view message) {
    constexpr std::string_view slot = "%@";
    std::vector<std::string_view> literals;
    for (std::size_t start = 0;;) {
        const auto end = pattern.find(slot, start);
        literals.push_back(pattern.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + slot.size();
    }
    const auto& head = literals.front();
    const auto& tail = literals.back();
    if (literals.size() < 2 || message.size() < head.size() + tail.size() || !message.starts_with(head) ||
        !message.ends_with(tail)) {
        return std::nullopt;
    }
    const auto stop = message.size() - tail.size();
    std::vector<std::string> values;
    std::size_t position = head.size();
    for (std::size_t index = 1; index + 1 < literals.size(); ++index) {
        const auto found = message.find(literals[index], position);
        if (found == std::string_view::npos || found + literals[index].size() > stop) return std::nullopt;
        values.emplace_back(message.substr(position, found - position));
        position = found + literals[index].size();
    }
    values.emplace_back(message.substr(position, stop - position));
    return values;
}

QString connectionTestText(const std::string& message) {
    for (const auto& [pattern, key] : composedTestMessages) {
        const auto values = composedValues(pattern, message);
        if (!values) continue;
        const auto format = uiText(key).toStdString();
        // Without a translator the key comes back: the message is shown as it was written.
        if (format == key) break;
        return QString::fromStdString(formatLocalized(format, std::vector<LocalizedArgument>(values->begin(), values->end())));
    }
    if (const auto whole = uiText(message); whole.toStdString() != message) return whole;
    // An SSH failure as its description words it, "<base text>: <detail>": both parts in the language.
    if (const auto colon = message.find(": "); colon != std::string::npos) {
        const auto base = message.substr(0, colon);
        const auto translated = uiText(base).toStdString();
        if (translated != base) {
            const SessionTexts texts([](std::string_view key) { return uiText(key).toStdString(); });
            return QString::fromStdString(translated + ": " + texts.detailText(std::string_view(message).substr(colon + 2)));
        }
    }
    return uiText(message);
}

}  // namespace kestrix
