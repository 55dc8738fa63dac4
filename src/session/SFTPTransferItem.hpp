#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

// One row of an SFTP browser's transfer queue.
struct SFTPTransferItem {
    enum class Direction { upload, download };
    enum class State { queued, running, succeeded, failed, cancelled };

    UUID id;
    Direction direction = Direction::upload;
    std::string name;
    std::string sourcePath;
    std::string destinationPath;
    std::uint64_t transferredBytes = 0;
    std::optional<std::uint64_t> totalBytes;
    State state = State::queued;
    std::optional<std::string> detailText;
    std::optional<Date> startedAt;
    std::optional<Date> finishedAt;

    // Fraction done, capped at 1; without a total, 1 once succeeded and 0 before.
    double progress() const {
        if (totalBytes && *totalBytes > 0) {
            return std::min(1.0, static_cast<double>(transferredBytes) / static_cast<double>(*totalBytes));
        }
        return state == State::succeeded ? 1.0 : 0.0;
    }
    bool isActive() const { return state == State::queued || state == State::running; }

    friend bool operator==(const SFTPTransferItem&, const SFTPTransferItem&) = default;
};

std::string_view toString(SFTPTransferItem::Direction direction);
std::string_view toString(SFTPTransferItem::State state);

}  // namespace kestrix
