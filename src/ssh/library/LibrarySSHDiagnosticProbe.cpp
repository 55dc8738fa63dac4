#include "ssh/library/LibrarySSHDiagnosticProbe.hpp"

#include <algorithm>
#include <string>

#include "platform/Text.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/transport/SSHKexInitPacket.hpp"
#include "ssh/transport/SSHProtocolBanner.hpp"

namespace kestrix {

namespace {

// UTF-8 decoding that replaces every invalid sequence by U+FFFD.
std::string decodeLossy(std::span<const std::uint8_t> bytes) {
    return text::replacingInvalidUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

void LibrarySSHInitialTransportDiagnosticsParser::consume(std::span<const std::uint8_t> bytes,
                                                          LibrarySSHHandshakeDiagnostics& diagnostics) {
    if (bytes.empty() || didCaptureKexInit_) return;
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    if (!didCaptureBanner_) {
        captureBanner(diagnostics);
        if (!didCaptureBanner_) return;
    }
    if (!didCaptureKexInit_) captureKexInit(diagnostics);
}

void LibrarySSHInitialTransportDiagnosticsParser::giveUp() {
    buffer_.clear();
    buffer_.shrink_to_fit();
    didCaptureBanner_ = true;
    didCaptureKexInit_ = true;
}

void LibrarySSHInitialTransportDiagnosticsParser::captureBanner(LibrarySSHHandshakeDiagnostics& diagnostics) {
    while (true) {
        const auto newline = std::find(buffer_.begin(), buffer_.end(), std::uint8_t{0x0A});
        if (newline == buffer_.end()) {
            if (buffer_.size() > maximumBannerBufferBytes) giveUp();
            return;
        }
        ++scannedBannerLines_;
        std::span<const std::uint8_t> line(buffer_.data(), static_cast<std::size_t>(newline - buffer_.begin()));
        if (!line.empty() && line.back() == 0x0D) line = line.first(line.size() - 1);
        const std::string text = decodeLossy(line);
        buffer_.erase(buffer_.begin(), newline + 1);
        if (text.starts_with("SSH-")) {
            try {
                diagnostics.recordBanner(SSHProtocolBanner::parse(text), flow_);
                didCaptureBanner_ = true;
                return;
            } catch (...) {
                // Not a banner after all: counts as an ordinary line.
            }
        }
        if (scannedBannerLines_ >= maximumBannerLines) {
            giveUp();
            return;
        }
    }
}

// Frames with the transport's own plaintext framing; a frame it refuses ends the capture.
std::optional<SSHBinaryPacket> LibrarySSHInitialTransportDiagnosticsParser::nextPlaintextPacket() {
    if (buffer_.size() <= 4) return std::nullopt;
    std::optional<SSHBinaryPacket> packet;
    std::size_t total = 0;
    try {
        total = SSHBinaryPacket::plainPacketTotalLength(buffer_);
        if (buffer_.size() < total) return std::nullopt;
        packet = SSHBinaryPacket::decodePlain(std::span<const std::uint8_t>(buffer_.data(), total));
    } catch (const SSHError&) {
        buffer_.clear();
        didCaptureKexInit_ = true;
        return std::nullopt;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
    return packet;
}

void LibrarySSHInitialTransportDiagnosticsParser::captureKexInit(LibrarySSHHandshakeDiagnostics& diagnostics) {
    while (!didCaptureKexInit_) {
        auto packet = nextPlaintextPacket();
        if (!packet) {
            if (!didCaptureKexInit_ && buffer_.size() > maximumPacketBufferBytes) {
                buffer_.clear();
                didCaptureKexInit_ = true;
            }
            return;
        }
        if (packet->payload.empty()) continue;
        const std::uint8_t message = packet->payload.front();
        if (message == 20) {
            try {
                diagnostics.recordKexInit(SSHKexInitPacket::parse(*packet), flow_);
                buffer_.clear();
                buffer_.shrink_to_fit();
                didCaptureKexInit_ = true;
                return;
            } catch (...) {
                continue;
            }
        }
        if (message == 21) {
            buffer_.clear();
            didCaptureKexInit_ = true;
            return;
        }
    }
}

}  // namespace kestrix
