/*
 * Turns a transfer item into what a queue row displays: label key, colour, arrow, remote path,
 * byte text and progress value. The functions keep no state and read only their arguments, so a
 * caller asks again after the item changes. Both halves of the byte line go through the same
 * formatter and therefore share its rounding and unit rules.
 */
#include "ui/sftp/SFTPTransferQueueState.hpp"

#include <cmath>

#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;
using State = SFTPTransferItem::State;

QColor sftpSystemOrange() { return T::rgb(0xFF9F0A); }

std::string_view transferStateLabelKey(State state) {
    switch (state) {
    case State::queued: return "sftp.queue.state.queued";
    case State::running: return "sftp.queue.state.running";
    case State::succeeded: return "sftp.queue.state.succeeded";
    case State::failed: return "sftp.queue.state.failed";
    case State::cancelled: return "sftp.queue.state.cancelled";
    }
    // Reached only by a value outside the enumerators; it then reads as queued, matching the muted
    // colour transferStateColour falls back to.
    return "sftp.queue.state.queued";
}

QColor transferStateColour(State state) {
    switch (state) {
    case State::queued: return T::textMuted;
    case State::running: return T::accentLight();
    case State::succeeded: return T::greenLight;
    case State::failed: return T::red;
    case State::cancelled: return sftpSystemOrange();
    }
    return T::textMuted;
}

std::string_view transferDirectionArrow(SFTPTransferItem::Direction direction) {
    return direction == SFTPTransferItem::Direction::upload ? "\u2B06" : "\u2B07";
}

// The reference points into the item, so it must not be kept longer than the item or past a change
// of its path.
const std::string& transferRemotePath(const SFTPTransferItem& item) {
    return item.direction == SFTPTransferItem::Direction::upload ? item.destinationPath : item.sourcePath;
}

std::string_view transferQueueChevron(bool expanded) { return expanded ? "\u25BE" : "\u25B8"; }

std::string transferByteText(std::uint64_t bytes, const QLocale& locale) {
    const auto count = static_cast<double>(bytes);
    const auto text = [&](double value, int decimals, const char* unit) {
        return (locale.toString(value, 'f', decimals) + QStringLiteral(" ") + QLatin1String(unit)).toStdString();
    };
    auto kilobytes = std::round(count / 1e3);
    // Rounding alone turns 1 to 499 bytes into 0, so those are lifted to 1.
    if (bytes > 0 && kilobytes < 1) kilobytes = 1;
    // The unit is chosen after rounding: 999,500 bytes round to 1000 KB, fail this test and read
    // as 1.0 MB, never as 1000 KB.
    if (kilobytes < 1000) return text(kilobytes, 0, "KB");
    const auto megabytes = std::round(count / 1e5) / 10;
    if (megabytes < 1000) return text(megabytes, 1, "MB");
    return text(std::round(count / 1e7) / 100, 2, "GB");
}

TransferByteLine transferByteLine(const SFTPTransferItem& item, const QLocale& locale) {
    TransferByteLine line;
    line.transferred = transferByteText(item.transferredBytes, locale);
    if (item.totalBytes) line.total = "/ " + transferByteText(*item.totalBytes, locale);
    return line;
}

int transferProgressValue(const SFTPTransferItem& item, int scale) {
    return static_cast<int>(std::lround(item.progress() * scale));
}

}  // namespace kestrix
