#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QColor>
#include <QLocale>

#include "session/SFTPTransferItem.hpp"

namespace kestrix {

// The platform's standard orange, for cancelled transfers and the preview's read-only marks.
QColor sftpSystemOrange();

// The localisation key of a transfer state's badge ("QUEUED", "RUNNING", "DONE", "FAIL", "STOP").
std::string_view transferStateLabelKey(SFTPTransferItem::State state);
// The colour of a transfer state's badge and progress bar.
QColor transferStateColour(SFTPTransferItem::State state);

// "⬆" for an upload, "⬇" for a download.
std::string_view transferDirectionArrow(SFTPTransferItem::Direction direction);
// The remote side of the transfer: an upload's destination, a download's source.
const std::string& transferRemotePath(const SFTPTransferItem& item);

// "▾" while the list is shown, "▸" while it is folded away.
std::string_view transferQueueChevron(bool expanded);

// A byte count in decimal units, KB, MB or GB only: whole KB, MB with one decimal, GB with two, in the
// locale's digits; a count that is not zero never reads as "0 KB".
std::string transferByteText(std::uint64_t bytes, const QLocale& locale);
// The byte line's left part: the transferred bytes, and "/ " with the total only when the total is known.
struct TransferByteLine {
    std::string transferred;
    std::optional<std::string> total;
    friend bool operator==(const TransferByteLine&, const TransferByteLine&) = default;
};
TransferByteLine transferByteLine(const SFTPTransferItem& item, const QLocale& locale);

// The progress bar's value out of `scale`: the item's fraction, rounded.
int transferProgressValue(const SFTPTransferItem& item, int scale);

}  // namespace kestrix
