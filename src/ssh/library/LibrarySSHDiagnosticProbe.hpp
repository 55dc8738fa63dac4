#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "ssh/core/SSHWireReader.hpp"
#include "ssh/library/LibrarySSHHandshakeState.hpp"
#include "ssh/transport/SSHBinaryPacket.hpp"

namespace kestrix {

// Reads the plaintext start of one direction (identification line, then KEXINIT) and records it.
class LibrarySSHInitialTransportDiagnosticsParser {
public:
    static constexpr std::size_t maximumBannerBufferBytes = 16'384;
    static constexpr int maximumBannerLines = 32;
    static constexpr std::size_t maximumPacketBufferBytes = 16'777'216;

    explicit LibrarySSHInitialTransportDiagnosticsParser(LibrarySSHTransportFlow flow) : flow_(flow) {}

    void consume(std::span<const std::uint8_t> bytes, LibrarySSHHandshakeDiagnostics& diagnostics);

    LibrarySSHTransportFlow flow() const { return flow_; }
    bool didCaptureBanner() const { return didCaptureBanner_; }
    bool didCaptureKexInit() const { return didCaptureKexInit_; }
    int scannedBannerLines() const { return scannedBannerLines_; }

private:
    void captureBanner(LibrarySSHHandshakeDiagnostics& diagnostics);
    void captureKexInit(LibrarySSHHandshakeDiagnostics& diagnostics);
    std::optional<SSHBinaryPacket> nextPlaintextPacket();
    void giveUp();

    LibrarySSHTransportFlow flow_;
    ByteBuffer buffer_;
    int scannedBannerLines_ = 0;
    bool didCaptureBanner_ = false;
    bool didCaptureKexInit_ = false;
};

// Copies every byte of the connection into one parser per direction; traffic passes unchanged.
class LibrarySSHDiagnosticProbe {
public:
    explicit LibrarySSHDiagnosticProbe(std::shared_ptr<LibrarySSHHandshakeDiagnostics> diagnostics)
        : diagnostics_(std::move(diagnostics)) {}

    void read(std::span<const std::uint8_t> bytes) { inboundParser_.consume(bytes, *diagnostics_); }
    void write(std::span<const std::uint8_t> bytes) { outboundParser_.consume(bytes, *diagnostics_); }
    // True once the inbound start is captured (or given up): later reads need not pass through read().
    bool readsDone() const { return inboundParser_.didCaptureKexInit(); }

private:
    std::shared_ptr<LibrarySSHHandshakeDiagnostics> diagnostics_;
    LibrarySSHInitialTransportDiagnosticsParser inboundParser_{LibrarySSHTransportFlow::serverToClient};
    LibrarySSHInitialTransportDiagnosticsParser outboundParser_{LibrarySSHTransportFlow::clientToServer};
};

}  // namespace kestrix
