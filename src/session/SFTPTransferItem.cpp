#include "session/SFTPTransferItem.hpp"

namespace kestrix {

std::string_view toString(SFTPTransferItem::Direction direction) {
    return direction == SFTPTransferItem::Direction::upload ? "upload" : "download";
}

std::string_view toString(SFTPTransferItem::State state) {
    switch (state) {
    case SFTPTransferItem::State::queued: return "queued";
    case SFTPTransferItem::State::running: return "running";
    case SFTPTransferItem::State::succeeded: return "succeeded";
    case SFTPTransferItem::State::failed: return "failed";
    case SFTPTransferItem::State::cancelled: return "cancelled";
    }
    return "";
}

}  // namespace kestrix
