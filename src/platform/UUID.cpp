/*
 * Makes, reads, writes and hashes 128-bit identifiers. Random ones are cut from a per-thread pool
 * of kernel random bytes, so threads need no lock, and then get their version and variant bits.
 * Parsing and writing are inverses, apart from the case of the hex digits.
 */
#include "platform/UUID.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

namespace kestrix {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHyphenPosition(std::size_t index) { return index == 8 || index == 13 || index == 18 || index == 23; }

}  // namespace

UUID UUID::random() {
    // The kernel's generator: the first call into the crypto library's would set that library up, which
    // costs more at start than every identifier the program makes. Taken a few hundred bytes at a time, since
    // a burst of output makes an identifier a line.
    struct Pool {
        std::array<std::uint8_t, 512> bytes{};
        // Starts as used up, so a thread's first call fills the pool.
        std::size_t used = 512;
    };
    thread_local Pool pool;
    Bytes bytes{};
    // One filling serves 32 identifiers of 16 bytes.
    if (pool.used + bytes.size() > pool.bytes.size()) {
        for (std::size_t filled = 0; filled < pool.bytes.size();) {
            const auto got = ::getrandom(pool.bytes.data() + filled, pool.bytes.size() - filled, 0);
            if (got < 0) {
                // A signal may interrupt the call before it delivers bytes; it is simply repeated.
                if (errno == EINTR) continue;
                throw std::runtime_error("random number generator failed");
            }
            filled += static_cast<std::size_t>(got);
        }
        // Reset after the whole pool is filled: when the filling throws, the pool still counts as
        // used up and the next call starts over.
        pool.used = 0;
    }
    std::memcpy(bytes.data(), pool.bytes.data() + pool.used, bytes.size());
    // Each identifier's bytes are used once.
    std::memset(pool.bytes.data() + pool.used, 0, bytes.size());
    pool.used += bytes.size();
    // The high four bits become version 4 (0xAB turns into 0x4B), and the top two bits of byte 8
    // become the variant 10 (0xE7 turns into 0xA7).
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return UUID(bytes);
}

// Version and variant are not checked, so the nil UUID parses too.
std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        // Each group has an even number of digits, so pairs stay in step with the hyphens and the
        // 32 digits fill exactly 16 bytes.
        const int low = i + 1 < text.size() && !isHyphenPosition(i + 1) ? hexValue(text[i + 1]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        bytes[out++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Hyphens before these bytes land at text positions 8, 13, 18 and 23, where parse expects
        // them.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes_[i] >> 4]);
        text.push_back(digits[bytes_[i] & 0x0F]);
    }
    return text;
}

bool UUID::isNil() const {
    for (auto byte : bytes_) {
        if (byte != 0) return false;
    }
    return true;
}

std::size_t hashValue(const UUID& uuid) {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, uuid.bytes().data(), 8);
    std::memcpy(&low, uuid.bytes().data() + 8, 8);
    // Multiplying one half first keeps identifiers with two equal halves from all cancelling to
    // zero.
    return std::hash<std::uint64_t>{}(high ^ (low * 0x9E3779B97F4A7C15ULL));
}

}  // namespace kestrix
